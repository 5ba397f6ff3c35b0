#pragma once
// The DoH Abu Dhabi clinical costing vocabulary and the shared DoH rules.
//
// Every table is constant and ordered: the order is the order of drop-down
// lists, per-bucket and per-cost-type totals and sorted rows. Keys are stored
// verbatim in records, so their spelling and case are binding. Lookups on keys
// are exact and case-sensitive unless the function says otherwise.
//
// All views returned here point into static storage and stay valid for the
// life of the program.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::reference {

// ---------------------------------------------------------------- cost buckets

// The 15 bucket keys, for callers that need to name one in code.
namespace bucket {
inline constexpr std::string_view Allied = "Allied";
inline constexpr std::string_view Anaesthesia = "Anaesthesia";
inline constexpr std::string_view ED = "ED";
inline constexpr std::string_view ICU = "ICU";
inline constexpr std::string_view Imaging = "Imaging";
inline constexpr std::string_view Laboratory = "Laboratory";
inline constexpr std::string_view Physician = "Physician";
inline constexpr std::string_view OP = "OP";
inline constexpr std::string_view OR = "OR";
inline constexpr std::string_view Other = "Other";
inline constexpr std::string_view Pharmacy = "Pharmacy";
inline constexpr std::string_view Prosthesis = "Prosthesis";
inline constexpr std::string_view Supplies = "Supplies";
inline constexpr std::string_view SPS = "SPS";
inline constexpr std::string_view Ward = "Ward";
}  // namespace bucket

struct CostBucketInfo {
    std::string_view key;
    std::string_view description;  // also the option label wherever a bucket is chosen
};
std::span<const CostBucketInfo> costBuckets();
bool isCostBucket(std::string_view key);
// Empty when the key is not a bucket.
std::string_view bucketDescription(std::string_view key);

// ---------------------------------------------------------------- cost types

// The 15 cost-type keys. Laboratory, Imaging and Pharmacy are spelled like
// bucket keys; the implant cost type is Prostheses, the bucket Prosthesis.
namespace costtype {
inline constexpr std::string_view SWNurs = "SWNurs";
inline constexpr std::string_view SWDoc = "SWDoc";
inline constexpr std::string_view SWAllied = "SWAllied";
inline constexpr std::string_view SWNonClin = "SWNonClin";
inline constexpr std::string_view Laboratory = "Laboratory";
inline constexpr std::string_view Imaging = "Imaging";
inline constexpr std::string_view Pharmacy = "Pharmacy";
inline constexpr std::string_view Prostheses = "Prostheses";
inline constexpr std::string_view MS = "MS";
inline constexpr std::string_view Hotel = "Hotel";
inline constexpr std::string_view GS = "GS";
inline constexpr std::string_view Depreciation = "Depreciation";
inline constexpr std::string_view OHF = "OHF";
inline constexpr std::string_view OHC = "OHC";
inline constexpr std::string_view NABMs = "NABMs";
}  // namespace costtype

struct CostTypeInfo {
    std::string_view key;
    std::string_view label;
};
std::span<const CostTypeInfo> costTypes();
bool isCostType(std::string_view key);
// Empty when the key is not a cost type.
std::string_view costTypeLabel(std::string_view key);
// The canonical key of a cost type written in any case ("swnurs" -> "SWNurs").
std::optional<std::string_view> canonicalCostType(std::string_view text);

// The cost types expected in a final cost centre of a bucket (empty for an unknown bucket).
std::span<const std::string_view> recommendedCostTypes(std::string_view bucket);
bool isRecommendedCostType(std::string_view bucket, std::string_view costType);
// The cost types expected in every overhead cost centre.
std::span<const std::string_view> overheadCostTypes();

// ---------------------------------------------------------------- GL treatments and exclusions

struct InclusionMethodInfo {
    std::string_view key;  // stored in `inclusionMethod`
    std::string_view label;
    std::string_view helpText;
};
std::span<const InclusionMethodInfo> inclusionMethods();
bool isInclusionMethod(std::string_view key);
std::string_view inclusionMethodLabel(std::string_view key);
std::string_view inclusionMethodHelpText(std::string_view key);

struct ExclusionReasonInfo {
    std::string_view code;  // stored in `exclusionReasonCode`
    std::string_view label;
    std::string_view helpText;
};
std::span<const ExclusionReasonInfo> exclusionReasons();
bool isExclusionReasonCode(std::string_view code);
std::string_view exclusionReasonLabel(std::string_view code);
std::string_view exclusionReasonHelpText(std::string_view code);
// Whether a reason code needs a free-text note; OTHER is the one that does.
bool reasonNeedsNote(std::string_view code);

// ---------------------------------------------------------------- allocation

struct AllocationMethod {
    static constexpr std::string_view STEP_DOWN = "step_down";
    static constexpr std::string_view RECIPROCAL = "reciprocal";
};
bool isAllocationMethod(std::string_view value);

struct AllocationStatisticInfo {
    std::string_view key;
    std::string_view label;
    std::string_view helpText;
};
std::span<const AllocationStatisticInfo> allocationStatistics();
bool isAllocationStatistic(std::string_view key);
std::string_view statisticLabel(std::string_view key);
std::string_view statisticHelpText(std::string_view key);

// ---------------------------------------------------------------- activity types

