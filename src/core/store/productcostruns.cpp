/*
 * Stores product cost runs and their rows, and reads them back. A row's id joins the run, claim,
 * bucket and product with '|', so rows sharing these four become one. saveProductCosts merges an
 * in-memory list and feeds it in slices to saveProductCostsInBatches. That function, in one
 * transaction over both tables, deletes the run's old rows, stamps and writes each batch, counts
 * the stored rows and corrects the run's recordCount. Runs are read newest first; rows are visited
 * in key order.
 */
#include "store/productcostruns.h"

#include "common/keys.h"
#include "common/timeutil.h"
#include "store/keyorder.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace orvane::store {

namespace {

// Most merged rows that saveProductCosts moves into one batch.
constexpr std::size_t kMergeBatch = 20000;

// Writes into an existing string so that a reused row keeps its id's storage; run "r", claim "c1",
// bucket "b" and product "p" give "r|c1|b|p".
void writeRowKey(std::string_view runId, const ProductCost& row, std::string& key) {
    key.clear();
    key.append(runId).append(1, '|').append(row.claimId).append(1, '|').append(row.costBucket).append(1, '|');
    key.append(row.productId);
}

std::string rowKey(std::string_view runId, const ProductCost& row) {
    std::string key;
    writeRowKey(runId, row, key);
    return key;
}

// Only these five amounts add up; every other field keeps the value of the first row with the key.
void mergeInto(ProductCost& into, const ProductCost& row) {
    into.quantity += row.quantity;
    into.weight += row.weight;
    into.directCost += row.directCost;
    into.overheadCost += row.overheadCost;
    into.totalCost += row.totalCost;
}

}  // namespace

std::string newProductCostRunId() { return keys::makeKey("pcrun"); }

void createProductCostRun(Store& store, const ProductCostRun& run) {
    store.runTransaction({"productCostRuns"}, [&] { store.insertRecord(run); });
}

std::int64_t saveProductCostsInBatches(Store& store, const ProductCostRun& run,
                                       const std::function<bool(std::vector<ProductCost>& batch)>& next) {
    std::int64_t stored = 0;
    const std::string createdAt = timeutil::isoUtcNow();
    // Declared before the transaction, so it lasts until this function returns, past the commit.
    const Store::CheckpointHold holdCopies(store);
    store.runTransaction({"productCosts", "productCostRuns"}, [&] {
        // Deleting first makes a second save under the same run id replace its rows rather than
        // add to them.
        store.deleteWhere<ProductCost>("runId", {iv(run.id)});
        std::vector<ProductCost> batch;
        for (;;) {
            // The batch is written even when `next` returns false, so the last rows may come with
            // that false.
            const bool more = next(batch);
            // Assigned, not copied: the texts of a row reused from the last batch keep their storage.
            for (auto& row : batch) {
                writeRowKey(run.id, row, row.id);
                row.runId.assign(run.id);
                row.workspaceId.assign(run.workspaceId);
                row.periodId.assign(run.periodId);
                row.createdAt.assign(createdAt);
            }
            if (!batch.empty()) store.putRecords(batch);
            if (!more) break;
        }
        // Counted rather than summed: a row that a later batch wrote again is one row.
        stored = store.countWhere<ProductCost>("runId", {iv(run.id)});
        // Compared with the run as passed in; a run saying 100 with 98 rows stored after merging
        // is updated to 98.
        if (stored != run.recordCount) store.updateRecord<ProductCostRun>(run.id, Json{{"recordCount", stored}});
    });
    return stored;
}

std::int64_t saveProductCosts(Store& store, const ProductCostRun& run, const std::vector<ProductCost>& rows) {
    std::vector<ProductCost> merged;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& row : rows) {
        // The map keeps the position of the first row with each key; rows A(k, quantity 2), B(k2),
        // C(k, quantity 3) give [A with quantity 5, B].
        const auto [it, added] = at.try_emplace(rowKey(run.id, row), merged.size());
        if (added) merged.push_back(row);
        else mergeInto(merged[it->second], row);
    }
    std::size_t from = 0;
    return saveProductCostsInBatches(store, run, [&](std::vector<ProductCost>& batch) {
        // With 45000 merged rows the calls take 0–20000, 20000–40000 and 40000–45000, the last
        // returning false. With no rows the single call passes an empty batch: nothing is written,
        // old rows are still deleted and 0 is counted.
        const std::size_t to = std::min(merged.size(), from + kMergeBatch);
        batch.assign(std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(from)),
                     std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(to)));
        from = to;
        return from < merged.size();
    });
}

std::vector<ProductCostRun> listProductCostRuns(Store& store, std::string_view workspaceId, std::string_view periodId) {
    auto runs = store.queryWhere<ProductCostRun>("workspaceId+periodId", {iv(workspaceId), iv(periodId)});
    // Both keys are compared in full, so only rows identical in createdAt and id stay in their
    // query order.
    std::stable_sort(runs.begin(), runs.end(), [](const ProductCostRun& a, const ProductCostRun& b) {
        if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
        return a.id > b.id;
    });
    return runs;
}

std::optional<ProductCostRun> latestProductCostRun(Store& store, std::string_view workspaceId,
                                                   std::string_view periodId) {
    auto runs = listProductCostRuns(store, workspaceId, periodId);
    if (runs.empty()) return std::nullopt;
    return std::move(runs.front());
}

std::vector<ProductCost> productCostsOfRun(Store& store, std::string_view runId) {
    std::vector<ProductCost> rows;
    // Always returns true, so every row of the run is collected.
    forEachProductCostOfRun(store, runId, [&](const ProductCost& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

void forEachProductCostOfRun(Store& store, std::string_view runId, const std::function<bool(const ProductCost&)>& visit) {
    forEachWhereInKeyOrder<ProductCost>(store, "runId", {iv(runId)}, [&](const ProductCost& row) { return visit(row); });
}

}  // namespace orvane::store
