// The Costing stage on the offscreen platform: the checklist gating the run
// button, a run over a small hospital filling the review, the findings'
// filters and counters, acknowledging a QA warning check, approval and its
// gates, a submitted workspace, and one claim's cost lineage.

#include "app/theme.h"
#include "common/text.h"
#include "costing/costingfindings.h"
#include "costing/costingrun.h"
#include "reference/vocabulary.h"
#include "shell/gatedtabstrip.h"
#include "shell/shellcontext.h"
#include "stages/costing/approvetab.h"
#include "stages/costing/costingmodels.h"
#include "stages/costing/costingscreen.h"
#include "stages/costing/reviewtab.h"
#include "stages/costing/runtab.h"
#include "store/costingmanifests.h"
#include "store/records/claimrecords.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/workspaces.h"
#include "support/tempdir.h"
#include "workflow/workflowstate.h"

#include <QAbstractItemModelTester>
#include <QChartView>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>

using namespace orvane;
using namespace orvane::desktop;
using store::Json;
using workflow::StageStatus;

namespace {

// Shorthand for converting std::string to QString in comparisons.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A five-digit CPT code that falls into the bucket.
std::string cptOf(std::string_view bucket) {
    // Scans five-digit codes in ascending order and returns the first one the reference maps to
    // the bucket. Each call scans again from 10000, and it throws if no code in range matches.
    for (int n = 10000; n < 100000; ++n) {
        const auto code = std::to_string(n);
        if (reference::cptRangeBucket(code) == bucket) return code;
    }
    throw std::logic_error("no CPT code for bucket");
}

// A hospital workspace with the active period 2025, and builders for what a costing run reads.
struct Fixture {
    // Members are destroyed in reverse order, so ctx releases the store before dir removes its
    // folder.
    orvane::testing::TempDir dir;
    std::unique_ptr<ShellContext> ctx;
    std::string ws, period;
    // Numbers the claim records claim-1, claim-2 and so on, so each visit gets a distinct record
    // id.
    int counter = 0;

    // With withPeriod false, period stays empty and no active period is set. The screen then shows
    // its "no period" state.
    explicit Fixture(bool withPeriod = true) {
        ctx = std::make_unique<ShellContext>(store::Store::openInDir(dir.path()));
        ctx->appState().initialize();
        auto w = ctx->appState().createWorkspace("Al Noor Hospital", "", "MF1", "hospital");
        ws = w->id;
        if (withPeriod) {
            const auto p = store::findOrCreatePeriod(ctx->store(), ws, 2025);
            period = p.id;
            ctx->appState().setActivePeriod(p);
        }
        ctx->appState().loadWorkspaces();
    }
    store::Store& st() { return ctx->store(); }

    // A final cost centre of the bucket with GL and, unless told otherwise, a linked product mapped to CPT.
    void bucket(const std::string& bucket, double amount, bool product = true) {
        store::CostCenter cc;
        cc.id = "cc-" + bucket;
        cc.workspaceId = ws;
        cc.code = bucket + "-CC";
        cc.name = bucket + " centre";
        cc.type = "final";
        cc.bucket = bucket;
        st().putRecord(cc);
        store::GlAccount g;
        g.id = "gl-" + bucket;
        g.workspaceId = ws;
        g.costCenterId = cc.id;
        g.costType = "SWNurs";
        g.balance = g.adjustedBalance = amount;
        st().putRecord(g);
        if (!product) return;
        store::CostingProduct p;
        p.id = "prod-" + bucket;
        p.workspaceId = ws;
        p.code = "P-" + bucket;
        p.name = bucket + " product";
        p.category = "Other";
        p.costBucket = bucket;
        p.primaryCostDriver = "Count";
        p.activityTypes = {3};
        p.isActive = true;
        p.costCenterId = cc.id;
        p.bindings = {{cc.id, true}};
        st().putRecord(p);
    }

    // Stores one approved step_down run for the period. This is what the allocation-approved
    // checklist item looks for.
    void approvedAllocation() {
        store::AllocationRun run;
        run.id = "run-alloc-1";
        run.workspaceId = ws;
        run.periodId = period;
        run.method = "step_down";
        run.status = "approved";
        run.createdAt = "2026-01-01T00:00:00.000Z";
        run.approvedAt = "2026-01-02T00:00:00.000Z";
        store::AllocationResult r;
        r.costCenterId = "cc-x";
        r.costCenterType = "final";
        r.costBucket = "Other";
        run.results = {r};
        st().putRecord(run);
    }

