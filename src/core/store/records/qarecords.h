#pragma once
// Acknowledgements of flagged internal QA warning checks, kept per period.

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::store {

// An analyst's statement that a flagged warning check lists correct data. It
// holds while later runs flag no more encounters for the check than it did
// when acknowledged; a run that flags more marks it lapsed.
struct CostingQaAcknowledgement {
    std::string id;  // "qaack-{workspaceId}-{periodId}-{checkId}": one per check and period
    std::string workspaceId;
    std::string periodId;
    std::string checkId;
    std::string checkTitle;
    std::int64_t flaggedCount = 0;  // encounters the check flagged when acknowledged
    std::string reason;
    std::string acknowledgedBy;
    std::string acknowledgedAt;
    std::optional<std::string> runId;  // the product cost run whose QA was acknowledged
    std::optional<std::string> lapsedAt;
    std::optional<std::string> lapsedByRunId;
    std::optional<std::int64_t> lapsedFlaggedCount;
};

template <>
struct Describe<CostingQaAcknowledgement> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostingQaAcknowledgement, id), ORVANE_FIELD(CostingQaAcknowledgement, workspaceId),
        ORVANE_FIELD(CostingQaAcknowledgement, periodId), ORVANE_FIELD(CostingQaAcknowledgement, checkId),
        ORVANE_FIELD(CostingQaAcknowledgement, checkTitle), ORVANE_FIELD(CostingQaAcknowledgement, flaggedCount),
        ORVANE_FIELD(CostingQaAcknowledgement, reason), ORVANE_FIELD(CostingQaAcknowledgement, acknowledgedBy),
        ORVANE_FIELD(CostingQaAcknowledgement, acknowledgedAt), ORVANE_FIELD(CostingQaAcknowledgement, runId),
        ORVANE_FIELD(CostingQaAcknowledgement, lapsedAt), ORVANE_FIELD(CostingQaAcknowledgement, lapsedByRunId),
        ORVANE_FIELD(CostingQaAcknowledgement, lapsedFlaggedCount));
};
template <>
struct RecordTraits<CostingQaAcknowledgement> {
    static constexpr const char* table = "costingQaAcknowledgements";
};

}  // namespace orvane::store
