/*
 * Imports claim files into the active workspace and takes imports back. Files come from the drop
 * zone or a file dialog and are kept only if their names match a claim format. Page 0 of a stacked
 * widget lists them with their sizes and an estimate. Start runs claims::importClaimFiles through
 * runLongAction, and each progress snapshot becomes a small ImportView drawn on page 1. The
 * outcome switches back to page 0, fills the result card and rebuilds the import history, whose
 * Remove buttons delete an import after confirmation. m_handle is held for the length of a run and
 * is released in showOutcome.
 */
#include "stages/encounters/importclaimstab.h"

#include "common/text.h"
#include "store/claimimports.h"
#include "shell/longaction.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString grouped(std::int64_t n) { return q(text::groupDigits(n)); }

QString seconds(std::int64_t ms) { return q(claims::secondsText(ms)); }

// Figure labels start at "0" and carry an object name so they can be found by name.
QLabel* figureValue(const char* objectName) {
    auto* l = ui::label("0", "figure");
    l->setObjectName(objectName);
    return l;
}

QWidget* figureBox(const QString& title, QLabel* value) {
    auto* box = ui::card("softCard");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(ui::label(title, "muted"));
    v->addWidget(value);
    return box;
}

}  // namespace

// Keeps only what the progress page draws: the counts, the number of clinicians rather than their
// IDs, the error count with the text of the first error only, and the percentage and rate computed
// by ImportProgress.
ImportView toImportView(const claims::ImportProgress& p) {
    ImportView v;
    v.line = claims::describeImportProgress(p);
    v.filesProcessed = p.filesProcessed;
    v.filesTotal = p.filesTotal;
    v.claimsPersisted = p.claimsPersisted;
    v.claimsTotal = p.claimsTotal;
    v.clinicians = static_cast<std::int64_t>(p.clinicianIds.size());
    v.errorCount = static_cast<std::int64_t>(p.errors.size());
    if (!p.errors.empty()) v.firstError = p.errors.front();
    v.elapsedMs = p.elapsedMs;
    v.percentage = p.percentage();
    v.rate = p.rate();
    return v;
}

// ---------------------------------------------------------------- drop zone

ClaimDropZone::ClaimDropZone(QWidget* parent) : QFrame(parent) {
    setObjectName("claimDropZone");
    setProperty("role", "softCard");
    setAttribute(Qt::WA_StyledBackground);
    setAcceptDrops(true);
    setMinimumHeight(150);
    auto* v = new QVBoxLayout(this);
    v->setAlignment(Qt::AlignCenter);
    m_title = ui::label("Upload Claim.Submission Files", "sectionTitle");
    m_title->setAlignment(Qt::AlignCenter);
    auto* hint = ui::label("Supports XML, GZIP (.gz), and ZIP files \u2022 Multiple files allowed", "muted");
    hint->setAlignment(Qt::AlignCenter);
    auto* browse = ui::button("Select Files", "primary");
    connect(browse, &QPushButton::clicked, this, &ClaimDropZone::browseRequested);
    v->addWidget(m_title);
    v->addWidget(hint);
    v->addWidget(browse, 0, Qt::AlignCenter);
}

// Swaps the title and switches the role between softCard and warningCard, so the zone looks
// highlighted while a drag is over it.
void ClaimDropZone::setDragActive(bool active) {
    m_dragActive = active;
    m_title->setText(active ? "Drop files here" : "Upload Claim.Submission Files");
    ui::setProp(this, "role", active ? "warningCard" : "softCard");
}

void ClaimDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Drags that carry no URLs are not accepted, so they end without a drop.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDragActive(true);
}

void ClaimDropZone::dragLeaveEvent(QDragLeaveEvent*) { setDragActive(false); }

void ClaimDropZone::dropEvent(QDropEvent* event) {
    setDragActive(false);
    QStringList paths;
    // Only local files are kept; other URLs are skipped. A drop with no local files still emits an
    // empty list, which setSelectedFiles turns into an empty selection.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    emit filesDropped(paths);
}

// ---------------------------------------------------------------- the tab

QStringList ImportClaimsTab::filterClaimFiles(const QStringList& paths) {
    // Judged by file name alone through detectClaimFileFormat. Paths whose name gives Unknown are
    // dropped without notice.
    QStringList out;
    for (const QString& p : paths)
        if (claims::detectClaimFileFormat(QFileInfo(p).fileName().toStdString()) != claims::ClaimFileFormat::Unknown)
            out << p;
    return out;
}

