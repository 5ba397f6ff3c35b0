// The Cost Centers screen on the offscreen platform: figures, search, filter and the catalogue dialog.

#include "ledger/setup.h"
#include "shell/shellcontext.h"
#include "stages/costcenters/costcentersscreen.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

class CostCentersScreenTest : public QObject {
    Q_OBJECT
private slots:
    void registerViews() {
        testing::TempDir dir;
        ShellContext ctx(store::Store::openInDir(dir.path()));
        ctx.appState().initialize();
        auto ws = ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        QVERIFY(ws.ok());
        ctx.appState().loadWorkspaces();
        auto wizard = ledger::startWizard(*ws, 2025);
        ledger::regenerateSuggestions(wizard);
        QVERIFY(ledger::completeSetup(ctx.appState(), ws->id, 2024, wizard.suggestedFinal, wizard.suggestedOverhead).ok());

        CostCentersScreen screen(ctx);
        QCOMPARE(screen.shownCount(), 38);
        screen.setTypeFilter("final");
        QCOMPARE(screen.shownCount(), 12);
        screen.setSearch("WARD");
        QVERIFY(screen.shownCount() >= 1);
        screen.setSearch("no such thing");
        QCOMPARE(screen.shownCount(), 0);

        CatalogDialog dialog(ctx);
        const int before = dialog.finalCount();
        QVERIFY(before > 0 && before <= 50);
        dialog.setQuery("zzzz-nothing");
        QCOMPARE(dialog.finalCount(), 0);
        QCOMPARE(dialog.overheadCount(), 0);
        dialog.setQuery("");
        QCOMPARE(dialog.overheadCount(), 0);  // every overhead entry is already in the hospital register
    }
};

QTEST_MAIN(CostCentersScreenTest)
#include "test_costcentersscreen.moc"