    // An outpatient visit of the period with its encounter.
    void visit(const std::string& claimId, const std::vector<std::string>& codes) {
        store::Claim c;
        c.id = "claim-" + std::to_string(++counter);
        c.workspaceId = ws;
        c.importId = "imp-1";
        c.claimId = claimId;
        c.patientId = "PAT-" + claimId;
        c.encounterType = 1;
        c.encounterStart = "10/03/2025 09:00";
        c.encounterEnd = c.encounterStart;
        std::string json = "[";
        for (std::size_t i = 0; i < codes.size(); ++i)
            json += (i ? "," : "") + std::string("{\"type\":3,\"code\":\"") + codes[i] + "\",\"quantity\":1}";
        c.activitiesJson = json + "]";
        st().putRecord(c);
        store::Encounter e;
        e.id = "enc-" + claimId;
        e.workspaceId = ws;
        e.encounterNumber = claimId;
        e.patientId = c.patientId;
        e.type = "outpatient";
        e.sourceEncounterTypeCode = 1;
        e.admissionDate = c.encounterStart;
        e.dischargeDate = c.encounterStart;
        e.costCenterId = "cc-src";
        e.opAttendanceType = "First Visit";
        st().putRecord(e);
    }

    // A small hospital ready to run: five buckets with products, an approved allocation and six visits.
    void readyToRun() {
        // Five buckets of 10,000 each give 50,000 of GL. Visits C0 to C5 each carry one Physician,
        // one Laboratory and one Imaging code.
        for (const char* b : {"Physician", "Laboratory", "Imaging", "OP", "Other"}) bucket(b, 10'000);
        approvedAllocation();
        for (int i = 0; i < 6; ++i) visit("C" + std::to_string(i), {cptOf("Physician"), cptOf("Laboratory"), cptOf("Imaging")});
    }

    // A completed run with fixed figures: 10 records and a total cost of 1000. createdAt decides
    // which stored run is the latest, and warnings sets warningCount, which the approval notice
    // reports.
    void storedRun(const std::string& id, const std::string& createdAt, std::int64_t warnings = 0) {
        store::ProductCostRun run;
        run.id = id;
        run.workspaceId = ws;
        run.periodId = period;
        run.status = "completed";
        run.recordCount = 10;
        run.totalCost = 1000;
        run.warningCount = warnings;
        run.createdAt = createdAt;
        st().putRecord(run);
    }

    // A manifest of the run with these findings (code, severity, message) and QA checks (id, flag, matches).
    void storedManifest(const std::string& runId, const std::vector<std::tuple<std::string, std::string, std::string>>& findings,
                        const std::vector<std::tuple<std::string, std::string, int>>& qa = {}) {
        // Any severity other than critical or major counts as minor. canApprove holds only when no
        // critical or major finding exists, and approvalBlocked is its inverse.
        store::CostingRunManifest m;
        m.id = store::costingRunManifestId(runId);
        m.workspaceId = ws;
        m.periodId = period;
        m.runId = runId;
        m.createdAt = "2026-01-01T00:00:01.000Z";
        for (const auto& [code, severity, message] : findings) {
            m.findings.push_back(costing::toJson(costing::CostingFinding{severity, code, "run", message, "/products"}));
            if (severity == "critical") ++m.criticalFindingCount;
            else if (severity == "major") ++m.majorFindingCount;
            else ++m.minorFindingCount;
        }
        m.canApprove = m.criticalFindingCount + m.majorFindingCount == 0;
        m.approvalBlocked = !m.canApprove;
        Json checks = Json::array();
        store::CostingQaSummary summary;
        // totalChecks is 40 whatever the qa list holds. A check counts as a flagged warning only
        // when its flag is "Warning" and it has at least one match; a check with 0 matches gets
        // status "ok".
        summary.totalChecks = 40;
        for (const auto& [id, flag, n] : qa) {
            checks.push_back(Json{{"id", id}, {"title", "Title " + id}, {"flag", flag}, {"status", n > 0 ? "flagged" : "ok"},
                                  {"matchCount", n}, {"patientType", "Emergency"}});
            if (n > 0 && flag == "Warning") ++summary.flaggedWarningChecks;
        }
        m.qaChecks = checks;
        m.qaSummary = summary;
        store::saveCostingRunManifest(st(), m);
    }
};

// The screen loads and runs asynchronously; this waits up to 30 s for busy() to clear and fails
// the test otherwise.
void waitIdle(CostingScreen& screen) { QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), 30000); }

