#pragma once
// Product costing: each encounter's cost of a bucket shared over the products
// that apply to it, in proportion to driver quantity times RVU weight, with
// synthetic rows for cost that no product can carry. A run is stored with one
// row per claim, bucket and product; older runs stay.

#include "common/progress.h"
#include "common/result.h"
#include "costing/productcostdiagnostics.h"
#include "store/productcostruns.h"
#include "store/records/claimrecords.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

// The run's storage lives with the store; these are its names here.
using store::createProductCostRun;
using store::forEachProductCostOfRun;
using store::latestProductCostRun;
using store::listProductCostRuns;
using store::productCostsOfRun;
using store::saveProductCosts;

struct ProductCostingClaim {
    std::string claimId;
    std::int64_t encounterType = 0;
    std::string encounterStart;
    std::optional<std::string> encounterEnd;
    std::string activitiesJson;
};

struct ProductCostingEncounter {
    std::string claimId;
    std::optional<std::int64_t> wipCategory;
    std::optional<std::string> primaryCostCenterId;
    std::vector<store::CostLine> costs;
};

struct ProductCostingInput {
    std::vector<ProductCostingClaim> claims;
    std::vector<ProductCostingEncounter> encounters;  // costed in this order
    std::vector<store::CostingProduct> products;
    std::vector<store::EncounterMinutes> minutes;
    std::int64_t periodStartMs = 0;
    std::int64_t periodEndMs = 0;
    std::vector<store::ActivityCodeMapping> activityCodeMappings;
    bool includeWip2And3 = false;
};

struct ActivityStats {
    std::int64_t totalActivities = 0;
    std::int64_t unmappedActivities = 0;
    std::map<std::string, std::int64_t> unmappedByBucket;
};

// Whether the rows gave every split bucket its cost back. A bucket whose cost
// is 0.01 or less in absolute value is not split; nor is a negative cost
// without a weighted product. Both are reported, never hidden.
struct ProductCostConservation {
    double splitCost = 0;     // cost of the encounter buckets that were split
    double rowCost = 0;       // the rows' total cost
    double unsplitCost = 0;   // cost of the encounter buckets left unsplit
    std::int64_t unsplitBuckets = 0;
    double maxBucketDrift = 0;  // largest |rows - cost| of one encounter's bucket
};

// The most one encounter's bucket may drift from its rows: the residual that
// the last row does not absorb, for the direct and the overhead part.
inline constexpr double kProductSplitTolerance = 0.002;

struct ProductCostingResult {
    std::vector<store::ProductCost> rows;  // without run, workspace, period or id
    std::vector<std::string> warnings;     // at most 500, the last naming the suppressed ones
    std::int64_t warningCount = 0;         // every warning raised
    ActivityStats activityStats;
    ProductCostDiagnostics diagnostics;
    ProductCostConservation conservation;
};

// The pure computation over records held in memory.
ProductCostingResult computeProductCosts(const ProductCostingInput& input);

struct ProductCostingOptions {
    std::optional<std::string> periodId;               // the active period when absent
    std::optional<std::vector<std::string>> claimIds;  // only these of the period claims
};

struct PeriodMetrics {
    std::int64_t totalClaims = 0;  // claim IDs of the workspace
    std::int64_t overlapClaims = 0;
    std::int64_t totalEncounters = 0;
    std::int64_t overlapEncounters = 0;
};

struct ProductCostingRunResult {
    store::ProductCostRun run;    // as computed; recordCount counts the rows before merging
    std::int64_t rowCount = 0;    // rows computed
    std::int64_t storedRowCount = 0;  // rows stored after merging
    double totalCost = 0;
    std::vector<std::string> warnings;
    ActivityStats activityStats;
    ProductCostDiagnostics diagnostics;
    PeriodMetrics periodMetrics;
    ProductCostConservation conservation;
};

// Runs product costing for a period of the workspace and stores the run and
// its rows, with a PRODUCT_COSTING_RUN audit entry. A period that is not set
// or not the workspace's fails before anything is stored; so does a split that
// does not add up.
Result<ProductCostingRunResult> runProductCosting(store::Store& store, std::string_view workspaceId,
                                                  const ProductCostingOptions& options = {},
                                                  Progress<ProgressSnapshot>* progress = nullptr,
                                                  const CancelToken* cancel = nullptr);

// The product cost CSV: a header line, one line per row, costs with six
// decimals, lines joined by a line feed without a trailing one.
std::string productCostsCsv(const std::vector<store::ProductCost>& rows);
// The same text written row by row, for runs too large to hold.
void writeProductCostsCsvHeader(std::ostream& out);
void writeProductCostsCsvRow(std::ostream& out, const store::ProductCost& row);
// Writes the CSV of a stored run's rows to `file` through a temporary file
// beside it that then takes its place, so a failure leaves no half-written
// file and the file it would replace intact. Returns the number of rows.
Result<std::int64_t> exportProductCostsCsv(store::Store& store, std::string_view runId,
                                           const std::filesystem::path& file);

}  // namespace orvane::costing
