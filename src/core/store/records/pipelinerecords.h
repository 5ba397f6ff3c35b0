/*
 * Declares the records of the later pipeline stages: allocation statistic values, configurations
 * and runs with their results, inputs and checks; clinician mappings; product cost runs and
 * costing run manifests; reconciliation reports; and prior-year costs per claim. Every struct has
 * a Describe tuple naming all its members in declaration order through ORVANE_FIELD, and each
 * top-level record has a RecordTraits table name. The nested types (results, pools, steps, inputs,
 * exact lines, checks, the QA summary and the two prior-year cost shapes) have no table and appear
 * as members of other records.
 */
#pragma once
// Records of the later pipeline stages that the workflow gate reads:
// allocation statistics and runs, clinician mappings, product cost runs and
// their manifests, reconciliation reports and prior-year WIP costs.
//
// Nested records that only their own stage interprets (run diagnostics,
// findings, input snapshots) are kept as JSON values.

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::store {

// One statistic value of a receiving cost centre (logical key workspace +
// period + cost centre + statistic).
struct AllocationStatValue {
    // The id is not built from the logical key, so two values for one workspace, period, centre
    // and statistic would carry different ids.
    std::string id;  // "stat-{epochMs}-{rand7}"
    std::string workspaceId;
    std::optional<std::string> periodId;  // absent: applies to every period of the workspace
    std::string costCenterId;
    std::string statistic;
    // A double defaulting to 0; isApplicable is optional, so an unset flag is distinct from false.
    double value = 0;
    std::string source;  // "manual", "derived", "imported" or "import"
    std::optional<bool> isApplicable;
    std::optional<std::string> provenance;
    std::optional<std::string> derivedFrom;
    std::optional<std::string> comment;
    std::string updatedAt;
    std::optional<std::string> overriddenAt;
    std::optional<std::string> overriddenBy;
};

struct AllocationConfig {
    // For workspace "ws1" and period "p1" the id reads "alloccfg-ws1-p1", so this shape yields one
    // id per workspace and period.
    std::string id;  // "alloccfg-{workspaceId}-{periodId}"
    std::string workspaceId;
    // Required here, unlike AllocationStatValue::periodId, which may be absent.
    std::string periodId;
    std::string name;
    std::string method;  // "reciprocal" or "step_down"
    // The vector keeps its stored order; statisticOverrides below is a std::map and so is ordered
    // by key instead.
    std::vector<std::string> overheadOrder;
    std::map<std::string, std::string> statisticOverrides;
    // Driver entries stay Json values with no struct of their own.
    std::vector<Json> drivers;
    std::string createdAt;
    std::string updatedAt;
};

// For a final centre with originalCost 100 that receives 20 from A and 30 from B,
// receivedAllocations is {A: 20, B: 30} and the receivedBalanced check expects finalCost 150.
struct AllocationResult {
    std::string costCenterId;
    std::string costCenterName;
    std::string costCenterType;  // "overhead" or "final"
    std::string costBucket;
    double originalCost = 0;
    double allocatedCost = 0;
    std::map<std::string, double> receivedAllocations;
    double finalCost = 0;
};

// What a run was computed from, so that it can be recomputed and compared:
// the cost pools, the steps with the statistic values they used, and the
// configuration.
struct AllocationRunPool {
    std::string costCenterId;
    std::string costCenterName;
    std::string costCenterType;
    std::string costBucket;
    double totalCost = 0;
};

struct AllocationRunStep {
    std::string fromCostCenter;
    std::string statistic;
    // E.g. {cc1: 3, cc2: 1}; a centre with a zero value or none at all is missing from the map.
    std::map<std::string, double> statisticValues;  // covered recipient -> positive value
};

struct AllocationRunInputs {
    std::vector<AllocationRunPool> pools;  // in pool order
    std::vector<AllocationRunStep> steps;  // in step order
    // overheadOrder and statisticOverrides share names and types with AllocationConfig's fields.
    std::vector<std::string> overheadOrder;
    std::map<std::string, std::string> statisticOverrides;
};

// A final cost centre's iterated reciprocal result beside the direct solution.
struct AllocationExactLine {
    std::string costCenterId;
    double finalCost = 0;
    double exactFinalCost = 0;
    // With finalCost 100.004 and exactFinalCost 100.000, difference is 0.004; a negative value
    // means the iterated figure is below the exact one.
    double difference = 0;  // finalCost - exactFinalCost
};

// The checks made on every run before it is stored.
struct AllocationRunChecks {
    // The three bools default to false, so a default-built checks record reports none of the three
    // checks as passed.
    bool conserved = false;         // final costs sum to the original pools, to the cent
    bool overheadsCleared = false;  // no overhead keeps a cent
    bool receivedBalanced = false;  // each final's received entries sum to final minus original
    std::vector<std::string> violations;
    // Reciprocal only: whether the pools' linear system has a direct solution,
    // the largest absolute difference and the comparison per final cost centre.
    std::optional<bool> exactSolved;
    // If the differences are 0.004 and -0.01, this holds 0.01, the largest absolute value.
    std::optional<double> maxExactDifference;
    std::vector<AllocationExactLine> exactComparison;
};

struct AllocationRun {
    // The id comes from a timestamp and a random suffix, not from workspace and period, which live
    // in their own fields.
    std::string id;  // "run-{epochMs}-{rand7}"
    std::string workspaceId;
    std::string periodId;
    std::string method;  // "step_down" or "reciprocal"
    std::string configId;
    std::string status;  // "completed", then "approved"
    // Run-level totals stored beside the per-centre results; the struct does not recompute them.
    double totalOverheadCost = 0;
    double totalAllocatedCost = 0;
    std::optional<std::int64_t> iterations;
    std::vector<AllocationResult> results;
    std::string createdAt;
    std::optional<std::string> approvedAt;
    std::optional<std::string> approvedBy;
    std::optional<AllocationRunInputs> inputs;  // absent on runs stored by older versions
    // Optional like inputs, so a stored run may lack either and readers must allow for both being
    // absent.
    std::optional<AllocationRunChecks> checks;
};

struct ClinicianMapping {
    std::string id;  // "cmap-{epochMs}-{rand7}"
    std::string workspaceId;
    std::string clinicianId;
    std::optional<std::string> clinicianName;
    std::string specialty;  // empty for a clinician added by hand and not yet mapped
    std::optional<std::string> subSpecialty;
    // Optional, so a clinician can carry a specialty without a cost centre.
    std::optional<std::string> costCenterId;
    std::optional<std::string> source;
    std::optional<std::string> suggestedBy;
    std::optional<std::string> approvedBy;
    std::optional<std::string> approvedAt;
    // Defaults to true, so a new mapping counts as active until cleared.
    bool isActive = true;
    std::string createdAt;
    std::string updatedAt;
};

struct ProductCostRun {
    std::string id;  // "pcrun-{epochMs}-{rand7}"
    std::string workspaceId;
    std::string periodId;
    std::string status;  // "completed", later "approved"
    std::int64_t recordCount = 0;
    double totalCost = 0;
    // Optional beside the warnings list, so the count can be absent while warnings still holds
    // entries.
    std::optional<std::int64_t> warningCount;
    std::vector<std::string> warnings;
    std::optional<Json> diagnostics;
    std::string createdAt;
    // The three finding counts and approvalBlocked are optional here, whereas CostingRunManifest
    // keeps its counts as plain integers defaulting to 0 and approvalBlocked defaulting to true.
    std::optional<std::int64_t> criticalFindingCount;
    std::optional<std::int64_t> majorFindingCount;
    std::optional<std::int64_t> minorFindingCount;
    std::optional<bool> approvalBlocked;
    std::optional<std::string> approvedAt;
    std::optional<std::string> approvedBy;
};

struct CostingQaSummary {
    std::int64_t totalChecks = 0;
    std::int64_t evaluatedChecks = 0;
    std::int64_t flaggedChecks = 0;
    // Four independent 64-bit counters, all defaulting to 0; the struct does not tie them
    // together.
    std::int64_t flaggedWarningChecks = 0;
};

struct CostingRunManifest {
    // For runId "r1" the id is "crm-r1", so the id shape yields one manifest id per run.
    std::string id;  // "crm-{runId}"
    std::string workspaceId;
    std::string periodId;
    std::string runId;
    std::optional<Json> inputsSnapshot;
    std::optional<Json> diagnostics;
    std::optional<Json> semanticSummary;
    std::optional<CostingQaSummary> qaSummary;
    std::vector<Json> findings;
    std::int64_t criticalFindingCount = 0;
    std::int64_t majorFindingCount = 0;
    std::int64_t minorFindingCount = 0;
    // A default-built manifest has canApprove false and approvalBlocked true, so it blocks
    // approval until both are set otherwise.
    bool canApprove = false;
    bool approvalBlocked = true;
    std::int64_t runWarningCount = 0;
    std::string createdAt;
    std::optional<std::string> approvedAt;
    std::optional<std::string> approvedBy;
    // The QA check results of the run (id, status, flag, matchCount, samples,
    // note) and the acknowledgements of flagged warning checks in force when
    // the findings were evaluated; absent on manifests of older versions.
    std::optional<Json> qaChecks;
    // A plain vector beside the optional qaChecks: no acknowledgements is an empty list, not an
    // absent value.
    std::vector<Json> qaAcknowledgements;
};

struct ReconciliationReport {
    std::string id;  // "recon-{epochMs}-{rand7}"
    std::string workspaceId;
    std::string periodId;
    std::string status;  // "passed" or "failed"
    double glIncludedTotal = 0;
    double wipPriorYearTotal = 0;
    double targetGlTotal = 0;
    double submittedTotal = 0;
    std::int64_t submittedCount = 0;
    double excludedWipTotal = 0;
    std::int64_t excludedWipCount = 0;
    double overallDelta = 0;
    // The struct stores overallDelta, tolerance and variancePercent as plain doubles and does not
    // itself derive status from them.
    double tolerance = 0;
    double variancePercent = 0;
    std::int64_t perEncounterMismatchCount = 0;
    // glVerified and signedOff are bools defaulting to false, each with optional fields recording
    // when, and for sign-off by whom.
    bool glVerified = false;
    std::optional<std::string> glVerifiedAt;
    bool signedOff = false;
    std::optional<std::string> signedOffBy;
    std::optional<std::string> signedOffAt;
    std::optional<std::string> createdAt;  // older reports may lack it; they count as oldest
    std::optional<std::string> updatedAt;
};

// One amount for a bucket and cost type pair; a list of these is one of the three optional cost
// shapes of WipPriorYearCost.
struct WipCostByBucketType {
    std::string bucket;
    std::string costType;
    double amount = 0;
};

// Direct and overhead parts of one bucket, used as values of WipPriorYearCost::bucketTotals.
struct WipBucketTotal {
    double direct = 0;
    double overhead = 0;
};

struct WipPriorYearCost {
    // For workspace "ws1", period "p1" and claim "C100" the id is "ws1|p1|C100", the shape the
    // three-part joinKey yields.
    std::string id;  // "{workspaceId}|{periodId}|{claimId}"
    std::string workspaceId;
    std::string periodId;
    std::string claimId;
    std::optional<std::int64_t> priorPeriodYear;
    std::string mode;  // "bucket_type", "bucket_total" or "total_only"
    // costsByBucketType, bucketTotals and totalAmount are all optional, and the struct does not
    // itself require the one matching mode to be present.
    std::optional<std::vector<WipCostByBucketType>> costsByBucketType;
    // std::map keyed by string, so buckets iterate in key order.
    std::optional<std::map<std::string, WipBucketTotal>> bucketTotals;
    std::optional<double> totalAmount;
    // Defaults to false; acknowledgedApproximation is optional, so an unset acknowledgement is
    // distinct from false.
    bool isApproximated = false;
    std::optional<bool> acknowledgedApproximation;
    std::string source = "imported";
    std::string sourceFile;
    std::string importedAt;
    std::string updatedAt;
};

// ---------------------------------------------------------------- descriptions

template <>
struct Describe<AllocationStatValue> {
    // Lists all 14 members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AllocationStatValue, id), ORVANE_FIELD(AllocationStatValue, workspaceId),
        ORVANE_FIELD(AllocationStatValue, periodId), ORVANE_FIELD(AllocationStatValue, costCenterId),
        ORVANE_FIELD(AllocationStatValue, statistic), ORVANE_FIELD(AllocationStatValue, value),
        ORVANE_FIELD(AllocationStatValue, source), ORVANE_FIELD(AllocationStatValue, isApplicable),
        ORVANE_FIELD(AllocationStatValue, provenance), ORVANE_FIELD(AllocationStatValue, derivedFrom),
        ORVANE_FIELD(AllocationStatValue, comment), ORVANE_FIELD(AllocationStatValue, updatedAt),
        ORVANE_FIELD(AllocationStatValue, overriddenAt), ORVANE_FIELD(AllocationStatValue, overriddenBy));
};
template <>
struct RecordTraits<AllocationStatValue> {
    // Unlike the other table names here, this one is not the struct name in plural form.
    static constexpr const char* table = "allocationStatData";
};

