// The Products stage on a large workspace: 2,000 products and 5,000 open
// activity mapping issues. Opening the stage (products, final cost centres,
// open issues, counters, unlinked products), filtering the product list, and
// "Auto-map suggested" over every issue.
//
//   bench_costing_products --benchmark_filter=Products

#include "costing/costingproducts.h"
#include "costing/mappingissues.h"
#include "costing/productsstage.h"
#include "reference/vocabulary.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace orvane;

constexpr int kProducts = 2000;
constexpr int kIssues = 5000;

struct Fixture {
    std::filesystem::path dir;
    std::string ws;
};

// One product per bucket takes CPT (so every issue has one suggestion); the
// rest are mapped to drugs or not mapped at all, half of them unlinked.
Fixture build() {
    // The counter and the process id give each call its own folder, so the shared fixture and the
    // fresh fixtures built per iteration in the mapping and linking benchmarks never share a
    // store; remove_all clears any folder left from an earlier run.
    static int run = 0;
    Fixture f;
    f.dir = std::filesystem::temp_directory_path() /
            ("orvane-bench-products-" + std::to_string(::getpid()) + "-" + std::to_string(run++));
    std::filesystem::remove_all(f.dir);
    auto st = store::Store::openInDir(f.dir);
    store::AppState app(*st);
    f.ws = app.createWorkspace("Bench", "Bench Hospital", "DOH-1", "hospital").value().id;

    const auto buckets = reference::costBuckets();
    std::vector<store::CostCenter> ccs;
    // One final cost centre per bucket, so centre cc-i always carries bucket i and can be indexed
    // by the same bucket number as a product.
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        store::CostCenter cc;
        cc.id = "cc-" + std::to_string(i);
        cc.workspaceId = f.ws;
        cc.code = "CC" + std::to_string(i);
        cc.name = "Centre " + std::to_string(i);
        cc.type = "final";
        cc.bucket = std::string(buckets[i].key);
        ccs.push_back(cc);
    }
    st->putRecords(ccs);

    std::vector<store::CostingProduct> products;
    for (int i = 0; i < kProducts; ++i) {
        // Products cycle through the buckets: with N buckets, product i lands in bucket i mod N,
        // so each bucket gets roughly kProducts / N products.
        const auto b = static_cast<std::size_t>(i) % buckets.size();
        store::CostingProduct p;
        p.id = "prod-" + std::to_string(i);
        p.workspaceId = f.ws;
        p.code = "P" + std::to_string(i);
        p.name = "Product " + std::to_string(i);
        p.category = std::string(reference::productCategories()[static_cast<std::size_t>(i) % 12]);
        p.costBucket = std::string(buckets[b].key);
        p.primaryCostDriver = "Count";
        // Only even products are bound to their bucket's centre, which leaves the odd half (1,000
        // of 2,000) unlinked for the linking benchmark.
        if (i % 2 == 0) {
            p.costCenterId = ccs[b].id;
            p.bindings = {{ccs[b].id, true}};
        }
        // The first N products cover each bucket exactly once with activity type 3 and no codes;
        // of the rest, every third maps a drug code pattern and the others stay unmapped.
        if (i < static_cast<int>(buckets.size())) p.activityTypes = {3};
        else if (i % 3 == 0) {
            p.activityTypes = {5};
            p.activityCodes = {"J" + std::to_string(i) + "*"};
        }
        products.push_back(p);
    }
    st->putRecords(products);

    std::vector<store::ProductMappingIssue> issues;
    for (int i = 0; i < kIssues; ++i) {
        store::ProductMappingIssue issue;
        issue.activityType = 3;
        issue.activityCode = "C" + std::to_string(10000 + i);
        // Gives volumes from 1 to 500 that vary per issue, e.g. i = 1 gives 7919 mod 500 = 419, so
        // 420.
        issue.volume = (i * 7919) % 500 + 1;
        issue.sampleClaimId = "CLM-" + std::to_string(i);
        // Issue i suggests bucket i mod N, which always holds exactly one type-3 product, so every
        // issue finds one suggestion.
        issue.suggestedBucket = std::string(buckets[static_cast<std::size_t>(i) % buckets.size()].key);
        issues.push_back(issue);
    }
    costing::saveMappingIssues(*st, f.ws, issues);
    return f;
}