// The first load after construction is asynchronous, so every test reads the screen only after it
// is idle.
std::unique_ptr<CostingScreen> openScreen(Fixture& f) {
    auto screen = std::make_unique<CostingScreen>(*f.ctx);
    waitIdle(*screen);
    return screen;
}

// isVisibleTo(&w) counts a label as visible when it would show with w, even though w itself is
// never shown. Labels hidden inside collapsed parts are not counted.
bool hasLabel(QWidget& w, const QString& text) {
    for (auto* l : w.findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(&w)) return true;
    return false;
}

// Lets nested layouts settle (each level posts its own request) before a picture is taken.
void settle() {
    for (int i = 0; i < 5; ++i) QTest::qWait(20);
}

// Checklist rows are found by the object name "check-<id>", e.g. "check-gl-data". Their "passed"
// property holds the check result.
QLabel* checkRow(CostingScreen& screen, const char* id) {
    return screen.runTab()->findChild<QLabel*>(QStringLiteral("check-%1").arg(id));
}

}  // namespace

class CostingScreenTest : public QObject {
    Q_OBJECT
private slots:
    // The testers are attached before the run, so the resets caused by the run, by showing all
    // findings and by tracing C1's lineage are all checked.
    void modelsPassTheModelTester() {
        Fixture f;
        f.readyToRun();
        auto screen = openScreen(f);
        auto* review = screen->reviewTab();
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        QAbstractItemModelTester findings(review->findingsModel(), mode);
        QAbstractItemModelTester qa(review->qaModel(), mode);
        QAbstractItemModelTester products(review->productModel(), mode);
        QAbstractItemModelTester buckets(review->bucketModel(), mode);
        QAbstractItemModelTester lineage(review->lineageModel(), mode);
        screen->runCosting();
        waitIdle(*screen);
        review->setShowAll(true);
        review->explain("C1");
        waitIdle(*screen);
        QVERIFY(review->lineageModel()->rowCount() > 0);
    }

    void withoutWorkspaceOrPeriod_data() {
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QString>("message");
        QTest::newRow("no workspace") << false << "Please select a workspace first.";
        QTest::newRow("no period") << true << "No active costing period selected.";
    }
    // With no workspace, the "no workspace" message is shown and there is no set-period link. With
    // a workspace but no period, the link appears. In both cases the stage title stays and the
    // tabs are hidden.
    void withoutWorkspaceOrPeriod() {
        QFETCH(bool, workspace);
        QFETCH(QString, message);
        orvane::testing::TempDir dir;
        ShellContext ctx(store::Store::openInDir(dir.path()));
        ctx.appState().initialize();
        if (workspace) {
            QVERIFY(ctx.appState().createWorkspace("Al Noor Hospital", "", "MF1", "hospital").ok());
            ctx.appState().loadWorkspaces();
        }
        CostingScreen screen(ctx);
        waitIdle(screen);
        QVERIFY(hasLabel(screen, message));
        QVERIFY(hasLabel(screen, "Stage 7: Run product and encounter costing"));
        QVERIFY(screen.tabs()->isHidden());
        auto* link = screen.findChild<QPushButton*>("setPeriodLink");
        QCOMPARE(link != nullptr && link->isVisibleTo(&screen), workspace);
    }