template <>
struct Describe<AllocationConfig> {
    // Lists all 10 members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AllocationConfig, id), ORVANE_FIELD(AllocationConfig, workspaceId),
        ORVANE_FIELD(AllocationConfig, periodId), ORVANE_FIELD(AllocationConfig, name),
        ORVANE_FIELD(AllocationConfig, method), ORVANE_FIELD(AllocationConfig, overheadOrder),
        ORVANE_FIELD(AllocationConfig, statisticOverrides), ORVANE_FIELD(AllocationConfig, drivers),
        ORVANE_FIELD(AllocationConfig, createdAt), ORVANE_FIELD(AllocationConfig, updatedAt));
};
template <>
struct RecordTraits<AllocationConfig> {
    static constexpr const char* table = "allocationConfigs";
};

template <>
struct Describe<AllocationResult> {
    // No RecordTraits: results appear as elements of AllocationRun::results.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AllocationResult, costCenterId), ORVANE_FIELD(AllocationResult, costCenterName),
        ORVANE_FIELD(AllocationResult, costCenterType), ORVANE_FIELD(AllocationResult, costBucket),
        ORVANE_FIELD(AllocationResult, originalCost), ORVANE_FIELD(AllocationResult, allocatedCost),
        ORVANE_FIELD(AllocationResult, receivedAllocations), ORVANE_FIELD(AllocationResult, finalCost));
};

