// Computing the workflow state from a workspace's records.

#include "workflow/workflowstate.h"

#include "common/log.h"
#include "common/timeutil.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

namespace orvane::workflow {

using store::iv;

WorkflowState computeWorkflowState(store::Store& st, const std::string& workspaceId,
                                   const std::optional<std::string>& periodId) {
    WorkflowState s;
    const auto ws = st.getRecord<store::Workspace>(workspaceId);
    s.hasWorkspace = ws.has_value();
    if (!ws) return s;
    s.isSubmitted = ws->status == "submitted";
    if (periodId) {
        const auto p = st.getRecord<store::CostingPeriod>(*periodId);
        s.hasCostingPeriod = p && p->workspaceId == workspaceId;
    } else {
        s.hasCostingPeriod = st.countWhere<store::CostingPeriod>("workspaceId", {iv(workspaceId)}) > 0;
    }
    const store::IndexKey wsKey{iv(workspaceId)};
    s.costCenterCount = st.rawCount("costCenters", "workspaceId", &wsKey);
    s.hasCostCenters = s.costCenterCount > 0;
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
