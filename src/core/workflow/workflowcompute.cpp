// Computing the workflow state from a workspace's records. Big tables
// (claims, encounters, WIP rows) are counted through their indexes or
// streamed one record at a time; only small tables are loaded whole.

#include "workflow/workflowstate.h"

#include "allocation/statistics.h"
#include "claims/encounterrules.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "costing/productrules.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <algorithm>
#include <set>

namespace orvane::workflow {

using store::iv;

namespace {

// The records of W (and of P when given), through the compound index when the table has one.
template <class T>
std::vector<T> scoped(store::Store& st, const std::string& ws, const std::optional<std::string>& period,
                      bool hasCompound) {
    if (!period) return st.queryWhere<T>("workspaceId", {iv(ws)});
    if (hasCompound) return st.queryWhere<T>("workspaceId+periodId", {iv(ws), iv(*period)});
    auto rows = st.queryWhere<T>("periodId", {iv(*period)});
    std::erase_if(rows, [&](const T& r) { return r.workspaceId != ws; });
    return rows;
}

// Greatest createdAt; a record without one counts as oldest. Later records win ties.
template <class T>
const T* latest(const std::vector<T>& rows) {
    const T* best = nullptr;
    std::string bestStamp;
    for (const auto& r : rows) {
        std::string stamp;
        if constexpr (std::is_same_v<decltype(r.createdAt), std::optional<std::string>>) stamp = r.createdAt.value_or("");
        else stamp = r.createdAt;
        if (!best || stamp >= bestStamp) {
            best = &r;
            bestStamp = std::move(stamp);
        }
    }
    return best;
}

// Clinician ids of the claim imports; when none are recorded but claims exist,
// they are collected from the claims and written back onto the latest import
// so that the next refresh need not read every claim again.
std::set<std::string> clinicianIdsOf(store::Store& st, const std::string& ws, std::int64_t claimCount) {
    std::set<std::string> ids;
    auto imports = st.queryWhere<store::ClaimsImport>("workspaceId", {iv(ws)});
    for (const auto& imp : imports)
        for (const auto& id : imp.clinicianIds)
            if (!id.empty()) ids.insert(id);
    if (!ids.empty() || claimCount == 0) return ids;

    std::vector<std::string> ordered;
    st.forEachWhere<store::Claim>("workspaceId", {iv(ws)}, [&](const store::Claim& c) {
        for (const auto& id : c.clinicianIds)
            if (!id.empty() && ids.insert(id).second) ordered.push_back(id);
    });
    if (ordered.empty() || imports.empty()) return ids;
    const auto newest = std::max_element(imports.begin(), imports.end(), [](const auto& a, const auto& b) {
        return a.importedAt < b.importedAt;
    });
    st.updateRecord<store::ClaimsImport>(newest->id, store::Json{
        {"clinicianIds", ordered},
        {"claimCount", std::max(newest->claimCount, claimCount)},
        {"encounterCount", std::max(newest->encounterCount, claimCount)},
    });
    return ids;
}

}  // namespace

WorkflowState computeWorkflowState(store::Store& st, const std::string& ws, const std::optional<std::string>& period) {
    WorkflowState s;
    const auto workspace = st.getRecord<store::Workspace>(ws);
    s.hasWorkspace = workspace.has_value();
    if (!workspace) return s;
    s.isSubmitted = workspace->status == "submitted";
    const store::IndexKey wsKey{iv(ws)};

    if (period) {
        const auto p = st.getRecord<store::CostingPeriod>(*period);
        s.hasCostingPeriod = p && p->workspaceId == ws;
    } else {
        s.hasCostingPeriod = st.countWhere<store::CostingPeriod>("workspaceId", wsKey) > 0;
    }

    // Cost centres.
    const auto costCenters = st.queryWhere<store::CostCenter>("workspaceId", wsKey);
    std::set<std::string, std::less<>> finalIds;
    s.costCenterCount = static_cast<std::int64_t>(costCenters.size());
    s.hasCostCenters = s.costCenterCount > 0;
    for (const auto& cc : costCenters) {
        if (cc.type == "final") {
            ++s.finalCCCount;
            finalIds.insert(cc.id);
            if (!cc.bucket || cc.bucket->empty()) ++s.unmappedBucketCount;
        } else if (cc.type == "overhead") {
            ++s.overheadCCCount;
        }
    }

    // GL rows.
    st.forEachWhere<store::GlAccount>("workspaceId", wsKey, [&](const store::GlAccount& gl) {
        if (!gl.isIncluded || gl.adjustedBalance == 0) return;
        ++s.glRowCount;
        s.glTotalAmount += gl.adjustedBalance;
    });
    s.hasGLData = s.glRowCount > 0;

    // Claims and clinicians.
    s.claimCount = st.countWhere<store::Claim>("workspaceId", wsKey);
    s.hasClaimsImported = s.claimCount > 0;
    const auto clinicianIds = clinicianIdsOf(st, ws, s.claimCount);
    s.clinicianCount = static_cast<std::int64_t>(clinicianIds.size());
    if (!clinicianIds.empty()) {
        std::set<std::string> mapped;
        st.forEachWhere<store::ClinicianMapping>("workspaceId", wsKey,
                                                 [&](const store::ClinicianMapping& m) { mapped.insert(m.clinicianId); });
        for (const auto& id : clinicianIds)
            if (!mapped.contains(id)) ++s.unmappedClinicianCount;
    }

    // Encounters: a review only counts while every encounter is still complete.
    s.encounterCount = st.countWhere<store::Encounter>("workspaceId", wsKey);
    s.hasEncountersGenerated = s.encounterCount > 0;
    if (workspace->encountersReviewedAt) {
        bool allComplete = true;
        st.forEachWhere<store::Encounter>("workspaceId", wsKey, [&](const store::Encounter& e) {
            allComplete = claims::isEncounterComplete(e, finalIds);
            return allComplete;
        });
        s.hasEncountersReviewed = allComplete;
    }

    // Allocation statistics and coverage.
    s.hasStatData = period ? st.countWhere<store::AllocationStatValue>("periodId", {iv(*period)}) > 0
                           : st.countWhere<store::AllocationStatValue>("workspaceId", wsKey) > 0;
    if (s.overheadCCCount > 0) {
        const auto values = allocation::groupStatisticValues(allocation::loadAllocationStatistics(st, ws, period));
        for (const auto& cc : costCenters) {
            // Inactive overheads take no part in an allocation, so they cannot block it.
            if (cc.type != "overhead" || !cc.isActive) continue;
            const auto recipients = allocation::recipientIdsFor(cc, costCenters);
            if (!allocation::selectAllocationStatistic(cc, recipients, values, {}).complete()) ++s.missingStatCount;
        }
    }

    // Allocation runs.
    const auto runs = scoped<store::AllocationRun>(st, ws, period, false);
    if (const auto* run = latest(runs)) {
        s.hasAllocationRun = true;
        s.allocationApproved = run->status == "approved";
    }
    s.canGenerateXML = s.hasAllocationRun && s.allocationApproved;

    // Products.
    st.forEachWhere<store::CostingProduct>("workspaceId", wsKey, [&](const store::CostingProduct& p) {
        if (!costing::isActivePatientProduct(p)) return;
        ++s.productCount;
        if (p.rvuWeight > 0) ++s.productsWithRVU;
        if (costing::isProductMapped(p)) ++s.productsWithActivityCodes;
        else ++s.productsWithoutMapping;
    });
    s.hasProductsConfigured = s.productCount > 0;
    s.unmappedProductCount = s.productsWithoutMapping;
    const store::IndexKey openKey{iv(ws), iv("open")};
    s.openProductMappingIssueCount = st.rawCount("productMappingIssues", "workspaceId+status", &openKey);
    s.productMappingComplete = s.productCount > 0 && s.productsWithActivityCodes > 0 &&
                               s.productsWithoutMapping == 0 && s.openProductMappingIssueCount == 0;

    // Product costing.
    const auto costRuns = scoped<store::ProductCostRun>(st, ws, period, true);
    if (const auto* run = latest(costRuns)) {
        s.hasCostingRun = true;
        s.costingApproved = run->status == "approved";
        s.costingRunId = run->id;
        s.costingTotalCost = run->totalCost;
        s.costingRecordCount = run->recordCount;
        s.costingWarningCount = run->warningCount ? *run->warningCount : static_cast<std::int64_t>(run->warnings.size());
    }
    const auto manifests = scoped<store::CostingRunManifest>(st, ws, period, true);
    if (const auto* m = latest(manifests)) {
        s.costingCriticalFindings = m->criticalFindingCount;
        s.costingMajorFindings = m->majorFindingCount;
        s.costingQaPass = !m->qaSummary || m->qaSummary->flaggedWarningChecks == 0;
    }

    // Reconciliation.
    const auto reports = scoped<store::ReconciliationReport>(st, ws, period, false);
    if (const auto* r = latest(reports)) {
        s.hasReconRun = true;
        s.reconPassed = r->status == "passed";
        s.variancePercent = r->variancePercent;
        s.glVerified = r->glVerified;
        s.signedOff = r->signedOff;
        s.signedOffBy = r->signedOffBy;
        s.signedOffAt = r->signedOffAt;
    }

    // Prior-year WIP.
    if (period) {
        const store::IndexKey key{iv(ws), iv(*period)};
        st.forEachWhere<store::WipPriorYearCost>("workspaceId+periodId", key, [&](const store::WipPriorYearCost& w) {
            s.hasWIPData = true;
            if (w.isApproximated && !w.acknowledgedApproximation.value_or(false)) ++s.wipIssueCount;
        });
    } else {
        s.hasWIPData = st.countWhere<store::WipPriorYearCost>("workspaceId", wsKey) > 0;
    }

    // Submission.
    if (period) {
        const store::IndexKey key{iv(ws), iv(*period)};
        s.xmlGenerated = st.rawCount("submissionRuns", "workspaceId+periodId", &key) > 0;
    } else {
        s.xmlGenerated = st.rawCount("submissionRuns", "workspaceId", &wsKey) > 0;
    }
    return s;
}

std::optional<WorkflowSnapshot> refreshWorkflowState(store::Store& st, const std::string& workspaceId,
                                                     const std::optional<std::string>& periodId) {
    try {
        WorkflowSnapshot snap;
        snap.state = computeWorkflowState(st, workspaceId, periodId);
        snap.nextAction = computeNextAction(snap.state);
        snap.progress = computeOverallProgress(snap.state);
        snap.computedAt = timeutil::isoUtcNow();
        return snap;
    } catch (const std::exception& e) {
        log::write("WorkflowStore", std::string("Failed to refresh workflow state: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace orvane::workflow