    // A failed critical check disables the run, says why and offers its action; later tabs stay locked.
    void criticalChecksDisableTheRun_data() {
        QTest::addColumn<bool>("products");
        QTest::addColumn<QString>("failedCheck");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("configureLink");
        QTest::newRow("no active product") << false << "active-products" << "No products configured." << true;
        QTest::newRow("allocation not approved")
            << true << "allocation-approved" << "Costing run is blocked until all critical checklist items are resolved."
            << false;
    }
    // The first row builds buckets without products, so active-products fails and the Configure
    // Products link shows. The second has products but no approved allocation, so
    // allocation-approved fails with the generic blocked text. gl-data passes in both rows.
    void criticalChecksDisableTheRun() {
        QFETCH(bool, products);
        QFETCH(QString, failedCheck);
        QFETCH(QString, why);
        QFETCH(bool, configureLink);
        Fixture f;
        for (const char* b : {"Physician", "Laboratory"}) f.bucket(b, 5000, products);
        f.visit("C1", {cptOf("Physician")});
        auto screen = openScreen(f);
        QCOMPARE(screen->data().checklist.canRun, false);
        auto* run = screen->runTab();
        QVERIFY(!run->runButton()->isEnabled());
        QCOMPARE(run->blockedText(), why);
        QCOMPARE(run->findChild<QPushButton*>("configureProducts")->isVisibleTo(run), configureLink);
        auto* row = checkRow(*screen, failedCheck.toLatin1().constData());
        QVERIFY(row);
        QCOMPARE(row->property("passed").toBool(), false);
        QVERIFY(run->findChild<QPushButton*>("checkAction-" + failedCheck));
        QVERIFY(!run->findChild<QPushButton*>("checkAction-gl-data"));  // a passed check offers no action
        QCOMPARE(checkRow(*screen, "gl-data")->property("passed").toBool(), true);
        const auto& c = screen->data().checklist;
        QCOMPARE(run->findChild<QLabel*>("checklistCounts")->text(),
                 QStringLiteral("Critical: %1 | Major: %2 | Minor: %3").arg(c.criticalCount).arg(c.majorCount).arg(c.minorCount));
        // While the run is blocked, the review and approve tabs stay locked, and asking for
        // "approve" is refused.
        const auto* strip = screen->tabs()->strip();
        QCOMPARE(strip->tabStatus("review-results"), StageStatus::Locked);
        QCOMPARE(strip->tabStatus("approve"), StageStatus::Locked);
        QVERIFY(!screen->tabs()->setCurrentTab("approve"));
    }

    // Coverage counts the period's buckets against linked products and links to Products when one is missing.
    void bucketCoverage() {
        Fixture f;
        f.bucket("Physician", 5000);
        f.bucket("Laboratory", 5000, false);
        f.approvedAllocation();
        f.visit("C1", {cptOf("Physician"), cptOf("Laboratory")});
        auto screen = openScreen(f);
        auto* run = screen->runTab();
        QCOMPARE(run->findChild<QLabel*>("coverageCount")->text(), QString("Covered: 1 / 2"));
        QCOMPARE(run->findChild<QLabel*>("bucket-Laboratory")->text(), QString("Laboratory \u2014 missing"));
        QCOMPARE(run->findChild<QLabel*>("bucket-Physician")->text(), QString("Physician \u2014 covered"));
        QVERIFY(run->findChild<QPushButton*>("openProductsCoverage"));
        QVERIFY(run->runButton()->isEnabled());  // a major gap does not stop the run
    }

    // A run over a small hospital fills the review: figures, badge, product and bucket totals
    // that add up to the run's total, the findings, and the last press's warnings.
    void runFillsTheReview() {
        Fixture f;
        f.readyToRun();
        auto screen = openScreen(f);
        QVERIFY(screen->runTab()->runButton()->isEnabled());
        screen->runCosting();
        // The button text and disabled state change as soon as runCosting() returns, before the
        // asynchronous run finishes.
        QCOMPARE(screen->runTab()->runButton()->text(), QString("Running Costing..."));
        QVERIFY(!screen->runTab()->runButton()->isEnabled());
        waitIdle(*screen);
        QCOMPARE(screen->errorText(), QString());
        const auto& d = screen->data();
        QVERIFY(d.run && d.manifest);
        QCOMPARE(d.manifest->runId, d.run->id);
        QTRY_COMPARE(screen->tabs()->currentTab(), QString("review-results"));
        QCOMPARE(screen->tabs()->strip()->tabStatus("run-costing"), StageStatus::Complete);
        // The approve tab's expected status depends on whether this run's manifest blocks
        // approval: Warning if it does, Available if not.
        const auto expected = screen->approvalBlocked() ? StageStatus::Warning : StageStatus::Available;
        QCOMPARE(screen->tabs()->strip()->tabStatus("approve"), expected);

        auto* review = screen->reviewTab();
        QCOMPARE(review->findChild<QLabel*>("cardRecords")->text(), q(text::groupDigits(d.run->recordCount)));
        QCOMPARE(review->findChild<QLabel*>("cardStatus")->text(), QString("Pending"));
        QVERIFY(review->productModel()->rowCount() > 0);
        QVERIFY(review->bucketModel()->rowCount() > 0);
        // The bucket rows must add up to the run's total cost within 0.01. The failure message
        // prints the difference.
        double buckets = 0;
        for (const auto& b : review->bucketModel()->rows()) buckets += b.totalCost;
        QVERIFY2(std::fabs(buckets - d.run->totalCost) < 0.01, qPrintable(QString::number(buckets - d.run->totalCost)));
        QCOMPARE(review->boxTitle(), screen->approvalBlocked() ? QString("Approval Blocked: How To Unlock")
                                                               : QString("Ready To Approve"));
        QCOMPARE(review->counterTexts().value(0), QString::number(screen->blockingFindingCount()));
        QCOMPARE(review->unresolvedText(), QStringLiteral("Unresolved: %1").arg(screen->blockingFindingCount()));
        // The QA table lists every check of the run, 40 here.
        QCOMPARE(review->qaModel()->rowCount(), 40);
        QVERIFY(review->findChild<QChartView*>("bucketCostChart"));
    }

