#pragma once
// The Encounters stage (route "/encounters"): title, the submitted banner, the
// header with the claim figures and "Total Net", and the gated tab strip. Tab
// "1. Import Claims" is ImportClaimsTab; the other tabs are pages of their own.

#include <QWidget>

class QLabel;

namespace orvane::desktop {

class GatedTabs;
class ImportClaimsTab;
class ShellContext;

class EncountersScreen : public QWidget {
    Q_OBJECT
public:
    explicit EncountersScreen(ShellContext& ctx, QWidget* parent = nullptr);

    GatedTabs* tabs() const { return m_tabs; }
    ImportClaimsTab* importTab() const { return m_import; }
    // The header's claim line, empty while the workspace has no claims (tests).
    QString headerText() const;
    QString totalNetText() const;
    QString mappedCliniciansText() const;
    bool headerLoading() const { return m_loading; }
    // Reloads the header figures (on a worker thread).
    void reloadHeader();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyGating();

    ShellContext& m_ctx;
    QWidget* m_banner;
    QWidget* m_header;
    QLabel* m_claimsLine;
    QLabel* m_figures[4];
    GatedTabs* m_tabs;
    ImportClaimsTab* m_import;
    bool m_loading = false;
};

}  // namespace orvane::desktop
