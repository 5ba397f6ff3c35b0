// The Cost Centers screen on the offscreen platform: figures, search, type
// filter, the bucket view and the catalogue dialog.

#include "ledger/costcenters.h"
#include "ledger/setup.h"
#include "reference/catalogue.h"
#include "shell/shellcontext.h"
#include "stages/costcenters/costcentersscreen.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace orvane;
using namespace orvane::desktop;
using ledger::TypeFilter;

// Registering the enum lets TypeFilter serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ledger::TypeFilter)

class CostCentersScreenTest : public QObject {
    Q_OBJECT

private:
    // init() recreates the folder and the context for every test and every data row. cleanup()
    // resets the context before the folder, so the store closes before its directory is removed.
    std::unique_ptr<testing::TempDir> m_dir;
    std::unique_ptr<ShellContext> m_ctx;
    std::string m_ws;

    // A small register in a known order: two final cost centres, one of them without a bucket, and one overhead.
    void addRegister() {
        // The register holds two final catalogue entries, Genward and Cardcath, and the first
        // overhead entry, stored in that order as cc-1, cc-2 and cc-3.
        auto specs = std::vector<ledger::CostCenterSpec>{ledger::specOf(*reference::findFinalCatalogueEntry("Genward")),
                                                         ledger::specOf(*reference::findFinalCatalogueEntry("Cardcath")),
                                                         ledger::specOf(reference::overheadCatalogue().front())};
        // Cardcath loses its bucket, so the bucket view files it under Other, and a bucket search
        // such as "ward" cannot match it.
        specs[1].bucket.clear();
        for (std::size_t i = 0; i < specs.size(); ++i)
            m_ctx->store().insertRecord(ledger::buildCostCenter("cc-" + std::to_string(i + 1), m_ws, specs[i]));
    }

private slots:
    void init() {
        m_dir = std::make_unique<testing::TempDir>();
        m_ctx = std::make_unique<ShellContext>(store::Store::openInDir(m_dir->path()));
        m_ctx->appState().initialize();
        auto ws = m_ctx->appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        QVERIFY(ws.ok());
        m_ws = ws->id;
        m_ctx->appState().loadWorkspaces();
    }

    void cleanup() {
        m_ctx.reset();
        m_dir.reset();
    }

    // Expected codes follow the register's insertion order. "GENERAL WARD" finds Genward by its
    // name in any case. "ward" under the Final filter finds only Genward, because Cardcath has no
    // bucket.
    void listFollowsFilterAndSearch_data() {
        QTest::addColumn<TypeFilter>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("codes");
        const QString overhead = QString::fromStdString(reference::overheadCatalogue().front().code);
        QTest::newRow("everything") << TypeFilter::All << "" << QStringList{"Genward", "Cardcath", overhead};
        QTest::newRow("final") << TypeFilter::Final << "" << QStringList{"Genward", "Cardcath"};
        QTest::newRow("overhead") << TypeFilter::Overhead << "" << QStringList{overhead};
        QTest::newRow("search ignores case") << TypeFilter::All << "GENERAL WARD" << QStringList{"Genward"};
        QTest::newRow("search by bucket") << TypeFilter::Final << "ward" << QStringList{"Genward"};
        QTest::newRow("nothing matches") << TypeFilter::All << "no such thing" << QStringList{};
    }

    // init() gives each data row an empty store, so the register is added again for every row.
    void listFollowsFilterAndSearch() {
        QFETCH(TypeFilter, filter);
        QFETCH(QString, search);
        QFETCH(QStringList, codes);
        addRegister();
        CostCentersScreen screen(*m_ctx);
        screen.setTypeFilter(filter);
        screen.setSearch(search);
        QCOMPARE(screen.shownCodes(), codes);
    }

    // In grouped mode, finals come first, ordered by bucket, then the overheads as their own
    // group.
    void bucketViewListsFinalsByBucketThenOverheads() {
        addRegister();
        CostCentersScreen screen(*m_ctx);
        screen.setGrouped(true);
        // Genward (Ward), Cardcath without a bucket (Other), then the overhead group.
        QCOMPARE(screen.shownCodes(),
                 (QStringList{"Genward", "Cardcath", QString::fromStdString(reference::overheadCatalogue().front().code)}));
    }

    // The dialog leaves out codes the workspace already has. The first overhead is in the
    // register, so the overhead list is one shorter and starts at overheads[1]. A query for
    // "cardiac catheter", or for that overhead's name, matches only entries already held and
    // returns nothing.
    void catalogDialogLeavesOutCodesTheWorkspaceHas() {
        addRegister();
        CatalogDialog dialog(*m_ctx);
        const auto overheads = reference::overheadCatalogue();
        QCOMPARE(dialog.overheadCodes().size(), qsizetype(overheads.size() - 1));
        QCOMPARE(dialog.overheadCodes().front(), QString::fromStdString(overheads[1].code));
        dialog.setQuery("general ward");
        QCOMPARE(dialog.finalCodes(), (QStringList{"MHInpAGen", "Daysurgward"}));
        dialog.setQuery("cardiac catheter");
        QCOMPARE(dialog.finalCodes(), QStringList{});
        dialog.setQuery("finance");
        QCOMPARE(dialog.overheadCodes(), QStringList{"OH-FIN"});
        dialog.setQuery(QString::fromStdString(overheads.front().name));
        QCOMPARE(dialog.overheadCodes(), QStringList{});
    }

    // The setup wizard fills the register with its suggested finals and overheads: 38 centres in
    // all, 12 of them final, leaving 26 overheads.
    void hospitalSetupFillsTheRegister() {
        auto wizard = ledger::startWizard(*m_ctx->appState().activeWorkspace(), 2025);
        ledger::regenerateSuggestions(wizard);
        QVERIFY(ledger::completeSetup(m_ctx->appState(), m_ws, 2024, wizard.suggestedFinal, wizard.suggestedOverhead).ok());
        CostCentersScreen screen(*m_ctx);
        QCOMPARE(screen.shownCodes().size(), 38);
        screen.setTypeFilter(TypeFilter::Final);
        QCOMPARE(screen.shownCodes().size(), 12);
        CatalogDialog dialog(*m_ctx);
        QCOMPARE(dialog.overheadCodes(), QStringList{});  // every overhead entry is in the hospital register
    }
};

QTEST_MAIN(CostCentersScreenTest)
#include "test_costcentersscreen.moc"