    // Findings list the blocking ones by default; the filters and the toggle widen or narrow the
    // list, and the counters read the first number of their finding's message.
    void findingsFiltersAndCounters() {
        Fixture f;
        f.storedRun("pcrun-1", "2026-01-01T00:00:00.000Z", 3);
        f.storedManifest("pcrun-1",
                         {{"NO_LINKAGE_SYNTHETIC_COST", "major", "Found 1,204 synthetic overhead row(s) (5,000 AED)."},
                          {"FALLBACK_DRIVER_PROXY", "minor", "7 product allocation row(s) used expected proxy fallback logic."},
                          {"PREFLIGHT_OUT_OF_PERIOD_ENCOUNTERS", "minor",
                           "12 encounter(s) are outside active-period overlap and will be ignored."},
                          {"RUN_WARNINGS_PRESENT", "minor", "Costing run has 3 warning(s)."}});
        auto screen = openScreen(f);
        auto* review = screen->reviewTab();
        QCOMPARE(review->counterTexts(), (QStringList{"1", "1,204", "\u2014", "12"}));
        QCOMPARE(review->unresolvedText(), QString("Unresolved: 1"));
        auto* model = review->findingsModel();
        // By default only blocking findings are listed, so of the four findings only the major
        // NO_LINKAGE one shows.
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(review->guidanceText().contains("Meaning: "));
        struct Case {
            bool all;
            FindingFilter filter;
            int rows;
        };
        // With all shown, the four findings list in full and each filter narrows to its one
        // finding. The period-mismatch finding is minor, so it disappears when only blocking ones
        // show. The no-linkage finding is major and stays. The empty text is set exactly when no
        // row remains.
        for (const auto& c : {Case{true, FindingFilter::All, 4}, Case{true, FindingFilter::FallbackDriver, 1},
                              Case{true, FindingFilter::PeriodMismatch, 1}, Case{false, FindingFilter::PeriodMismatch, 0},
                              Case{false, FindingFilter::NoLinkage, 1}}) {
            review->setShowAll(c.all);
            review->setFilter(c.filter);
            QCOMPARE(model->rowCount(), c.rows);
            QCOMPARE(review->findingsEmptyText().isEmpty(), c.rows > 0);
        }
        // The last case left show-all off, so the toggle offers to show all findings.
        QCOMPARE(review->findChild<QPushButton*>("toggleFindings")->text(), QString("Show all findings"));
        QVERIFY(review->findChild<QPushButton*>("rerunCosting"));
        QVERIFY(review->findChild<QLabel*>("unlockSteps")->text().contains("Open Products and fix unlinked/no-coverage"));
    }

    // Acknowledging a flagged warning check needs a reason of ten characters; once given, the
    // QA finding stops blocking and approval opens.
    void acknowledgementNeedsAReason() {
        Fixture f;
        f.storedRun("pcrun-1", "2026-01-01T00:00:00.000Z");
        f.storedManifest("pcrun-1", {{"INTERNAL_QA_WARNINGS", "major", "Internal QA flagged 1 warning check(s)."}},
                         {{"emergency_frequent_user", "Warning", 14}, {"inpatient_longest_los", "Informative", 3}});
        auto screen = openScreen(f);
        auto* review = screen->reviewTab();
        auto* ack = review->findChild<QPushButton*>("acknowledgeCheck");
        review->selectQaCheck("inpatient_longest_los");
        QVERIFY(!ack->isVisibleTo(review));  // an informative check cannot be acknowledged
        review->selectQaCheck("emergency_frequent_user");
        QVERIFY(ack->isVisibleTo(review));
        // "  too short " is 12 characters, but only 9 without the surrounding spaces. It is
        // refused, by both the button state and the screen call, so the length is counted after
        // trimming. Nothing is stored and approval stays blocked.
        review->setAcknowledgementReason("  too short ");
        QVERIFY(!ack->isEnabled());
        QVERIFY(!screen->acknowledgeCheck("emergency_frequent_user", "  too short "));
        QCOMPARE(screen->errorText(), QString("Give a reason of at least 10 characters for acknowledging a QA warning check."));
        QVERIFY(store::listQaAcknowledgements(f.st(), f.ws, f.period).empty());
        QVERIFY(screen->approvalBlocked());

        // A reason of 10 or more characters enables the button. Clicking it stores one
        // acknowledgement, unblocks approval and brings the unresolved count to 0. The reason then
        // shows in the QA row's Acknowledged column.
        review->setAcknowledgementReason("Dialysis patients attend the ED weekly");
        QVERIFY(ack->isEnabled());
        ack->click();
        waitIdle(*screen);
        QCOMPARE(screen->errorText(), QString());
        QCOMPARE(store::listQaAcknowledgements(f.st(), f.ws, f.period).size(), std::size_t(1));
        QVERIFY(!screen->approvalBlocked());
        QCOMPARE(review->unresolvedText(), QString("Unresolved: 0"));
        const int row = review->qaModel()->rowOf("emergency_frequent_user");
        QVERIFY(review->qaModel()->index(row, QaChecksModel::Acknowledged).data().toString().contains("Dialysis"));
        QVERIFY(screen->approveTab()->approveButton()->isEnabled());
    }

