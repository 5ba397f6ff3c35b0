// The Allocation stage on the offscreen platform: readiness, the driver grid,
// Auto-fill, preview, run, approval, the bucket view and failed imports.

#include "allocation/runs.h"
#include "shell/gatedtabstrip.h"
#include "shell/shellcontext.h"
#include "shell/stageguard.h"
#include "stages/allocation/allocationscreen.h"
#include "stages/allocation/drivergridmodel.h"
#include "stages/allocation/enterdatatab.h"
#include "stages/allocation/readinesstab.h"
#include "stages/allocation/resultmodels.h"
#include "stages/allocation/resultstab.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"
#include "support/tempdir.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <fstream>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// Each test builds its own Fixture, so no store is shared between tests. Members are destroyed in
// reverse order, so ctx closes its store before dir removes the folder under it. ws and period
// hold the ids the tests pass to the store and to runAllocation.
struct Fixture {
    testing::TempDir dir;
    std::unique_ptr<ShellContext> ctx;
    std::string ws, period;

    // The order matters: the app state is initialized before a workspace can be created, and the
    // period is made active before loadWorkspaces. Without that, the screen would open with no
    // active period.
    Fixture() {
        ctx = std::make_unique<ShellContext>(store::Store::openInDir(dir.path()));
        ctx->appState().initialize();
        auto w = ctx->appState().createWorkspace("Al Noor Hospital", "", "MF1", "hospital");
        ws = w->id;
        const auto p = store::findOrCreatePeriod(ctx->store(), ws, 2024);
        period = p.id;
        ctx->appState().setActivePeriod(p);
        ctx->appState().loadWorkspaces();
        auto& s = ctx->store();
        // Each tuple is id, type, bucket and GL amount: two overheads (admin 900, clean 300) and
        // three finals (ward 5000, icu 3000, op 2000). The five GL balances total 11,200.
        const std::vector<std::tuple<const char*, const char*, const char*, double>> centres = {
            {"admin", "overhead", "", 900}, {"clean", "overhead", "", 300},  {"ward", "final", "Ward", 5000},
            {"icu", "final", "ICU", 3000},  {"op", "final", "OP", 2000}};
        for (const auto& [id, type, bucket, amount] : centres) {
            store::CostCenter cc;
            cc.id = id;
            cc.workspaceId = ws;
            cc.code = std::string("ZZ-") + id;
            cc.name = std::string(id) + " centre";
            cc.type = type;
            // admin is driven by TotalExp and clean by Floor, so the driver grid has exactly these
            // two statistic columns. Only finals get a bucket (Ward, ICU, OP), which gives the
            // three bucket rows the result tests expect.
            if (std::string(type) == "overhead") cc.allocationStats = std::vector<std::string>{id == std::string("admin") ? "TotalExp" : "Floor"};
            else cc.bucket = bucket;
            s.putRecord(cc);
            store::GlAccount gl;
            gl.id = std::string("gl-") + id;
            gl.workspaceId = ws;
            gl.code = cc.code + "-SWNurs";
            gl.costType = "SWNurs";
            gl.costCenterId = id;
            gl.balance = gl.adjustedBalance = amount;
            s.putRecord(gl);
            // Floor values are ward 400 and 100 each for clean, icu and op. admin gets none, and
            // no centre gets TotalExp, which is why readiness starts at 0 of 2.
            if (std::string(id) != "admin") stat(id, "Floor", std::string(id) == "ward" ? 400 : 100);
        }
        // A reviewed encounter of an imported claim, so that the pipeline opens the stage and its Results tab.
        store::Claim claim;
        claim.id = "claim-1";
        claim.workspaceId = ws;
        claim.claimId = "C1";
        s.putRecord(claim);
        store::Encounter e;
        e.id = "enc-1";
        e.workspaceId = ws;
        e.encounterNumber = "C1";
        e.type = "inpatient";
        e.sourceEncounterTypeCode = 3;
        e.admissionDate = "01/02/2024 10:00";
        e.costCenterId = "ward";
        s.putRecord(e);
        // The workspace record is changed in the store directly. loadWorkspaces runs again so the
        // app state sees encountersReviewedAt, and notifyWorkspaceChanged lets listeners react
        // before a screen is built.
        s.updateRecord<store::Workspace>(ws, {{"encountersReviewedAt", "2024-06-01T00:00:00.000Z"}});
        ctx->appState().loadWorkspaces();
        ctx->notifyWorkspaceChanged();
    }
    // The record id is built from the centre and the statistic, e.g. "stat-ward-Floor". The same
    // pair always yields the same id, and every value written here is marked "imported".
    void stat(const std::string& cc, const std::string& statistic, double value) {
        store::AllocationStatValue v;
        v.id = "stat-" + cc + "-" + statistic;
        v.workspaceId = ws;
        v.periodId = period;
        v.costCenterId = cc;
        v.statistic = statistic;
        v.value = value;
        v.source = "imported";
        ctx->store().putRecord(v);
    }
};

