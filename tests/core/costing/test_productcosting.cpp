// Product costing over records held in memory: the split of a bucket over
// products, driver quantities, the best product of an activity, synthetic rows
// and coverage gaps, the warning cap and the CSV.

#include "costing/productcosting.h"

#include "common/timeutil.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane::costing {
namespace {

// Parses an ISO-8601 text to epoch milliseconds; the optional is dereferenced unchecked, so each
// literal passed in must parse.
std::int64_t at(const char* iso) { return *timeutil::parseIso8601(iso); }

// One activity of a claim's JSON; quantity defaults to 1, which the Count driver ignores and the
// Quantity driver sums.
struct Act {
    int type;
    std::string code;
    double quantity = 1;
};

// Writes the activities as a JSON array by hand: a comma precedes every element but the first, and
// doubled braces are literal braces for fmt. For {3, "LAB1"} the result is
// [{"type":3,"code":"LAB1","quantity":1}], and an empty list yields []. Codes go in unescaped, so
// a case must not put quotes or backslashes in a code.
std::string activitiesJson(const std::vector<Act>& acts) {
    std::string json = "[";
    for (std::size_t i = 0; i < acts.size(); ++i)
        json += fmt::format("{}{{\"type\":{},\"code\":\"{}\",\"quantity\":{}}}", i ? "," : "", acts[i].type,
                            acts[i].code, acts[i].quantity);
    return json + "]";
}

// One year's input, built up by a case: bucket mappings by code prefix, so
// that a case names its buckets plainly.
struct Scenario {
    // The input that each case fills through the helpers below and then hands to
    // computeProductCosts.
    ProductCostingInput in;

    // Every case starts from one year's period and five active mappings of activity type 3, each
    // at priority 1, so a LAB code infers Laboratory, an OR code infers OR, and so on; a mapping
    // of lower priority loses to these, as the statistics test shows.
    Scenario() {
        // The end is the period's last millisecond, so the default two-day stay lies wholly inside
        // the period.
        in.periodStartMs = at("2025-01-01T00:00:00Z");
        in.periodEndMs = at("2025-12-31T23:59:59.999Z");
        const std::pair<const char*, const char*> prefixes[] = {
            {"LAB*", "Laboratory"}, {"OR*", "OR"}, {"SPS*", "SPS"}, {"ANA*", "Anaesthesia"}, {"WARD*", "Ward"}};
        for (const auto& [pattern, bucket] : prefixes) {
            store::ActivityCodeMapping m;
            m.activityType = 3;
            m.codePattern = pattern;
            m.costBucket = bucket;
            m.priority = 1;
            in.activityCodeMappings.push_back(m);
        }
    }

    // Adds a claim whose default window runs two days, the 2880 minutes the LOS cases expect. The
    // returned reference points into the claims vector and is invalidated by the next push, so
    // callers use it straight away, as the warning test does when it overwrites the JSON.
    ProductCostingClaim& claim(const std::string& id, std::int64_t type, std::vector<Act> acts = {},
                               const char* start = "2025-03-01T00:00:00Z",
                               std::optional<std::string> end = "2025-03-03T00:00:00Z") {
        ProductCostingClaim c;
        c.claimId = id;
        c.encounterType = type;
        c.encounterStart = start;
        // A nullopt end leaves the stay open, as the WIP cases use.
        c.encounterEnd = std::move(end);
        c.activitiesJson = activitiesJson(acts);
        in.claims.push_back(std::move(c));
        return in.claims.back();
    }

    // One bucket's cost for an encounter; a zero overhead adds no allocated line at all.
    struct Cost {
        std::string bucket;
        double direct;
        double overhead = 0;
    };
    // Turns each Cost into one direct line typed SWNurs and, only when overhead is nonzero, a copy
    // typed OHF and flagged as allocated; the split counts both toward the bucket, so Laboratory
    // 100 with overhead 20 is a 120 bucket. The default centre cc-1 matters only to products
    // linked to centres.
    ProductCostingEncounter& encounter(const std::string& claimId, const std::vector<Cost>& costs,
                                       std::optional<std::string> costCenter = "cc-1",
                                       std::optional<std::int64_t> wip = std::nullopt) {
        ProductCostingEncounter e;
        e.claimId = claimId;
        e.primaryCostCenterId = std::move(costCenter);
        e.wipCategory = wip;
        for (const auto& c : costs) {
            store::CostLine direct;
            direct.bucket = c.bucket;
            direct.costType = "SWNurs";
            direct.amount = c.direct;
            e.costs.push_back(direct);
            if (c.overhead != 0) {
                store::CostLine oh = direct;
                oh.costType = "OHF";
                oh.amount = c.overhead;
                oh.isAllocated = true;
                e.costs.push_back(oh);
            }
        }
        in.encounters.push_back(std::move(e));
        return in.encounters.back();
    }

