/*
 * Carries out the Costing stage's three store-changing actions and keeps the run manifest, the
 * product cost run and the audit log in step. runCosting goes from checklist to patient engine,
 * product costing and findings, then writes the manifest, run counts, lapsed acknowledgements and
 * audit entry in one transaction. approveCosting and acknowledgeQaCheck both start from the latest
 * manifest, and approval also requires that manifest to belong to the latest product run.
 * settleManifest turns a findings list into the manifest's counts and approval flags, and
 * updateRunCounts copies those onto the run. Each of the three actions first refuses a submitted
 * workspace.
 */
#include "costing/costingrun.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "costing/productcosting.h"
#include "store/costingmanifests.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace orvane::costing {

namespace {

using store::Json;

// Written as approvedBy on the run and passed as the approver when the manifest is approved.
constexpr const char* kApprover = "user";

std::string grouped(std::int64_t n) { return text::groupDigits(n); }

// A workspace record that cannot be read counts as not submitted, so the action goes on to its own
// checks.
bool isSubmittedWorkspace(store::Store& store, std::string_view workspaceId) {
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    return ws && store::isSubmitted(*ws);
}

// Builds and stores one audit entry. The reason stays empty unless one is given; in this file only
// the acknowledgement passes one.
void audit(store::Store& store, std::string_view workspaceId, std::string_view periodId, const char* action,
           const char* entityType, std::string_view entityId, Json after, std::optional<std::string> reason = {}) {
    store::AuditEntry e;
    e.action = action;
    e.entityType = entityType;
    e.entityId = std::string(entityId);
    e.afterValue = std::move(after);
    e.reason = std::move(reason);
    e.workspaceId = std::string(workspaceId);
    e.periodId = std::string(periodId);
    store::addAuditEntry(store, std::move(e));
}

// The QA gate's own findings. acknowledgeQaCheck removes these and rebuilds them from the
// acknowledgements, so every other finding stays as stored.
bool isQaFinding(const CostingFinding& f) {
    return f.code == "INTERNAL_QA_WARNINGS" || f.code == "INTERNAL_QA_ACKNOWLEDGED";
}

// The manifest's counts, approval flags and acknowledgements after its findings changed.
void settleManifest(store::CostingRunManifest& m, const std::vector<CostingFinding>& findings,
                    const std::vector<store::CostingQaAcknowledgement>& acknowledged) {
    // Counting works on a CostingFindings copy because countFindings fills the counts and
    // canApprove that are read just below from that struct.
    CostingFindings counted;
    counted.findings = findings;
    countFindings(counted);
    // Findings and acknowledgements are replaced, not appended, so settling the same manifest
    // twice gives the same result.
    m.findings.clear();
    for (const auto& f : findings) m.findings.push_back(toJson(f));
    m.criticalFindingCount = counted.criticalCount;
    m.majorFindingCount = counted.majorCount;
    m.minorFindingCount = counted.minorCount;
    m.canApprove = counted.canApprove;
    // approvalBlocked is always the negation of canApprove here; approveCosting checks both this
    // flag and the blocking count.
    m.approvalBlocked = !counted.canApprove;
    m.qaAcknowledgements.clear();
    for (const auto& a : acknowledged) m.qaAcknowledgements.push_back(toJson(a));
}

// Copies the settled counts onto the manifest's product run; both callers do this inside the same
// transaction as the manifest save.
void updateRunCounts(store::Store& store, const store::CostingRunManifest& m) {
    store.updateRecord<store::ProductCostRun>(m.runId, Json{{"criticalFindingCount", m.criticalFindingCount},
                                                            {"majorFindingCount", m.majorFindingCount},
                                                            {"minorFindingCount", m.minorFindingCount},
                                                            {"approvalBlocked", m.approvalBlocked}});
}

// QA passes when the acknowledgements are at least as many as the flagged warning checks; with no
// QA summary, zero are flagged and it passes. For example, 2 flagged checks with 1 acknowledgement
// fail.
bool qaPassedOf(const store::CostingRunManifest& m) {
    const auto flagged = m.qaSummary ? m.qaSummary->flaggedWarningChecks : 0;
    return flagged <= static_cast<std::int64_t>(m.qaAcknowledgements.size());
}

store::CostingRunManifest buildManifest(std::string_view workspaceId, std::string_view periodId,
                                        const ProductCostingRunResult& product, const CostingPreflight& checklist,
                                        const CostingFindings& findings, const PatientCostingResult& engine,
                                        std::int64_t runWarningCount) {
    store::CostingRunManifest m;
    // The manifest id is derived from the run id, which ties the manifest to its run;
    // approveCosting checks that tie again through runId.
    m.id = store::costingRunManifestId(product.run.id);
    m.workspaceId = std::string(workspaceId);
    m.periodId = std::string(periodId);
    m.runId = product.run.id;
    const auto& pm = product.periodMetrics;
    const auto& s = checklist.summary;
    // A record of the period, checklist and engine counts as this run saw them.
    m.inputsSnapshot = Json{{"totalClaims", pm.totalClaims},
                            {"overlapClaims", pm.overlapClaims},
                            {"totalEncounters", pm.totalEncounters},
                            {"overlapEncounters", pm.overlapEncounters},
                            {"activePatientProducts", s.activePatientProducts},
                            {"linkedPatientProducts", s.linkedPatientProducts},
                            {"unlinkedPatientProducts", s.unlinkedPatientProducts},
                            {"uncoveredActivityBuckets", s.uncoveredActivityBuckets},
                            {"openProductMappingIssues", s.openProductMappingIssues},
                            {"periodClaimsWithoutEncounter", engine.claimsWithoutEncounter},
                            {"unassignedAmount", engine.unassignedAmount}};
    m.diagnostics = toJson(product.diagnostics);
    m.semanticSummary = toJson(findings.semanticSummary);
    m.qaSummary = findings.qaSummary;
    Json checks = Json::array();
    for (const auto& r : findings.qa.results) checks.push_back(toJson(r));
    m.qaChecks = std::move(checks);
    m.runWarningCount = runWarningCount;
    m.createdAt = timeutil::isoUtcNow();
    // Settled last, so the counts and flags come from the same findings list the manifest stores.
    settleManifest(m, findings.findings, findings.qaGate.acknowledged);
    return m;
}

// Reports a phase with zero progress counts, and does nothing when no progress sink was given.
struct Phase {
    Progress<ProgressSnapshot>* progress;
    void operator()(const char* phase, const char* message) const {
        if (progress) progress->report(ProgressSnapshot{phase, message, 0, 0});
    }
};

}  // namespace