ImportClaimsTab::ImportClaimsTab(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("importClaimsTab");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(12);

    // Page 0 holds file choosing and page 1 the running import; startImport and showOutcome switch
    // between them.
    m_top = new QStackedWidget(this);
    v->addWidget(m_top);

    // Page 0: choosing files.
    auto* choose = new QWidget();
    auto* cv = new QVBoxLayout(choose);
    cv->setContentsMargins(0, 0, 0, 0);
    m_drop = new ClaimDropZone(choose);
    connect(m_drop, &ClaimDropZone::filesDropped, this, &ImportClaimsTab::setSelectedFiles);
    connect(m_drop, &ClaimDropZone::browseRequested, this, &ImportClaimsTab::browse);
    cv->addWidget(m_drop);
    m_selection = ui::card();
    auto* sv = new QVBoxLayout(m_selection);
    m_selectedTitle = ui::label("", "sectionTitle");
    m_selectedTitle->setObjectName("selectedFilesTitle");
    sv->addWidget(m_selectedTitle);
    m_fileRows = new QVBoxLayout();
    sv->addLayout(m_fileRows);
    auto* footer = new QHBoxLayout();
    m_estimate = ui::label("", "muted");
    m_estimate->setObjectName("importEstimate");
    m_start = ui::button("Start Import", "primary");
    m_start->setObjectName("startImport");
    connect(m_start, &QPushButton::clicked, this, &ImportClaimsTab::startImport);
    footer->addWidget(m_estimate, 1);
    footer->addWidget(m_start);
    sv->addLayout(footer);
    cv->addWidget(m_selection);
    m_top->addWidget(choose);

    // Page 1: a run in progress.
    auto* run = ui::card();
    auto* rv = new QVBoxLayout(run);
    auto* lineRow = new QHBoxLayout();
    m_line = ui::label("Processing...", "sectionTitle");
    m_line->setObjectName("importProgressLine");
    m_cancel = new QToolButton();
    m_cancel->setText("Cancel");
    m_cancel->setToolTip("Cancel import");
    m_cancel->setObjectName("cancelImport");
    connect(m_cancel, &QToolButton::clicked, this, &ImportClaimsTab::cancelImport);
    lineRow->addWidget(m_line, 1);
    lineRow->addWidget(m_cancel);
    rv->addLayout(lineRow);
    m_files_ = ui::label("", "muted");
    m_files_->setObjectName("importFilesLine");
    rv->addWidget(m_files_);
    m_bar = new QProgressBar();
    m_bar->setObjectName("importProgressBar");
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(true);
    rv->addWidget(m_bar);
    auto* figures = new QHBoxLayout();
    m_stored = figureValue("importClaimsStored");
    m_clinicians = figureValue("importClinicians");
    m_elapsed = figureValue("importElapsed");
    figures->addWidget(figureBox("Claims Stored", m_stored));
    figures->addWidget(figureBox("Clinicians", m_clinicians));
    figures->addWidget(figureBox("Elapsed", m_elapsed));
    rv->addLayout(figures);
    m_errorLine = ui::wrapped("", "error");
    m_errorLine->setObjectName("importErrorLine");
    m_errorLine->hide();
    rv->addWidget(m_errorLine);
    m_top->addWidget(run);

    // The result of the last run.
    m_result = ui::card();
    m_result->setObjectName("importResult");
    auto* res = new QVBoxLayout(m_result);
    m_resultTitle = ui::label("", "sectionTitle");
    res->addWidget(m_resultTitle);
    auto* rf = new QHBoxLayout();
    const char* titles[3] = {"Claims Imported", "Unique Clinicians", "Duration"};
    const char* names[3] = {"resultClaimsImported", "resultClinicians", "resultDuration"};
    for (int i = 0; i < 3; ++i) {
        m_resultFigures[i] = figureValue(names[i]);
        rf->addWidget(figureBox(titles[i], m_resultFigures[i]));
    }
    res->addLayout(rf);
    m_resultMessages = new QVBoxLayout();
    res->addLayout(m_resultMessages);
    m_result->hide();
    v->addWidget(m_result);

    // The imports of the workspace, each of which can be taken back.
    auto* history = ui::card();
    history->setObjectName("importHistory");
    auto* hv = new QVBoxLayout(history);
    hv->addWidget(ui::label("Import History", "sectionTitle"));
    m_historyRows = new QVBoxLayout();
    hv->addLayout(m_historyRows);
    v->addWidget(history);
    v->addStretch(1);

    // removeImport asks through this function. The default shows a Yes/No box, and only Yes counts
    // as consent.
    m_confirmRemoval = [this](const QString& question) {
        return QMessageBox::question(this, "Remove import", question) == QMessageBox::Yes;
    };
    // With no files yet, this hides the selection card and disables Start.
    rebuildFileList();
    refreshHistory();
    // The history follows the active workspace.
    connect(&m_ctx, &ShellContext::workspaceChanged, this, &ImportClaimsTab::refreshHistory);
}