    // Adds a product with id prefix prod-, the Count driver, RVU 1 and no activity types or codes
    // unless given; without types it matches no activity, as the best-product cases show. The
    // returned reference stays valid only until the next product is added.
    store::CostingProduct& product(const std::string& code, const std::string& bucket, const std::string& driver = "Count",
                                   std::vector<std::int64_t> types = {}, std::vector<std::string> codes = {},
                                   double rvu = 1) {
        store::CostingProduct p;
        p.id = "prod-" + code;
        p.code = code;
        p.name = code + " product";
        p.costBucket = bucket;
        p.primaryCostDriver = driver;
        p.rvuWeight = rvu;
        p.activityTypes = std::move(types);
        p.activityCodes = std::move(codes);
        in.products.push_back(std::move(p));
        return in.products.back();
    }

    // Adds one minutes record for the claim; each unset field counts as absent rather than as zero
    // minutes.
    void minutes(const std::string& claimId, std::optional<std::int64_t> icu, std::optional<std::int64_t> procedure = {},
                 std::optional<std::int64_t> anaesthesia = {}) {
        store::EncounterMinutes m;
        m.claimId = claimId;
        m.icuMinutes = icu;
        m.procedureMinutes = procedure;
        m.anaesthesiaMinutes = anaesthesia;
        in.minutes.push_back(m);
    }
};

// The fields of a result row that the split cases compare; direct and overhead parts are checked
// only through the total.
struct Row {
    std::string code;
    std::string bucket;
    double quantity;
    double weight;
    double total;
};

// Copies rows in result order, so that order becomes part of what a case fixes.
std::vector<Row> rowsOf(const ProductCostingResult& r) {
    std::vector<Row> out;
    for (const auto& row : r.rows) out.push_back({row.productCode, row.costBucket, row.quantity, row.weight, row.totalCost});
    return out;
}

// Compares row by row in order; a size mismatch returns from this helper before any indexing.
// Quantity and weight must match to a few ulps, totals to within 1e-9.
void expectRows(const std::vector<Row>& got, const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].code);
        EXPECT_EQ(got[i].code, want[i].code);
        EXPECT_EQ(got[i].bucket, want[i].bucket);
        EXPECT_DOUBLE_EQ(got[i].quantity, want[i].quantity);
        EXPECT_DOUBLE_EQ(got[i].weight, want[i].weight);
        EXPECT_NEAR(got[i].total, want[i].total, 1e-9);
    }
}

// ---------------------------------------------------------------- the split