template <>
struct Describe<AllocationRunPool> {
    // The pool, step, inputs, exact line and checks descriptions likewise have no table; they
    // appear inside AllocationRun through inputs and checks.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AllocationRunPool, costCenterId), ORVANE_FIELD(AllocationRunPool, costCenterName),
        ORVANE_FIELD(AllocationRunPool, costCenterType), ORVANE_FIELD(AllocationRunPool, costBucket),
        ORVANE_FIELD(AllocationRunPool, totalCost));
};

template <>
struct Describe<AllocationRunStep> {
    static constexpr auto fields =
        std::make_tuple(ORVANE_FIELD(AllocationRunStep, fromCostCenter), ORVANE_FIELD(AllocationRunStep, statistic),
                        ORVANE_FIELD(AllocationRunStep, statisticValues));
};

template <>
struct Describe<AllocationRunInputs> {
    static constexpr auto fields =
        std::make_tuple(ORVANE_FIELD(AllocationRunInputs, pools), ORVANE_FIELD(AllocationRunInputs, steps),
                        ORVANE_FIELD(AllocationRunInputs, overheadOrder),
                        ORVANE_FIELD(AllocationRunInputs, statisticOverrides));
};

template <>
struct Describe<AllocationExactLine> {
    static constexpr auto fields =
        std::make_tuple(ORVANE_FIELD(AllocationExactLine, costCenterId), ORVANE_FIELD(AllocationExactLine, finalCost),
                        ORVANE_FIELD(AllocationExactLine, exactFinalCost), ORVANE_FIELD(AllocationExactLine, difference));
};

