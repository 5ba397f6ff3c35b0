#pragma once
// Product cost runs and their rows: storing a run, storing its rows (merged by
// claim, bucket and product), and reading them back.

#include "store/records/costingrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

// "pcrun-{epochMs}-{rand7}"
std::string newProductCostRunId();

// Inserts the run record as given.
void createProductCostRun(Store& store, const ProductCostRun& run);

// Replaces the run's rows: deletes any rows of the run, merges the given rows
// that share claim, bucket and product (quantity, weight and costs summed, the
// rest from the first), fills id, run, workspace, period and createdAt, and
// writes them in one transaction. When the stored number differs from the
// run's recordCount, the stored run takes the stored number. Returns it.
std::int64_t saveProductCosts(Store& store, const ProductCostRun& run, const std::vector<ProductCost>& rows);
// The same for rows produced in batches too large to hold at once: `next`
// replaces the rows of the batch and returns false when there are no more.
// The batch still holds the rows of the last call, so that their texts can be
// reused; the rows left in it are written. Rows of one claim must come in one
// batch, already merged.
std::int64_t saveProductCostsInBatches(Store& store, const ProductCostRun& run,
                                       const std::function<bool(std::vector<ProductCost>& batch)>& next);

// The newest run of a period by createdAt (then id), or none.
std::optional<ProductCostRun> latestProductCostRun(Store& store, std::string_view workspaceId,
                                                   std::string_view periodId);
// The period's runs, newest first.
std::vector<ProductCostRun> listProductCostRuns(Store& store, std::string_view workspaceId,
                                                std::string_view periodId);

// The run's rows ordered by claim, then key.
std::vector<ProductCost> productCostsOfRun(Store& store, std::string_view runId);
// The same rows one at a time, for runs too large to hold; the visitor returns false to stop.
void forEachProductCostOfRun(Store& store, std::string_view runId, const std::function<bool(const ProductCost&)>& visit);

}  // namespace orvane::store
