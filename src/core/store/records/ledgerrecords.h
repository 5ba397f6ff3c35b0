/*
 * Declares the cost ledger records: cost centres, GL rows kept per workspace, cost centre and cost
 * type, their per-period staging copies, and costing products with their bindings and inclusion
 * rules. Each struct has a Describe tuple listing every member through ORVANE_FIELD in declaration
 * order. CostCenter, GlAccount, GlStagingRow and CostingProduct also have a RecordTraits table
 * name, while ProductBinding and ProductInclusionRule appear nested in CostingProduct. GlAccount
 * and GlStagingRow carry the same inclusion, exclusion and source fields, but GlStagingRow makes
 * the inclusion method and confidence plain fields with defaults where GlAccount leaves them
 * optional.
 */
#pragma once
// Cost centres, the cost ledger (GL rows and their per-period staging copy) and
// costing products.

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::store {

// type is a plain string; bucket, clinicalService and parentId are optional, so a centre need not
// have any of them.
struct CostCenter {
    std::string id;
    std::string workspaceId;
    std::string code;
    std::string name;
    std::string type;  // "final", "overhead" or "excluded"
    std::optional<std::string> bucket;
    std::optional<std::string> clinicalService;
    // Absent and empty are distinct states; readers taking the first entry must check both.
    std::optional<std::vector<std::string>> allocationStats;  // most preferred first
    bool isActive = true;
    std::optional<std::string> dohOverheadType;
    std::optional<std::string> parentId;
};

// One row per workspace, cost centre and cost type (not per period).
struct GlAccount {
    // For workspace "ws1", centre "cc7" and cost type "t1" the id is "gl-ws1-cc7-t1"; parts may
    // contain hyphens, so splitting the id on "-" need not recover them.
    std::string id;  // "gl-{workspaceId}-{costCenterId}-{costType}"
    std::string workspaceId;
    std::string code;  // "{cost centre code}-{costType}"
    std::string name;  // "{cost centre name} - {cost type label}"
    std::string costType;
    std::string costCenterId;
    double balance = 0;          // as entered, may be negative
    // An excluded row keeps its entered balance; only this field drops to 0.
    double adjustedBalance = 0;  // included amount, 3 decimals; 0 when excluded
    // A separate bool beside inclusionMethod, defaulting to true, so a default-built row counts as
    // included.
    bool isIncluded = true;
    // Rows written by older versions may lack the treatment, the provenance
    // or the confidence; readers derive them then.
    std::optional<std::string> inclusionMethod;  // "full", "exclude", "percent" or "amount"
    std::optional<double> inclusionPercent;      // only for "percent"
    std::optional<double> inclusionAmount;       // only for "amount"
    std::optional<std::string> exclusionReasonCode;
    std::optional<std::string> exclusionReason;
    std::optional<std::string> sourceAccountCode;
    std::optional<std::string> sourceAccountName;
    std::string sourceSystem;
    // A plain string while mappingConfidence is optional; a row without a confidence keeps it
    // absent rather than 0.
    std::string mappingSource;  // "import", "template" or "manual"
    std::optional<double> mappingConfidence;
    std::optional<std::string> mappingProvenance;  // "recommended", "imported", "manual" or "exception"
    bool overrideFlag = false;
    std::optional<std::string> overriddenAt;
};

// A per-period copy of a GL row with its provenance.
struct GlStagingRow {
    // With period "p1" the id reads "gls-ws1-p1-cc7-t1"; with periodId absent the same row reads
    // "gls-ws1-no-period-cc7-t1", so period-less rows share one id per centre and cost type.
    std::string id;  // "gls-{workspaceId}-{periodId or no-period}-{costCenterId}-{costType}"
    std::string workspaceId;
    std::optional<std::string> periodId;
    std::string costCenterId;
    std::string costType;
    double amount = 0;
    double adjustedAmount = 0;
    std::string inclusionMethod = "full";
    std::optional<double> inclusionPercent;
    std::optional<double> inclusionAmount;
    std::optional<std::string> exclusionReasonCode;
    std::optional<std::string> exclusionReason;
    std::optional<std::string> sourceAccountCode;
    std::optional<std::string> sourceAccountName;
    std::string sourceSystem;
    // A plain double defaulting to 0, so a row with no known confidence cannot be told apart from
    // one scored 0.
    double confidence = 0;
    std::string mappingProvenance;
    // isRecommended and isException are independent bools; nothing in the struct stops both being
    // true.
    bool isRecommended = false;
    bool isException = false;
    std::string createdAt;
    std::string updatedAt;
};

// isPrimary defaults to false, so a freshly added binding is not primary.
struct ProductBinding {
    std::string finalCostCenterId;
    bool isPrimary = false;
};

struct ProductInclusionRule {
    std::vector<std::string> encounterTypes;
    std::vector<std::string> specialties;
    std::vector<std::int64_t> activityTypes;
    std::vector<std::string> activityCodePatterns;
    std::vector<std::string> opAttendanceTypes;
    std::vector<std::int64_t> edTriageLevels;
    // Absent priority ranks as 99, so a rule with priority 99 and one with none rank equal.
    std::optional<std::int64_t> priority;  // missing counts as 99
};

// Carries both a single optional costCenterId and a list of bindings to final cost centres; the
// struct keeps them side by side and ties neither to the other.
struct CostingProduct {
    std::string id;
    std::string workspaceId;
    std::string code;
    std::string name;
    std::string category;
    std::string type = "Both";
    std::optional<std::string> productScope;  // "patient" (also when absent) or "non-patient"
    std::optional<std::string> costCenterId;
    std::vector<ProductBinding> bindings;
    std::string costBucket;
    std::string primaryCostDriver;  // blank counts as "Count"
    std::optional<std::string> secondaryCostDriver;
    double baseUnitValue = 0;
    std::string baseUnitLabel;
    // The default of 1 already satisfies the fallback rule; a stored 0 or -2 likewise counts as 1.
    double rvuWeight = 1;  // missing, 0 or negative counts as 1
    std::string rvuSource;
    // activityTypes and activityCodes are flat lists beside inclusionRules, each of which carries
    // its own activity types and code patterns.
    std::vector<std::int64_t> activityTypes;
    std::vector<std::string> activityCodes;
    std::vector<ProductInclusionRule> inclusionRules;
    // Plain string, empty by default, so a new product is neither "mapped" nor "unresolved" until
    // set.
    std::string mappingStatus;  // "mapped" or "unresolved"
    std::string description;
    bool isActive = true;
    std::string createdAt;
    std::string updatedAt;
};

template <>
struct Describe<CostCenter> {
    // Lists all 11 CostCenter members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostCenter, id), ORVANE_FIELD(CostCenter, workspaceId), ORVANE_FIELD(CostCenter, code),
        ORVANE_FIELD(CostCenter, name), ORVANE_FIELD(CostCenter, type), ORVANE_FIELD(CostCenter, bucket),
        ORVANE_FIELD(CostCenter, clinicalService), ORVANE_FIELD(CostCenter, allocationStats),
        ORVANE_FIELD(CostCenter, isActive), ORVANE_FIELD(CostCenter, dohOverheadType),
        ORVANE_FIELD(CostCenter, parentId));
};
template <>
struct RecordTraits<CostCenter> {
    static constexpr const char* table = "costCenters";
};

