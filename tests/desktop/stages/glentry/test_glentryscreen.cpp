// The GL Entry screen on the offscreen platform: upload into the editor, save, cost ledger.

#include "ledger/glentry.h"
#include "ledger/setup.h"
#include "shell/shellcontext.h"
#include "stages/glentry/glentryscreen.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

class GlEntryScreenTest : public QObject {
    Q_OBJECT
private slots:
    void uploadEditSaveAndLedger() {
        testing::TempDir dir;
        ShellContext ctx(store::Store::openInDir(dir.path()));
        ctx.appState().initialize();
        auto ws = ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        QVERIFY(ws.ok());
        ctx.appState().loadWorkspaces();

        GlEntryScreen screen(ctx);
        QVERIFY(!screen.findChild<QPushButton*>("download")->isEnabled());  // preflight fails

        auto wizard = ledger::startWizard(*ws, 2025);
        ledger::regenerateSuggestions(wizard);
        QVERIFY(ledger::completeSetup(ctx.appState(), ws->id, 2024, wizard.suggestedFinal, wizard.suggestedOverhead).ok());
        ctx.notifyWorkspaceChanged();
        QTRY_VERIFY(screen.findChild<QPushButton*>("download") && screen.findChild<QPushButton*>("download")->isEnabled());

        const QString fixtures = QStringLiteral(ORVANE_FIXTURES_DIR);
        QVERIFY(screen.uploadFile(fixtures + "/ledger/gl-filled.xlsx"));
        QCOMPARE(screen.view(), GlEntryScreen::View::Editor);
        QCOMPARE(screen.editorRows().size(), std::size_t(207));
        // Imported rows come back as non-recommended exceptions only for the extra row; every row is "imported".
        screen.setUnresolvedOnly(true);
        QCOMPARE(screen.visibleRowCount(), 1);
        QVERIFY(screen.save());
        QCOMPARE(screen.view(), GlEntryScreen::View::Start);
        QCOMPARE(ctx.store().countAll<store::GlAccount>(), 207);

        screen.showView(GlEntryScreen::View::Ledger);
        QCOMPARE(screen.view(), GlEntryScreen::View::Ledger);
    }
};

QTEST_MAIN(GlEntryScreenTest)
#include "test_glentryscreen.moc"