TEST(ProductSplit, BucketsShareOverProductsAndSyntheticRows) {
    // Gaps default to none and proxy fallbacks to zero, so each case states only what it expects
    // beyond that.
    struct Case {
        const char* name;
        std::function<void(Scenario&)> build;
        std::vector<Row> rows;
        std::vector<CoverageGap> gaps = {};
        std::int64_t expectedProxy = 0;
    };
    // A takes LAB1 at RVU 1 and B takes LAB2 at RVU 2; a row's weight is its quantity times its
    // RVU.
    const auto labProducts = [](Scenario& s) {
        s.product("A", "Laboratory", "Count", {3}, {"LAB1"});
        s.product("B", "Laboratory", "Count", {3}, {"LAB2"}, 2);
    };
    const Case cases[] = {
        {"laboratory 120 over counts 3 and 1 at RVU 1 and 2",
         [&](Scenario& s) {
             labProducts(s);
             // Weights are 3 x 1 = 3 for A and 1 x 2 = 2 for B, 5 in all, so the 120 bucket (100
             // direct plus 20 overhead) gives 120 x 3/5 = 72 and 120 x 2/5 = 48.
             s.claim("C1", 1, {{3, "LAB1"}, {3, "LAB1"}, {3, "LAB1"}, {3, "LAB2"}});
             s.encounter("C1", {{"Laboratory", 100, 20}});
         },
         {{"A", "Laboratory", 3, 3, 72}, {"B", "Laboratory", 1, 2, 48}}},
        {"an activity no product takes adds an unmapped row of weight 1",
         [&](Scenario& s) {
             labProducts(s);
             // LAB9 matches neither product, so an unmapped row of weight 1 joins; 120 over
             // weights 3, 2 and 1 is 20 a unit, giving 60, 40 and 20.
             s.claim("C1", 1, {{3, "LAB1"}, {3, "LAB1"}, {3, "LAB1"}, {3, "LAB2"}, {3, "LAB9"}});
             s.encounter("C1", {{"Laboratory", 100, 20}});
         },
         {{"A", "Laboratory", 3, 3, 60}, {"B", "Laboratory", 1, 2, 40}, {"UNMAPPED-Laboratory", "Laboratory", 1, 1, 20}}},
        {"unmapped quantity above 1 weighs by its quantity",
         [&](Scenario& s) {
             labProducts(s);
             // The unmapped LAB9 of quantity 3 weighs 3 against A's 1, so 40 splits as 10 and 30.
             s.claim("C1", 1, {{3, "LAB1"}, {3, "LAB9", 3}});
             s.encounter("C1", {{"Laboratory", 40}});
         },
         {{"A", "Laboratory", 1, 1, 10}, {"UNMAPPED-Laboratory", "Laboratory", 3, 3, 30}}},
        {"ward cost without an applicable product goes to the overhead row",
         [&](Scenario& s) {
             // The product is tied to another cost centre, so nothing applies at cc-ward; the
             // whole 500 goes to one overhead row and is recorded as a gap of one row and 500.
             s.product("W", "Ward", "LOS").costCenterId = "cc-other";
             s.claim("C1", 3);
             s.encounter("C1", {{"Ward", 500}}, "cc-ward");
         },
         {{"OVERHEAD-Ward", "Ward", 1, 1, 500}},
         {{"Ward", "no-applicable-linked-products", 1, 500}}},
        {"duration in OR without procedure minutes counts the matched activities",
         [&](Scenario& s) {
             s.product("D", "OR", "Duration", {3}, {"OR*"});
             // With no minutes record the OR duration counts the two matched activities and
             // records one expected proxy fallback.
             s.claim("C1", 1, {{3, "OR1"}, {3, "OR2"}});
             s.encounter("C1", {{"OR", 300}});
         },
         {{"D", "OR", 2, 2, 300}},
         {},
         1},
        {"duration in OR with procedure minutes is a time and an activity candidate",
         [&](Scenario& s) {
             s.product("D", "OR", "Duration", {3}, {"OR*"});
             s.claim("C1", 1, {{3, "OR1"}, {3, "OR2"}});
             // With 90 procedure minutes the product yields two rows, a time candidate and an
             // activity candidate, each at weight 90, so the 300 halves to 150 each.
             s.minutes("C1", std::nullopt, 90);
             s.encounter("C1", {{"OR", 300}});
         },
         {{"D", "OR", 90, 90, 150}, {"D", "OR", 90, 90, 150}}},
        {"a WIP category 3 encounter takes no rows",
         [&](Scenario& s) {
             labProducts(s);
             // The open-ended stay with WIP category 3 is left out of costing entirely, as is the
             // WIP 2 one below.
             s.claim("C1", 3, {{3, "LAB1"}}, "2025-12-30T00:00:00Z", std::nullopt);
             s.encounter("C1", {{"Laboratory", 100}}, "cc-1", 3);
         },
         {}},
        {"a WIP category 2 encounter takes no rows either",
         [&](Scenario& s) {
             labProducts(s);
             s.claim("C1", 3, {{3, "LAB1"}}, "2024-12-30T00:00:00Z", std::nullopt);
             s.encounter("C1", {{"Laboratory", 100}}, "cc-1", 2);
         },
         {}},
    };
    // Each case builds a fresh Scenario, so products, mappings and minutes from one case never
    // reach another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        c.build(s);
        // Besides the rows, each case checks the gaps field by field in order and that no bucket
        // drifts from its cost by more than the split tolerance.
        const auto r = computeProductCosts(s.in);
        expectRows(rowsOf(r), c.rows);
        ASSERT_EQ(r.diagnostics.linkageCoverageGaps.size(), c.gaps.size());
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            EXPECT_EQ(r.diagnostics.linkageCoverageGaps[i].bucket, c.gaps[i].bucket);
            EXPECT_EQ(r.diagnostics.linkageCoverageGaps[i].reason, c.gaps[i].reason);
            EXPECT_EQ(r.diagnostics.linkageCoverageGaps[i].rowCount, c.gaps[i].rowCount);
            EXPECT_DOUBLE_EQ(r.diagnostics.linkageCoverageGaps[i].totalCost, c.gaps[i].totalCost);
        }
        EXPECT_EQ(r.diagnostics.expectedProxyFallbackCount, c.expectedProxy);
        EXPECT_LE(r.conservation.maxBucketDrift, kProductSplitTolerance);
    }
}

// With includeWip2And3 set, the WIP 3 encounter that the split cases leave out is costed, and A
// takes all 100.
TEST(ProductSplit, IncludingWipTwoAndThreeCostsThem) {
    Scenario s;
    s.product("A", "Laboratory", "Count", {3}, {"LAB1"});
    s.claim("C1", 3, {{3, "LAB1"}}, "2025-12-30T00:00:00Z", std::nullopt);
    s.encounter("C1", {{"Laboratory", 100}}, "cc-1", 3);
    s.in.includeWip2And3 = true;
    expectRows(rowsOf(computeProductCosts(s.in)), {{"A", "Laboratory", 1, 1, 100}});
}