template <>
struct Describe<GlAccount> {
    // Lists all 22 GlAccount members in declaration order, optional ones included.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(GlAccount, id), ORVANE_FIELD(GlAccount, workspaceId), ORVANE_FIELD(GlAccount, code),
        ORVANE_FIELD(GlAccount, name), ORVANE_FIELD(GlAccount, costType), ORVANE_FIELD(GlAccount, costCenterId),
        ORVANE_FIELD(GlAccount, balance), ORVANE_FIELD(GlAccount, adjustedBalance),
        ORVANE_FIELD(GlAccount, isIncluded), ORVANE_FIELD(GlAccount, inclusionMethod),
        ORVANE_FIELD(GlAccount, inclusionPercent), ORVANE_FIELD(GlAccount, inclusionAmount),
        ORVANE_FIELD(GlAccount, exclusionReasonCode), ORVANE_FIELD(GlAccount, exclusionReason),
        ORVANE_FIELD(GlAccount, sourceAccountCode), ORVANE_FIELD(GlAccount, sourceAccountName),
        ORVANE_FIELD(GlAccount, sourceSystem), ORVANE_FIELD(GlAccount, mappingSource),
        ORVANE_FIELD(GlAccount, mappingConfidence), ORVANE_FIELD(GlAccount, mappingProvenance),
        ORVANE_FIELD(GlAccount, overrideFlag), ORVANE_FIELD(GlAccount, overriddenAt));
};
template <>
struct RecordTraits<GlAccount> {
    static constexpr const char* table = "glAccounts";
};