// The spy is attached before start() runs, so a finish emitted synchronously inside start() is
// still counted. The count check skips the wait in that case; otherwise it waits up to 20 s and
// returns false on timeout.
bool waitForAction(AllocationScreen& screen, std::function<void()> start) {
    QSignalSpy spy(&screen, &AllocationScreen::actionFinished);
    start();
    return spy.count() > 0 || spy.wait(20000);
}

}  // namespace

class AllocationScreenTest : public QObject {
    Q_OBJECT
private slots:
    // The testers are attached before any data changes, so every later reload and reset is checked
    // against the model contract.
    void modelsPassTheModelTester() {
        Fixture f;
        AllocationScreen screen(*f.ctx);
        auto* grid = screen.enterDataTab()->gridModel();
        QAbstractItemModelTester gridTester(grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* results = screen.resultsTab();
        QAbstractItemModelTester bucketTester(results->bucketModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester finalTester(results->finalModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester overheadTester(results->overheadModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester exactTester(results->exactModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // admin's Floor of 50 and TotalExp of 100 on all five centres give both overheads their
        // drivers, so the reciprocal run below can succeed.
        f.stat("admin", "Floor", 50);
        for (const char* cc : {"admin", "clean", "ward", "icu", "op"}) f.stat(cc, "TotalExp", 100);
        screen.reload();
        grid->setUnresolvedOnly(false);
        // The run goes straight to the store, not through the screen, so reload() is needed before
        // the result models show it. The expected rows are three buckets (Ward, ICU, OP), two
        // overheads and three final centres.
        QVERIFY(allocation::runAllocation(f.ctx->store(), {f.ws, f.period, "reciprocal", {}, {}}).ok());
        screen.reload();
        QCOMPARE(results->bucketModel()->rowCount(), 3);
        QCOMPARE(results->overheadModel()->rowCount(), 2);
        QCOMPARE(results->exactModel()->rowCount(), 3);
    }

    void gridEditsReadinessAutoFillAndRun() {
        Fixture f;
        AllocationScreen screen(*f.ctx);
        f.ctx->refreshWorkflowStateNow();
        // The two readiness rows are the two overhead centres, admin and clean.
        QCOMPARE(screen.readinessTab()->table().rows.size(), std::size_t(2));
        // TotalExp has no values yet and admin has no floor space: none ready.
        QCOMPARE(screen.readinessTab()->findChild<QLabel*>("readinessHeadline")->text(),
                 QStringLiteral("0 of 2 overhead cost centers fully ready for allocation"));
        QVERIFY(!screen.readinessTab()->findChild<QPushButton*>("generatePreview")->isEnabled());

        auto* grid = screen.enterDataTab()->gridModel();
        QCOMPARE(grid->columnCount(), DriverGridModel::FirstStatistic + 2);  // TotalExp and Floor
        grid->setUnresolvedOnly(false);
        int admin = -1;
        // Rows are scanned up to totalRow(). admin is matched by its name "admin centre", because
        // the cost center column starts with the name.
        for (int r = 0; r < grid->totalRow(); ++r)
            if (grid->data(grid->index(r, DriverGridModel::CostCenter)).toString().startsWith("admin")) admin = r;
        QVERIFY(admin >= 0);
        const QModelIndex floor = grid->index(admin, DriverGridModel::FirstStatistic + 1);
        // The entry "1,250.5 sqm" carries a thousands separator and a unit, and the cell shows
        // "1,250.5". It stays marked "Unsaved" until save() writes it.
        QVERIFY(grid->setData(floor, QStringLiteral("1,250.5 sqm")));
        QCOMPARE(grid->data(floor).toString(), QStringLiteral("1,250.5"));
        QCOMPARE(grid->data(floor, Qt::ToolTipRole).toString(), QStringLiteral("Unsaved"));
        QVERIFY(screen.enterDataTab()->save());
        // After save there is one admin record, with value 1250.5 and source "manual". That Floor
        // value moves readiness from 0 to 1 of 2 overheads.
        const auto saved = f.ctx->store().queryWhere<store::AllocationStatValue>("costCenterId", {store::iv("admin")});
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(saved.front().value, 1250.5);
        QCOMPARE(saved.front().source, std::string("manual"));
        QCOMPARE(screen.readinessTab()->table().readyCount, std::size_t(1));

        // Auto-fill finishes asynchronously and leaves no error; afterwards both overheads count
        // as ready. The workflow state is then refreshed so the preview step reads the new
        // readiness.
        QVERIFY(waitForAction(screen, [&] { screen.autoFill(); }));
        QCOMPARE(screen.errorText(), QString());
        QCOMPARE(screen.readinessTab()->table().readyCount, std::size_t(2));
        f.ctx->refreshWorkflowStateNow();

        // A finished preview switches the tab strip to "preview". canProceed must be true for the
        // run to follow.
        QVERIFY(waitForAction(screen, [&] { screen.generatePreview(); }));
        QVERIFY(screen.preview().has_value());
        QCOMPARE(screen.tabs()->currentTab(), QStringLiteral("preview"));
        QVERIFY(screen.preview()->canProceed);

        // The method is set before the run, and the stored run keeps "step_down". The switch to
        // the results tab can come after actionFinished, hence QTRY_COMPARE.
        screen.setMethod("step_down");
        QVERIFY(waitForAction(screen, [&] { screen.runAllocation(); }));
        QCOMPARE(screen.runs().size(), std::size_t(1));
        QCOMPARE(screen.runs().front().method, std::string("step_down"));
        QTRY_COMPARE(screen.tabs()->currentTab(), QStringLiteral("results"));
        QCOMPARE(screen.resultsTab()->bucketModel()->rowCount(), 3);
        QVERIFY(screen.resultsTab()->findChild<QPushButton*>("approveRun"));

        // Approval marks the run approved. It also stores an AllocationConfig whose id is
        // "alloccfg-" + workspace + "-" + period, holding the approved method.
        screen.approveShownRun();
        QCOMPARE(screen.runs().front().status, std::string("approved"));
        QVERIFY(screen.resultsTab()->findChild<QLabel*>("approvedBadge"));
        const auto config = f.ctx->store().getRecord<store::AllocationConfig>("alloccfg-" + f.ws + "-" + f.period);
        QVERIFY(config.has_value());
        QCOMPARE(config->method, std::string("step_down"));
    }

    // The allocation is run before any screen exists, so the Results tab has content. The guard
    // builds the screen only when the workflow state is refreshed; the tab requested before then
    // must still be the one that opens.
    void aTabAskedForBeforeTheScreenExistsOpensWithIt() {
        Fixture f;
        f.stat("admin", "Floor", 50);
        for (const char* cc : {"admin", "clean", "ward", "icu", "op"}) f.stat(cc, "TotalExp", 100);
        QVERIFY(allocation::runAllocation(f.ctx->store(), {f.ws, f.period, "reciprocal", {}, {}}).ok());
        StageGuard guard(*f.ctx, *workflow::stageForRoute("/allocation"),
                         [](ShellContext& ctx) { return new AllocationScreen(ctx); });
        QVERIFY(!guard.screen());
        emit f.ctx->tabRequested("/allocation", "results");
        f.ctx->refreshWorkflowStateNow();
        auto* screen = qobject_cast<AllocationScreen*>(guard.screen());
        QVERIFY(screen);
        QCOMPARE(screen->tabs()->currentTab(), QStringLiteral("results"));
    }

    void failedImportsShowTheirErrors() {
        Fixture f;
        AllocationScreen screen(*f.ctx);
        const auto bad = f.dir.path() / "drivers.csv";
        // The header is row 1, so the single data row is reported as "Row 2". The unknown code
        // NOPE fails the import with ALLOCATION_RUNTIME_ERROR.
        std::ofstream(bad) << "Cost Center Code,Cost Center Name,Statistic,Value,Source,Applicable,Comment\nNOPE,,Floor,1,,,\n";
        QVERIFY(waitForAction(screen, [&] { screen.importDriverTemplate(QString::fromStdString(bad.string())); }));
        QVERIFY2(screen.errorText().contains("Row 2: Unknown Cost Center Code \"NOPE\""), qPrintable(screen.errorText()));
        QVERIFY(screen.errorText().contains("ALLOCATION_RUNTIME_ERROR"));

        const auto minutes = f.dir.path() / "minutes.csv";
        // This file has ClaimID but no minutes columns, so no row is usable. The import reports
        // ALLOCATION_MINUTES_IMPORT_ERROR and stores no EncounterMinutes.
        std::ofstream(minutes) << "ClaimID,Notes\nC1,none\n";
        QVERIFY(waitForAction(screen, [&] { screen.importMinutes(QString::fromStdString(minutes.string())); }));
        QVERIFY(screen.errorText().contains("No usable rows found. Expected ClaimID plus minutes columns."));
        QVERIFY(screen.errorText().contains("ALLOCATION_MINUTES_IMPORT_ERROR"));
        QCOMPARE(f.ctx->store().countAll<store::EncounterMinutes>(), std::int64_t(0));
    }

    void submittedWorkspaceIsLocked() {
        Fixture f;
        // The status change is made in the store and reloaded before the screen is built. The
        // screen then opens with its tabs hidden and shows only the lock message.
        f.ctx->store().updateRecord<store::Workspace>(f.ws, {{"status", "submitted"}});
        f.ctx->appState().loadWorkspaces();
        AllocationScreen screen(*f.ctx);
        QVERIFY(screen.tabs()->isHidden());
        bool found = false;
        for (auto* l : screen.findChildren<QLabel*>())
            found = found || l->text() == "This workspace is submitted and locked.";
        QVERIFY(found);
    }
};

QTEST_MAIN(AllocationScreenTest)
#include "test_allocationscreen.moc"
