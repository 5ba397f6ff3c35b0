#pragma once
// The Encounters tab "5. Review Encounters": the review confirmation, the
// figures and checklist of the readiness counts, OP attendance auto-fill, and
// ED triage levels in bulk (a file import, or one level for the filtered
// emergency encounters), and the paged review table (filters, sorting and
// paging in the store) whose triage and OP attendance cells save as they are
// changed.

#include "claims/encounterreview.h"
#include "stages/encounters/encounterstab.h"
#include "stages/encounters/settriagedialog.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace orvane::desktop {

class ChoiceDelegate;
class EncounterReviewModel;

struct ReviewOverview {
    claims::ReviewReadiness readiness;
    std::optional<std::string> reviewedAt;
};

class ReviewEncountersTab : public EncountersTab {
    Q_OBJECT
public:
    ReviewEncountersTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent = nullptr);

    void reload() override;
    bool busy() const override;

    EncounterReviewModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    const ReviewOverview& overview() const { return m_overview; }
    void confirmReview();
    void autoFill();
    // Imports the triage levels of a CSV or workbook file (the button asks for it).
    void importTriage(const QString& path);
    // Counts what the current filter would change and opens the dialog that sets it.
    void openSetTriageDialog();
    SetTriageDialog* setTriageDialog() const { return m_triageDialog; }
    QPushButton* importTriageButton() const { return m_importTriage; }
    QPushButton* setTriageButton() const { return m_setTriage; }
    void setNeedsReviewOnly(bool on);
    bool needsReviewOnly() const { return m_reviewOnly; }
    // Texts of the confirmation box, the figures, the checklist and the paging (tests).
    QString confirmTitle() const;
    QString confirmText() const;
    QStringList figureTexts() const;
    QString checklistText() const;
    QString pagingText() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QLineEdit* searchEdit() const { return m_search; }
    QComboBox* typeFilter() const { return m_type; }
    QComboBox* pageSizeChoice() const { return m_pageSize; }
    bool emptyStateShown() const;

private:
    void sizeColumns();
    void render();
    void renderPaging();
    void saveEdit(const std::string& encounterId, const claims::EncounterMetadataChanges& changes,
                  std::function<void(std::optional<store::Encounter>, QString)> done);
    void runSetTriage(const claims::ReviewQuery& filter, std::int64_t level, bool overwrite);

    EncounterReviewModel* m_model;
    ChoiceDelegate* m_delegate;
    ReviewOverview m_overview;
    bool m_loading = false;
    // The action under way; one at a time.
    enum class Action { None, Confirming, AutoFilling, ImportingTriage, SettingTriage };
    Action m_action = Action::None;
    int m_saving = 0;  // edits on their way to the store
    bool m_reviewOnly = false;
    std::set<std::string> m_autoToggled;  // workspaces whose toggle switched itself on

    QWidget* m_body;
    QWidget* m_empty;
    QLabel* m_confirmTitle;
    QLabel* m_confirmText;
    QPushButton* m_confirm;
    QPushButton* m_autoFill;
    QPushButton* m_importTriage;
    QPushButton* m_setTriage;
    QLabel* m_triageHint;
    QPointer<SetTriageDialog> m_triageDialog;
    QLabel* m_figures[8];
    QLineEdit* m_search;
    QTimer* m_searchDelay;
    QComboBox* m_type;
    QComboBox* m_pageSize;
    QPushButton* m_toggle;
    QTableView* m_table;
    QLabel* m_showing;
    QLabel* m_pageLabel;
    QPushButton* m_prev;
    QPushButton* m_next;
    QLabel* m_checklist;
};

}  // namespace orvane::desktop
