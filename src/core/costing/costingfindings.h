#pragma once
// The findings of a costing run: the failed checklist checks, the run's
// totals and diagnostics, the period claims left without an encounter, the
// encounters' triage, attendance and dates, and the internal QA checks, each
// with a severity. Critical and major findings block approval.

#include "common/progress.h"
#include "common/result.h"
#include "costing/costingpreflight.h"
#include "costing/internalqa.h"
#include "costing/productcostdiagnostics.h"
#include "store/records/pipelinerecords.h"
#include "store/records/qarecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

struct CostingFinding {
    std::string severity;    // "critical", "major", "minor"
    std::string code;        // a guidance catalogue code
    std::string entityType;  // "preflight", "run", "product", "encounter", "qa"
    std::string message;
    std::string actionPath;
};

struct SemanticSummary {
    std::int64_t checkedEncounters = 0;
    std::int64_t missingEdTriageCount = 0;
    std::int64_t missingOpAttendanceCount = 0;
    std::int64_t invalidDateCount = 0;
};

// A QA check as the findings need it; read from a fresh screen or from a manifest.
struct QaCheckStatus {
    std::string id;
    std::string title;
    std::string flag;
    std::string status;
    std::int64_t matchCount = 0;
};
std::vector<QaCheckStatus> qaCheckStatuses(const InternalQaResult& qa);
std::vector<QaCheckStatus> qaCheckStatuses(const nlohmann::json& storedChecks);

// What the QA checks come to once acknowledgements are taken into account.
struct QaGate {
    std::int64_t flaggedWarningChecks = 0;
    std::int64_t unacknowledgedWarningChecks = 0;               // what INTERNAL_QA_WARNINGS counts
    std::vector<store::CostingQaAcknowledgement> acknowledged;  // in force for a flagged check
    std::vector<store::CostingQaAcknowledgement> lapsed;        // outgrown by this run's count
    bool passed() const { return unacknowledgedWarningChecks == 0; }
};
// Acknowledgements already marked lapsed are ignored; one holds while its
// check flags no more encounters than it did when acknowledged.
QaGate applyQaAcknowledgements(const std::vector<QaCheckStatus>& checks,
                               const std::vector<store::CostingQaAcknowledgement>& acknowledgements);
// "INTERNAL_QA_WARNINGS" (major) and "INTERNAL_QA_ACKNOWLEDGED" (minor), as the gate has them.
std::vector<CostingFinding> qaFindings(const QaGate& gate);

// The finding of a failed checklist check: "PREFLIGHT_" + its id, its severity, fail message and action.
CostingFinding preflightFinding(const PreflightCheck& check);

struct FindingsInput {
    const CostingPreflight* checklist = nullptr;
    std::int64_t runWarningCount = 0;
    std::int64_t recordCount = 0;
    double totalCost = 0;
    ProductCostDiagnostics diagnostics;
    std::int64_t claimsWithoutEncounter = 0;
    double unassignedAmount = 0;
    SemanticSummary semantic;
    const InternalQaResult* qa = nullptr;
    std::vector<store::CostingQaAcknowledgement> acknowledgements;
};

struct CostingFindings {
    std::vector<CostingFinding> findings;
    std::int64_t criticalCount = 0;
    std::int64_t majorCount = 0;
    std::int64_t minorCount = 0;
    bool canRun = false;
    bool canApprove = false;  // no critical and no major finding
    SemanticSummary semanticSummary;
    store::CostingQaSummary qaSummary;
    InternalQaResult qa;
    QaGate qaGate;
};

// The findings in their order. Pure.
CostingFindings evaluateFindings(const FindingsInput& input);
// Counts the findings by severity and sets canApprove.
void countFindings(CostingFindings& out);

// The QA screen and the semantic checks over the period's overlap encounters.
struct PeriodScreen {
    SemanticSummary semantic;
    InternalQaResult qa;
};
Result<PeriodScreen> screenPeriodEncounters(store::Store& store, std::string_view workspaceId, std::string_view periodId,
                                            Progress<ProgressSnapshot>* progress = nullptr,
                                            const CancelToken* cancel = nullptr);

// Cost the run left with no encounter (period claims without one).
struct UnassignedClaims {
    std::int64_t claims = 0;
    double amount = 0;
};

// Screens the period and evaluates the findings with the period's acknowledgements.
Result<CostingFindings> evaluateCostingFindings(store::Store& store, std::string_view workspaceId,
                                                std::string_view periodId, const CostingPreflight& checklist,
                                                std::int64_t runWarningCount, std::int64_t recordCount,
                                                double totalCost, const ProductCostDiagnostics& diagnostics,
                                                const UnassignedClaims& unassigned = {},
                                                Progress<ProgressSnapshot>* progress = nullptr,
                                                const CancelToken* cancel = nullptr);

// JSON forms kept on the manifest.
nlohmann::json toJson(const CostingFinding& finding);
CostingFinding findingFromJson(const nlohmann::json& j);
nlohmann::json toJson(const SemanticSummary& summary);
nlohmann::json toJson(const QaCheckResult& result);
nlohmann::json toJson(const store::CostingQaAcknowledgement& acknowledgement);

}  // namespace orvane::costing
