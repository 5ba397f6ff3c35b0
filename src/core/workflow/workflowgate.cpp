// Stage access, statuses, the next action, progress and tab gating: pure
// functions of a computed workflow state.

#include "workflow/workflowstate.h"

#include "common/text.h"

#include <cmath>
#include <cstdio>

namespace orvane::workflow {

// Returns "s" only when n is above 1, so 0, 1 and negative counts keep the singular word: n = 2
// gives "2 products", n = 1 gives "1 product".
std::string pluralS(std::int64_t n) { return n > 1 ? "s" : ""; }

namespace {

// Each step number equals its position in the array. getStageLockReason compares these steps with
// the stage that firstUnmetRequirement blames, so its checks must run in this same order.
// stageForRoute returns the first entry whose route covers a path, so table order also decides
// route lookup. Setup and Costing have no DoH numeral.
constexpr StageInfo kStages[] = {
    {1, "setup", "Setup", "/setup", ""},
    {2, "cost-centers", "Cost Centers", "/cost-centers", "ii"},
    {3, "gl", "GL Entry", "/gl-accounts", "i"},
    {4, "encounters", "Encounters", "/encounters", "v"},
    {5, "allocation", "Allocation", "/allocation", "iii"},
    {6, "products", "Products", "/products", "iv"},
    {7, "costing", "Costing", "/costing", ""},
    {8, "reconciliation", "Reconciliation", "/reconciliation", "vi"},
    {9, "submission", "Submission", "/submission", "vi"},
};

// Returns 0 for an id that is not in the table, including an empty string; getStageLockReason
// treats 0 as "not a stage".
int stepOf(std::string_view stageId) {
    const auto* s = findStage(stageId);
    return s ? s->step : 0;
}

// Plain decimal digits with no grouping; the costing findings message in computeNextAction uses
// text::groupDigits instead.
std::string num(std::int64_t n) { return std::to_string(n); }

// A stage lock sends the user to the route of the stage that blocks.
LockReason lock(std::string message, std::string_view blockedBy, std::string actionLabel) {
    // blockedBy holds exactly one id. actionPath is the blocker's route, and it is an empty string
    // rather than nullopt when the id is not a stage.
    return LockReason{std::move(message), {std::string(blockedBy)}, std::move(actionLabel),
                      std::string(stageRoute(blockedBy))};
}

// Tab locks send the user to another tab of the same screen, not to a route.
LockReason tabLock(std::string message, std::string blockedBy, std::string actionLabel) {
    // Leaving actionPath as nullopt tells the caller there is no route to navigate to.
    return LockReason{std::move(message), {std::move(blockedBy)}, std::move(actionLabel), std::nullopt};
}

// n = 3 gives "Map 3 cost centers to DOH buckets" and n = 1 gives "Map 1 cost center to DOH
// buckets". The same text is used by the requirement check, the gl stage lock and the next action.
std::string unmappedBucketsMessage(std::int64_t n) { return "Map " + num(n) + " cost center" + pluralS(n) + " to DOH buckets"; }

std::string unmappedCliniciansMessage(std::int64_t n) {
    return "Map " + num(n) + " clinician" + pluralS(n) + " to specialties";
}

// True for any critical or major finding, or when QA has not passed. costingQaPass defaults to
// true, so a default state has no findings. Shared by the requirement chain, the costing status
// and the next action so that all three agree.
bool hasCostingFindings(const WorkflowState& s) {
    return s.costingCriticalFindings > 0 || s.costingMajorFindings > 0 || !s.costingQaPass;
}

// Only the products stage status uses this: any unmapped product or open mapping issue turns that
// stage into a Warning.
bool productsNeedWork(const WorkflowState& s) {
    return s.productsWithoutMapping > 0 || s.openProductMappingIssueCount > 0;
}

const std::vector<std::string_view> kEncounterTabs = {"import", "clinicians", "generate", "review"};
const std::vector<std::string_view> kAllocationTabs = {"stats", "config", "preview", "results"};

}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const StageInfo> stages() { return kStages; }

// Linear, exact and case-sensitive match on id over the nine entries. Returns a pointer into the
// static table, or nullptr when nothing matches.
const StageInfo* findStage(std::string_view stageId) {
    for (const auto& s : kStages)
        if (stageId == s.id) return &s;
    return nullptr;
}

// The view points at the static route literal, so callers may keep it.
std::string_view stageRoute(std::string_view stageId) {
    const auto* s = findStage(stageId);
    return s ? std::string_view(s->route) : std::string_view();
}

// The prefix must be followed by '/', so "/gl-accountsX" is not under "/gl-accounts", while
// "/encounters/" is under "/encounters".
bool isUnderRoute(std::string_view route, std::string_view base) {
    if (route == base) return true;
    return route.size() > base.size() && route.substr(0, base.size()) == base && route[base.size()] == '/';
}

// A suffix such as "#results" or "?x" does not match, because the next character must be '/':
// "/allocation#results" gives nullptr. "/" also matches no stage.
const StageInfo* stageForRoute(std::string_view route) {
    for (const auto& s : kStages)
        if (isUnderRoute(route, s.route)) return &s;
    return nullptr;
}

const char* statusName(StageStatus status) {
    switch (status) {
    case StageStatus::Current: return "current";
    case StageStatus::Complete: return "complete";
    case StageStatus::Warning: return "warning";
    case StageStatus::Available: return "available";
    case StageStatus::Locked: return "locked";
    case StageStatus::Optional: return "optional";
    }
    // Reached only for a value outside the enumerators, for example one produced by a cast; the
    // same holds for the fallback in severityName.
    return "available";
}

const char* severityName(Severity severity) {
    switch (severity) {
    case Severity::Blocking: return "blocking";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
    }
    return "info";
}

// ---------------------------------------------------------------- requirements

std::optional<LockReason> firstUnmetRequirement(const WorkflowState& s, std::string* stageId) {
    // Records the blocking stage in the optional out-parameter before building the lock. The stage
    // names are literals from kStages, so the lock gets a real route.
    auto unmet = [&](const char* stage, std::string message, const char* label) {
        if (stageId) *stageId = stage;
        return std::optional<LockReason>(lock(std::move(message), stage, label));
    };
    // The checks run in pipeline order, so the first failure names the earliest unfinished stage.
    // Reconciliation details such as GL verification, variance and sign-off are not requirements
    // here, and RVU weights are not either.
    if (!s.hasWorkspace) return unmet("setup", "Create a workspace first", "Go to Setup");
    if (!s.hasCostingPeriod) return unmet("setup", "Create a costing period first", "Go to Setup");
    if (!s.hasCostCenters)
        return unmet("cost-centers", "Create cost centers first", "Go to Cost Centers");
    if (s.unmappedBucketCount > 0)
        return unmet("cost-centers",
                     unmappedBucketsMessage(s.unmappedBucketCount),
                     "Go to Cost Centers");
    if (!s.hasGLData) return unmet("gl", "Enter GL data first", "Go to GL Entry");
    if (!s.hasClaimsImported)
        return unmet("encounters", "Import claims/encounters data first", "Go to Encounters");
    // Clinician mapping is checked before generation, so unmapped clinicians block the encounters
    // stage even when encounters already exist.
    if (s.unmappedClinicianCount > 0)
        return unmet("encounters",
                     unmappedCliniciansMessage(s.unmappedClinicianCount),
                     "Go to Clinician Mapping");
    if (!s.hasEncountersGenerated)
        return unmet("encounters", "Generate encounter records first", "Generate Encounters");
    if (!s.hasEncountersReviewed)
        return unmet("encounters", "Review generated encounters first", "Review Encounters");
    if (!s.hasAllocationRun) return unmet("allocation", "Run allocation first", "Go to Allocation");
    if (!s.allocationApproved)
        return unmet("allocation", "Approve allocation run first", "Go to Allocation Results");
    if (!s.hasProductsConfigured)
        return unmet("products", "Configure costing products with RVUs", "Go to Products");
    // The zero check comes first, so when no product has activity codes the general message wins
    // over the per-product count.
    if (s.productsWithActivityCodes == 0)
        return unmet("products", "Map activity codes to products", "Map Activity Codes");
    if (s.productsWithoutMapping > 0)
        return unmet("products",
                     num(s.productsWithoutMapping) + " product" + pluralS(s.productsWithoutMapping) +
                         " need activity mapping",
                     "Map Products");
    if (s.openProductMappingIssueCount > 0)
        return unmet("products",
                     "Resolve " + num(s.openProductMappingIssueCount) + " new activity code" +
                         pluralS(s.openProductMappingIssueCount),
                     "Resolve Activity Mapping");
    if (!s.hasCostingRun) return unmet("costing", "Run product costing first", "Go to Costing");
    if (!s.costingApproved) return unmet("costing", "Approve costing results first", "Approve Costing");
    // Findings are checked after approval here, so an approved costing run that still has findings
    // keeps reconciliation blocked.
    if (hasCostingFindings(s))
        return unmet("costing", "Resolve costing findings before reconciliation", "Review Costing");
    if (!s.hasReconRun)
        return unmet("reconciliation", "Run reconciliation checks", "Go to Reconciliation");
    // Reached only when reconciliation has run. From this point the chain blames nothing.
    return std::nullopt;
}

// ---------------------------------------------------------------- stages

std::optional<LockReason> getStageLockReason(const MaybeState& state, std::string_view stageId) {
    // Setup is always open, even before any state has been computed.
    if (stageId == "setup") return std::nullopt;
    // With no state yet, every other id is locked with the loading message, including ids that are
    // not stages, because this check comes before the step lookup.
    if (!state) return LockReason{kLoadingWorkflowMessage, {}, std::nullopt, std::nullopt};
    const WorkflowState& s = *state;
    // Cost Centers and GL use their own checks instead of the step comparison. Cost Centers needs
    // only a workspace and a period.
    if (stageId == "cost-centers") {
        if (!s.hasWorkspace) return lock("Create a workspace first", "setup", "Go to Setup");
        if (!s.hasCostingPeriod) return lock("Create a costing period first", "setup", "Go to Setup");
        return std::nullopt;
    }
    if (stageId == "gl") {
        // Without a workspace there are no cost centres either; the message stays the cost-centre one.
        if (!s.hasCostCenters)
            return lock("Create cost centers first", "cost-centers", "Go to Cost Centers");
        if (s.unmappedBucketCount > 0)
            return lock(unmappedBucketsMessage(s.unmappedBucketCount),
                        "cost-centers", "Go to Cost Centers");
        return std::nullopt;
    }
    // The step comparison applies to every stage from Encounters to Submission.
    const int step = stepOf(stageId);
    if (step == 0) return std::nullopt;  // not a stage: nothing to gate
    std::string blocker;
    // A stage is locked only when the first unmet requirement belongs to an earlier step. Example:
    // Products (step 6) with allocation unapproved blames allocation (step 5), and 5 < 6, so
    // Products is locked. Allocation (step 5) with only its run missing blames itself, and 5 is
    // not below 5, so it stays open. blocker is read only when a reason exists.
    if (auto reason = firstUnmetRequirement(s, &blocker); reason && stepOf(blocker) < step) return reason;
    if (stageId == "submission" && !s.hasReconRun)
        return lock("Run reconciliation first", "reconciliation", "Go to Reconciliation");
    return std::nullopt;
}

// Computes the whole lock reason and keeps only whether one exists.
bool isStageAccessible(const MaybeState& state, std::string_view stageId) {
    return !getStageLockReason(state, stageId).has_value();
}

// Order matters here. Route match comes first, so the open stage reads Current even when it is
// locked or the state is missing; then the missing-state case, then the lock, then the per-stage
// facts. An unknown id with a state is never locked and falls through to Available.
StageStatus getStageStatus(const MaybeState& state, std::string_view stageId, std::string_view currentRoute) {
    const StageInfo* info = findStage(stageId);
    // An empty currentRoute never matches, because every stage route is non-empty; getTabStatus
    // relies on this.
    if (info && isUnderRoute(currentRoute, info->route)) return StageStatus::Current;
    if (!state) return stageId == "setup" ? StageStatus::Available : StageStatus::Locked;
    if (!isStageAccessible(state, stageId)) return StageStatus::Locked;
    const WorkflowState& s = *state;
    // Setup is Complete only once cost centres exist too, even though they also form the next
    // stage.
    if (stageId == "setup")
        return (!s.hasWorkspace || !s.hasCostingPeriod || !s.hasCostCenters) ? StageStatus::Available : StageStatus::Complete;
    if (stageId == "cost-centers") {
        if (!s.hasCostCenters) return StageStatus::Available;
        return s.unmappedBucketCount > 0 ? StageStatus::Warning : StageStatus::Complete;
    }
    if (stageId == "gl") return s.hasGLData ? StageStatus::Complete : StageStatus::Available;
    // Unmapped clinicians show a Warning even before generation. Generated but unreviewed
    // encounters are also a Warning.
    if (stageId == "encounters") {
        if (!s.hasClaimsImported) return StageStatus::Available;
        if (s.unmappedClinicianCount > 0) return StageStatus::Warning;
        if (!s.hasEncountersGenerated) return StageStatus::Available;
        if (!s.hasEncountersReviewed) return StageStatus::Warning;
        return StageStatus::Complete;
    }
    if (stageId == "allocation") {
        if (!s.hasAllocationRun) return StageStatus::Available;
        return s.allocationApproved ? StageStatus::Complete : StageStatus::Warning;
    }
    if (stageId == "products") {
        // A Warning takes precedence. Complete needs the productMappingComplete flag, which is
        // computed outside this file.
        if (productsNeedWork(s)) return StageStatus::Warning;
        return s.productMappingComplete ? StageStatus::Complete : StageStatus::Available;
    }
    if (stageId == "costing") {
        if (!s.hasCostingRun) return StageStatus::Available;
        if (hasCostingFindings(s) || !s.costingApproved) return StageStatus::Warning;
        return StageStatus::Complete;
    }
    if (stageId == "reconciliation") {
        if (!s.hasReconRun) return StageStatus::Available;
        // The variance must be strictly above 1, so exactly 1.0 passes. Any one of the four
        // conditions gives a Warning.
        if (!s.glVerified || s.variancePercent > 1 || !s.signedOff || !s.reconPassed) return StageStatus::Warning;
        return StageStatus::Complete;
    }
    if (stageId == "submission") {
        if (s.isSubmitted) return StageStatus::Complete;
        // Generated XML that has not yet been submitted reads as a Warning.
        return s.xmlGenerated ? StageStatus::Warning : StageStatus::Available;
    }
    return StageStatus::Available;
}

// ---------------------------------------------------------------- next action

std::optional<NextAction> computeNextAction(const WorkflowState& s) {
    // Every next action leads to the route of a stage.
    auto act = [](std::string message, const char* label, std::string_view stage, std::optional<std::string> tab,
                  Severity severity) {
        // stagePath is the stage's route. tabId, when set, names the tab to open on that screen.
        return std::optional<NextAction>(
            NextAction{std::move(message), label, std::string(stageRoute(stage)), std::move(tab), severity});
    };
    // The chain mirrors firstUnmetRequirement but adds non-blocking steps: RVU weights, approvals
    // as Warnings, reconciliation details and submission as Info.
    const auto B = Severity::Blocking, W = Severity::Warning, I = Severity::Info;
    if (!s.hasWorkspace) return act("Create a workspace to get started", "Go to Setup", "setup", {}, B);
    if (!s.hasCostingPeriod) return act("Create a costing period", "Go to Setup", "setup", {}, B);
    if (!s.hasCostCenters) return act("Import cost centers", "Go to Setup", "setup", {}, B);
    if (s.unmappedBucketCount > 0)
        return act(unmappedBucketsMessage(s.unmappedBucketCount),
                   "Go to Cost Centers", "cost-centers", {}, B);
    if (!s.hasGLData) return act("Enter GL account balances", "Go to GL Entry", "gl", {}, B);
    if (!s.hasClaimsImported) return act("Import claims data", "Go to Encounters", "encounters", "import", B);
    if (s.unmappedClinicianCount > 0)
        return act(unmappedCliniciansMessage(s.unmappedClinicianCount),
                   "Go to Clinician Mapping", "encounters", "clinicians", B);
    if (!s.hasEncountersGenerated)
        return act("Generate encounter records", "Generate Encounters", "encounters", "generate", B);
    if (!s.hasEncountersReviewed)
        return act("Review generated encounters", "Review Encounters", "encounters", "review", B);
    if (!s.hasAllocationRun) return act("Run cost allocation", "Go to Allocation", "allocation", {}, B);
    if (!s.allocationApproved)
        return act("Approve allocation results", "Approve Allocation", "allocation", "results", W);
    if (!s.hasProductsConfigured)
        return act("Configure costing products with RVUs", "Go to Products", "products", {}, B);
    // RVU weights are only advised here as a Warning. firstUnmetRequirement has no RVU check, so
    // missing weights lock nothing.
    if (s.productsWithRVU == 0) return act("Assign RVU weights to products", "Configure RVUs", "products", {}, W);
    if (s.productsWithActivityCodes == 0)
        return act("Map activity codes to products", "Map Activity Codes", "products", {}, B);
    if (s.productsWithoutMapping > 0)
        return act(num(s.productsWithoutMapping) + " product" + pluralS(s.productsWithoutMapping) +
                       " need activity mapping",
                   "Map Products", "products", {}, B);
    if (s.openProductMappingIssueCount > 0)
        return act(num(s.openProductMappingIssueCount) + " new activity code" +
                       pluralS(s.openProductMappingIssueCount) + " need product mapping",
                   "Resolve Activity Mapping", "products", {}, B);
    // With products done but no costing run yet, the action is Info and points back to Products
    // rather than to Costing.
    if (!s.hasCostingRun)
        return act("Verify product RVUs and proceed to costing", "Review Products", "products", {}, I);
    // Unlike the requirement chain, findings come before approval here. Example: 2 critical and 1
    // major finding give k = 3, so the message is "Resolve 3 costing findings before approval". k
    // = 0 means only QA failed, which gives the QA message.
    if (hasCostingFindings(s)) {
        const std::int64_t k = s.costingCriticalFindings + s.costingMajorFindings;
        std::string message = k > 0 ? "Resolve " + text::groupDigits(k) + " costing finding" + (k == 1 ? "" : "s") +
                                          " before approval"
                                    : "Resolve internal QA findings before approval";
        return act(std::move(message), "Review Costing Findings", "costing", "review", B);
    }
    if (!s.costingApproved) return act("Approve costing results", "Approve Costing", "costing", "approve", W);
    if (!s.hasReconRun)
        return act("Run reconciliation checks", "Go to Reconciliation", "reconciliation", {}, B);
    if (!s.glVerified) return act("Verify GL totals match AFS", "Verify GL", "reconciliation", "gl-verify", W);
    if (s.variancePercent > 1) {
        char buf[64];
        // "%.1f" rounds to one decimal, so 2.345 prints as "2.3". A variance of 1.04 passes the >
        // 1 test but prints as "1.0".
        std::snprintf(buf, sizeof buf, "%.1f", s.variancePercent);
        return act(std::string("Variance ") + buf + "% exceeds 1% threshold", "Review Variance", "reconciliation",
                   "variance", W);
    }
    if (!s.signedOff)
        return act("Sign-off required for submission", "Sign Off", "reconciliation", "sign-off", W);
    // reconPassed is not consulted: after sign-off the next step is the XML.
    if (!s.xmlGenerated) return act("Generate submission XML", "Generate XML", "submission", {}, I);
    if (!s.isSubmitted) return act("Ready to download XML and submit", "Download XML", "submission", {}, I);
    // Nothing is left to do once the workspace is submitted.
    return std::nullopt;
}

// Each fact adds its weight independently, so later facts count even when earlier ones are unmet.
// Example: workspace, period, cost centres and GL alone give 5 + 5 + 10 + 10 = 30. Reviewed
// encounters, allocation run and costing run carry no weight.
int computeOverallProgress(const WorkflowState& s) {
    int total = 0;
    if (s.hasWorkspace) total += 5;
    if (s.hasCostingPeriod) total += 5;
    if (s.hasCostCenters) total += 10;
    if (s.hasGLData) total += 10;
    if (s.hasClaimsImported) total += 10;
    // At least one clinician is needed, so a claim set with no clinicians earns nothing here.
    if (s.clinicianCount > 0 && s.unmappedClinicianCount == 0) total += 5;
    if (s.hasEncountersGenerated) total += 10;
    if (s.allocationApproved) total += 10;
    if (s.productCount > 0 && s.productsWithoutMapping == 0 && s.openProductMappingIssueCount == 0) total += 5;
    if (s.costingApproved) total += 10;
    if (s.reconPassed) total += 10;
    if (s.isSubmitted) total += 10;
    // The weights add up to 100, so the sum is already a whole percent.
    return total;
}

// ---------------------------------------------------------------- tabs

std::optional<LockReason> getTabLockReason(const MaybeState& state, std::string_view tabId) {
    // With no state no tab reports a lock reason, yet isTabAccessible still closes all but three
    // tabs. The two can disagree.
    if (!state) return std::nullopt;
    const WorkflowState& s = *state;
    // The tab ids of both screens are distinct, so one function serves both. import, stats and
    // config are never locked once a state exists.
    if (tabId == "clinicians") {
        if (!s.hasClaimsImported) return tabLock("Import claims first", "import", "Go to Import Claims");
    } else if (tabId == "generate") {
        if (!s.hasClaimsImported) return tabLock("Import claims first", "import", "Go to Import Claims");
        if (s.unmappedClinicianCount > 0)
            return tabLock(num(s.unmappedClinicianCount) + " clinician" + pluralS(s.unmappedClinicianCount) +
                               " need mapping",
                           "clinicians", "Go to Clinician Mapping");
    } else if (tabId == "review") {
        if (!s.hasEncountersGenerated)
            return tabLock("Generate encounters first", "generate", "Go to Generate Encounters");
    } else if (tabId == "preview") {
        if (!s.hasStatData) return tabLock("Enter driver statistics first", "stats", "Go to Driver Statistics");
        // A count of 1 gives "1 overhead cost center is missing ..." and 3 gives "3 overhead cost
        // centers are missing ...".
        if (s.missingStatCount > 0)
            return tabLock(num(s.missingStatCount) + " overhead cost center" +
                               (s.missingStatCount == 1 ? " is" : "s are") + " missing required driver coverage",
                           "config", "Complete Driver Data");
    } else if (tabId == "results") {
        // Only the run is needed: an unapproved run still opens the results tab.
        if (!s.hasAllocationRun) return tabLock("Run allocation first", "preview", "Generate Preview & Run");
    }
    return std::nullopt;
}

bool isTabAccessible(const MaybeState& state, std::string_view tabId) {
    // Before any state exists, only the first tab of each screen and the allocation config tab are
    // open.
    if (!state) return tabId == "import" || tabId == "stats" || tabId == "config";
    return !getTabLockReason(state, tabId).has_value();
}

StageStatus getTabStatus(const MaybeState& state, std::string_view tabId, std::string_view currentTab) {
    // The open tab reads Current before any gating, even when it is locked.
    if (tabId == currentTab) return StageStatus::Current;
    if (!isTabAccessible(state, tabId)) return StageStatus::Locked;
    // Reached without a state only for import, stats or config.
    if (!state) return StageStatus::Available;
    const WorkflowState& s = *state;
    if (tabId == "import") return s.hasClaimsImported ? StageStatus::Complete : StageStatus::Available;
    if (tabId == "clinicians") {
        if (s.unmappedClinicianCount > 0) return StageStatus::Warning;
        return s.clinicianCount == 0 ? StageStatus::Available : StageStatus::Complete;
    }
    if (tabId == "generate") return s.hasEncountersGenerated ? StageStatus::Complete : StageStatus::Available;
    if (tabId == "review") return s.hasEncountersGenerated ? StageStatus::Complete : StageStatus::Available;
    if (tabId == "stats") {
        if (s.hasStatData && s.missingStatCount > 0) return StageStatus::Warning;
        return s.hasStatData ? StageStatus::Complete : StageStatus::Available;
    }
    // config reads Complete whenever it is reachable, whatever the driver data.
    if (tabId == "config") return StageStatus::Complete;
    if (tabId == "preview") return StageStatus::Available;
    // The empty route means the allocation stage is never Current here, so this tab shows that
    // stage's Complete, Warning, Available or Locked status.
    if (tabId == "results") return getStageStatus(state, "allocation", "");
    return StageStatus::Available;
}

}  // namespace orvane::workflow