TEST(ProductSplit, OverheadRowReasonsAndWhichProductsApply) {
    struct Case {
        const char* name;
        std::function<void(store::CostingProduct&)> link;  // of the one Ward product (LOS)
        std::string bucket = "Ward";
        int encounterType = 3;
        const char* reason = nullptr;  // none: the product takes the cost
    };
    // Each case alters the one product and puts 500 at centre cc-ward; without a reason the
    // product takes the single row, otherwise one overhead row appears with the named gap reason.
    const Case cases[] = {
        {"no link applies everywhere", [](store::CostingProduct&) {}},
        {"a binding to the encounter's centre applies", [](auto& p) { p.bindings = {{"cc-ward", true}}; }},
        {"bindings decide before costCenterId",
         [](auto& p) {
             // Once bindings exist only they are checked, so the binding to cc-other excludes the
             // product although costCenterId names cc-ward.
             p.bindings = {{"cc-other", true}};
             p.costCenterId = "cc-ward";
         },
         "Ward", 3, "no-applicable-linked-products"},
        {"costCenterId without bindings applies", [](auto& p) { p.costCenterId = "cc-ward"; }},
        {"an applicable product of another bucket is a mismatch", [](auto& p) { p.costBucket = "ICU"; }, "Ward", 3,
         "bucket-mismatch"},
        {"a ward product on an outpatient has no weight", [](auto&) {}, "Ward", 1, "no-activity-weight-support"},
        {"an inactive product does not apply", [](auto& p) { p.isActive = false; }, "Ward", 3,
         "no-applicable-linked-products"},
        {"a non-patient product does not apply", [](auto& p) { p.productScope = "non-patient"; }, "Ward", 3,
         "no-applicable-linked-products"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        // The product reference is changed before anything else is added to the scenario, so it is
        // still valid.
        c.link(s.product("W", "Ward", "LOS"));
        s.claim("C1", c.encounterType);
        s.encounter("C1", {{c.bucket, 500}}, "cc-ward");
        const auto r = computeProductCosts(s.in);
        ASSERT_EQ(r.rows.size(), 1u);
        if (!c.reason) {
            EXPECT_EQ(r.rows[0].productCode, "W");
            EXPECT_TRUE(r.diagnostics.linkageCoverageGaps.empty());
            continue;
        }
        // Overhead rows take their code, name and id from the bucket, and each counts once as a
        // synthetic overhead row and once as a no-linkage fallback.
        EXPECT_EQ(r.rows[0].productCode, "OVERHEAD-Ward");
        EXPECT_EQ(r.rows[0].productName, "Overhead Allocation (Ward)");
        EXPECT_EQ(r.rows[0].productId, "overhead-Ward");
        ASSERT_EQ(r.diagnostics.linkageCoverageGaps.size(), 1u);
        EXPECT_EQ(r.diagnostics.linkageCoverageGaps[0].reason, c.reason);
        EXPECT_EQ(r.diagnostics.syntheticOverheadRowCount, 1);
        EXPECT_EQ(r.diagnostics.noLinkageFallbackCount, 1);
        EXPECT_DOUBLE_EQ(r.diagnostics.syntheticOverheadCost, 500);
    }
}

// With no products, each of the six bucket costs becomes an overhead row, and gaps add up per
// bucket and reason: two rows and 200 for Ward. The gaps come out ordered by bucket name.
TEST(ProductSplit, CoverageGapsAddUpByBucketAndReason) {
    Scenario s;
    for (const char* id : {"C1", "C2"}) {
        s.claim(id, 3);
        s.encounter(id, {{"Ward", 100}, {"ICU", 10}, {"Laboratory", 1}}, "cc-none");
    }
    const auto r = computeProductCosts(s.in);
    const auto& gaps = r.diagnostics.linkageCoverageGaps;
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0].bucket, "ICU");
    EXPECT_EQ(gaps[1].bucket, "Laboratory");
    EXPECT_EQ(gaps[2].bucket, "Ward");
    EXPECT_EQ(gaps[2].rowCount, 2);
    EXPECT_DOUBLE_EQ(gaps[2].totalCost, 200);
    EXPECT_EQ(r.diagnostics.syntheticOverheadRowCount, 6);
}