void ImportClaimsTab::refreshHistory() {
    // With no workspace the list stays empty and the placeholder line is shown.
    clearLayout(m_historyRows);
    const auto ws = m_ctx.activeWorkspaceId();
    std::vector<store::ClaimsImport> imports;
    if (ws) imports = store::listClaimImports(m_ctx.store(), *ws);
    if (imports.empty()) {
        m_historyRows->addWidget(ui::label("No claim imports yet.", "muted"));
        return;
    }
    for (const auto& i : imports) {
        auto* row = new QHBoxLayout();
        QString text = QString("%1 \u2022 %2 \u2022 %3 claims \u2022 %4")
                           .arg(q(i.filename), q(i.importedAt), grouped(i.claimCount), q(i.status));
        // Each line shows the file name, the import time, the claim count and the status, with the
        // stored error message added when there is one.
        if (i.errorMessage) text += " \u2022 " + q(*i.errorMessage);
        auto* label = ui::wrapped(text, i.status == "error" ? "error" : "muted");
        label->setObjectName("importHistoryLine");
        row->addWidget(label, 1);
        auto* remove = ui::button("Remove", nullptr);
        remove->setObjectName("removeImport");
        remove->setToolTip("Delete this import's claims and its record");
        // Remove is disabled during a run. showOutcome rebuilds the rows when the run ends.
        remove->setEnabled(!running());
        // The id is copied into the lambda, so each button keeps its own import after the vector
        // is gone.
        const QString id = q(i.id);
        connect(remove, &QPushButton::clicked, this, [this, id] { removeImport(id); });
        row->addWidget(remove);
        m_historyRows->addLayout(row);
    }
}

QStringList ImportClaimsTab::historyLines() const {
    QStringList out;
    // Only visible rows count. clearLayout hides rows at once but deletes them later, so labels
    // that were just removed can still exist as children.
    for (auto* l : findChildren<QLabel*>("importHistoryLine"))
        if (!l->isHidden()) out << l->text();
    return out;
}

bool ImportClaimsTab::removeImport(const QString& importId) {
    const auto ws = m_ctx.activeWorkspaceId();
    // Refused without a workspace or during a run.
    if (!ws || running()) return false;
    auto& s = m_ctx.store();
    const auto record = s.getRecord<store::ClaimsImport>(importId.toStdString());
    // The record is read first for the question text, and an import that belongs to another
    // workspace is refused.
    if (!record || record->workspaceId != *ws) return false;
    const QString question =
        QString("Remove the import of %1 and its %2 claims? Encounters generated from them are not changed.")
            .arg(q(record->filename), grouped(record->claimCount));
    // A missing confirmation function, or any answer other than Yes, leaves the import in place.
    if (!m_confirmRemoval || !m_confirmRemoval(question)) return false;
    using Outcome = store::RemovedImport::Outcome;
    const auto removed = store::removeClaimImport(s, *ws, importId.toStdString());
    // The store refuses to remove an import that is still running, and the user is told to cancel
    // it first.
    if (removed.outcome == Outcome::StillRunning) {
        m_ctx.error("Import still running", "Cancel the import before removing it.");
        return false;
    }
    if (removed.outcome == Outcome::NotFound) return false;
    m_ctx.success("Import removed", QString("%1 claims deleted.").arg(grouped(removed.claimsDeleted)));
    // After a removal, the history, the workflow state and the listeners of importRemoved are
    // brought up to date.
    refreshHistory();
    m_ctx.refreshWorkflowState();
    emit importRemoved();
    return true;
}

void ImportClaimsTab::browse() {
    // An empty pick, as when the dialog is cancelled, keeps the current selection.
    const QStringList picked = QFileDialog::getOpenFileNames(this, "Select Claim Files", QString(),
                                                             "Claim files (*.xml *.gz *.gzip *.zip)");
    if (!picked.isEmpty()) setSelectedFiles(picked);
}