template <>
struct Describe<GlStagingRow> {
    // Lists all 21 GlStagingRow members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(GlStagingRow, id), ORVANE_FIELD(GlStagingRow, workspaceId), ORVANE_FIELD(GlStagingRow, periodId),
        ORVANE_FIELD(GlStagingRow, costCenterId), ORVANE_FIELD(GlStagingRow, costType),
        ORVANE_FIELD(GlStagingRow, amount), ORVANE_FIELD(GlStagingRow, adjustedAmount),
        ORVANE_FIELD(GlStagingRow, inclusionMethod), ORVANE_FIELD(GlStagingRow, inclusionPercent),
        ORVANE_FIELD(GlStagingRow, inclusionAmount), ORVANE_FIELD(GlStagingRow, exclusionReasonCode),
        ORVANE_FIELD(GlStagingRow, exclusionReason), ORVANE_FIELD(GlStagingRow, sourceAccountCode),
        ORVANE_FIELD(GlStagingRow, sourceAccountName), ORVANE_FIELD(GlStagingRow, sourceSystem),
        ORVANE_FIELD(GlStagingRow, confidence), ORVANE_FIELD(GlStagingRow, mappingProvenance),
        ORVANE_FIELD(GlStagingRow, isRecommended), ORVANE_FIELD(GlStagingRow, isException),
        ORVANE_FIELD(GlStagingRow, createdAt), ORVANE_FIELD(GlStagingRow, updatedAt));
};
template <>
struct RecordTraits<GlStagingRow> {
    static constexpr const char* table = "glStagingRows";
};

// No RecordTraits: bindings appear as elements of CostingProduct::bindings.
template <>
struct Describe<ProductBinding> {
    static constexpr auto fields =
        std::make_tuple(ORVANE_FIELD(ProductBinding, finalCostCenterId), ORVANE_FIELD(ProductBinding, isPrimary));
};

// Likewise nested, as elements of CostingProduct::inclusionRules.
template <>
struct Describe<ProductInclusionRule> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ProductInclusionRule, encounterTypes), ORVANE_FIELD(ProductInclusionRule, specialties),
        ORVANE_FIELD(ProductInclusionRule, activityTypes), ORVANE_FIELD(ProductInclusionRule, activityCodePatterns),
        ORVANE_FIELD(ProductInclusionRule, opAttendanceTypes), ORVANE_FIELD(ProductInclusionRule, edTriageLevels),
        ORVANE_FIELD(ProductInclusionRule, priority));
};

template <>
struct Describe<CostingProduct> {
    // Lists all 24 members, with bindings and inclusionRules as vectors of the nested types
    // described above.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostingProduct, id), ORVANE_FIELD(CostingProduct, workspaceId), ORVANE_FIELD(CostingProduct, code),
        ORVANE_FIELD(CostingProduct, name), ORVANE_FIELD(CostingProduct, category), ORVANE_FIELD(CostingProduct, type),
        ORVANE_FIELD(CostingProduct, productScope), ORVANE_FIELD(CostingProduct, costCenterId),
        ORVANE_FIELD(CostingProduct, bindings), ORVANE_FIELD(CostingProduct, costBucket),
        ORVANE_FIELD(CostingProduct, primaryCostDriver), ORVANE_FIELD(CostingProduct, secondaryCostDriver),
        ORVANE_FIELD(CostingProduct, baseUnitValue), ORVANE_FIELD(CostingProduct, baseUnitLabel),
        ORVANE_FIELD(CostingProduct, rvuWeight), ORVANE_FIELD(CostingProduct, rvuSource),
        ORVANE_FIELD(CostingProduct, activityTypes), ORVANE_FIELD(CostingProduct, activityCodes),
        ORVANE_FIELD(CostingProduct, inclusionRules), ORVANE_FIELD(CostingProduct, mappingStatus),
        ORVANE_FIELD(CostingProduct, description), ORVANE_FIELD(CostingProduct, isActive),
        ORVANE_FIELD(CostingProduct, createdAt), ORVANE_FIELD(CostingProduct, updatedAt));
};
template <>
struct RecordTraits<CostingProduct> {
    static constexpr const char* table = "costingProducts";
};

}  // namespace orvane::store
