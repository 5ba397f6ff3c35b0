// The GL Entry screen on the offscreen platform: the preflight gate, a template
// file into the editor, editing through the table model, saving and the cost ledger.

#include "app/theme.h"
#include "ledger/glentry.h"
#include "ledger/setup.h"
#include "shell/shellcontext.h"
#include "stages/glentry/gleditormodel.h"
#include "stages/glentry/glentryscreen.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// Path of the filled workbook under the fixtures directory set at build time. The upload, filter,
// save and ledger tests all expect its 207 rows and the totals it yields.
const QString kFilled = QStringLiteral(ORVANE_FIXTURES_DIR "/ledger/gl-filled.xlsx");

// The model line of an editor row, or -1 when the row is not shown.
int lineOf(const GlEditorModel& model, const std::string& costCenterCode, const std::string& costType) {
    // Walks every line of the model, heading lines included, because line numbers and row indexes
    // differ once headings are interleaved. RowIndexRole maps a line to an index into rows(), and
    // a negative value marks a line with no row behind it. The first line whose row matches both
    // the cost-centre code and the cost type wins.
    for (int line = 0; line < model.rowCount(); ++line) {
        const int row = model.index(line, 0).data(GlEditorModel::RowIndexRole).toInt();
        if (row < 0) continue;
        // The negative check above keeps this cast to std::size_t from wrapping into a huge index.
        const auto& r = model.rows()[static_cast<std::size_t>(row)];
        if (r.costCenterCode == costCenterCode && r.costType == costType) return line;
    }
    return -1;
}

}  // namespace

// Each test gets a fresh temporary store, one workspace and a new screen from init(). Every toast
// the context raises is appended to m_toasts, so tests read titles and messages in the order they
// were shown.
class GlEntryScreenTest : public QObject {
    Q_OBJECT

private:
    // Owns the directory the store is opened in; it must outlive m_ctx, which is why cleanup()
    // resets it last.
    std::unique_ptr<testing::TempDir> m_dir;
    std::unique_ptr<ShellContext> m_ctx;
    std::unique_ptr<GlEntryScreen> m_screen;
    // Every toast since init(), oldest first; tests index it from the front or read last().
    QList<Toast> m_toasts;

    // Runs the ledger setup wizard so the GL preflight passes. The wizard starts for 2025, but
    // setup is completed for 2024 with the wizard's own suggested final and overhead lists.
    // notifyWorkspaceChanged() follows so the screen picks up the finished setup without being
    // rebuilt.
    void completeSetup() {
        // Dereferenced without a check: init() has already created and loaded the one workspace.
        const auto ws = *m_ctx->appState().activeWorkspace();
        auto wizard = ledger::startWizard(ws, 2025);
        ledger::regenerateSuggestions(wizard);
        QVERIFY(ledger::completeSetup(m_ctx->appState(), ws.id, 2024, wizard.suggestedFinal, wizard.suggestedOverhead)
                    .ok());
        m_ctx->notifyWorkspaceChanged();
    }
    QPushButton* button(const char* name) const {
        // Flushing deferred deletes first means widgets the screen dropped with deleteLater during
        // a rebuild are really gone, so findChild cannot hand back a stale copy with the same
        // object name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_screen->findChild<QPushButton*>(name);
    }
    QString labelText(const char* name) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* l = m_screen->findChild<QLabel*>(name);
        // An empty string when no label of that name exists, so a comparison fails cleanly instead
        // of dereferencing null.
        return l ? l->text() : QString();
    }
    // Edits the way a view delegate would, through setData on the row's line. It returns false
    // both when the row is not visible and when the model refuses the value.
    bool setCell(const std::string& code, const std::string& costType, int column, const QString& value) {
        auto& model = *m_screen->editorModel();
        const int line = lineOf(model, code, costType);
        return line >= 0 && model.setData(model.index(line, column), value);
    }