template <>
struct Describe<AllocationRunChecks> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AllocationRunChecks, conserved), ORVANE_FIELD(AllocationRunChecks, overheadsCleared),
        ORVANE_FIELD(AllocationRunChecks, receivedBalanced), ORVANE_FIELD(AllocationRunChecks, violations),
        ORVANE_FIELD(AllocationRunChecks, exactSolved), ORVANE_FIELD(AllocationRunChecks, maxExactDifference),
        ORVANE_FIELD(AllocationRunChecks, exactComparison));
};

template <>
struct Describe<AllocationRun> {
    // Lists all 15 members, nesting results, inputs and checks through their own descriptions.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AllocationRun, id), ORVANE_FIELD(AllocationRun, workspaceId),
        ORVANE_FIELD(AllocationRun, periodId), ORVANE_FIELD(AllocationRun, method),
        ORVANE_FIELD(AllocationRun, configId), ORVANE_FIELD(AllocationRun, status),
        ORVANE_FIELD(AllocationRun, totalOverheadCost), ORVANE_FIELD(AllocationRun, totalAllocatedCost),
        ORVANE_FIELD(AllocationRun, iterations), ORVANE_FIELD(AllocationRun, results),
        ORVANE_FIELD(AllocationRun, createdAt), ORVANE_FIELD(AllocationRun, approvedAt),
        ORVANE_FIELD(AllocationRun, approvedBy), ORVANE_FIELD(AllocationRun, inputs),
        ORVANE_FIELD(AllocationRun, checks));
};
template <>
struct RecordTraits<AllocationRun> {
    static constexpr const char* table = "allocationRuns";
};