void ImportClaimsTab::setSelectedFiles(const QStringList& paths) {
    if (running()) return;
    // A new pick replaces the selection rather than adding to it; picks are ignored during a run.
    m_files = filterClaimFiles(paths);
    rebuildFileList();
}

void ImportClaimsTab::clearLayout(QVBoxLayout* layout) {
    // Removed widgets are hidden at once; they are deleted once the event loop runs.
    const auto drop = [](QWidget* w) {
        w->hide();
        w->deleteLater();
    };
    // Rows can be layouts themselves, as the history rows are. Their widgets are dropped one level
    // deep, and deleting the item deletes the inner layout.
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) drop(w);
        if (auto* l = item->layout()) {
            while (auto* inner = l->takeAt(0)) {
                if (inner->widget()) drop(inner->widget());
                delete inner;
            }
        }
        delete item;
    }
}

QString ImportClaimsTab::estimateText() const {
    std::uint64_t total = 0;
    // A size that QFileInfo reports below zero counts as 0; the byte total goes to
    // claims::estimateImport.
    for (const QString& f : m_files) total += static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(f).size()));
    return q(claims::describeEstimate(claims::estimateImport(total)));
}

void ImportClaimsTab::rebuildFileList() {
    clearLayout(m_fileRows);
    m_selection->setVisible(!m_files.isEmpty());
    m_selectedTitle->setText(QString("Selected Files (%1)").arg(m_files.size()));
    for (int i = 0; i < m_files.size(); ++i) {
        const QFileInfo info(m_files[i]);
        auto* row = new QWidget();
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(ui::label(info.fileName()));
        // Sizes are shown in MiB with two decimals. Example: 3145728 bytes gives "(3.00 MB)".
        h->addWidget(ui::label(QString("(%1 MB)").arg(static_cast<double>(info.size()) / 1048576.0, 0, 'f', 2), "muted"));
        h->addStretch(1);
        auto* remove = new QToolButton();
        remove->setText("\u2715");
        remove->setToolTip("Remove");
        const QString path = m_files[i];
        connect(remove, &QToolButton::clicked, this, [this, path] {
            if (running()) return;
            // Removes every entry equal to this path and rebuilds the rows; ignored during a run.
            m_files.removeAll(path);
            rebuildFileList();
        });
        h->addWidget(remove);
        m_fileRows->addWidget(row);
    }
    m_estimate->setText(m_files.isEmpty() ? QString() : estimateText());
    // Start needs at least one file and an active workspace.
    m_start->setEnabled(!m_files.isEmpty() && m_ctx.activeWorkspaceId().has_value());
}

void ImportClaimsTab::startImport() {
    if (running() || m_files.isEmpty()) return;
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId) return;
    std::vector<claims::ClaimFile> files;
    // The ClaimFile list is built before any view changes, and the worker lambda captures its own
    // copy of it and of the workspace ID.
    for (const QString& f : m_files) files.push_back(claims::ClaimFile::fromPath(f.toStdString()));

    m_result->hide();
    ImportView first;
    // The first view shows 0 of N files before the worker reports anything.
    first.line = "Processing...";
    first.filesTotal = static_cast<std::int64_t>(files.size());
    showProgress(first);
    m_top->setCurrentIndex(1);
    m_cancel->setEnabled(true);

    const std::string ws = *workspaceId;
    m_handle = runLongAction<Outcome, ImportView>(
        m_ctx, this,
        [files, ws](store::Store& s, Progress<ImportView>& progress, const CancelToken& cancel) {
            // Hands the GUI only what it draws: the full snapshot holds every code met.
            struct Adapter final : Progress<claims::ImportProgress> {
                explicit Adapter(Progress<ImportView>& out) : out(out) {}
                void report(const claims::ImportProgress& p) override {
                    last = toImportView(p);
                    out.report(last);
                }
                Progress<ImportView>& out;
                // last keeps the latest snapshot. The outcome carries it, so a cancelled or failed
                // run can still show how far it got.
                ImportView last;
            } adapter(progress);
            claims::ImportOptions options;
            options.workspaceId = ws;
            options.onProgress = &adapter;
            options.abortSignal = &cancel;
            auto r = claims::importClaimFiles(s, files, options);
            Outcome out;
            out.last = adapter.last;
            // The importer's value goes to result and its error to error, so exactly one of them
            // is filled.
            if (r) out.result = std::move(*r);
            else out.error = r.errorValue();
            return out;
        },
        [this](const ImportView& v) { showProgress(v); },
        [this](LongActionOutcome<Outcome> outcome) {
            Outcome o;
            if (outcome.value) o = std::move(*outcome.value);
            else o.error = makeError(ErrorKind::Io, outcome.error.toStdString());
            showOutcome(o);
        },
        {.cancellable = true});
}