private slots:
    // Order matters: the workspace must exist and be loaded before the screen is built. The toast
    // connection is made before the screen too, so toasts raised while the screen is built are
    // also caught.
    void init() {
        m_dir = std::make_unique<testing::TempDir>();
        m_ctx = std::make_unique<ShellContext>(store::Store::openInDir(m_dir->path()));
        m_ctx->appState().initialize();
        QVERIFY(m_ctx->appState().createWorkspace("Al Noor", "", "MF1", "hospital").ok());
        m_ctx->appState().loadWorkspaces();
        m_toasts.clear();
        connect(m_ctx.get(), &ShellContext::toastShown, this, [this](const Toast& t) { m_toasts << t; });
        m_screen = std::make_unique<GlEntryScreen>(*m_ctx);
    }

    // Torn down in reverse order of creation: the screen refers to the context, and the context's
    // store lives in the temporary directory.
    void cleanup() {
        m_screen.reset();
        m_ctx.reset();
        m_dir.reset();
    }

    // Before setup, all three template buttons are off and an upload is refused with the preflight
    // toast. After completeSetup() the same three buttons are on.
    void preflightGatesTheTemplateActions() {
        for (const char* name : {"download", "upload", "fill"}) QVERIFY2(!button(name)->isEnabled(), name);
        QVERIFY(!m_screen->uploadFile(kFilled));
        QCOMPARE(m_toasts.last().title, QString("GL preflight failed"));
        QCOMPARE(m_toasts.last().message, QString("Complete the checklist before uploading template."));
        completeSetup();
        for (const char* name : {"download", "upload", "fill"}) QVERIFY2(button(name)->isEnabled(), name);
    }

    void uploadFillsTheEditor() {
        completeSetup();
        QVERIFY(m_screen->uploadFile(kFilled));
        QCOMPARE(m_screen->view(), GlEntryScreen::View::Editor);
        // All 207 rows of the workbook arrive. The first toast reports that count; the second
        // carries the parse warnings.
        QCOMPARE(m_screen->editorRows().size(), std::size_t(207));
        QCOMPARE(m_toasts[0].title, QString("Template uploaded"));
        QCOMPARE(m_toasts[0].message, QString("207 row(s) loaded into GL editor."));
        QCOMPARE(m_toasts[1].title, QString("Template warnings"));
        // The editor starts on unresolved rows: only the non-recommended row of the file.
        QCOMPARE(m_screen->visibleRowCount(), 1);
        QCOMPARE(lineOf(*m_screen->editorModel(), "Genward", "GS"), 1);
        QCOMPARE(labelText("unresolvedCount"), QString("Unresolved: 1"));
        // Filled counts rows with amounts, 4 of 207. The included total is lower than the entered
        // one by 1,593,501 − 1,501,001 = 92,500, the part of the entered amounts the treatments
        // leave out.
        QCOMPARE(m_screen->editorFiguresText(),
                 QString("Total Rows: 207 &nbsp;&nbsp; Filled: 4 / 207 &nbsp;&nbsp; Included Total: AED 1,501,001 "
                         "<span style='font-size:11px'>(Entered: AED 1,593,501)</span>"));

        // ORVANE_SCREENSHOT_DIR keeps pictures of the editor in both looks for a look by eye.
        if (qEnvironmentVariableIsSet("ORVANE_SCREENSHOT_DIR")) {
            // All rows and a fixed size give a full picture of the editor. processEvents() after
            // each theme change lets the restyle land before grab().
            m_screen->setUnresolvedOnly(false);
            m_screen->resize(1100, 900);
            m_screen->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
            for (const char* theme : {"light", "dark"}) {
                applyTheme(theme);
                QCoreApplication::processEvents();
                m_screen->grab().save(qEnvironmentVariable("ORVANE_SCREENSHOT_DIR") + "/gl-editor-" + theme + ".png");
            }
        }
    }

    void amountsReadAsZeroWaitForTheAnalyst() {
        completeSetup();
        // The CSV sits in the temporary directory, so cleanup() removes it with everything else.
        const QString csv = QString::fromStdString((m_dir->path() / "sloppy.csv").string());
        {
            // The inner scope closes the QFile so the bytes are on disk before uploadFile reads
            // them.
            QFile f(csv);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Account Code,Account Name,Source,Cost Center Code,Cost Center Name,Type,Bucket,Cost Type,"
                    "Cost Type Description,Amount (AED),Treatment,Include %,Include Amount,Reason Code,Reason Note,"
                    "Adjusted Amount\n"
                    ",,,Genward,,,,SWNurs,,\"(1,234)\",Include 100%,,,,,\n"
                    ",,,Genward,,,,SWNurs,,500,Include 100%,,,,,\n"
                    ",,,Genward,,,,MS,,70%,Include 100%,,,,,\n");
        }
        QVERIFY(m_screen->uploadFile(csv));
        // The second SWNurs row replaces the first. The first had been read as 0, so the
        // replacement drops 0.00 AED from the count.
        QCOMPARE(m_toasts[0].message,
                 QString("3 row(s) loaded into GL editor. 1 row(s) replaced earlier rows of the file; 0.00 AED of "
                         "them is no longer counted."));
        QCOMPARE(m_toasts[1].title, QString("Template warnings"));
        // The first warning is spelled out with its file row (the header is row 1, so the first
        // data row is row 2); the remaining warnings are only counted.
        QCOMPARE(m_toasts[1].message,
                 QString("Row 2: Amount (AED) \"(1,234)\" is not a number; read as 0 (and 2 more warning(s))"));
        // Only the 70% row is still read as 0: the (1,234) row was replaced by row 3.
        auto& model = *m_screen->editorModel();
        QCOMPARE(model.unreadRowCount(), 1);
        const int line = lineOf(model, "Genward", "MS");
        QVERIFY(line >= 0);
        // An unread amount shows its value with a "(read as 0)" mark, so the analyst can tell it
        // from a real zero.
        QCOMPARE(model.index(line, GlEditorModel::AmountColumn).data().toString(), QString("0  (read as 0)"));
        QCOMPARE(labelText("unresolvedCount"), QString("Unresolved: 1"));
        // keepUnreadZero exists only while some row is still read as 0. Clicking it accepts the
        // zero, clears the unresolved count and removes the button.
        QVERIFY(button("keepUnreadZero"));
        button("keepUnreadZero")->click();
        QCOMPARE(model.unreadRowCount(), 0);
        QCOMPARE(labelText("unresolvedCount"), QString("Unresolved: 0"));
        QVERIFY(!button("keepUnreadZero"));
    }

    // Counts from the workbook: 207 rows in all, 156 of them overhead, and one unresolved row that
    // is not an overhead row. That explains the 0 in the last case.
    void filters_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("unresolvedOnly");
        QTest::addColumn<int>("shown");
        QTest::newRow("unresolved only") << int(ledger::GlTypeFilter::All) << true << 1;
        QTest::newRow("all rows") << int(ledger::GlTypeFilter::All) << false << 207;
        QTest::newRow("overhead rows") << int(ledger::GlTypeFilter::Overhead) << false << 156;
        QTest::newRow("no unresolved overhead row") << int(ledger::GlTypeFilter::Overhead) << true << 0;
    }

    // The enum goes through the data table as an int and is cast back here.
    void filters() {
        QFETCH(int, filter);
        QFETCH(bool, unresolvedOnly);
        QFETCH(int, shown);
        completeSetup();
        QVERIFY(m_screen->uploadFile(kFilled));
        m_screen->setTypeFilter(static_cast<ledger::GlTypeFilter>(filter));
        m_screen->setUnresolvedOnly(unresolvedOnly);
        QCOMPARE(m_screen->visibleRowCount(), shown);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // glEmpty is shown exactly when no row is visible, and then carries the hint to show all
        // rows.
        auto* empty = m_screen->findChild<QLabel*>("glEmpty");
        QCOMPARE(empty->isVisibleTo(m_screen.get()), shown == 0);
        if (shown == 0)
            QCOMPARE(empty->text(), QString("No unresolved rows. Toggle \"Show all rows\" to review the full template."));
    }

    // With no upload, the editor works on the workspace's own rows: 206 rows plus heading lines.
    // Amount and treatment are set first; switching to exclude makes the row unresolved until it
    // has a reason; the reason OTHER also needs a note.
    void editsGoThroughTheLedgerRules() {
        completeSetup();
        m_screen->showView(GlEntryScreen::View::Editor);
        auto& model = *m_screen->editorModel();
        // The tester watches the model for the rest of the test and fails it on any break of the
        // item-model contract while cells are edited.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_screen->setUnresolvedOnly(false);
        QCOMPARE(model.rowCount(), 206 + 38);  // a heading line per cost centre with rows

        QVERIFY(setCell("Genward", "MS", GlEditorModel::AmountColumn, "1000"));
        QVERIFY(setCell("Genward", "MS", GlEditorModel::TreatmentColumn, "percent"));
        const int line = lineOf(model, "Genward", "MS");
        // 1000 entered at 100% gives AED 1,000 included.
        QCOMPARE(model.index(line, GlEditorModel::IncludedColumn).data().toString(), QString("AED 1,000  (100%)"));
        QCOMPARE(model.index(line, GlEditorModel::TreatmentColumn).data().toString(), QString("Include %"));
        QVERIFY(setCell("Genward", "MS", GlEditorModel::TreatmentColumn, "exclude"));
        QCOMPARE(labelText("unresolvedCount"), QString("Unresolved: 1"));
        // With no reason code the note cell is not editable.
        QVERIFY(!(model.flags(model.index(line, GlEditorModel::NoteColumn)) & Qt::ItemIsEditable));

        QVERIFY(setCell("Genward", "MS", GlEditorModel::ReasonColumn, "OTHER"));
        QCOMPARE(model.index(line, GlEditorModel::NoteColumn).data(GlEditorModel::PlaceholderRole).toString(),
                 QString("Required"));
        QCOMPARE(labelText("unresolvedCount"), QString("Unresolved: 1"));
        QVERIFY(setCell("Genward", "MS", GlEditorModel::NoteColumn, "one-off"));
        QCOMPARE(labelText("unresolvedCount"), QString("Unresolved: 0"));
        // "half" is not an accepted treatment, so setData refuses it and setCell returns false.
        QVERIFY(!setCell("Genward", "MS", GlEditorModel::TreatmentColumn, "half"));
        QVERIFY(!model.setData(model.index(0, GlEditorModel::AmountColumn), "5"));  // a heading line
    }

    void resolvedRowLeavesTheUnresolvedView() {
        completeSetup();
        m_screen->showView(GlEntryScreen::View::Editor);
        m_screen->setUnresolvedOnly(true);
        // Right after setup no row is unresolved, so the unresolved view starts empty.
        QCOMPARE(m_screen->visibleRowCount(), 0);
        m_screen->setUnresolvedOnly(false);
        QVERIFY(setCell("Genward", "MS", GlEditorModel::AmountColumn, "1000"));
        QVERIFY(setCell("Genward", "MS", GlEditorModel::TreatmentColumn, "exclude"));
        m_screen->setUnresolvedOnly(true);
        QCOMPARE(m_screen->visibleRowCount(), 1);
        QVERIFY(setCell("Genward", "MS", GlEditorModel::ReasonColumn, "REV"));
        QCOMPARE(m_screen->visibleRowCount(), 1);  // left in place until the edit is over
        // QTRY_COMPARE runs the event loop until the queued refresh drops the now-resolved row.
        QTRY_COMPARE(m_screen->visibleRowCount(), 0);
    }

    void unchangedAmountKeepsEveryDigit() {
        completeSetup();
        m_screen->showView(GlEntryScreen::View::Editor);
        m_screen->setUnresolvedOnly(false);
        // An amount with four decimals is shown unrounded in the cell.
        QVERIFY(setCell("Genward", "MS", GlEditorModel::AmountColumn, "1234.5678"));
        auto& model = *m_screen->editorModel();
        const auto cell = model.index(lineOf(model, "Genward", "MS"), GlEditorModel::AmountColumn);
        QCOMPARE(cell.data().toString(), QString("1234.5678"));
        // An editor opened and closed without a change writes back what it was given.
        QVERIFY(model.setData(cell, cell.data(Qt::EditRole)));
        const auto& rows = m_screen->editorRows();
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [](const auto& r) { return r.costCenterCode == "Genward" && r.costType == "MS"; });
        // An exact double comparison: any rounding on the way back would fail here.
        QCOMPARE(it->amount, 1234.5678);
    }

    void saveStoresTheRowsAndReturnsToStart() {
        completeSetup();
        QVERIFY(m_screen->uploadFile(kFilled));
        // The save writes all 207 rows as GlAccount records and sends the screen back to its Start
        // view.
        QVERIFY(m_screen->save());
        QCOMPARE(m_screen->view(), GlEntryScreen::View::Start);
        QCOMPARE(m_ctx->store().countAll<store::GlAccount>(), 207);
        QCOMPARE(m_toasts.last().title, QString("GL data saved"));
        QCOMPARE(m_toasts.last().message, QString("207 rows were saved successfully."));
    }

    void failedSaveKeepsTheEditor() {
        completeSetup();
        m_screen->showView(GlEntryScreen::View::Editor);
        m_screen->setUnresolvedOnly(false);
        QVERIFY(setCell("Genward", "MS", GlEditorModel::AmountColumn, "1000"));
        QVERIFY(setCell("Genward", "MS", GlEditorModel::TreatmentColumn, "exclude"));
        // An excluded row with no reason code fails validation: the editor stays open, an error
        // toast names the row, and nothing is stored.
        QVERIFY(!m_screen->save());
        QCOMPARE(m_screen->view(), GlEntryScreen::View::Editor);
        QCOMPARE(m_toasts.last().type, ToastType::Error);
        QCOMPARE(m_toasts.last().message, QString("Missing reason code for Genward MS (exclude)"));
        QCOMPARE(m_ctx->store().countAll<store::GlAccount>(), 0);
    }

    void costLedgerShowsIncludedAmounts() {
        completeSetup();
        QVERIFY(m_screen->uploadFile(kFilled));
        QVERIFY(m_screen->save());
        // The ledger is read from the saved rows, so it only has content after save().
        m_screen->showView(GlEntryScreen::View::Ledger);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* table = m_screen->findChild<QTableView*>("ledgerTable");
        QVERIFY(table);
        const auto* model = table->model();
        // The last row of the ledger model is the Total row.
        const int total = model->rowCount() - 1;
        QCOMPARE(model->index(total, 0).data().toString(), QString("Total"));
        // The included total in column 5 matches the editor's Included Total for the same
        // workbook.
        QCOMPARE(model->index(total, 5).data().toString(), QString("AED 1,501,001"));
    }
};

QTEST_MAIN(GlEntryScreenTest)
#include "test_glentryscreen.moc"