// A's pattern LAB* takes both LAB1 and LAB9, so its weight is 2.
TEST(ProductSplit, NegativeAndTinyBucketsGetNoSyntheticRows) {
    Scenario s;
    s.product("A", "Laboratory", "Count", {3}, {"LAB*"});
    s.claim("C1", 1, {{3, "LAB1"}, {3, "LAB9"}});
    s.encounter("C1", {{"Laboratory", -30}, {"Imaging", -5}, {"Pharmacy", 0.004}});
    const auto r = computeProductCosts(s.in);
    // The negative laboratory cost goes to the weighted product only; imaging
    // has no product and stays unsplit, as does the tiny pharmacy cost.
    expectRows(rowsOf(r), {{"A", "Laboratory", 2, 2, -30}});
    // Neither a negative nor a tiny bucket gets an overhead row.
    EXPECT_EQ(r.diagnostics.syntheticOverheadRowCount, 0);
    EXPECT_EQ(r.conservation.unsplitBuckets, 2);
    // Imaging's -5 plus Pharmacy's 0.004 is -4.996, the total of the two unsplit buckets.
    EXPECT_NEAR(r.conservation.unsplitCost, -4.996, 1e-9);
    EXPECT_NEAR(r.conservation.splitCost, -30, 1e-9);
}

TEST(ProductSplit, RowsOfABucketAddUpToItsCostAndKeepTheirShares) {
    Scenario s;
    s.product("A", "Laboratory", "Count", {3}, {"LAB1"});
    s.product("B", "Laboratory", "Count", {3}, {"LAB2"}, 3.3);
    // C uses the Quantity driver, so its 7 units at RVU 0.7 weigh 4.9, while A and B count one
    // activity each.
    s.product("C", "Laboratory", "Quantity", {3}, {"LAB3"}, 0.7);
    s.claim("C1", 1, {{3, "LAB1"}, {3, "LAB2"}, {3, "LAB3", 7}});
    s.encounter("C1", {{"Laboratory", 1000.0 / 3.0, 200.0 / 7.0}});
    const auto r = computeProductCosts(s.in);
    ASSERT_EQ(r.rows.size(), 3u);
    double direct = 0, overhead = 0;
    for (const auto& row : r.rows) {
        direct += row.directCost;
        overhead += row.overheadCost;
        EXPECT_DOUBLE_EQ(row.totalCost, row.directCost + row.overheadCost);
    }
    // Direct and overhead are split separately, and each sums back to its input within 1e-9 even
    // for amounts like 1000/3.
    EXPECT_NEAR(direct, 1000.0 / 3.0, 1e-9);
    EXPECT_NEAR(overhead, 200.0 / 7.0, 1e-9);
    // Weights 1, 3.3 and 4.9 of 9.2; shares unrounded.
    EXPECT_NEAR(r.rows[1].directCost, 1000.0 / 3.0 * 3.3 / 9.2, 1e-9);
    EXPECT_LE(r.conservation.maxBucketDrift, 1e-9);
}

// ---------------------------------------------------------------- driver quantities