// The integer `type` codes of claim activities; there are no codes 1, 2 or 7.
struct ActivityType {
    static constexpr int CPT = 3;
    static constexpr int HCPCS = 4;
    static constexpr int DRUG = 5;
    static constexpr int DENTAL = 6;
    static constexpr int SERVICE = 8;
    static constexpr int DRG = 9;
};
struct ActivityTypeInfo {
    int code;
    std::string_view key;           // "CPT", "HCPCS", ...
    std::string_view defaultBucket;
};
std::span<const ActivityTypeInfo> activityTypes();
bool isActivityType(int code);

struct CptRange {
    std::string_view start;  // five digits, inclusive
    std::string_view end;    // five digits, inclusive
    std::string_view bucket;
    std::string_view description;
};
std::span<const CptRange> cptRanges();

// ---------------------------------------------------------------- encounter types

struct EncounterTypeInfo {
    int code;
    std::string_view key;
    std::string_view label;
    bool admitted;
    bool emergency;
};
std::span<const EncounterTypeInfo> encounterTypes();
bool isEncounterType(int code);
// Empty for a code without a table row.
std::string_view encounterTypeKey(int code);
// The display label, or "Other ({code})" for a code without a table row.
std::string encounterTypeLabel(int code);
bool isAdmittedEncounterType(int code);   // 3, 4, 5, 6
bool isEmergencyEncounterType(int code);  // 2, 4, 6

// ---------------------------------------------------------------- WIP categories

struct WipCategory {
    static constexpr int CATEGORY_1 = 1;  // began in an earlier period, ended in this one
    static constexpr int CATEGORY_2 = 2;  // began earlier, still open at the end of this one
    static constexpr int CATEGORY_3 = 3;  // began in this period, still open at its end
};
bool isWipCategory(int value);
// The WIP category of an encounter with start `start` and optional end `end`
// (epoch ms) in a period from `periodStart` to `periodEnd`; none for an
// encounter that lies within the period or has no start.
std::optional<int> wipCategoryFor(std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                                  std::int64_t periodStart, std::int64_t periodEnd);

// ---------------------------------------------------------------- cost drivers and products

struct CostDriverInfo {
    std::string_view key;
    std::string_view description;
    std::string_view unitLabel;
    double defaultBaseValue;
};
std::span<const CostDriverInfo> costDrivers();
bool isCostDriver(std::string_view key);
const CostDriverInfo* findCostDriver(std::string_view key);
std::string_view driverDescription(std::string_view key);
std::string_view driverUnitLabel(std::string_view key);
// 1 for an unknown driver (the base value of every driver but Duration).
double driverDefaultBaseValue(std::string_view key);
// The default primary driver of a bucket; Count for an unknown bucket.
std::string_view defaultDriverForBucket(std::string_view bucket);

struct ProductScope {
    static constexpr std::string_view Patient = "patient";  // the default
    static constexpr std::string_view NonPatient = "non-patient";
};
std::span<const std::string_view> productScopes();
bool isProductScope(std::string_view value);

struct RvuSource {
    static constexpr std::string_view Manual = "manual";  // the default
    static constexpr std::string_view DohTable4 = "doh_table4";
    static constexpr std::string_view ClinicalPanel = "clinical_panel";
    static constexpr std::string_view Derived = "derived";
};
std::span<const std::string_view> rvuSources();
bool isRvuSource(std::string_view value);

// The 12 product categories; the first five are the quick filters of the products screen.
std::span<const std::string_view> productCategories();
bool isProductCategory(std::string_view value);

// ---------------------------------------------------------------- DoH specialties

// The 84 accepted clinician specialties, in order.
std::span<const std::string_view> dohSpecialties();
bool isDohSpecialty(std::string_view value);
// The canonical spelling of a specialty written in any case (surrounding blanks ignored).
std::optional<std::string_view> canonicalSpecialty(std::string_view text);
// The fixed sub-specialties of a specialty; empty for all but ten specialties.
std::span<const std::string_view> subSpecialties(std::string_view specialty);

// ---------------------------------------------------------------- shared DoH rules

// Reads a claim, encounter or activity date: "d/m/yyyy" with an optional
// " h:mm" (local time, out-of-range fields carry over), else an ISO-8601 date
// or date-time. Returns the instant as epoch ms, or none when unreadable.
// A date-time without an offset, and a bare ISO date, are local time.
std::optional<std::int64_t> readDohDate(std::string_view text);
std::optional<std::int64_t> readDohDate(const std::optional<std::string>& text);
// The same, but text after the minutes of a "d/m/yyyy h:mm" date is ignored,
// so "05/03/2024 14:30:59" reads as 14:30 (the encounter stage's reading).
std::optional<std::int64_t> readDohDateIgnoringTextAfterMinutes(std::string_view text);

// The bucket of the first CPT range holding the first five digits of the code;
// none for fewer than five digits or no matching range.
std::optional<std::string_view> cptRangeBucket(std::string_view code);

// The bucket an activity falls into when no workspace mapping says otherwise; never empty.
std::string_view defaultActivityBucket(int activityType, std::string_view code);

// The statistic key a user-written name stands for ("Tot Exp" -> "TotalExp"), or none.
std::optional<std::string_view> canonicalStatistic(std::string_view name);

}  // namespace orvane::reference
