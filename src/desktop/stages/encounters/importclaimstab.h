#pragma once
// The Encounters tab "1. Import Claims": choose claim files (picker or drop),
// see their sizes and the estimate, run the import on a worker thread with live
// progress and cancellation, and see the result.

#include "claims/claimimport.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orvane::desktop {

class LongActionHandle;
class ShellContext;

// What the GUI needs of a progress snapshot (the full one carries every code met).
struct ImportView {
    std::string line;
    std::int64_t filesProcessed = 0;
    std::int64_t filesTotal = 0;
    std::int64_t claimsPersisted = 0;
    std::int64_t claimsTotal = 0;
    std::int64_t clinicians = 0;
    std::int64_t errorCount = 0;
    std::string firstError;
    std::int64_t elapsedMs = 0;
    int percentage = 0;
    std::int64_t rate = 0;
};
ImportView toImportView(const claims::ImportProgress& p);

// A drop target for claim files.
class ClaimDropZone : public QFrame {
    Q_OBJECT
public:
    explicit ClaimDropZone(QWidget* parent = nullptr);
    bool dragActive() const { return m_dragActive; }

signals:
    void filesDropped(const QStringList& paths);
    void browseRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDragActive(bool active);
    QLabel* m_title;
    bool m_dragActive = false;
};

class ImportClaimsTab : public QWidget {
    Q_OBJECT
public:
    explicit ImportClaimsTab(ShellContext& ctx, QWidget* parent = nullptr);

    // Keeps the claim files among `paths` (.xml, .gz, .gzip, .zip) as the new selection.
    void setSelectedFiles(const QStringList& paths);
    QStringList selectedFiles() const { return m_files; }
    QString estimateText() const;
    bool running() const { return !m_handle.isNull(); }
    void startImport();
    void cancelImport();
    // The result title and the texts of the result view (tests).
    QString resultTitle() const;
    QStringList resultLines() const;
    QString progressLine() const;

    static QStringList filterClaimFiles(const QStringList& paths);

    // The import history: one line per import record of the workspace, newest first.
    void refreshHistory();
    QStringList historyLines() const;
    // Removes an import's claims and record after the user confirms; false when
    // the user declines or the import cannot be removed.
    bool removeImport(const QString& importId);
    // Asks the user to confirm a removal (a question box unless replaced, for tests).
    void setConfirmRemoval(std::function<bool(const QString& question)> confirm) { m_confirmRemoval = std::move(confirm); }

signals:
    void importFinished(qint64 claimsImported, qint64 clinicians);
    // An import and its claims were removed; the stage's figures are stale.
    void importRemoved();

private:
    struct Outcome {
        claims::ImportResult result;
        std::optional<Error> error;  // set when the run failed
        ImportView last;
        bool ok() const { return !error; }
    };
    void browse();
    void rebuildFileList();
    void showProgress(const ImportView& v);
    void showOutcome(const Outcome& outcome);
    void clearLayout(QVBoxLayout* layout);

    ShellContext& m_ctx;
    QStringList m_files;
    QStackedWidget* m_top;
    ClaimDropZone* m_drop;
    QWidget* m_selection;
    QLabel* m_selectedTitle;
    QVBoxLayout* m_fileRows;
    QLabel* m_estimate;
    QPushButton* m_start;

    // Progress
    QLabel* m_line;
    QLabel* m_files_;
    QProgressBar* m_bar;
    QLabel* m_stored;
    QLabel* m_clinicians;
    QLabel* m_elapsed;
    QLabel* m_errorLine;
    QToolButton* m_cancel;

    // Result
    QFrame* m_result;
    QLabel* m_resultTitle;
    QLabel* m_resultFigures[3];
    QVBoxLayout* m_resultMessages;

    // History
    QVBoxLayout* m_historyRows;
    std::function<bool(const QString&)> m_confirmRemoval;

    QPointer<LongActionHandle> m_handle;
};

}  // namespace orvane::desktop
