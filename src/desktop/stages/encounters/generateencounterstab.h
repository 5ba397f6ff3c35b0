#pragma once
// The Encounters tab "4. Generate Encounters": what a generation will work
// from (claims, clinicians, final cost centres, the active period's overlap),
// the run on a worker thread with its progress, elapsed and remaining time and
// Cancel, and the result with the fallback notice and "Add Missing Cost
// Centers". A generation also adds the baseline products and the activity
// mapping issues (costing::generateEncounters).

#include "claims/encounterreview.h"
#include "costing/encountergeneration.h"
#include "stages/encounters/encounterstab.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace orvane::desktop {

class LongActionHandle;

// What the tab shows before a run.
struct GenerationOverview {
    std::int64_t claims = 0;
    std::int64_t knownClinicians = 0;
    std::int64_t mappedClinicians = 0;
    std::int64_t finalCostCenters = 0;
    std::int64_t finalWithBucket = 0;
    std::int64_t encounters = 0;
    std::optional<claims::PeriodOverlap> period;
};

// "Elapsed: 1m 5s" pieces: "{m}m {s}s", or "{s}s" under a minute.
QString minutesSeconds(std::int64_t seconds);
// The remaining time of a run from its elapsed time and the part done, once
// more than 5% is done and more than 5 seconds have passed; none before.
std::optional<std::int64_t> remainingSeconds(std::int64_t elapsedMs, std::int64_t done, std::int64_t total);

// "Add Missing Cost Centers?": the catalogue cost centres to add, then the regeneration.
class AddMissingCostCentersDialog : public QDialog {
    Q_OBJECT
public:
    AddMissingCostCentersDialog(const std::vector<costing::MissingCostCenter>& toAdd, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QStringList items() const { return m_items; }
    void setAdding();

signals:
    void addRequested();

private:
    QPushButton* m_add;
    QPushButton* m_cancel;
    QStringList m_items;
};

class GenerateEncountersTab : public EncountersTab {
    Q_OBJECT
public:
    GenerateEncountersTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent = nullptr);

    void reload() override;
    bool busy() const override { return m_loading || running() || m_adding; }
    bool running() const { return !m_handle.isNull(); }

    const GenerationOverview& overview() const { return m_overview; }
    bool activePeriodOnly() const;
    void setActivePeriodOnly(bool on);
    // Starts a generation; the result panel shows its outcome.
    void generate();
    void cancel();
    // Opens the "Add Missing Cost Centers?" dialog of the last result.
    void openAddMissingDialog();
    AddMissingCostCentersDialog* addMissingDialog() const { return m_dialog; }
    // The checklist lines, the button text, the progress texts and the result (tests).
    QStringList checklistLines() const;
    QPushButton* generateButton() const { return m_generate; }
    QString progressText() const;
    const std::optional<costing::GenerationResult>& lastResult() const { return m_result; }
    QString resultTitle() const;
    QStringList resultLines() const;
    // Resets the period choice (a new workspace checks the box again).
    void workspaceChanged();

signals:
    void generationFinished();

private:
    using GenerationWork =
        std::function<costing::GenerationResult(store::Store&, Progress<ProgressSnapshot>&, const CancelToken&)>;
    // Runs a generation on the worker thread with the progress, the cancel button and the result panel.
    void startGeneration(GenerationWork work);
    void render();
    void renderResult();
    void showProgress(std::int64_t done, std::int64_t total);
    void tick();

    GenerationOverview m_overview;
    bool m_loading = false;
    bool m_adding = false;
    bool m_periodOnly = true;
    std::optional<costing::GenerationResult> m_result;
    QPointer<LongActionHandle> m_handle;
    QPointer<AddMissingCostCentersDialog> m_dialog;
    QElapsedTimer m_clock;
    std::int64_t m_done = -1;
    std::int64_t m_total = 0;

    QVBoxLayout* m_checklist;
    QLabel* m_periodLine;
    QLabel* m_outsideLine;
    QCheckBox* m_periodBox;
    QPushButton* m_generate;
    QPushButton* m_cancel;
    QWidget* m_progress;
    QLabel* m_elapsed;
    QLabel* m_remaining;
    QProgressBar* m_bar;
    QLabel* m_percent;
    QLabel* m_hint;
    QTimer* m_ticker;
    QVBoxLayout* m_resultBox;
    QWidget* m_resultContent = nullptr;
};

}  // namespace orvane::desktop
