#pragma once
// The internal QA screen of costed encounters: 40 fixed data-quality checks
// modelled on the DoH clinical costing validation rules. A check never
// changes data; it lists the encounters that meet its condition.
//
// The checks run over encounter views, a compact form of an encounter with
// its cost lines summed by bucket and cost type, so that a year of encounters
// is screened without keeping its cost lines in memory.

#include "store/records/claimrecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::costing {

inline constexpr std::size_t kQaBucketCount = 15;
inline constexpr std::size_t kQaCostTypeCount = 15;
inline constexpr std::int64_t kQaCheckCount = 40;
inline constexpr std::size_t kQaSampleLimit = 25;

enum class QaPatientType { Emergency, Inpatient, Outpatient };
std::string_view qaPatientTypeName(QaPatientType type);  // "Emergency", "Inpatient", "Outpatient"

struct QaMinutes {
    std::optional<double> icuMinutes;
    std::optional<double> procedureMinutes;
    std::optional<double> anaesthesiaMinutes;
};
using QaMinutesMap = std::unordered_map<std::string, QaMinutes>;  // by claim ID (= encounter ID)

struct QaEncounterView {
    std::string encounterId;  // the encounter number (its claim ID)
    std::string patientId;
    std::string type;  // "inpatient", "outpatient", "emergency", "day_case"
    QaPatientType patientType = QaPatientType::Outpatient;
    std::optional<std::int64_t> edTriageLevel;
    std::array<double, kQaBucketCount> bucketTotals{};      // in the vocabulary's bucket order
    std::array<double, kQaCostTypeCount> costTypeTotals{};  // in the vocabulary's cost-type order
    double totalCost = 0;
    std::optional<double> losDays;
    std::optional<std::size_t> dominantBucket;  // index into bucketTotals
};

// A triage level as the checks read it: rounded to an integer when it is a
// finite number (4.6 reads as 5), else none.
std::optional<std::int64_t> qaTriageLevel(std::optional<double> level);
QaPatientType qaPatientTypeOf(std::string_view encounterType);

// Adds one cost line to the view's totals; lines without a DoH bucket and cost
// type, or without a finite amount, are left out. finishQaView then derives
// the total and the dominant bucket.
void addQaCostLine(QaEncounterView& view, std::string_view bucket, std::string_view costType, double amount);
void finishQaView(QaEncounterView& view);

// The view of a stored encounter with its cost lines.
QaEncounterView qaEncounterView(const store::Encounter& encounter);
// The minutes map of stored minutes records.
QaMinutes qaMinutesOf(const store::EncounterMinutes& minutes);

struct QaCheckResult {
    std::string id;
    std::string patientType;  // "Emergency", "Inpatient", "Outpatient"
    std::string title;
    std::string description;
    std::string tolerance;  // may be empty
    std::string flag;       // "Warning" or "Informative"
    std::string status;     // "flagged", "ok" or "not_evaluated"
    std::int64_t matchCount = 0;
    std::vector<std::string> sampleEncounterIds;  // the first 25 matches
    std::optional<std::string> note;
};

struct QaSummary {
    std::int64_t totalChecks = 0;
    std::int64_t evaluatedChecks = 0;
    std::int64_t notEvaluatedChecks = 0;
    std::int64_t flaggedChecks = 0;
    std::int64_t flaggedWarningChecks = 0;
    std::int64_t flaggedInformativeChecks = 0;
};

struct InternalQaInput {
    std::span<const QaEncounterView> encounters;
    const QaMinutesMap* minutesByEncounterId = nullptr;  // null counts as empty
};

struct InternalQaResult {
    std::vector<QaCheckResult> results;  // the 40 checks in catalogue order
    QaSummary summary;
};

inline constexpr std::string_view kQaFlagged = "flagged";
inline constexpr std::string_view kQaOk = "ok";
inline constexpr std::string_view kQaNotEvaluated = "not_evaluated";
inline constexpr std::string_view kQaWarning = "Warning";
inline constexpr std::string_view kQaInformative = "Informative";

// Pure: runs the 40 checks over the encounters.
InternalQaResult runInternalQaChecks(const InternalQaInput& input);

// A check result is a flagged warning check (the kind the costing findings count).
bool isFlaggedWarning(const QaCheckResult& result);

}  // namespace orvane::costing