// Rebuilds findings from the manifest's stored JSON, in stored order.
std::vector<CostingFinding> manifestFindings(const store::CostingRunManifest& manifest) {
    std::vector<CostingFinding> out;
    for (const auto& j : manifest.findings) out.push_back(findingFromJson(j));
    return out;
}

Result<CostingRunOutcome> runCosting(store::Store& store, std::string_view workspaceId, std::string_view periodId,
                                     Progress<ProgressSnapshot>* progress, const CancelToken* cancel) {
    using R = Result<CostingRunOutcome>;
    const Phase phase{progress};
    // The lock is checked before the period, so a submitted workspace reports the lock even when
    // asked for the wrong period.
    if (isSubmittedWorkspace(store, workspaceId)) return R::failure(kSubmittedCostingMessage, ErrorKind::Conflict);
    const auto settings = store::getSettings(store);
    // With no active period set, any period may run; with one set, only that period.
    if (settings.activePeriodId && *settings.activePeriodId != periodId)
        return R::failure("Costing runs on the active period; make this period active in Setup first.",
                          ErrorKind::Conflict);

    CostingRunOutcome out;

    // 1. The checklist.
    phase("preflight", "Checking readiness");
    out.checklist = runCostingPreflight(store, workspaceId, periodId);
    // A failed checklist still returns a successful Result, marked blocked, with only the failed
    // checks as findings; the engine and product costing are never started.
    if (!out.checklist.canRun) {
        out.blocked = true;
        for (const auto& c : out.checklist.failedChecks) out.findings.findings.push_back(preflightFinding(c));
        countFindings(out.findings);
        // Falls back to a generic message when canRun is false but no failed check is listed.
        out.message = out.checklist.failedChecks.empty() ? std::string("Costing preflight checks failed.")
                                                         : out.checklist.failedChecks.front().message;
        out.notice = {"Costing blocked", "Resolve critical preflight checks before running costing."};
        return out;
    }

    // An exception from any later step, the transaction included, becomes an Io failure; a failed
    // Result from a step is returned as it is.
    try {
        // 2. The patient costing engine.
        auto engine = runPatientCosting(store, workspaceId, progress, cancel);
        if (!engine) return engine.errorValue();
        out.warnings = engine->warnings;

        // 3. Product costing.
        ProductCostingOptions options;
        options.periodId = std::string(periodId);
        auto product = runProductCosting(store, workspaceId, options, progress, cancel);
        if (!product) return product.errorValue();
        for (const auto& w : product->warnings) out.warnings.push_back(w);
        out.run = product->run;
        // The run's stored warning count wins over the number of warnings returned, and the
        // engine's warnings are added on top. For example, 4 engine warnings and a run with
        // warningCount 7 give 11, whatever the size of product->warnings.
        const std::int64_t productWarnings = product->run.warningCount.value_or(
            static_cast<std::int64_t>(product->warnings.size()));
        const std::int64_t runWarningCount = static_cast<std::int64_t>(engine->warnings.size()) + productWarnings;

        // 4. Findings.
        phase("findings", "Evaluating findings and QA checks");
        auto findings = evaluateCostingFindings(
            store, workspaceId, periodId, out.checklist, runWarningCount, product->run.recordCount,
            product->totalCost, product->diagnostics,
            UnassignedClaims{engine->claimsWithoutEncounter, engine->unassignedAmount}, progress, cancel);
        if (!findings) return findings.errorValue();
        out.findings = std::move(*findings);

        // 5-6. Manifest, run counts, lapsed acknowledgements and the audit entry, together.
        phase("manifest", "Saving the run manifest");
        auto manifest = buildManifest(workspaceId, periodId, *product, out.checklist, out.findings, *engine,
                                      runWarningCount);
        // One timestamp for every acknowledgement that this run lapses.
        const std::string now = timeutil::isoUtcNow();
        // The manifest, the run's counts, the lapsed acknowledgements and the run's audit entry
        // are written inside one transaction.
        store.runTransaction({"costingRunManifests", "productCostRuns", "costingQaAcknowledgements", "auditLogs"}, [&] {
            store::saveCostingRunManifest(store, manifest);
            updateRunCounts(store, manifest);
            // Each lapsed acknowledgement is copied, stamped with this run and the check's current
            // match count, and saved back. A check missing from the results records 0; if several
            // results share the id, the last one wins.
            for (auto lapsed : out.findings.qaGate.lapsed) {
                std::int64_t count = 0;
                for (const auto& r : out.findings.qa.results)
                    if (r.id == lapsed.checkId) count = r.matchCount;
                lapsed.lapsedAt = now;
                lapsed.lapsedByRunId = product->run.id;
                lapsed.lapsedFlaggedCount = count;
                store::saveQaAcknowledgement(store, lapsed);
                audit(store, workspaceId, periodId, "COSTING_QA_ACKNOWLEDGEMENT_LAPSED", "costingQaCheck",
                      lapsed.checkId,
                      Json{{"checkId", lapsed.checkId},
                           {"acknowledgedCount", lapsed.flaggedCount},
                           {"flaggedCount", count},
                           {"runId", product->run.id}});
            }
            audit(store, workspaceId, periodId, "PRODUCT_COSTING_RUN", "productCostRun", product->run.id,
                  Json{{"recordCount", product->run.recordCount},
                       {"totalCost", product->totalCost},
                       {"warnings", runWarningCount},
                       {"criticalFindings", manifest.criticalFindingCount},
                       {"majorFindings", manifest.majorFindingCount},
                       {"qaPassed", out.findings.qaGate.passed()},
                       {"qaAcknowledgedChecks", manifest.qaAcknowledgements}});
        });
        // The outcome's run was copied before the counts were written, so it takes them from the
        // manifest here.
        out.run->criticalFindingCount = manifest.criticalFindingCount;
        out.run->majorFindingCount = manifest.majorFindingCount;
        out.run->minorFindingCount = manifest.minorFindingCount;
        out.run->approvalBlocked = manifest.approvalBlocked;
        out.engine = std::move(*engine);
        out.manifest = std::move(manifest);
    } catch (const std::exception& e) {
        // An exception with an empty message gets a generic one.
        return R::failure(e.what()[0] ? e.what() : "Costing failed", ErrorKind::Io);
    }

    // 7. The notice.
    const auto blocking = out.manifest->criticalFindingCount + out.manifest->majorFindingCount;
    // canApprove, not the blocking count, picks the notice. The message still gives critical plus
    // major, so 2 critical and 1 major read "Resolve 3 critical/major finding(s)".
    if (out.manifest->canApprove)
        out.notice = {"Costing Complete", fmt::format("Generated {} cost records.", grouped(out.run->recordCount))};
    else
        out.notice = {"Costing completed with findings",
                      fmt::format("Resolve {} critical/major finding(s) before approval.", grouped(blocking))};
    return out;
}