// Built once per process on first use and reused by the open and filter benchmarks, which only
// read it; its folder is left in place.
const Fixture& shared() {
    static const Fixture f = build();
    return f;
}

void ProductsStageOpen(benchmark::State& state) {
    const auto& f = shared();
    auto st = store::Store::openInDir(f.dir);
    for (auto _ : state) {
        // What the screen reads on its worker when it opens.
        const auto data = costing::loadProductsStage(*st, f.ws, std::nullopt);
        // Opening must return all 5,000 issues; fewer means the fixture or the load changed and
        // the timing would not be comparable.
        if (data.openIssues.size() != static_cast<std::size_t>(kIssues)) state.SkipWithError("issues missing");
        benchmark::DoNotOptimize(data.counters);
    }
}
BENCHMARK(ProductsStageOpen)->Unit(benchmark::kMillisecond);

void ProductsFilter(benchmark::State& state) {
    const auto& f = shared();
    auto st = store::Store::openInDir(f.dir);
    const auto products = costing::listProducts(*st, f.ws);
    const auto finals = costing::finalCostCenters(*st, f.ws);
    // A narrow filter, and the widest one (every product copied into the list).
    const costing::ProductFilter filter =
        state.range(0) == 0 ? costing::ProductFilter{"Laboratory", "12", true} : costing::ProductFilter{"All", "", false};
    // Products and final centres are listed once before the loop, so only the in-memory filtering
    // is timed.
    for (auto _ : state) {
        const auto shown = costing::filterProducts(products, finals, filter);
        benchmark::DoNotOptimize(shown.size());
    }
}
// Arg 0 selects the narrow filter, Arg 1 the widest.
BENCHMARK(ProductsFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Mapping closes the issues, so each iteration builds a fresh fixture outside the timing and then
// times listing the open issues, choosing suggestions and mapping them.
void ProductsAutoMapSuggested(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto f = build();
        auto st = store::Store::openInDir(f.dir);
        state.ResumeTiming();
        const auto open = costing::listMappingIssues(*st, f.ws, "open");
        const auto selected = costing::suggestedMappings(open, costing::listProducts(*st, f.ws));
        const auto outcome = costing::mapIssues(*st, selected);
        state.PauseTiming();
        // Every issue has one suggestion by construction, so anything short of 5,000 done is
        // reported as an error.
        if (outcome.done != static_cast<std::size_t>(kIssues)) state.SkipWithError("not every issue was mapped");
        // The store is closed before its folder is removed.
        st.reset();
        std::filesystem::remove_all(f.dir);
        state.ResumeTiming();
    }
}
BENCHMARK(ProductsAutoMapSuggested)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Link Selected" over every unlinked product, and "Auto-link by bucket" over them.
void ProductsBulkLink(benchmark::State& state) {
    // Arg 0 links every unlinked product to cc-0; Arg 1 lets auto-linking pick each product's
    // centre by its bucket.
    const bool byBucket = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto f = build();
        auto st = store::Store::openInDir(f.dir);
        // The unlinked ids are gathered outside the timing; their count is the expected number
        // linked for both variants.
        const auto unlinked = costing::unlinkedProducts(costing::listProducts(*st, f.ws), costing::finalCostCenters(*st, f.ws));
        std::vector<std::string> ids;
        for (const auto& p : unlinked) ids.push_back(p.id);
        state.ResumeTiming();
        const auto outcome = byBucket ? costing::autoLinkByBucket(*st, f.ws) : costing::linkProducts(*st, ids, "cc-0");
        state.PauseTiming();
        if (outcome.linked != ids.size()) state.SkipWithError("not every product was linked");
        state.counters["linked"] = static_cast<double>(outcome.linked);
        st.reset();
        std::filesystem::remove_all(f.dir);
        state.ResumeTiming();
    }
}
BENCHMARK(ProductsBulkLink)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
