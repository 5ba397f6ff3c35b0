// Computing the workflow state from a workspace's records. Big tables
// (claims, encounters, WIP rows) are counted through their indexes or
// streamed one record at a time; only small tables are loaded whole.

#include "workflow/workflowstate.h"

#include "allocation/statistics.h"
#include "claims/encounterrules.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "costing/productrules.h"
#include "ledger/costcenters.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <set>

namespace orvane::workflow {

using store::iv;

namespace {

// The records of W (and of P when given), through the compound index when the table has one.
template <class T>
std::vector<T> scoped(store::Store& st, const std::string& ws, const std::optional<std::string>& period,
                      bool hasCompound) {
    // Without a period, every record of the workspace counts. With a period, a table that has a
    // workspaceId+periodId index is queried through it. Otherwise the period index is read across
    // all workspaces and rows of other workspaces are dropped, which gives the same set.
    if (!period) return st.queryWhere<T>("workspaceId", {iv(ws)});
    if (hasCompound) return st.queryWhere<T>("workspaceId+periodId", {iv(ws), iv(*period)});
    auto rows = st.queryWhere<T>("periodId", {iv(*period)});
    std::erase_if(rows, [&](const T& r) { return r.workspaceId != ws; });
    return rows;
}

// Greatest createdAt; a record without one counts as oldest. Later records win ties.
template <class T>
const T* latest(const std::vector<T>& rows) {
    // The first row seeds `best`. After that, `>=` lets an equal stamp replace it, so among rows
    // with the same createdAt the later one in the vector wins. Stamps compare as strings, and a
    // missing one is the empty string, which sorts first.
    const T* best = nullptr;
    std::string bestStamp;
    for (const auto& r : rows) {
        std::string stamp;
        // createdAt is optional for some record types and plain for others; if constexpr picks the
        // matching read, so one template serves both.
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
    // IDs recorded on any import are used as they are. The claims are scanned only when no import
    // records an ID and the workspace has claims.
    if (!ids.empty() || claimCount == 0) return ids;

    // `ordered` keeps the order in which IDs are first seen across the claims, for writing back;
    // `ids` removes duplicates and sorts them.
    std::vector<std::string> ordered;
    st.forEachWhere<store::Claim>("workspaceId", {iv(ws)}, [&](const store::Claim& c) {
        for (const auto& id : c.clinicianIds)
            if (!id.empty() && ids.insert(id).second) ordered.push_back(id);
    });
    // With no import to write onto, the collected IDs are still returned but not stored.
    if (ordered.empty() || imports.empty()) return ids;
    // Picks the import with the greatest importedAt; on a tie, max_element keeps the first one.
    const auto newest = std::max_element(imports.begin(), imports.end(), [](const auto& a, const auto& b) {
        return a.importedAt < b.importedAt;
    });
    // The counts are only raised, never lowered: an import recording 500 claims against 800
    // counted is set to 800, while one recording 900 keeps 900. encounterCount is raised to the
    // claim count the same way.
    st.updateRecord<store::ClaimsImport>(newest->id, store::Json{
        {"clinicianIds", ordered},
        {"claimCount", std::max(newest->claimCount, claimCount)},
        {"encounterCount", std::max(newest->encounterCount, claimCount)},
    });
    return ids;
}

// Fills the state of one workspace (and optionally one period), one part of the pipeline at a time.
class StateReader {
public:
    // The reader holds references to the workspace, its ID and the period, so these must outlive
    // it; computeWorkflowState builds and uses it within one expression.
    StateReader(store::Store& st, const store::Workspace& workspace, const std::optional<std::string>& period)
        : m_st(st), m_workspace(workspace), m_ws(workspace.id), m_period(period), m_wsKey{iv(workspace.id)} {}

    // The order of these calls matters. readCostCenters fills m_costCenters, m_finalIds and
    // overheadCCCount, and readEncounters and readAllocation both depend on those.
    WorkflowState read() {
        m_s.hasWorkspace = true;
        m_s.isSubmitted = store::isSubmitted(m_workspace);
        readPeriod();
        readCostCenters();
        readGl();
        readClaimsAndClinicians();
        readEncounters();
        readAllocation();
        readProducts();
        readCostingAndReconciliation();
        readWipAndSubmission();
        return m_s;
    }

private:
    void readPeriod() {
        // A named period counts only if it exists and belongs to this workspace. Without a period,
        // any costing period of the workspace is enough.
        if (m_period) {
            const auto p = m_st.getRecord<store::CostingPeriod>(*m_period);
            m_s.hasCostingPeriod = p && p->workspaceId == m_ws;
        } else {
            m_s.hasCostingPeriod = m_st.countWhere<store::CostingPeriod>("workspaceId", m_wsKey) > 0;
        }
    }

    void readCostCenters() {
        m_costCenters = m_st.queryWhere<store::CostCenter>("workspaceId", m_wsKey);
        m_s.costCenterCount = static_cast<std::int64_t>(m_costCenters.size());
        m_s.hasCostCenters = m_s.costCenterCount > 0;
        for (const auto& cc : m_costCenters) {
            // A final cost center is never also counted as overhead, because the overhead check is
            // reached only for centers that are not final.
            if (ledger::isFinal(cc)) {
                ++m_s.finalCCCount;
                m_finalIds.insert(cc.id);
            } else if (ledger::isOverhead(cc)) {
                ++m_s.overheadCCCount;
            }
        }
        m_s.unmappedBucketCount = ledger::countUnmapped(m_costCenters);
    }

    void readGl() {
        m_st.forEachWhere<store::GlAccount>("workspaceId", m_wsKey, [&](const store::GlAccount& gl) {
            // Excluded accounts and zero balances are skipped, so they add to neither the row
            // count nor the total. Negative balances do count and lower the total.
            if (!gl.isIncluded || gl.adjustedBalance == 0) return;
            ++m_s.glRowCount;
            m_s.glTotalAmount += gl.adjustedBalance;
        });
        m_s.hasGLData = m_s.glRowCount > 0;
    }

    void readClaimsAndClinicians() {
        m_s.claimCount = m_st.countWhere<store::Claim>("workspaceId", m_wsKey);
        m_s.hasClaimsImported = m_s.claimCount > 0;
        // The claim count is passed so the clinician lookup can skip the claim scan when there are
        // no claims.
        const auto clinicianIds = clinicianIdsOf(m_st, m_ws, m_s.claimCount);
        m_s.clinicianCount = static_cast<std::int64_t>(clinicianIds.size());
        // With no clinicians, none can be unmapped, so the mapping lookup is skipped.
        if (clinicianIds.empty()) return;
        const auto mapped = claims::mappedClinicianIds(m_st, m_ws);
        for (const auto& id : clinicianIds)
            if (!mapped.contains(id)) ++m_s.unmappedClinicianCount;
    }

    // A review only counts while every encounter is still complete.
    void readEncounters() {
        m_s.encounterCount = m_st.countWhere<store::Encounter>("workspaceId", m_wsKey);
        m_s.hasEncountersGenerated = m_s.encounterCount > 0;
        // Without a recorded review, hasEncountersReviewed stays false and no encounter is read.
        if (!m_workspace.encountersReviewedAt) return;
        bool allComplete = true;
        // Each encounter is judged complete against the final cost center IDs gathered by
        // readCostCenters.
        m_st.forEachWhere<store::Encounter>("workspaceId", m_wsKey, [&](const store::Encounter& e) {
            allComplete = claims::isEncounterComplete(e, m_finalIds);
            return allComplete;
        });
        m_s.hasEncountersReviewed = allComplete;
    }

    void readAllocation() {
        // Statistic values are counted by period when one is given, otherwise by workspace.
        m_s.hasStatData = m_period ? m_st.countWhere<store::AllocationStatValue>("periodId", {iv(*m_period)}) > 0
                                   : m_st.countWhere<store::AllocationStatValue>("workspaceId", m_wsKey) > 0;
        // Checking each overhead loads every allocation statistic, so the check runs only when at
        // least one overhead exists.
        if (m_s.overheadCCCount > 0) {
            const auto values =
                allocation::groupStatisticValues(allocation::loadAllocationStatistics(m_st, m_ws, m_period));
            for (const auto& cc : m_costCenters) {
                // Inactive overheads take no part in an allocation, so they cannot block it.
                if (!ledger::isOverhead(cc) || !cc.isActive) continue;
                const auto recipients = allocation::recipientIdsFor(cc, m_costCenters);
                // Each active overhead whose statistic selection for its recipients is not
                // complete adds one to missingStatCount.
                if (!allocation::selectAllocationStatistic(cc, recipients, values, {}).complete())
                    ++m_s.missingStatCount;
            }
        }
        const auto runs = scoped<store::AllocationRun>(m_st, m_ws, m_period, false);
        if (const auto* run = latest(runs)) {
            m_s.hasAllocationRun = true;
            m_s.allocationApproved = run->status == "approved";
        }
        // Generation needs the latest allocation run to be approved; an older approved run does
        // not count.
        m_s.canGenerateXML = m_s.hasAllocationRun && m_s.allocationApproved;
    }

    void readProducts() {
        m_st.forEachWhere<store::CostingProduct>("workspaceId", m_wsKey, [&](const store::CostingProduct& p) {
            // Only active patient products are counted. Each one is either mapped or unmapped,
            // never both, so 10 products with 7 mapped leave 3 without mapping.
            if (!costing::isActivePatientProduct(p)) return;
            ++m_s.productCount;
            if (p.rvuWeight > 0) ++m_s.productsWithRVU;
            if (costing::isProductMapped(p)) ++m_s.productsWithActivityCodes;
            else ++m_s.productsWithoutMapping;
        });
        m_s.hasProductsConfigured = m_s.productCount > 0;
        m_s.unmappedProductCount = m_s.productsWithoutMapping;
        const store::IndexKey openKey{iv(m_ws), iv("open")};
        // Open mapping issues are counted through the workspaceId+status index with the key
        // (workspace, "open") rather than loaded.
        m_s.openProductMappingIssueCount = m_st.rawCount("productMappingIssues", "workspaceId+status", &openKey);
        // Mapping is complete only with at least one product, at least one mapped product, no
        // unmapped product and no open issue, so it is false with zero products.
        m_s.productMappingComplete = m_s.productCount > 0 && m_s.productsWithActivityCodes > 0 &&
                                     m_s.productsWithoutMapping == 0 && m_s.openProductMappingIssueCount == 0;
    }

    void readCostingAndReconciliation() {
        const auto costRuns = scoped<store::ProductCostRun>(m_st, m_ws, m_period, true);
        if (const auto* run = latest(costRuns)) {
            m_s.hasCostingRun = true;
            m_s.costingApproved = run->status == "approved";
            m_s.costingRunId = run->id;
            m_s.costingTotalCost = run->totalCost;
            m_s.costingRecordCount = run->recordCount;
            // A recorded warningCount is used when present; otherwise the stored warnings are
            // counted.
            m_s.costingWarningCount =
                run->warningCount ? *run->warningCount : static_cast<std::int64_t>(run->warnings.size());
        }
        const auto manifests = scoped<store::CostingRunManifest>(m_st, m_ws, m_period, true);
        if (const auto* m = latest(manifests)) {
            m_s.costingCriticalFindings = m->criticalFindingCount;
            m_s.costingMajorFindings = m->majorFindingCount;
            // A flagged warning check that an analyst acknowledged no longer fails QA.
            m_s.costingQaPass = !m->qaSummary || m->qaSummary->flaggedWarningChecks <=
                                                     static_cast<std::int64_t>(m->qaAcknowledgements.size());
        }
        const auto reports = scoped<store::ReconciliationReport>(m_st, m_ws, m_period, false);
        if (const auto* r = latest(reports)) {
            m_s.hasReconRun = true;
            m_s.reconPassed = r->status == "passed";
            m_s.variancePercent = r->variancePercent;
            m_s.glVerified = r->glVerified;
            m_s.signedOff = r->signedOff;
            m_s.signedOffBy = r->signedOffBy;
            m_s.signedOffAt = r->signedOffAt;
        }
    }

    void readWipAndSubmission() {
        // With a period, WIP rows are streamed so that unacknowledged approximations can be
        // counted. Without one, only their presence is checked and wipIssueCount stays 0.
        if (m_period) {
            const store::IndexKey key{iv(m_ws), iv(*m_period)};
            m_st.forEachWhere<store::WipPriorYearCost>("workspaceId+periodId", key,
                                                       [&](const store::WipPriorYearCost& w) {
                                                           m_s.hasWIPData = true;
                                                           if (w.isApproximated &&
                                                               !w.acknowledgedApproximation.value_or(false))
                                                               ++m_s.wipIssueCount;
                                                       });
            // Submission runs are counted through the table's index, not loaded.
            m_s.xmlGenerated = m_st.rawCount("submissionRuns", "workspaceId+periodId", &key) > 0;
        } else {
            m_s.hasWIPData = m_st.countWhere<store::WipPriorYearCost>("workspaceId", m_wsKey) > 0;
            m_s.xmlGenerated = m_st.rawCount("submissionRuns", "workspaceId", &m_wsKey) > 0;
        }
    }

    store::Store& m_st;
    const store::Workspace& m_workspace;
    const std::string& m_ws;
    const std::optional<std::string>& m_period;
    const store::IndexKey m_wsKey;
    WorkflowState m_s;
    std::vector<store::CostCenter> m_costCenters;
    std::set<std::string, std::less<>> m_finalIds;
};

}  // namespace

// An unknown workspace yields a default state, so hasWorkspace stays false.
WorkflowState computeWorkflowState(store::Store& st, const std::string& ws, const std::optional<std::string>& period) {
    const auto workspace = st.getRecord<store::Workspace>(ws);
    if (!workspace) return WorkflowState{};
    return StateReader(st, *workspace, period).read();
}

std::optional<WorkflowSnapshot> refreshWorkflowState(store::Store& st, const std::string& workspaceId,
                                                     const std::optional<std::string>& periodId) {
    // Any exception thrown while reading or deriving the state is logged and turned into nullopt;
    // the caller never gets a partial snapshot.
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