TEST(ProductSplit, DriverQuantities) {
    struct Case {
        const char* name;
        const char* driver;
        const char* bucket;
        int encounterType;
        std::vector<Act> acts;
        std::optional<std::int64_t> icu, procedure, anaesthesia;
        double quantity;  // of the product's rows together; 0: it took no row
        std::int64_t proxy = 0, missing = 0, unsupported = 0;
        const char* start = "2025-03-01T00:00:00Z";
    };
    // Two activities with quantities 3 and 4, both matched by the LAB* pattern of every case's
    // product: Count gives 2, Quantity gives 7.
    const std::vector<Act> labs{{3, "LAB1", 3}, {3, "LAB2", 4}};
    // The default stay is 2880 minutes; a stay begun before the period counts only the 61 days
    // inside it, 1440 x 61. ICU minutes are capped at the stay, and Ward duration is the stay less
    // ICU, 2880 - 600 = 2280; where ICU minutes are missing or fill the whole stay, the stay
    // itself is used and one proxy fallback is recorded.
    const Case cases[] = {
        {"LOS is the stay in minutes", "LOS", "Ward", 3, {}, {}, {}, {}, 2880},
        {"LOS of a stay begun last year counts from the period start", "LOS", "Ward", 3, {}, {}, {}, {}, 1440 * 61,
         0, 0, 0, "2024-12-01T00:00:00Z"},
        {"duration ICU takes ICU minutes", "Duration", "ICU", 3, {}, 600, {}, {}, 600},
        {"duration ICU without ICU minutes takes the stay", "Duration", "ICU", 3, {}, {}, {}, {}, 2880, 1},
        {"ICU minutes above the stay are capped at it", "Duration", "ICU", 3, {}, 5000, {}, {}, 2880},
        {"duration Ward takes the stay less ICU", "Duration", "Ward", 3, {}, 600, {}, {}, 2280},
        {"duration Ward with the whole stay in ICU takes the stay", "Duration", "Ward", 3, {}, 5000, {}, {}, 2880, 1},
        {"duration SPS takes procedure minutes", "Duration", "SPS", 1, {}, {}, 75, {}, 75},
        {"duration Anaesthesia takes anaesthesia minutes", "Duration", "Anaesthesia", 1, {}, {}, {}, 45, 45},
        {"duration Anaesthesia without minutes or activities takes nothing", "Duration", "Anaesthesia", 1, {}, {}, {},
         {}, 0},
        {"duration elsewhere counts the matched activities", "Duration", "Laboratory", 1, labs, {}, {}, {}, 2, 1},
        {"fixed is one", "Fixed", "Laboratory", 1, {}, {}, {}, {}, 1},
        {"count counts the matched activities", "Count", "Laboratory", 1, labs, {}, {}, {}, 2},
        {"a blank driver counts", "", "Laboratory", 1, labs, {}, {}, {}, 2},
        {"quantity sums quantities", "Quantity", "Laboratory", 1, labs, {}, {}, {}, 7},
        {"RVU reads quantities", "RVU", "Laboratory", 1, labs, {}, {}, {}, 7},
        {"a zero quantity reads 1 and a negative one 0", "Quantity", "Laboratory", 1, {{3, "LAB1", 0}, {3, "LAB2", -5}},
         {}, {}, {}, 1},
        {"an unknown driver falls back to quantities", "Hours", "Laboratory", 1, labs, {}, {}, {}, 7, 0, 1, 1},
        {"a ward product on an outpatient claim takes nothing", "LOS", "Ward", 1, {}, {}, {}, {}, 0},
        {"an ICU product on an ED claim takes nothing", "Duration", "ICU", 2, {}, 30, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        // Every case's product matches type-3 LAB* activities in the case's bucket, so only
        // driver, bucket, encounter type and minutes vary.
        s.product("P", c.bucket, c.driver, {3}, {"LAB*"});
        s.claim("C1", c.encounterType, c.acts, c.start);
        // A minutes record is added only when some value is set, so the cases without minutes have
        // no record at all.
        if (c.icu || c.procedure || c.anaesthesia) s.minutes("C1", c.icu, c.procedure, c.anaesthesia);
        s.encounter("C1", {{c.bucket, 100}});
        const auto r = computeProductCosts(s.in);
        double quantity = 0;
        for (const auto& row : r.rows)
            if (row.productCode == "P") quantity += row.quantity;
        EXPECT_DOUBLE_EQ(quantity, c.quantity);
        EXPECT_EQ(r.diagnostics.expectedProxyFallbackCount, c.proxy);
        EXPECT_EQ(r.diagnostics.trueMissingDriverFallbackCount, c.missing);
        EXPECT_EQ(r.diagnostics.unsupportedDriverFallbackCount, c.unsupported);
        // Fallback usage is proxy plus missing; the unknown-driver case counts as both missing and
        // unsupported yet adds only 1 here.
        EXPECT_EQ(r.diagnostics.fallbackDriverUsageCount, c.proxy + c.missing);
    }
}

// ---------------------------------------------------------------- the best product

TEST(ProductSplit, BestProductOfAnActivity) {
    // A product under test; it defaults to the Laboratory bucket and activity type 3, matching the
    // claim's single activity.
    struct P {
        const char* code;
        std::vector<std::string> patterns;
        const char* bucket = "Laboratory";
        std::vector<std::int64_t> types = {3};
    };
    struct Case {
        const char* name;
        std::vector<P> products;
        const char* activityCode;
        const char* winner;
    };
    // A 30-character code, long enough to match both 20- and 24-character prefixes in the length
    // case.
    const std::string longCode(30, 'X');
    // The expected ranking: an exact code over a range over a prefix over a lone star, a longer
    // prefix over a shorter one, the earlier product on a tie, each product scored by its best
    // pattern. In the length case both prefixes match, but length counts only to 20, so they tie
    // and the earlier P21 wins.
    const Case cases[] = {
        {"an exact code beats a range, a prefix and a star",
         {{"STAR", {"*"}}, {"PREFIX", {"LAB*"}}, {"RANGE", {"LAB0-LAB9"}}, {"EXACT", {"LAB5"}}}, "LAB5", "EXACT"},
        {"a range beats a prefix", {{"PREFIX", {"LAB*"}}, {"RANGE", {"LAB0-LAB9"}}}, "LAB5", "RANGE"},
        {"a longer prefix wins", {{"SHORT", {"LAB*"}}, {"LONG", {"LAB5%"}}}, "LAB5", "LONG"},
        {"equal scores go to the earlier product", {{"FIRST", {"LAB*"}}, {"SECOND", {"LAB*"}}}, "LAB5", "FIRST"},
        {"the best pattern of a product counts", {{"ONE", {"*", "LAB5"}}, {"TWO", {"LAB0-LAB9"}}}, "LAB5", "ONE"},
        {"the bucket bonus decides between products without codes",
         {{"OTHER", {}, "Physician"}, {"MATCH", {}, "Laboratory"}}, "LAB5", "MATCH"},
        {"a star of another bucket beats no codes in the bucket",
         {{"NOCODES", {}, "Laboratory"}, {"STAR", {"*"}, "Physician"}}, "LAB5", "STAR"},
        {"pattern length counts up to 20 characters",
         {{"P21", {std::string(20, 'X') + "*"}}, {"P25", {std::string(24, 'X') + "*"}}}, longCode.c_str(), "P21"},
        {"a product without activity types takes nothing", {{"NOTYPES", {"LAB5"}, "Laboratory", {}}}, "LAB5",
         "UNMAPPED-Laboratory"},
        {"a product of another activity type takes nothing", {{"DRUGS", {"LAB5"}, "Laboratory", {5}}}, "LAB5",
         "UNMAPPED-Laboratory"},
        {"codes and patterns compare as stored", {{"LOWER", {"lab5"}}}, "LAB5", "UNMAPPED-Laboratory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        for (const auto& p : c.products) s.product(p.code, p.bucket, "Count", p.types, p.patterns);
        // One type-3 activity, so the scenario mappings infer its bucket from its code.
        s.claim("C1", 1, {{3, c.activityCode}});
        // Every bucket has cost, so the winner shows wherever the activity went.
        std::vector<Scenario::Cost> costs;
        for (const char* b : {"Laboratory", "Physician"}) costs.push_back({b, 10});
        s.encounter("C1", costs);
        const auto r = computeProductCosts(s.in);
        std::vector<std::string> takers;
        for (const auto& row : r.rows)
            if (!row.productCode.starts_with("OVERHEAD-")) takers.push_back(row.productCode);
        ASSERT_EQ(takers.size(), 1u);
        EXPECT_EQ(takers[0], c.winner);
    }
}

TEST(ProductSplit, ActivityStatisticsAndInferredBuckets) {
    Scenario s;
    store::ActivityCodeMapping low;
    low.activityType = 3;
    low.codePattern = "LAB7";
    low.costBucket = "Imaging";
    low.priority = 0;
    s.in.activityCodeMappings.push_back(low);  // loses to "LAB*" by priority
    // A copy with a higher priority but inactive is ignored, so LAB7 still infers Laboratory.
    store::ActivityCodeMapping inactive = low;
    inactive.priority = 9;
    inactive.isActive = false;
    s.in.activityCodeMappings.push_back(inactive);
    // Only three activities count: the type-0 entry and the blank code are dropped. With no
    // products all three are unmapped, and D1 of type 5 is tallied under Pharmacy.
    s.claim("C1", 1, {{3, "LAB7"}, {3, "LAB7"}, {5, "D1"}, {0, "X"}, {3, "  "}});
    s.encounter("C1", {{"Laboratory", 10}});
    const auto r = computeProductCosts(s.in);
    EXPECT_EQ(r.activityStats.totalActivities, 3);
    EXPECT_EQ(r.activityStats.unmappedActivities, 3);
    EXPECT_EQ(r.activityStats.unmappedByBucket, (std::map<std::string, std::int64_t>{{"Laboratory", 2}, {"Pharmacy", 1}}));
    // Pharmacy has no cost, so only Laboratory gets an unmapped row, of quantity 2, taking all 10.
    expectRows(rowsOf(r), {{"UNMAPPED-Laboratory", "Laboratory", 2, 2, 10}});
    EXPECT_EQ(r.rows[0].productName, "Unmapped activities (Laboratory)");
    EXPECT_EQ(r.diagnostics.syntheticUnmappedRowCount, 1);
    EXPECT_DOUBLE_EQ(r.diagnostics.syntheticUnmappedCost, 10);
}

// ---------------------------------------------------------------- warnings

TEST(ProductSplit, WarningsNameTheClaimProductAndBucket) {
    Scenario s;
    // PHYS is configured for Physician but matches LAB1, so it allocates within the inferred
    // Laboratory bucket and raises a warning.
    s.product("PHYS", "Physician", "Count", {3}, {"LAB*"});
    // ODD matches D1, inferred as Pharmacy, and its unknown Hours driver adds a fallback warning
    // for that bucket.
    s.product("ODD", "Laboratory", "Hours", {5}, {"D*"});
    s.claim("C1", 1, {{3, "LAB1"}, {5, "D1"}});
    // Unparseable JSON limits C2 to LOS and fixed drivers and raises a warning.
    s.claim("C2", 1).activitiesJson = "{not json";
    s.encounter("C1", {{"Laboratory", 10}, {"Pharmacy", 5}});
    s.encounter("C2", {{"Laboratory", 10}});
    // C9 has no claim, so its encounter is skipped with a warning.
    s.encounter("C9", {{"Laboratory", 10}});
    const auto r = computeProductCosts(s.in);
    // Warnings are expected in encounter order: C1's two mismatches and its fallback, then C2,
    // then C9.
    const std::vector<std::string> want{
        "Activity 3:LAB1 inferred bucket Laboratory matched product \"PHYS\" configured as Physician; allocating "
        "within Laboratory",
        "Activity 5:D1 inferred bucket Pharmacy matched product \"ODD\" configured as Laboratory; allocating within "
        "Pharmacy",
        "Product \"ODD\" used fallback for cost driver \"Hours\" in bucket Pharmacy",
        "Claim C2: failed to parse activitiesJson; product costing will be LOS/fixed only",
        "Missing claim data for ClaimID C9; skipping product costing for this encounter",
    };
    EXPECT_EQ(r.warnings, want);
    EXPECT_EQ(r.warningCount, 5);
}

TEST(ProductSplit, WarningsAreCappedWithTheirTrueCount) {
    struct Case {
        int raised;
        std::size_t kept;
        const char* last;
    };
    // Up to 499 warnings all are kept; from 500 on, the first 499 are kept and one suppression
    // notice follows, so the list never exceeds 500 while warningCount keeps the true count,
    // printed with a thousands separator.
    const Case cases[] = {
        {499, 499, nullptr},
        {500, 500, "Warnings suppressed: 500 total; showing first 499."},
        {1200, 500, "Warnings suppressed: 1,200 total; showing first 499."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raised);
        Scenario s;
        s.product("PHYS", "Physician", "Count", {3}, {"LAB*"});
        // Each copy of LAB1 raises one mismatch warning, since PHYS is configured for Physician,
        // so raised equals the number of activities.
        std::vector<Act> acts(static_cast<std::size_t>(c.raised), Act{3, "LAB1"});
        s.claim("C1", 1, acts);
        s.encounter("C1", {{"Physician", 10}});
        const auto r = computeProductCosts(s.in);
        EXPECT_EQ(r.warningCount, c.raised);
        ASSERT_EQ(r.warnings.size(), c.kept);
        if (c.last) EXPECT_EQ(r.warnings.back(), c.last);
        else EXPECT_TRUE(r.warnings.back().starts_with("Activity 3:LAB1"));
    }
}

// ---------------------------------------------------------------- CSV

TEST(ProductCostCsv, QuotesTextAndWritesCostsWithSixDecimals) {
    store::ProductCost plain;
    plain.claimId = "C1";
    plain.productCode = "LAB";
    plain.productName = "Lab tests";
    plain.costBucket = "Laboratory";
    plain.quantity = 2.5;
    plain.rvuWeight = 1;
    plain.weight = 2.5;
    plain.directCost = 1.0 / 3.0;
    plain.overheadCost = 2;
    plain.totalCost = 1.0 / 3.0 + 2;
    store::ProductCost odd = plain;
    odd.claimId = "C,2";
    odd.productName = "Say \"hi\"\nnow";
    odd.quantity = 0;
    odd.rvuWeight = 1.25;
    odd.weight = 0;
    odd.directCost = -0.0000001;
    odd.overheadCost = 1234567.890625;
    odd.totalCost = 2.0 / 3.0;
    // Text is quoted when it holds a comma, quote or newline, with inner quotes doubled; quantity,
    // RVU and weight take their shortest form (2.5, 1, 1.25, 0), while costs always take six
    // decimals, so -0.0000001 prints 0.000000 and 1/3 prints 0.333333. Rows are joined by newlines
    // with none after the last.
    EXPECT_EQ(productCostsCsv({plain, odd}),
              "ClaimID,ProductCode,ProductName,CostBucket,Quantity,RVUWeight,Weight,DirectCost,OverheadCost,TotalCost\n"
              "C1,LAB,Lab tests,Laboratory,2.5,1,2.5,0.333333,2.000000,2.333333\n"
              "\"C,2\",LAB,\"Say \"\"hi\"\"\nnow\",Laboratory,0,1.25,0,0.000000,1234567.890625,0.666667");
    // An empty list gives the header alone, again with no trailing newline.
    EXPECT_EQ(productCostsCsv({}),
              "ClaimID,ProductCode,ProductName,CostBucket,Quantity,RVUWeight,Weight,DirectCost,OverheadCost,TotalCost");
}

}  // namespace
}  // namespace orvane::costing