    // Approval opens only for the latest run's manifest without critical or major findings.
    void approvalGates_data() {
        QTest::addColumn<QString>("severity");  // of the one finding; "" for none
        QTest::addColumn<bool>("newerRunWithoutManifest");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("notice");
        QTest::newRow("major finding") << "major" << false << false
                                       << "Approval blocked: 1 critical/major finding(s) remain unresolved.";
        QTest::newRow("critical finding") << "critical" << false << false
                                          << "Approval blocked: 1 critical/major finding(s) remain unresolved.";
        QTest::newRow("minor only, warnings") << "minor" << false << true << "There are 4 warnings from the costing run.";
        QTest::newRow("newer run without manifest") << "" << true << false
                                                    << QString::fromLatin1(costing::kNoManifestMessage);
    }
    // Every row stores a run with 4 warnings, which the "minor only" notice reports. In the last
    // row pcrun-2 is newer and has no manifest, so approval is judged on a run with no manifest
    // and stays blocked.
    void approvalGates() {
        QFETCH(QString, severity);
        QFETCH(bool, newerRunWithoutManifest);
        QFETCH(bool, enabled);
        QFETCH(QString, notice);
        Fixture f;
        f.storedRun("pcrun-1", "2026-01-01T00:00:00.000Z", 4);
        std::vector<std::tuple<std::string, std::string, std::string>> findings;
        if (!severity.isEmpty()) findings.push_back({"RUN_WARNINGS_PRESENT", severity.toStdString(), "Costing run has 4 warning(s)."});
        f.storedManifest("pcrun-1", findings);
        if (newerRunWithoutManifest) f.storedRun("pcrun-2", "2026-02-01T00:00:00.000Z", 4);
        auto screen = openScreen(f);
        auto* approve = screen->approveTab();
        QCOMPARE(approve->approveButton()->isEnabled(), enabled);
        QCOMPARE(approve->noticeText(), notice);
        QCOMPARE(screen->tabs()->strip()->tabStatus("approve"), enabled ? StageStatus::Available : StageStatus::Warning);
        // The core checks again instead of trusting the button. The error names the cause, and
        // pcrun-1 keeps its status "completed".
        if (!enabled) {
            // Pressed anyway (a stale screen): the core refuses and the error area says why.
            screen->approveCosting();
            waitIdle(*screen);
            QVERIFY(screen->errorText().startsWith(newerRunWithoutManifest ? "Costing approval requires a run manifest"
                                                                           : "Approval blocked: 1"));
            QCOMPARE(f.st().getRecord<store::ProductCostRun>("pcrun-1")->status, std::string("completed"));
            return;
        }
        // The button reads "Approving..." as soon as it is clicked. When the approval finishes,
        // the run is approved, the approve tab is Complete and the review card reads "Approved".
        approve->approveButton()->click();
        QCOMPARE(approve->approveButton()->text(), QString("Approving..."));
        waitIdle(*screen);
        QCOMPARE(screen->data().run->status, std::string("approved"));
        QVERIFY(hasLabel(*approve, "Costing Approved"));
        QVERIFY(approve->findChild<QPushButton*>("proceedToReconciliation"));
        QCOMPARE(screen->tabs()->strip()->tabStatus("approve"), StageStatus::Complete);
        QCOMPARE(screen->reviewTab()->findChild<QLabel*>("cardStatus")->text(), QString("Approved"));
    }