// Picks the notice by the failure's message: the no-manifest text, a Conflict starting with
// "Approval blocked", or any other error. Any other error shows its own message when that message
// is not empty.
CostingNotice approvalBlockedNotice(const Error& error) {
    if (error.message == kNoManifestMessage)
        return {"Approval blocked", "Run costing again to generate findings and QA checks."};
    if (error.kind == ErrorKind::Conflict && error.message.starts_with("Approval blocked"))
        return {"Approval blocked", "Resolve costing findings before approving."};
    return {"Approval failed", error.message.empty() ? "Failed to approve costing" : error.message};
}

Result<ApprovalOutcome> approveCosting(store::Store& store, std::string_view workspaceId, std::string_view periodId) {
    using R = Result<ApprovalOutcome>;
    if (isSubmittedWorkspace(store, workspaceId)) return R::failure(kSubmittedCostingMessage, ErrorKind::Conflict);
    // The latest manifest and the latest run are fetched separately; approval requires the run's
    // id to match the manifest's runId.
    auto manifest = store::latestCostingRunManifest(store, workspaceId, periodId);
    auto run = store::latestProductCostRun(store, workspaceId, periodId);
    // A later run whose evaluation failed has no manifest: it cannot be approved.
    if (!manifest || !run || run->id != manifest->runId) return R::failure(kNoManifestMessage, ErrorKind::Conflict);
    const auto blocking = manifest->criticalFindingCount + manifest->majorFindingCount;
    // Both are checked because approvalBlocked comes from canApprove, which countFindings sets
    // rather than these two counts.
    if (blocking > 0 || manifest->approvalBlocked)
        return R::failure(fmt::format("Approval blocked: {} critical/major finding(s) must be resolved.", grouped(blocking)),
                          ErrorKind::Conflict);
    try {
        const std::string now = timeutil::isoUtcNow();
        // The run's approved status, its audit entry and the manifest's approval are written in
        // one transaction.
        store.runTransaction({"productCostRuns", "costingRunManifests", "auditLogs"}, [&] {
            store.updateRecord<store::ProductCostRun>(
                run->id, Json{{"status", "approved"}, {"approvedAt", now}, {"approvedBy", kApprover}});
            audit(store, workspaceId, periodId, "PRODUCT_COSTING_APPROVE", "productCostRun", run->id,
                  Json{{"status", "approved"},
                       {"criticalFindings", manifest->criticalFindingCount},
                       {"majorFindings", manifest->majorFindingCount},
                       {"qaPassed", qaPassedOf(*manifest)},
                       {"qaAcknowledgedChecks", manifest->qaAcknowledgements}});
            store::approveCostingRunManifest(store, manifest->id, kApprover);
        });
    } catch (const std::exception& e) {
        return R::failure(e.what()[0] ? e.what() : "Failed to approve costing", ErrorKind::Io);
    }
    ApprovalOutcome out;
    // Returns the records as read after the transaction rather than the copies read before it.
    out.run = *store.getRecord<store::ProductCostRun>(run->id);
    out.manifest = *store.getRecord<store::CostingRunManifest>(manifest->id);
    out.notice = {"Costing Approved", "You can now proceed to Reconciliation."};
    return out;
}