template <>
struct Describe<ClinicianMapping> {
    // Lists all 14 members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ClinicianMapping, id), ORVANE_FIELD(ClinicianMapping, workspaceId),
        ORVANE_FIELD(ClinicianMapping, clinicianId), ORVANE_FIELD(ClinicianMapping, clinicianName),
        ORVANE_FIELD(ClinicianMapping, specialty), ORVANE_FIELD(ClinicianMapping, subSpecialty),
        ORVANE_FIELD(ClinicianMapping, costCenterId), ORVANE_FIELD(ClinicianMapping, source),
        ORVANE_FIELD(ClinicianMapping, suggestedBy), ORVANE_FIELD(ClinicianMapping, approvedBy),
        ORVANE_FIELD(ClinicianMapping, approvedAt), ORVANE_FIELD(ClinicianMapping, isActive),
        ORVANE_FIELD(ClinicianMapping, createdAt), ORVANE_FIELD(ClinicianMapping, updatedAt));
};
template <>
struct RecordTraits<ClinicianMapping> {
    static constexpr const char* table = "clinicianMappings";
};

template <>
struct Describe<ProductCostRun> {
    // Lists all 16 members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ProductCostRun, id), ORVANE_FIELD(ProductCostRun, workspaceId),
        ORVANE_FIELD(ProductCostRun, periodId), ORVANE_FIELD(ProductCostRun, status),
        ORVANE_FIELD(ProductCostRun, recordCount), ORVANE_FIELD(ProductCostRun, totalCost),
        ORVANE_FIELD(ProductCostRun, warningCount), ORVANE_FIELD(ProductCostRun, warnings),
        ORVANE_FIELD(ProductCostRun, diagnostics), ORVANE_FIELD(ProductCostRun, createdAt),
        ORVANE_FIELD(ProductCostRun, criticalFindingCount), ORVANE_FIELD(ProductCostRun, majorFindingCount),
        ORVANE_FIELD(ProductCostRun, minorFindingCount), ORVANE_FIELD(ProductCostRun, approvalBlocked),
        ORVANE_FIELD(ProductCostRun, approvedAt), ORVANE_FIELD(ProductCostRun, approvedBy));
};
template <>
struct RecordTraits<ProductCostRun> {
    static constexpr const char* table = "productCostRuns";
};

template <>
struct Describe<CostingQaSummary> {
    // Nested in CostingRunManifest::qaSummary; no table of its own.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostingQaSummary, totalChecks), ORVANE_FIELD(CostingQaSummary, evaluatedChecks),
        ORVANE_FIELD(CostingQaSummary, flaggedChecks), ORVANE_FIELD(CostingQaSummary, flaggedWarningChecks));
};

template <>
struct Describe<CostingRunManifest> {
    // Lists all 20 members in declaration order, with qaChecks and qaAcknowledgements placed at
    // the end.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostingRunManifest, id), ORVANE_FIELD(CostingRunManifest, workspaceId),
        ORVANE_FIELD(CostingRunManifest, periodId), ORVANE_FIELD(CostingRunManifest, runId),
        ORVANE_FIELD(CostingRunManifest, inputsSnapshot), ORVANE_FIELD(CostingRunManifest, diagnostics),
        ORVANE_FIELD(CostingRunManifest, semanticSummary), ORVANE_FIELD(CostingRunManifest, qaSummary),
        ORVANE_FIELD(CostingRunManifest, findings), ORVANE_FIELD(CostingRunManifest, criticalFindingCount),
        ORVANE_FIELD(CostingRunManifest, majorFindingCount), ORVANE_FIELD(CostingRunManifest, minorFindingCount),
        ORVANE_FIELD(CostingRunManifest, canApprove), ORVANE_FIELD(CostingRunManifest, approvalBlocked),
        ORVANE_FIELD(CostingRunManifest, runWarningCount), ORVANE_FIELD(CostingRunManifest, createdAt),
        ORVANE_FIELD(CostingRunManifest, approvedAt), ORVANE_FIELD(CostingRunManifest, approvedBy),
        ORVANE_FIELD(CostingRunManifest, qaChecks), ORVANE_FIELD(CostingRunManifest, qaAcknowledgements));
};
template <>
struct RecordTraits<CostingRunManifest> {
    static constexpr const char* table = "costingRunManifests";
};

