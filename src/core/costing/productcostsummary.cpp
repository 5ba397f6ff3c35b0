/*
 * Sums product cost rows into per-product totals keyed by product id and per-bucket totals, then
 * turns them into a summary with each total's share of the overall cost, sorted largest first.
 * Rows go in through add, and finish only reads the accumulated maps, so it may be called more
 * than once. The two free functions feed the same summarizer, either from a vector or from a
 * stored run.
 */
#include "costing/productcostsummary.h"

#include "store/productcostruns.h"

#include <algorithm>

namespace orvane::costing {

void ProductCostSummarizer::add(const store::ProductCost& row) {
    ++m_rows;
    // The first row of a product id supplies its code and name; later rows with the same id add to
    // the counts but their texts are ignored.
    auto [it, fresh] = m_products.try_emplace(row.productId);
    auto& p = it->second;
    if (fresh) {
        p.productId = row.productId;
        p.productCode = row.productCode;
        p.productName = row.productName;
    }
    ++p.records;
    p.totalCost += row.totalCost;
    m_buckets[row.costBucket] += row.totalCost;
}

ProductCostSummary ProductCostSummarizer::finish() const {
    ProductCostSummary out;
    out.rows = m_rows;
    // The total is the sum of the product totals, so that the shares add up to 100.
    for (const auto& [id, p] : m_products) out.totalCost += p.totalCost;
    // With a zero total every share is 0 rather than a division by zero; for example, 25 of a
    // total of 200 gives 12.5.
    const auto share = [&](double v) { return out.totalCost != 0 ? v / out.totalCost * 100.0 : 0.0; };
    for (const auto& [id, p] : m_products) {
        auto total = p;
        total.percent = share(p.totalCost);
        out.products.push_back(std::move(total));
    }
    for (const auto& [bucket, cost] : m_buckets) out.buckets.push_back({bucket, cost, share(cost)});
    // The maps iterate in key order, and stable_sort keeps that order among equal totals, which
    // gives the tie break by product id or by bucket.
    std::stable_sort(out.products.begin(), out.products.end(),
                     [](const auto& a, const auto& b) { return a.totalCost > b.totalCost; });
    std::stable_sort(out.buckets.begin(), out.buckets.end(),
                     [](const auto& a, const auto& b) { return a.totalCost > b.totalCost; });
    return out;
}

ProductCostSummary summarizeProductCosts(const std::vector<store::ProductCost>& rows) {
    ProductCostSummarizer s;
    for (const auto& r : rows) s.add(r);
    return s.finish();
}

ProductCostSummary summarizeProductCostRun(store::Store& store, std::string_view runId, const CancelToken* cancel) {
    ProductCostSummarizer s;
    std::int64_t seen = 0;
    store::forEachProductCostOfRun(store, runId, [&](const store::ProductCost& row) {
        s.add(row);
        // The cancel token is polled only when the low 12 bits of the counter are zero, so once
        // per 4096 rows; a false return asks the reader to stop, and finish still summarizes the
        // rows read so far.
        return !(cancel && (++seen & 0xFFF) == 0 && cancel->requested());
    });
    return s.finish();
}

}  // namespace orvane::costing