Result<AcknowledgementOutcome> acknowledgeQaCheck(store::Store& store, std::string_view workspaceId,
                                                  std::string_view periodId, std::string_view checkId,
                                                  std::string_view reason) {
    using R = Result<AcknowledgementOutcome>;
    if (isSubmittedWorkspace(store, workspaceId)) return R::failure(kSubmittedCostingMessage, ErrorKind::Conflict);
    // The reason is trimmed before its length is checked and before it is stored, so surrounding
    // spaces never count toward the minimum.
    const std::string why = text::trim(reason);
    if (why.size() < kMinAcknowledgementReason)
        return R::failure("Give a reason of at least 10 characters for acknowledging a QA warning check.");
    auto manifest = store::latestCostingRunManifest(store, workspaceId, periodId);
    // Only the latest manifest is used, and it must carry stored QA check results.
    if (!manifest || !manifest->qaChecks)
        return R::failure("There are no QA results to acknowledge. Run costing first.", ErrorKind::Conflict);
    const auto checks = qaCheckStatuses(*manifest->qaChecks);
    const auto check = std::find_if(checks.begin(), checks.end(), [&](const auto& c) { return c.id == checkId; });
    if (check == checks.end())
        return R::failure(fmt::format("Unknown QA check: {}", checkId), ErrorKind::NotFound);
    // Only a check that the latest run flagged, and whose flag is a warning, may be acknowledged;
    // every other status or flag is a Conflict.
    if (check->status != kQaFlagged || check->flag != kQaWarning)
        return R::failure(fmt::format("QA check {} is not a flagged warning check in the latest run.", checkId),
                          ErrorKind::Conflict);

    const auto user = store::getUserIdentity(store);
    store::CostingQaAcknowledgement a;
    // The id comes from workspace, period and check, so acknowledging the same check again in that
    // period reuses the same id.
    a.id = store::qaAcknowledgementId(workspaceId, periodId, checkId);
    a.workspaceId = std::string(workspaceId);
    a.periodId = std::string(periodId);
    a.checkId = check->id;
    a.checkTitle = check->title;
    a.flaggedCount = check->matchCount;
    a.reason = why;
    a.acknowledgedBy = user.userName;
    a.acknowledgedAt = timeutil::isoUtcNow();
    // Ties the acknowledgement to the run whose manifest it was made against.
    a.runId = manifest->runId;

    try {
        store.runTransaction({"costingQaAcknowledgements", "costingRunManifests", "productCostRuns", "auditLogs"}, [&] {
            store::saveQaAcknowledgement(store, a);
            // Non-QA findings are kept as stored. The QA findings are rebuilt from every
            // acknowledgement of the period, including the one saved just above.
            auto findings = manifestFindings(*manifest);
            std::erase_if(findings, isQaFinding);
            const auto gate = applyQaAcknowledgements(checks, store::listQaAcknowledgements(store, workspaceId, periodId));
            for (auto& f : qaFindings(gate)) findings.push_back(std::move(f));
            // Settling recomputes the counts and canApprove, so an acknowledgement that clears the
            // last blocking QA finding makes the manifest approvable at once; updateRunCounts then
            // copies the counts to the run.
            settleManifest(*manifest, findings, gate.acknowledged);
            store::saveCostingRunManifest(store, *manifest);
            updateRunCounts(store, *manifest);
            // The reason is written both into the entry's value and as the entry's own reason.
            audit(store, workspaceId, periodId, "COSTING_QA_ACKNOWLEDGE", "costingQaCheck", a.checkId,
                  Json{{"checkId", a.checkId},
                       {"checkTitle", a.checkTitle},
                       {"flaggedCount", a.flaggedCount},
                       {"reason", a.reason},
                       {"runId", manifest->runId}},
                  a.reason);
        });
    } catch (const std::exception& e) {
        // Unlike the other two actions, an empty exception message is passed on as it is.
        return R::failure(e.what(), ErrorKind::Io);
    }
    // The returned manifest is the settled copy that was saved, not a fresh read from the store.
    return AcknowledgementOutcome{a, *manifest};
}

}  // namespace orvane::costing