template <>
struct Describe<ReconciliationReport> {
    // Lists all 22 members; createdAt and updatedAt stay optional here.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ReconciliationReport, id), ORVANE_FIELD(ReconciliationReport, workspaceId),
        ORVANE_FIELD(ReconciliationReport, periodId), ORVANE_FIELD(ReconciliationReport, status),
        ORVANE_FIELD(ReconciliationReport, glIncludedTotal), ORVANE_FIELD(ReconciliationReport, wipPriorYearTotal),
        ORVANE_FIELD(ReconciliationReport, targetGlTotal), ORVANE_FIELD(ReconciliationReport, submittedTotal),
        ORVANE_FIELD(ReconciliationReport, submittedCount), ORVANE_FIELD(ReconciliationReport, excludedWipTotal),
        ORVANE_FIELD(ReconciliationReport, excludedWipCount), ORVANE_FIELD(ReconciliationReport, overallDelta),
        ORVANE_FIELD(ReconciliationReport, tolerance), ORVANE_FIELD(ReconciliationReport, variancePercent),
        ORVANE_FIELD(ReconciliationReport, perEncounterMismatchCount),
        ORVANE_FIELD(ReconciliationReport, glVerified), ORVANE_FIELD(ReconciliationReport, glVerifiedAt),
        ORVANE_FIELD(ReconciliationReport, signedOff), ORVANE_FIELD(ReconciliationReport, signedOffBy),
        ORVANE_FIELD(ReconciliationReport, signedOffAt), ORVANE_FIELD(ReconciliationReport, createdAt),
        ORVANE_FIELD(ReconciliationReport, updatedAt));
};
template <>
struct RecordTraits<ReconciliationReport> {
    static constexpr const char* table = "reconciliationReports";
};

template <>
struct Describe<WipCostByBucketType> {
    // WipCostByBucketType and WipBucketTotal have no table; they appear inside WipPriorYearCost.
    static constexpr auto fields = std::make_tuple(ORVANE_FIELD(WipCostByBucketType, bucket),
                                                   ORVANE_FIELD(WipCostByBucketType, costType),
                                                   ORVANE_FIELD(WipCostByBucketType, amount));
};
template <>
struct Describe<WipBucketTotal> {
    static constexpr auto fields =
        std::make_tuple(ORVANE_FIELD(WipBucketTotal, direct), ORVANE_FIELD(WipBucketTotal, overhead));
};

template <>
struct Describe<WipPriorYearCost> {
    // Lists all 15 members, the three optional cost shapes included.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(WipPriorYearCost, id), ORVANE_FIELD(WipPriorYearCost, workspaceId),
        ORVANE_FIELD(WipPriorYearCost, periodId), ORVANE_FIELD(WipPriorYearCost, claimId),
        ORVANE_FIELD(WipPriorYearCost, priorPeriodYear), ORVANE_FIELD(WipPriorYearCost, mode),
        ORVANE_FIELD(WipPriorYearCost, costsByBucketType), ORVANE_FIELD(WipPriorYearCost, bucketTotals),
        ORVANE_FIELD(WipPriorYearCost, totalAmount), ORVANE_FIELD(WipPriorYearCost, isApproximated),
        ORVANE_FIELD(WipPriorYearCost, acknowledgedApproximation), ORVANE_FIELD(WipPriorYearCost, source),
        ORVANE_FIELD(WipPriorYearCost, sourceFile), ORVANE_FIELD(WipPriorYearCost, importedAt),
        ORVANE_FIELD(WipPriorYearCost, updatedAt));
};
template <>
struct RecordTraits<WipPriorYearCost> {
    static constexpr const char* table = "wipPriorYearCosts";
};

}  // namespace orvane::store