    // Even with a run that could be costed and a warning check to acknowledge, a submitted
    // workspace disables run, approve and acknowledge.
    void submittedWorkspaceIsViewOnly() {
        Fixture f;
        f.readyToRun();
        f.storedRun("pcrun-1", "2026-01-01T00:00:00.000Z");
        f.storedManifest("pcrun-1", {}, {{"emergency_frequent_user", "Warning", 2}});
        f.st().updateRecord<store::Workspace>(f.ws, {{"status", "submitted"}});
        f.ctx->appState().loadWorkspaces();
        auto screen = openScreen(f);
        QVERIFY(hasLabel(*screen, "This workspace is submitted and locked. Costing is view-only."));
        QVERIFY(!screen->runTab()->runButton()->isEnabled());
        QVERIFY(!screen->approveTab()->approveButton()->isEnabled());
        auto* review = screen->reviewTab();
        review->selectQaCheck("emergency_frequent_user");
        review->setAcknowledgementReason("A long enough reason");
        QVERIFY(!review->findChild<QPushButton*>("acknowledgeCheck")->isEnabled());
        // Calling runCosting on a locked workspace starts nothing, so busy() is false straight
        // after.
        screen->runCosting();
        QVERIFY(!screen->busy());
    }

    // Exporting writes the latest run's rows; a folder that does not exist fails with a message.
    void exportCsv() {
        Fixture f;
        f.readyToRun();
        auto screen = openScreen(f);
        screen->runCosting();
        waitIdle(*screen);
        QCOMPARE(screen->defaultExportName(), QString("Product_Costs_Al Noor Hospital_2025.csv"));
        const QString file = QString::fromStdString((f.dir.path() / "costs.csv").string());
        screen->exportCsvTo(file);
        waitIdle(*screen);
        QCOMPARE(screen->errorText(), QString());
        std::ifstream in(file.toStdString());
        std::string header;
        QVERIFY(std::getline(in, header) && !header.empty());
        screen->exportCsvTo(QString::fromStdString((f.dir.path() / "missing" / "costs.csv").string()));
        waitIdle(*screen);
        QVERIFY(!screen->errorText().isEmpty());
    }

    // The lineage of a claim shows each line with its sources; an unknown claim says so.
    void lineageOfAClaim() {
        Fixture f;
        f.readyToRun();
        auto screen = openScreen(f);
        screen->runCosting();
        waitIdle(*screen);
        auto* review = screen->reviewTab();
        review->explain("C2");
        waitIdle(*screen);
        QVERIFY2(screen->lineageError().isEmpty(), qPrintable(screen->lineageError()));
        QVERIFY(screen->lineage().has_value());
        auto* model = review->lineageModel();
        // Each cost line is followed by rows for its sources, so the model has more rows than
        // there are lines. One of those source rows starts with "GL ".
        QVERIFY(model->rowCount() > static_cast<int>(screen->lineage()->lines.size()));  // lines and their sources
        bool glSource = false;
        for (int r = 0; r < model->rowCount(); ++r)
            glSource = glSource || model->index(r, LineageModel::Line).data().toString().trimmed().startsWith("GL ");
        QVERIFY(glSource);
        // An unknown claim sets an error and empties the model.
        review->explain("NO-SUCH-CLAIM");
        waitIdle(*screen);
        QVERIFY(!screen->lineageError().isEmpty());
        QCOMPARE(model->rowCount(), 0);
        // A blank claim id is caught before any lookup, so the message is there without waiting.
        review->explain("  ");
        QCOMPARE(screen->lineageError(), QString("Enter a claim ID to trace its cost lines."));
    }