void ImportClaimsTab::cancelImport() {
    if (m_handle) m_handle->cancel();
    m_cancel->setEnabled(false);
}

void ImportClaimsTab::showProgress(const ImportView& v) {
    m_line->setText(q(v.line));
    QString files = QString("%1 / %2 files").arg(v.filesProcessed).arg(v.filesTotal);
    // The claims-per-second rate is added only once it is positive.
    if (v.rate > 0) files += " \u2022 " + grouped(v.rate) + " claims/sec";
    m_files_->setText(files);
    m_bar->setValue(v.percentage);
    m_stored->setText(grouped(v.claimsPersisted));
    m_clinicians->setText(grouped(v.clinicians));
    m_elapsed->setText(seconds(v.elapsedMs));
    m_errorLine->setVisible(v.errorCount > 0);
    // Only the first error's text is shown, preceded by the total error count.
    if (v.errorCount > 0) m_errorLine->setText(QString("%1 error(s): %2").arg(v.errorCount).arg(q(v.firstError)));
}

void ImportClaimsTab::showOutcome(const Outcome& o) {
    m_top->setCurrentIndex(0);
    std::int64_t claimsImported = 0;
    std::int64_t clinicians = 0;
    std::int64_t durationMs = 0;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    // Success takes the importer's figures. A cancel takes the counts of the last progress
    // snapshot. Any other failure reports zero claims, the last elapsed time and the error
    // message, or "Unknown error" when the message is empty.
    if (o.ok()) {
        claimsImported = o.result.claimsImported;
        clinicians = static_cast<std::int64_t>(o.result.clinicianIds.size());
        durationMs = o.result.durationMs;
        errors = o.result.errors;
        warnings = o.result.warnings;
    } else if (o.error->kind == ErrorKind::Cancelled) {
        claimsImported = o.last.claimsPersisted;
        clinicians = o.last.clinicians;
        durationMs = o.last.elapsedMs;
        errors = {"Import cancelled by user"};
    } else {
        durationMs = o.last.elapsedMs;
        errors = {o.error->message.empty() ? std::string("Unknown error") : o.error->message};
    }

    // Any error line, including the one for a cancel, gives the "Completed with Errors" title.
    m_resultTitle->setText(errors.empty() ? "Import Successful" : "Import Completed with Errors");
    m_resultFigures[0]->setText(grouped(claimsImported));
    m_resultFigures[1]->setText(grouped(clinicians));
    m_resultFigures[2]->setText(seconds(durationMs));
    clearLayout(m_resultMessages);
    for (const auto& e : errors) m_resultMessages->addWidget(ui::wrapped(q(e), "error"));
    // Every error is listed, but at most five warnings, followed by a count of the rest.
    for (std::size_t i = 0; i < warnings.size() && i < 5; ++i) m_resultMessages->addWidget(ui::wrapped(q(warnings[i]), "muted"));
    if (warnings.size() > 5)
        m_resultMessages->addWidget(
            ui::label(QString("...and %1 more warnings").arg(warnings.size() - 5), "muted"));
    m_result->show();
    // Only a successful run clears the selection; after a failure or a cancel the same files stay
    // ready to start again.
    if (o.ok()) {
        m_files.clear();
        rebuildFileList();
    }
    // The handle is released and cleared before the history rows are rebuilt.
    if (m_handle) m_handle->deleteLater();
    m_handle.clear();
    refreshHistory();
    // Listeners get the same claim and clinician counts the result card shows; after a cancel
    // these are the last reported counts.
    emit importFinished(claimsImported, clinicians);
}

// Returns the title text when the card is visible or a title has been set.
QString ImportClaimsTab::resultTitle() const { return m_result->isVisible() || !m_resultTitle->text().isEmpty() ? m_resultTitle->text() : QString(); }

QStringList ImportClaimsTab::resultLines() const {
    QStringList out;
    // The three figure values come first, then every message label in order.
    for (int i = 0; i < 3; ++i) out << m_resultFigures[i]->text();
    for (int i = 0; i < m_resultMessages->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(m_resultMessages->itemAt(i)->widget())) out << l->text();
    return out;
}

QString ImportClaimsTab::progressLine() const { return m_line->text(); }

}  // namespace orvane::desktop
