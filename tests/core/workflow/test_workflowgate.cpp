// The gate rules on hand-made workflow states: stage access and lock reasons,
// statuses, next actions, progress and tab gating.

#include "workflow/workflowstate.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::workflow {
namespace {

// Everything done: the pipeline is submitted.
WorkflowState complete() {
    // Every flag is set and every count is nonzero, while unmapped counts, findings and variance
    // keep their defaults. This state therefore opens every stage, has no next action and scores
    // 100. Each case below changes only one or two fields of it, so the outcome it checks is
    // caused by that change alone.
    WorkflowState s;
    s.hasWorkspace = s.hasCostingPeriod = true;
    s.hasCostCenters = true;
    s.costCenterCount = 5;
    s.finalCCCount = 3;
    s.overheadCCCount = 2;
    s.hasGLData = true;
    s.glRowCount = 10;
    s.hasClaimsImported = true;
    s.claimCount = 100;
    s.clinicianCount = 4;
    s.encounterCount = 100;
    s.hasEncountersGenerated = s.hasEncountersReviewed = true;
    s.hasStatData = true;
    s.hasAllocationRun = s.allocationApproved = s.canGenerateXML = true;
    s.hasProductsConfigured = true;
    // Equal product counts mean every product has an RVU and activity codes.
    s.productCount = s.productsWithRVU = s.productsWithActivityCodes = 3;
    s.productMappingComplete = true;
    s.hasCostingRun = s.costingApproved = true;
    s.hasReconRun = s.reconPassed = s.glVerified = s.signedOff = true;
    s.xmlGenerated = s.isSubmitted = true;
    return s;
}

using Mutation = std::function<void(WorkflowState&)>;

// ---------------------------------------------------------------- stage access

struct AccessCase {
    // A null `message` means the stage must be accessible. Otherwise `blocker` is the first
    // `blockedBy` entry, and label and path are compared as empty strings when absent.
    const char* name;
    Mutation mutate;
    const char* stage;
    const char* message;  // nullptr: accessible
    const char* blocker;
    const char* actionLabel;
    const char* actionPath;
};

class StageAccess : public ::testing::TestWithParam<AccessCase> {};

// Accessibility must agree with whether a lock reason exists.
TEST_P(StageAccess, LockReasonAndBlocker) {
    const auto& c = GetParam();
    WorkflowState s = complete();
    c.mutate(s);
    const auto reason = getStageLockReason(s, c.stage);
    EXPECT_EQ(isStageAccessible(s, c.stage), c.message == nullptr);
    if (!c.message) {
        // The message is only streamed when the expectation fails, that is when a reason does
        // exist.
        EXPECT_FALSE(reason.has_value()) << reason->message;
        return;
    }
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(reason->message, c.message);
    ASSERT_FALSE(reason->blockedBy.empty());
    // Only the first blocker is checked; later entries may vary.
    EXPECT_EQ(reason->blockedBy.front(), c.blocker);
    EXPECT_EQ(reason->actionLabel.value_or(""), c.actionLabel);
    EXPECT_EQ(reason->actionPath.value_or(""), c.actionPath);
}

// The cases show the order of checks within each stage. Cost centers check the workspace before
// the period. Encounters need GL but not their own claims import. Allocation is open before any
// run, but products need an approved one. Counts switch between singular and plural at 1.
// Reconciliation opens without a report as long as costing is clean.
const AccessCase kAccessCases[] = {
    {"SetupAlwaysOpen", [](WorkflowState& s) { s = WorkflowState{}; }, "setup", nullptr, "", "", ""},
    {"CostCentersNeedWorkspace", [](WorkflowState& s) { s = WorkflowState{}; }, "cost-centers",
     "Create a workspace first", "setup", "Go to Setup", "/setup"},
    {"CostCentersNeedPeriod", [](WorkflowState& s) { s.hasCostingPeriod = false; }, "cost-centers",
     "Create a costing period first", "setup", "Go to Setup", "/setup"},
    {"GlNeedsCostCenters", [](WorkflowState& s) { s.hasCostCenters = false; }, "gl", "Create cost centers first",
     "cost-centers", "Go to Cost Centers", "/cost-centers"},
    {"GlOneUnmappedBucket", [](WorkflowState& s) { s.unmappedBucketCount = 1; }, "gl",
     "Map 1 cost center to DOH buckets", "cost-centers", "Go to Cost Centers", "/cost-centers"},
    {"GlTwoUnmappedBuckets", [](WorkflowState& s) { s.unmappedBucketCount = 2; }, "gl",
     "Map 2 cost centers to DOH buckets", "cost-centers", "Go to Cost Centers", "/cost-centers"},
    {"AllocationNeedsGl", [](WorkflowState& s) { s.hasGLData = false; }, "allocation", "Enter GL data first", "gl",
     "Go to GL Entry", "/gl-accounts"},
    {"EncountersIgnoreTheirOwnRequirement", [](WorkflowState& s) { s.hasClaimsImported = false; }, "encounters",
     nullptr, "", "", ""},
    {"EncountersNeedGl", [](WorkflowState& s) { s.hasGLData = false; }, "encounters", "Enter GL data first", "gl",
     "Go to GL Entry", "/gl-accounts"},
    {"AllocationNeedsClaims", [](WorkflowState& s) { s.hasClaimsImported = false; }, "allocation",
     "Import claims/encounters data first", "encounters", "Go to Encounters", "/encounters"},
    {"AllocationOneUnmappedClinician", [](WorkflowState& s) { s.unmappedClinicianCount = 1; }, "allocation",
     "Map 1 clinician to specialties", "encounters", "Go to Clinician Mapping", "/encounters"},
    {"AllocationNeedsReview", [](WorkflowState& s) { s.hasEncountersReviewed = false; }, "allocation",
     "Review generated encounters first", "encounters", "Review Encounters", "/encounters"},
    {"AllocationOpenWithoutRun", [](WorkflowState& s) { s.hasAllocationRun = s.allocationApproved = false; },
     "allocation", nullptr, "", "", ""},
    {"ProductsNeedApprovedRun", [](WorkflowState& s) { s.allocationApproved = false; }, "products",
     "Approve allocation run first", "allocation", "Go to Allocation Results", "/allocation"},
    {"ProductsOpenWithoutProducts",
     [](WorkflowState& s) {
         // Products stay reachable with none configured, so the user can create the first one.
         s.hasProductsConfigured = false;
         s.productCount = 0;
     },
     "products", nullptr, "", "", ""},
    {"CostingNeedsProducts", [](WorkflowState& s) { s.hasProductsConfigured = false; }, "costing",
     "Configure costing products with RVUs", "products", "Go to Products", "/products"},
    {"CostingNeedsActivityCodes", [](WorkflowState& s) { s.productsWithActivityCodes = 0; }, "costing",
     "Map activity codes to products", "products", "Map Activity Codes", "/products"},
    {"CostingOneProductWithoutMapping", [](WorkflowState& s) { s.productsWithoutMapping = 1; }, "costing",
     "1 product need activity mapping", "products", "Map Products", "/products"},
    {"CostingTwoProductsWithoutMapping", [](WorkflowState& s) { s.productsWithoutMapping = 2; }, "costing",
     "2 products need activity mapping", "products", "Map Products", "/products"},
    {"CostingOpenIssues", [](WorkflowState& s) { s.openProductMappingIssueCount = 3; }, "costing",
     "Resolve 3 new activity codes", "products", "Resolve Activity Mapping", "/products"},
    {"ReconciliationNeedsCostingRun", [](WorkflowState& s) { s.hasCostingRun = false; }, "reconciliation",
     "Run product costing first", "costing", "Go to Costing", "/costing"},
    {"ReconciliationNeedsApproval", [](WorkflowState& s) { s.costingApproved = false; }, "reconciliation",
     "Approve costing results first", "costing", "Approve Costing", "/costing"},
    {"ReconciliationBlockedByFindings", [](WorkflowState& s) { s.costingMajorFindings = 1; }, "reconciliation",
     "Resolve costing findings before reconciliation", "costing", "Review Costing", "/costing"},
    {"ReconciliationBlockedByQa", [](WorkflowState& s) { s.costingQaPass = false; }, "reconciliation",
     "Resolve costing findings before reconciliation", "costing", "Review Costing", "/costing"},
    {"ReconciliationOpenWithoutReport", [](WorkflowState& s) { s.hasReconRun = false; }, "reconciliation", nullptr,
     "", "", ""},
    {"SubmissionNeedsReport", [](WorkflowState& s) { s.hasReconRun = s.reconPassed = false; }, "submission",
     "Run reconciliation checks", "reconciliation", "Go to Reconciliation", "/reconciliation"},
    {"SubmissionOpenWhenReconciled", [](WorkflowState&) {}, "submission", nullptr, "", "", ""},
};

// Each instantiated test is named after its case for readable output.
INSTANTIATE_TEST_SUITE_P(Workflow, StageAccess, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A `MaybeState` with no value means the state has not been computed. Every stage but setup is
// locked with a loading message and no blocker.
TEST(StageAccessBeforeComputation, OnlySetupIsOpen) {
    const MaybeState none;
    for (const auto& stage : stages()) {
        const std::string id = stage.id;
        EXPECT_EQ(isStageAccessible(none, id), id == "setup") << id;
        EXPECT_EQ(getStageStatus(none, id, "/"), id == "setup" ? Status::Available : Status::Locked) << id;
        if (id != "setup") {
            const auto reason = getStageLockReason(none, id);
            ASSERT_TRUE(reason);
            EXPECT_EQ(reason->message, "Loading workflow state...");
            EXPECT_TRUE(reason->blockedBy.empty());
        }
    }
}

// A computed but empty state behaves like the loading case for access: only setup opens.
TEST(StageAccessFreshInstall, EveryStageButSetupIsLocked) {
    const MaybeState fresh = WorkflowState{};
    for (const auto& stage : stages())
        EXPECT_EQ(isStageAccessible(fresh, stage.id), std::string(stage.id) == "setup") << stage.id;
}

// ---------------------------------------------------------------- stage status

struct StatusCase {
    const char* name;
    Mutation mutate;
    const char* stage;
    const char* route;
    Status expected;
};

class StageStatus : public ::testing::TestWithParam<StatusCase> {};

// Statuses are compared by name so that a failure prints readable values.
TEST_P(StageStatus, FromState) {
    const auto& c = GetParam();
    WorkflowState s = complete();
    c.mutate(s);
    EXPECT_EQ(statusName(getStageStatus(s, c.stage, c.route)), std::string(statusName(c.expected)));
}

// A stage whose route matches, or lies beneath, the current route is Current even when locked.
// Setup completes once cost centers exist. Variance above 1% warns, while exactly 1.0 completes. A
// critical finding locks submission.
const StatusCase kStatusCases[] = {
    {"CurrentRouteWins", [](WorkflowState&) {}, "gl", "/gl-accounts", Status::Current},
    {"RouteBelowStageIsCurrent", [](WorkflowState&) {}, "encounters", "/encounters/review", Status::Current},
    {"CurrentEvenWhenLocked", [](WorkflowState& s) { s.hasCostCenters = false; }, "gl", "/gl-accounts",
     Status::Current},
    {"LockedElsewhere", [](WorkflowState& s) { s.hasCostCenters = false; }, "gl", "/", Status::Locked},
    {"SetupCompleteWithCostCenters", [](WorkflowState&) {}, "setup", "/", Status::Complete},
    {"SetupAvailableWithoutCostCenters", [](WorkflowState& s) { s.hasCostCenters = false; }, "setup", "/",
     Status::Available},
    {"CostCentersWarnOnUnmapped", [](WorkflowState& s) { s.unmappedBucketCount = 1; }, "cost-centers", "/",
     Status::Warning},
    {"EncountersWarnOnClinicians", [](WorkflowState& s) { s.unmappedClinicianCount = 2; }, "encounters", "/",
     Status::Warning},
    {"EncountersWarnBeforeReview", [](WorkflowState& s) { s.hasEncountersReviewed = false; }, "encounters", "/",
     Status::Warning},
    {"EncountersAvailableBeforeGeneration", [](WorkflowState& s) { s.hasEncountersGenerated = false; },
     "encounters", "/", Status::Available},
    {"AllocationWarnsUnapproved", [](WorkflowState& s) { s.allocationApproved = false; }, "allocation", "/",
     Status::Warning},
    {"ProductsWarnOnOpenIssues", [](WorkflowState& s) { s.openProductMappingIssueCount = 1; }, "products", "/",
     Status::Warning},
    {"ProductsAvailableWhenIncomplete", [](WorkflowState& s) { s.productMappingComplete = false; }, "products", "/",
     Status::Available},
    {"SubmissionLockedByFindings", [](WorkflowState& s) { s.costingCriticalFindings = 1; }, "submission", "/",
     Status::Locked},
    {"ReconciliationWarnsOverVariance", [](WorkflowState& s) { s.variancePercent = 1.5; }, "reconciliation", "/",
     Status::Warning},
    {"ReconciliationWarnsUnsigned", [](WorkflowState& s) { s.signedOff = false; }, "reconciliation", "/",
     Status::Warning},
    {"ReconciliationCompleteAtExactlyOnePercent", [](WorkflowState& s) { s.variancePercent = 1.0; },
     "reconciliation", "/", Status::Complete},
    {"SubmissionWarnsWhenGeneratedNotSubmitted", [](WorkflowState& s) { s.isSubmitted = false; }, "submission", "/",
     Status::Warning},
    {"SubmissionAvailableBeforeXml",
     [](WorkflowState& s) {
         // With neither XML generated nor submission done, the stage is merely Available.
         s.isSubmitted = false;
         s.xmlGenerated = false;
     },
     "submission", "/", Status::Available},
};

INSTANTIATE_TEST_SUITE_P(Workflow, StageStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- next action

struct NextCase {
    // An empty `tab` means the action carries no tab id. A null `message` means no action at all.
    const char* name;
    Mutation mutate;
    const char* message;  // nullptr: none
    const char* label;
    const char* path;
    const char* tab;
    Severity severity;
};

class NextActionRules : public ::testing::TestWithParam<NextCase> {};

// The first unmet rule in a fixed order gives the action, so each case breaks only the rule it
// names.
TEST_P(NextActionRules, FirstMatchWins) {
    const auto& c = GetParam();
    WorkflowState s = complete();
    c.mutate(s);
    const auto action = computeNextAction(s);
    if (!c.message) {
        EXPECT_FALSE(action.has_value()) << action->message;
        return;
    }
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->message, c.message);
    EXPECT_EQ(action->actionLabel, c.label);
    EXPECT_EQ(action->stagePath, c.path);
    EXPECT_EQ(action->tabId.value_or(""), c.tab);
    EXPECT_EQ(severityName(action->severity), std::string(severityName(c.severity)));
}

// Short aliases keep the table rows on a few lines.
const auto B = Severity::Blocking;
const auto W = Severity::Warning;
const auto I = Severity::Info;

// Missing steps are mostly Blocking. Approvals, RVUs and reconciliation details are Warnings.
// Costing and XML prompts are Info. Variance 2.345 is shown to one decimal as 2.3%. Only the fully
// complete state yields no action.
const NextCase kNextCases[] = {
    {"NoWorkspace", [](WorkflowState& s) { s = WorkflowState{}; }, "Create a workspace to get started",
     "Go to Setup", "/setup", "", B},
    {"NoPeriod", [](WorkflowState& s) { s.hasCostingPeriod = false; }, "Create a costing period", "Go to Setup",
     "/setup", "", B},
    {"NoCostCenters", [](WorkflowState& s) { s.hasCostCenters = false; }, "Import cost centers", "Go to Setup",
     "/setup", "", B},
    {"UnmappedBuckets", [](WorkflowState& s) { s.unmappedBucketCount = 3; }, "Map 3 cost centers to DOH buckets",
     "Go to Cost Centers", "/cost-centers", "", B},
    {"NoGl", [](WorkflowState& s) { s.hasGLData = false; }, "Enter GL account balances", "Go to GL Entry",
     "/gl-accounts", "", B},
    {"NoClaims", [](WorkflowState& s) { s.hasClaimsImported = false; }, "Import claims data", "Go to Encounters",
     "/encounters", "import", B},
    {"UnmappedClinician", [](WorkflowState& s) { s.unmappedClinicianCount = 1; }, "Map 1 clinician to specialties",
     "Go to Clinician Mapping", "/encounters", "clinicians", B},
    {"NoEncounters", [](WorkflowState& s) { s.hasEncountersGenerated = false; }, "Generate encounter records",
     "Generate Encounters", "/encounters", "generate", B},
    {"NotReviewed", [](WorkflowState& s) { s.hasEncountersReviewed = false; }, "Review generated encounters",
     "Review Encounters", "/encounters", "review", B},
    {"NoAllocationRun", [](WorkflowState& s) { s.hasAllocationRun = false; }, "Run cost allocation",
     "Go to Allocation", "/allocation", "", B},
    {"RunNotApproved", [](WorkflowState& s) { s.allocationApproved = false; }, "Approve allocation results",
     "Approve Allocation", "/allocation", "results", W},
    {"ApprovedRunButNoProduct",
     [](WorkflowState& s) {
         // No products at all outranks the RVU and activity-code rules.
         s.hasProductsConfigured = false;
         s.productCount = 0;
     },
     "Configure costing products with RVUs", "Go to Products", "/products", "", B},
    {"NoRvu", [](WorkflowState& s) { s.productsWithRVU = 0; }, "Assign RVU weights to products", "Configure RVUs",
     "/products", "", W},
    {"NoActivityCodes", [](WorkflowState& s) { s.productsWithActivityCodes = 0; }, "Map activity codes to products",
     "Map Activity Codes", "/products", "", B},
    {"OneProductUnmapped", [](WorkflowState& s) { s.productsWithoutMapping = 1; }, "1 product need activity mapping",
     "Map Products", "/products", "", B},
    {"OpenIssues", [](WorkflowState& s) { s.openProductMappingIssueCount = 2; },
     "2 new activity codes need product mapping", "Resolve Activity Mapping", "/products", "", B},
    {"NoCostingRun", [](WorkflowState& s) { s.hasCostingRun = false; }, "Verify product RVUs and proceed to costing",
     "Review Products", "/products", "", I},
    {"OneFinding", [](WorkflowState& s) { s.costingCriticalFindings = 1; },
     "Resolve 1 costing finding before approval", "Review Costing Findings", "/costing", "review", B},
    {"ManyFindingsGrouped",
     [](WorkflowState& s) {
         // Critical and major findings are summed: 1000 + 234 gives "1,234", with a thousands
         // separator.
         s.costingCriticalFindings = 1000;
         s.costingMajorFindings = 234;
     },
     "Resolve 1,234 costing findings before approval", "Review Costing Findings", "/costing", "review", B},
    {"QaOnly", [](WorkflowState& s) { s.costingQaPass = false; }, "Resolve internal QA findings before approval",
     "Review Costing Findings", "/costing", "review", B},
    {"FindingsBeforeApproval",
     [](WorkflowState& s) {
         // With findings present, the findings action comes before the approval action, even
         // though costing is unapproved.
         s.costingApproved = false;
         s.costingMajorFindings = 2;
     },
     "Resolve 2 costing findings before approval", "Review Costing Findings", "/costing", "review", B},
    {"CostingNotApproved", [](WorkflowState& s) { s.costingApproved = false; }, "Approve costing results",
     "Approve Costing", "/costing", "approve", W},
    {"NoRecon", [](WorkflowState& s) { s.hasReconRun = false; }, "Run reconciliation checks", "Go to Reconciliation",
     "/reconciliation", "", B},
    {"GlNotVerified", [](WorkflowState& s) { s.glVerified = false; }, "Verify GL totals match AFS", "Verify GL",
     "/reconciliation", "gl-verify", W},
    {"Variance", [](WorkflowState& s) { s.variancePercent = 2.345; }, "Variance 2.3% exceeds 1% threshold",
     "Review Variance", "/reconciliation", "variance", W},
    {"NotSignedOff", [](WorkflowState& s) { s.signedOff = false; }, "Sign-off required for submission", "Sign Off",
     "/reconciliation", "sign-off", W},
    {"NoSubmissionRun",
     [](WorkflowState& s) {
         // Before any submission run, the action is to generate the XML; once it exists, to
         // download it.
         s.xmlGenerated = false;
         s.isSubmitted = false;
     },
     "Generate submission XML", "Generate XML", "/submission", "", I},
    {"NotSubmitted", [](WorkflowState& s) { s.isSubmitted = false; }, "Ready to download XML and submit",
     "Download XML", "/submission", "", I},
    {"Done", [](WorkflowState&) {}, nullptr, "", "", "", I},
};

INSTANTIATE_TEST_SUITE_P(Workflow, NextActionRules, ::testing::ValuesIn(kNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- progress

TEST(OverallProgress, WeightsAddUp) {
    // An empty state scores 0 and a complete one 100. Dropping reconPassed and isSubmitted gives
    // 80, so the two weigh 20 together. A workspace alone is worth 5.
    EXPECT_EQ(computeOverallProgress(WorkflowState{}), 0);
    EXPECT_EQ(computeOverallProgress(complete()), 100);

    WorkflowState s = complete();
    s.reconPassed = false;
    s.isSubmitted = false;
    EXPECT_EQ(computeOverallProgress(s), 80);

    WorkflowState w;
    w.hasWorkspace = true;
    EXPECT_EQ(computeOverallProgress(w), 5);

    // Clinicians count only when there are some and all are mapped; products only with no gap.
    s = complete();
    s.clinicianCount = 0;
    EXPECT_EQ(computeOverallProgress(s), 95);
    s = complete();
    s.openProductMappingIssueCount = 1;
    EXPECT_EQ(computeOverallProgress(s), 95);
}

// ---------------------------------------------------------------- tabs

struct TabCase {
    // Same conventions as the access cases, plus the tab status expected with no current route.
    const char* name;
    Mutation mutate;
    const char* tab;
    const char* message;  // nullptr: accessible
    const char* blocker;
    const char* actionLabel;
    Status status;
};

class TabGating : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabGating, LockAndStatus) {
    const auto& c = GetParam();
    WorkflowState s = complete();
    c.mutate(s);
    const auto reason = getTabLockReason(s, c.tab);
    EXPECT_EQ(isTabAccessible(s, c.tab), c.message == nullptr);
    if (c.message) {
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->message, c.message);
        EXPECT_EQ(reason->blockedBy.front(), c.blocker);
        EXPECT_EQ(reason->actionLabel.value_or(""), c.actionLabel);
    }
    // An empty route means no tab is current, so the status comes from the state alone.
    EXPECT_EQ(statusName(getTabStatus(s, c.tab, "")), std::string(statusName(c.status)));
}

// Config is Complete even on an empty state. Preview first needs stat data, then full driver
// coverage, with singular and plural messages. Results need a run, and then take the allocation
// stage's status, which is Warning while unapproved.
const TabCase kTabCases[] = {
    {"ImportComplete", [](WorkflowState&) {}, "import", nullptr, "", "", Status::Complete},
    {"ImportAvailable", [](WorkflowState& s) { s.hasClaimsImported = false; }, "import", nullptr, "", "",
     Status::Available},
    {"CliniciansNeedClaims", [](WorkflowState& s) { s.hasClaimsImported = false; }, "clinicians",
     "Import claims first", "import", "Go to Import Claims", Status::Locked},
    {"CliniciansWarn", [](WorkflowState& s) { s.unmappedClinicianCount = 1; }, "clinicians", nullptr, "", "",
     Status::Warning},
    {"CliniciansAvailableWithoutIds", [](WorkflowState& s) { s.clinicianCount = 0; }, "clinicians", nullptr, "", "",
     Status::Available},
    {"GenerateNeedsClaims", [](WorkflowState& s) { s.hasClaimsImported = false; }, "generate", "Import claims first",
     "import", "Go to Import Claims", Status::Locked},
    {"GenerateOneClinician", [](WorkflowState& s) { s.unmappedClinicianCount = 1; }, "generate",
     "1 clinician need mapping", "clinicians", "Go to Clinician Mapping", Status::Locked},
    {"GenerateTwoClinicians", [](WorkflowState& s) { s.unmappedClinicianCount = 2; }, "generate",
     "2 clinicians need mapping", "clinicians", "Go to Clinician Mapping", Status::Locked},
    {"ReviewNeedsEncounters", [](WorkflowState& s) { s.hasEncountersGenerated = false; }, "review",
     "Generate encounters first", "generate", "Go to Generate Encounters", Status::Locked},
    {"StatsWarnOnMissingCoverage", [](WorkflowState& s) { s.missingStatCount = 1; }, "stats", nullptr, "", "",
     Status::Warning},
    {"StatsAvailableWithoutRecords", [](WorkflowState& s) { s.hasStatData = false; }, "stats", nullptr, "", "",
     Status::Available},
    {"ConfigAlwaysComplete", [](WorkflowState& s) { s = WorkflowState{}; }, "config", nullptr, "", "",
     Status::Complete},
    {"PreviewNeedsStatistics", [](WorkflowState& s) { s.hasStatData = false; }, "preview",
     "Enter driver statistics first", "stats", "Go to Driver Statistics", Status::Locked},
    {"PreviewOneMissing", [](WorkflowState& s) { s.missingStatCount = 1; }, "preview",
     "1 overhead cost center is missing required driver coverage", "config", "Complete Driver Data", Status::Locked},
    {"PreviewTwoMissing", [](WorkflowState& s) { s.missingStatCount = 2; }, "preview",
     "2 overhead cost centers are missing required driver coverage", "config", "Complete Driver Data",
     Status::Locked},
    {"ResultsNeedRun", [](WorkflowState& s) { s.hasAllocationRun = false; }, "results", "Run allocation first",
     "preview", "Generate Preview & Run", Status::Locked},
    {"ResultsFollowStageStatus", [](WorkflowState& s) { s.allocationApproved = false; }, "results", nullptr, "", "",
     Status::Warning},
};

INSTANTIATE_TEST_SUITE_P(Workflow, TabGating, ::testing::ValuesIn(kTabCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike stages, tabs give no lock reason before computation. Only import, stats and config are
// open. A route equal to the tab id still makes it Current.
TEST(TabGatingBeforeComputation, OnlyImportStatsAndConfigOpen) {
    const MaybeState none;
    for (const char* tab : {"import", "clinicians", "generate", "review", "stats", "config", "preview", "results"}) {
        const bool open = std::string(tab) == "import" || std::string(tab) == "stats" || std::string(tab) == "config";
        EXPECT_EQ(isTabAccessible(none, tab), open) << tab;
        EXPECT_EQ(getTabStatus(none, tab, ""), open ? Status::Available : Status::Locked) << tab;
        EXPECT_FALSE(getTabLockReason(none, tab).has_value()) << tab;
    }
    EXPECT_EQ(getTabStatus(none, "generate", "generate"), Status::Current);
}

// There are nine stages. A route maps to a stage on an exact match or a path segment below it:
// "/gl" is not a stage route, and "/costing-extra" does not match "/costing". The costing stage
// has an empty DOH numeral.
TEST(Stages, RoutesAndNumerals) {
    ASSERT_EQ(stages().size(), 9u);
    EXPECT_STREQ(stageForRoute("/gl-accounts")->id, "gl");
    EXPECT_STREQ(stageForRoute("/encounters/review")->id, "encounters");
    EXPECT_EQ(stageForRoute("/gl"), nullptr);
    EXPECT_EQ(stageForRoute("/costing-extra"), nullptr);
    EXPECT_STREQ(findStage("reconciliation")->dohNumeral, "vi");
    EXPECT_STREQ(findStage("costing")->dohNumeral, "");
}

}  // namespace
}  // namespace orvane::workflow