    // ORVANE_SCREENSHOT_DIR keeps pictures of every tab in both themes for a look by eye.
    void screenshots() {
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("ORVANE_SCREENSHOT_DIR is not set");
        Fixture blocked;
        blocked.bucket("Physician", 5000);
        blocked.bucket("Laboratory", 5000, false);
        blocked.visit("C1", {cptOf("Physician"), cptOf("Laboratory")});
        Fixture f;
        f.readyToRun();
        f.bucket("Pharmacy", 4000, false);
        f.visit("C9", {cptOf("Physician"), cptOf("Laboratory")});
        for (const QString theme : {"light", "dark"}) {
            applyTheme(theme);
            {
                CostingScreen screen(*blocked.ctx);
                screen.resize(1280, 1300);
                screen.show();
                waitIdle(screen);
                settle();
                QVERIFY(screen.grab().save(dir + "/costing-blocked-" + theme + ".png"));
            }
            CostingScreen screen(*f.ctx);
            screen.resize(1280, 1500);
            screen.show();
            waitIdle(screen);
            // The run only happens if the store has none yet. In the dark pass, the light pass's
            // run is already stored and is shown again.
            if (!screen.data().run) {
                screen.runCosting();
                waitIdle(screen);
            }
            screen.tabs()->setCurrentTab("run-costing");
            settle();
            QVERIFY(screen.grab().save(dir + "/costing-run-" + theme + ".png"));
            screen.resize(1280, 3400);
            screen.tabs()->setCurrentTab("review-results");
            screen.reviewTab()->setShowAll(true);
            // The first QA row is acknowledged when it is a flagged, unacknowledged warning. The
            // second row is then selected with the short reason "Checked", so the picture shows
            // the acknowledge form with text entered.
            const auto* flagged = screen.reviewTab()->qaModel()->rowAt(0);
            if (flagged && flagged->flaggedWarning() && !flagged->acknowledgement)
                QVERIFY(screen.acknowledgeCheck(flagged->id, "Reviewed with the clinical coding team"));
            waitIdle(screen);
            screen.reviewTab()->selectQaCheck(screen.reviewTab()->qaModel()->rowAt(1)->id);
            screen.reviewTab()->setAcknowledgementReason("Checked");
            screen.reviewTab()->explain("C2");
            waitIdle(screen);
            settle();
            QVERIFY(screen.grab().save(dir + "/costing-review-" + theme + ".png"));
            screen.resize(1280, 900);
            screen.tabs()->setCurrentTab("approve");
            settle();
            QVERIFY(screen.grab().save(dir + "/costing-approve-" + theme + ".png"));
        }
    }

    // With ORVANE_COSTING_STORE_DIR set to a copy of a large workspace's store as well, pictures
    // of that workspace (costed here first when it has no run yet); the store is changed.
    void largeWorkspaceScreenshots() {
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        const QString storeDir = qEnvironmentVariable("ORVANE_COSTING_STORE_DIR");
        if (dir.isEmpty() || storeDir.isEmpty()) QSKIP("ORVANE_SCREENSHOT_DIR or ORVANE_COSTING_STORE_DIR is not set");
        ShellContext ctx(store::Store::openInDir(storeDir.toStdString()));
        ctx.appState().initialize();
        if (!ctx.activePeriodId() && ctx.activeWorkspaceId()) {
            // qEnvironmentVariableIntValue gives 0 when ORVANE_COSTING_YEAR is unset or not a
            // number, and 0 falls back to 2024.
            const int year = qEnvironmentVariableIntValue("ORVANE_COSTING_YEAR");
            ctx.appState().setActivePeriod(store::findOrCreatePeriod(ctx.store(), *ctx.activeWorkspaceId(), year ? year : 2024));
        }
        QVERIFY(ctx.activePeriodId().has_value());
        for (const QString theme : {"light", "dark"}) {
            applyTheme(theme);
            CostingScreen screen(ctx);
            screen.resize(1280, 1500);
            screen.show();
            QElapsedTimer load;
            load.start();
            // A large store gets far longer limits than the 30 s of waitIdle: 10 minutes to load
            // and 30 minutes for a run. The timings are logged.
            QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), 600000);
            qInfo("stage loaded in %lld ms", static_cast<long long>(load.elapsed()));
            // Costing is attempted only when nothing is stored yet and the checklist allows a run.
            // If there is still no run afterwards, the review picture is skipped.
            if (!screen.data().run && screen.data().checklist.canRun) {
                QElapsedTimer run;
                run.start();
                screen.runCosting();
                QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), 1800000);
                qInfo("costing run and reload in %lld ms: %s", static_cast<long long>(run.elapsed()),
                      qPrintable(screen.errorText()));
            }
            screen.tabs()->setCurrentTab("run-costing");
            settle();
            QVERIFY(screen.grab().save(dir + "/costing-large-run-" + theme + ".png"));
            if (!screen.data().run) continue;
            screen.resize(1280, 3000);
            screen.tabs()->setCurrentTab("review-results");
            settle();
            QVERIFY(screen.grab().save(dir + "/costing-large-review-" + theme + ".png"));
        }
    }
};

QTEST_MAIN(CostingScreenTest)
#include "test_costingscreen.moc"
