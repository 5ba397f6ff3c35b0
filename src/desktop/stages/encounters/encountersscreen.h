#pragma once
// The Encounters stage (route "/encounters"): title, the submitted banner, the
// header with the claim figures and "Total Net", and the gated tab strip. Tab
// "1. Import Claims" is ImportClaimsTab; the other tabs are pages of their own
// that the screen tells when the stage's data changed. The header's "Reset
// Data" opens ResetEncountersDialog.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace orvane::desktop {

class ClinicianReviewTab;
class EncountersTab;
class GatedTabs;
class GenerateEncountersTab;
class ImportClaimsTab;
class PrefixMappingTab;
class ResetEncountersDialog;
class ReviewEncountersTab;
class ShellContext;

class EncountersScreen : public QWidget {
    Q_OBJECT
public:
    explicit EncountersScreen(ShellContext& ctx, QWidget* parent = nullptr);

    GatedTabs* tabs() const { return m_tabs; }
    ImportClaimsTab* importTab() const { return m_import; }
    PrefixMappingTab* prefixTab() const { return m_prefix; }
    ClinicianReviewTab* clinicianTab() const { return m_clinicians; }
    GenerateEncountersTab* generateTab() const { return m_generate; }
    ReviewEncountersTab* reviewTab() const { return m_review; }
    QPushButton* resetButton() const { return m_reset; }
    ResetEncountersDialog* resetDialog() const;

    // The workspace is submitted: nothing of the stage may change.
    bool submitted() const;
    // Opens a tab, or once the workflow state allows it when it is locked now.
    void openTab(const QString& id);
    void setTabBadge(const QString& id, const QString& badge);
    // Claims, mappings, encounters or cost centres changed: the workflow, the
    // header and every tab read again.
    void stageDataChanged();
    // "Reset Data": reads what a reset would delete, then opens the dialog.
    void openResetDialog();
    bool resetting() const { return m_resetting; }
    // The header's claim line, empty while the workspace has no claims (tests).
    QString headerText() const;
    QString totalNetText() const;
    QString mappedCliniciansText() const;
    bool headerLoading() const { return m_loading; }
    // Reloads the header figures (on a worker thread).
    void reloadHeader();

protected:
    void showEvent(QShowEvent* event) override;

signals:
    // The reset finished (well or not) and the dialog closed.
    void resetFinished();

private:
    void applyGating();
    void runReset();
    std::vector<EncountersTab*> dataTabs() const;

    ShellContext& m_ctx;
    QWidget* m_banner;
    QWidget* m_header;
    QLabel* m_claimsLine;
    QLabel* m_figures[4];
    GatedTabs* m_tabs;
    ImportClaimsTab* m_import;
    PrefixMappingTab* m_prefix;
    ClinicianReviewTab* m_clinicians;
    GenerateEncountersTab* m_generate;
    ReviewEncountersTab* m_review;
    QPushButton* m_reset;
    QPointer<ResetEncountersDialog> m_resetDialog;
    QString m_pendingTab;
    bool m_loading = false;
    bool m_headerPending = false;
    bool m_resetting = false;
};

}  // namespace orvane::desktop
