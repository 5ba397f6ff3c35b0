// The stored product cost run: the period it runs for, the claims and
// encounters it takes, the run record, its merged rows and the audit entry,
// and conservation over a hospital-sized year.

#include "costing/productcosting.h"

#include "reference/vocabulary.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"

#include "costingrunfixture.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>

namespace orvane::costing {
namespace {

using testing::CostingRunTest;

// Fixture for the stored product cost run. It adds two activity-code mappings to the base fixture
// and gives helpers that store claims, encounters and procedure minutes. The run helper turns a
// failed run into an exception.
class ProductCostRunTest : public CostingRunTest {
protected:
    void SetUp() override {
        // The base fixture runs first, so m_ws and m_store exist before the mappings are written
        // into that workspace.
        CostingRunTest::SetUp();
        // Type-3 codes with patterns OR* and LAB* go to the OR and Laboratory buckets, both at
        // priority 1. Each mapping id is "acm-" plus its bucket, so the two ids never collide.
        for (const auto& [pattern, bucket] : {std::pair{"OR*", "OR"}, std::pair{"LAB*", "Laboratory"}}) {
            store::ActivityCodeMapping m;
            m.id = std::string("acm-") + bucket;
            m.workspaceId = m_ws.id;
            m.activityType = 3;
            m.codePattern = pattern;
            m.costBucket = bucket;
            m.priority = 1;
            m_store->putRecord(m);
        }
    }

    // A claim record (read in key order) and, unless told otherwise, its encounter with costs by bucket.
    void claim(const std::string& key, const std::string& claimId, const std::vector<std::string>& codes,
               const std::map<std::string, double>& costs, const std::string& start = "01/03/2025 08:00",
               std::optional<std::int64_t> wip = std::nullopt, bool encounter = true) {
        store::Claim c;
        c.id = key;
        c.workspaceId = m_ws.id;
        c.importId = "imp";
        c.claimId = claimId;
        c.encounterType = 1;
        c.encounterStart = start;
        // Builds the activities JSON by hand, with one type-3 entry of quantity 1 per code and a
        // comma before every entry but the first. For example, codes {"OR1","LAB1"} give
        // [{"type":3,"code":"OR1","quantity":1},{"type":3,"code":"LAB1","quantity":1}].
        std::string json = "[";
        for (std::size_t i = 0; i < codes.size(); ++i)
            json += fmt::format("{}{{\"type\":3,\"code\":\"{}\",\"quantity\":1}}", i ? "," : "", codes[i]);
        c.activitiesJson = json + "]";
        m_store->putRecord(c);
        // The claim is always stored. The encounter is skipped when encounter is false or when
        // "enc-"+claimId already exists. A second claim record with the same claimId therefore
        // shares the first encounter and its costs, and its own costs map is ignored.
        if (!encounter || m_store->getRecord<store::Encounter>("enc-" + claimId)) return;
        store::Encounter e;
        e.id = "enc-" + claimId;
        e.workspaceId = m_ws.id;
        e.encounterNumber = claimId;
        // Every encounter here sits in cc-lab. wipCategory stays unset unless the caller passes
        // one.
        e.costCenterId = "cc-lab";
        e.wipCategory = wip;
        // One direct SWNurs line per bucket in costs. An empty map stores an encounter that has no
        // cost lines.
        for (const auto& [bucket, amount] : costs) {
            store::CostLine l;
            l.encounterId = e.id;
            l.bucket = bucket;
            l.costType = "SWNurs";
            l.amount = amount;
            e.costs.push_back(l);
        }
        m_store->putRecord(e);
    }
    void duration(const std::string& claimId, std::int64_t procedure) {
        store::EncounterMinutes m;
        // The id joins the workspace id and the claim id with "|", so a claim has at most one
        // minutes record. Only the procedure minutes are set.
        m.id = m_ws.id + "|" + claimId;
        m.workspaceId = m_ws.id;
        m.claimId = claimId;
        m.procedureMinutes = procedure;
        m_store->putRecord(m);
    }

    // Options default to empty. An error result becomes a runtime_error that carries its message,
    // and the value is moved out of the result.
    ProductCostingRunResult run(const ProductCostingOptions& options = {}) {
        auto r = runProductCosting(*m_store, m_ws.id, options);
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
};

// Each of three unresolvable periods gives its own message. Afterwards, neither a run nor any
// product cost row may exist.
TEST_F(ProductCostRunTest, PeriodErrorsStoreNothing) {
    store::AppState other(*m_store);
    // A second workspace with its own 2025 period gives a period id that exists but belongs
    // elsewhere.
    const auto ws2 = other.createWorkspace("Other", "Other", "MF9", "hospital").value();
    const auto foreign = store::findOrCreatePeriod(*m_store, ws2.id, 2025);
    struct Case {
        const char* name;
        std::optional<std::string> activePeriod;
        std::optional<std::string> periodId;
        const char* message;
    };
    const Case cases[] = {
        {"no period set", std::nullopt, std::nullopt,
         "No active costing period selected. Set the active period in Setup first."},
        {"a period that does not exist", std::nullopt, "period-gone", "Active costing period not found for this workspace."},
        {"another workspace's period", foreign.id, std::nullopt, "Active costing period not found for this workspace."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before each case, the active period is set to the case's id or cleared to JSON null. In
        // the second case, options.periodId names a missing period directly, and it is reported as
        // not found rather than as unset.
        store::updateSettings(*m_store, store::Json{{"activePeriodId", c.activePeriod ? store::Json(*c.activePeriod)
                                                                                       : store::Json(nullptr)}});
        ProductCostingOptions options;
        options.periodId = c.periodId;
        const auto r = runProductCosting(*m_store, m_ws.id, options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
    }
    // Both counts are checked after all three cases, so none of the failures may leave a record
    // behind.
    EXPECT_EQ(m_store->countAll<store::ProductCostRun>(), 0);
    EXPECT_EQ(m_store->countAll<store::ProductCost>(), 0);
}

TEST_F(ProductCostRunTest, StoresTheRunItsMergedRowsAndTheAuditEntry) {
    auto p = product("SURG", "OR", {3}, {"OR*"});
    // SURG takes the OR* codes with the Duration driver, and LAB takes the LAB* codes.
    p.primaryCostDriver = "Duration";
    save(p);
    save(product("LAB", "Laboratory", {3}, {"LAB*"}));
    claim("claim-1", "C1", {"OR1", "LAB1"}, {{"OR", 300}, {"Laboratory", 50}});
    // C1 gets 90 procedure minutes. The stored SURG row below expects a quantity and weight of
    // 180, which is twice this figure.
    duration("C1", 90);
    const auto r = run();

    // The Duration product is a time and an activity candidate: two rows computed, one stored.
    EXPECT_EQ(r.rowCount, 3);
    // The result reports 3 computed rows, while the stored run record holds 2. saving the rows
    // rewrites recordCount to the merged count, as the merge test below also shows.
    EXPECT_EQ(r.run.recordCount, 3);
    EXPECT_EQ(r.storedRowCount, 2);
    // 350 is the 300 in OR plus the 50 in Laboratory, so the encounter's whole cost reaches the
    // rows.
    EXPECT_NEAR(r.totalCost, 350, 1e-9);
    const auto stored = m_store->getRecord<store::ProductCostRun>(r.run.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->recordCount, 2);
    EXPECT_EQ(stored->status, "completed");
    EXPECT_EQ(stored->periodId, m_period.id);
    EXPECT_TRUE(r.run.id.starts_with("pcrun-"));

    const auto rows = productCostsOfRun(*m_store, r.run.id);
    ASSERT_EQ(rows.size(), 2u);
    // This test does not pin the order of the two rows, so SURG is picked by its code.
    const auto& surg = rows[1].productCode == "SURG" ? rows[1] : rows[0];
    // A row id joins the run id, claim id, bucket and product id with "|".
    EXPECT_EQ(surg.id, r.run.id + "|C1|OR|prod-SURG");
    EXPECT_DOUBLE_EQ(surg.quantity, 180);
    EXPECT_DOUBLE_EQ(surg.weight, 180);
    EXPECT_NEAR(surg.totalCost, 300, 1e-9);
    EXPECT_EQ(surg.workspaceId, m_ws.id);
    EXPECT_EQ(surg.periodId, m_period.id);

    std::vector<store::AuditEntry> audit;
    // Only this run's action is kept from the period's audit list, and exactly one entry must
    // remain.
    for (auto& a : store::listAuditEntries(*m_store, m_ws.id, m_period.id))
        if (a.action == "PRODUCT_COSTING_RUN") audit.push_back(std::move(a));
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].entityType, "productCostRun");
    EXPECT_EQ(audit[0].entityId, r.run.id);
    // The audit entry records the computed count of 3, not the stored count of 2.
    EXPECT_EQ((*audit[0].afterValue)["recordCount"], 3);
    EXPECT_EQ((*audit[0].afterValue)["periodMetrics"]["overlapClaims"], 1);
    EXPECT_TRUE((*audit[0].afterValue)["diagnostics"].contains("linkageCoverageGaps"));
}

// Duplicate claim records, a claim outside the period, an encounter still in WIP and a claim with
// no encounter are all present. Only C1 and C5 may yield rows.
TEST_F(ProductCostRunTest, TakesEachPeriodClaimOnceWithItsEncounter) {
    save(product("LAB", "Laboratory", {3}, {"LAB*"}));
    claim("claim-1", "C1", {"LAB1", "LAB2"}, {{"Laboratory", 40}});
    claim("claim-9", "C1", {"LAB1", "LAB2", "LAB3", "LAB4"}, {});  // the same claim in a later import
    claim("claim-2", "C2", {"LAB1"}, {{"Laboratory", 10}}, "01/03/2026 08:00");  // next year
    claim("claim-3", "C3", {"LAB1"}, {{"Laboratory", 10}}, "15/06/2025 08:00", 3);  // still open at the end
    claim("claim-4", "C4", {"LAB1"}, {}, "15/06/2025 08:00", std::nullopt, false);  // no encounter
    claim("claim-5", "C5", {"LAB1"}, {{"Laboratory", 7}});
    const auto r = run();

    // There are six claim records but five distinct claim ids. Four of them overlap the period,
    // because C2 starts in the next year. Four encounters exist because C4 has none, and three
    // overlap: C1, C3 and C5. C3 still gives no rows.
    EXPECT_EQ(r.periodMetrics.totalClaims, 5);
    EXPECT_EQ(r.periodMetrics.overlapClaims, 4);
    EXPECT_EQ(r.periodMetrics.totalEncounters, 4);
    EXPECT_EQ(r.periodMetrics.overlapEncounters, 3);
    const auto rows = productCostsOfRun(*m_store, r.run.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].claimId, "C1");
    EXPECT_DOUBLE_EQ(rows[0].quantity, 2);  // the earliest import's activities, once
    EXPECT_NEAR(rows[0].totalCost, 40, 1e-9);
    EXPECT_EQ(rows[1].claimId, "C5");

    ProductCostingOptions only;
    // The filter names C5 and C2. C2 falls outside the period, so only one claim overlaps.
    only.claimIds = std::vector<std::string>{"C5", "C2"};
    const auto some = run(only);
    EXPECT_EQ(some.periodMetrics.overlapClaims, 1);
    const auto someRows = productCostsOfRun(*m_store, some.run.id);
    ASSERT_EQ(someRows.size(), 1u);
    EXPECT_EQ(someRows[0].claimId, "C5");
    // The first run keeps its rows.
    EXPECT_EQ(productCostsOfRun(*m_store, r.run.id).size(), 2u);
}

TEST_F(ProductCostRunTest, SavingMergesRowsAndReplacesTheRunsRows) {
    store::ProductCostRun run;
    run.id = "pcrun-1";
    run.workspaceId = m_ws.id;
    run.periodId = m_period.id;
    run.status = "completed";
    run.recordCount = 3;
    run.createdAt = "2026-01-01T00:00:00.000Z";
    // The run is created with recordCount 3, which the save below replaces with the stored count.
    createProductCostRun(*m_store, run);
    // Each row has quantity 1 and weight 2, and its cost goes into both the direct and the total
    // cost.
    const auto row = [](const std::string& claim, const std::string& product, double cost) {
        store::ProductCost r;
        r.claimId = claim;
        r.productId = product;
        r.productCode = product;
        r.costBucket = "Laboratory";
        r.quantity = 1;
        r.weight = 2;
        r.directCost = cost;
        r.totalCost = cost;
        return r;
    };
    // The two (C1, A) rows merge, so quantity is 1+1=2, weight is 2+2=4 and total cost is 1+4=5.
    // The return value is the stored count, 2.
    EXPECT_EQ(saveProductCosts(*m_store, run, {row("C1", "A", 1), row("C1", "B", 2), row("C1", "A", 4)}), 2);
    auto rows = productCostsOfRun(*m_store, run.id);
    ASSERT_EQ(rows.size(), 2u);
    // This relies on the read order putting product A before B.
    EXPECT_EQ(rows[0].productId, "A");
    EXPECT_DOUBLE_EQ(rows[0].quantity, 2);
    EXPECT_DOUBLE_EQ(rows[0].weight, 4);
    EXPECT_DOUBLE_EQ(rows[0].totalCost, 5);
    EXPECT_EQ(m_store->getRecord<store::ProductCostRun>(run.id)->recordCount, 2);

    // A second save with one row replaces every row of the run, so the C1 rows are gone.
    EXPECT_EQ(saveProductCosts(*m_store, run, {row("C2", "A", 9)}), 1);
    rows = productCostsOfRun(*m_store, run.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].claimId, "C2");
}

TEST_F(ProductCostRunTest, LatestRunIsTheNewestOfItsPeriod) {
    const auto add = [&](const std::string& id, const std::string& createdAt, const std::string& periodId) {
        store::ProductCostRun run;
        run.id = id;
        run.workspaceId = m_ws.id;
        run.periodId = periodId;
        run.status = "completed";
        run.createdAt = createdAt;
        createProductCostRun(*m_store, run);
    };
    // With no runs, latestProductCostRun returns an empty optional.
    EXPECT_FALSE(latestProductCostRun(*m_store, m_ws.id, m_period.id));
    // The ids are added in an order that matches neither id order nor creation order. The latest
    // run must therefore be chosen by the newest createdAt, which is pcrun-a. pcrun-z is newer
    // still, but it belongs to another period.
    add("pcrun-b", "2026-01-02T00:00:00.000Z", m_period.id);
    add("pcrun-a", "2026-01-03T00:00:00.000Z", m_period.id);
    add("pcrun-c", "2026-01-01T00:00:00.000Z", m_period.id);
    add("pcrun-z", "2026-02-01T00:00:00.000Z", "another-period");
    EXPECT_EQ(latestProductCostRun(*m_store, m_ws.id, m_period.id)->id, "pcrun-a");
    // Only the three runs of this period are listed, and the oldest, pcrun-c, comes last.
    const auto runs = listProductCostRuns(*m_store, m_ws.id, m_period.id);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].id, "pcrun-c");
}

TEST_F(ProductCostRunTest, ExportWritesTheCsvThroughATemporaryFile) {
    save(product("LAB", "Laboratory", {3}, {"LAB*"}));
    claim("claim-1", "C1", {"LAB1"}, {{"Laboratory", 40}});
    const auto r = run();
    const auto file = m_dir.path() / "costs.csv";
    const auto written = exportProductCostsCsv(*m_store, r.run.id, file);
    ASSERT_TRUE(written.ok()) << written.error();
    // The result is the number of rows written, which is 1 here.
    EXPECT_EQ(*written, 1);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds exactly the text that productCostsCsv makes from the stored rows.
    EXPECT_EQ(text, productCostsCsv(productCostsOfRun(*m_store, r.run.id)));
    // After a successful export, no file whose name contains ".part-" may be left in the
    // directory.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos);

    // A missing parent directory makes the export fail with the Io error kind.
    const auto bad = exportProductCostsCsv(*m_store, r.run.id, m_dir.path() / "missing" / "costs.csv");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.errorValue().kind, ErrorKind::Io);
}

// ---------------------------------------------------------------- a hospital year

// Claims of every type with activities of several kinds, minutes, products of
// every driver (some linked to one centre only), encounters with direct and
// overhead lines in every bucket, some negative, some tiny, some in WIP
// categories 2 and 3.
TEST_F(ProductCostRunTest, EveryEncounterBucketIsConservedOverAHospitalYear) {
    constexpr int kClaims = 20000;
    // The fixed seed makes the generated year the same on every run.
    std::mt19937 rng(62);
    // The list includes an empty driver, and rng()%8 picks among all eight entries.
    const char* drivers[] = {"LOS", "Duration", "Fixed", "Count", "Quantity", "RVU", "", "Hours"};
    const auto buckets = reference::costBuckets();
    std::vector<store::CostingProduct> products;
    for (int i = 0; i < 60; ++i) {
        // Buckets are assigned in turn by product index and wrap around the vocabulary list.
        const std::string bucket(buckets[static_cast<std::size_t>(i) % buckets.size()].key);
        auto p = product(fmt::format("P{}", i), bucket, {}, {});
        p.primaryCostDriver = drivers[rng() % 8];
        // The RVU weight is one of 0.5, 1.5, 2.5, 3.5 or 4.5.
        p.rvuWeight = 0.5 + (rng() % 5);
        // Codes G and H of type 3 find no product: unmapped rows.
        if (i % 3 == 0) {
            // When i%3==0, the product takes type 3 with a code prefix A to F. When i%3==2, it
            // takes type 5 with no codes. When i%3==1, it gets no activity types here.
            p.activityTypes = {3};
            p.activityCodes = {fmt::format("{}*", static_cast<char>('A' + rng() % 6))};
        } else if (i % 3 == 2) {
            p.activityTypes = {5};
        }
        // Every fourth product is tied to a centre: cc-a when i%8==0, otherwise cc-b. Every tenth
        // product also gets a single primary binding to cc-a.
        if (i % 4 == 0) p.costCenterId = i % 8 == 0 ? "cc-a" : "cc-b";
        if (i % 10 == 0) p.bindings = {{"cc-a", true}};
        products.push_back(p);
    }
    // Type 1 fills three of the eight slots, so it is drawn about 3 times in 8.
    const int types[] = {1, 2, 3, 4, 5, 6, 1, 1};
    std::vector<store::Claim> claims;
    std::vector<store::Encounter> encounters;
    std::vector<store::EncounterMinutes> minutes;
    for (int i = 0; i < kClaims; ++i) {
        store::Claim c;
        c.id = fmt::format("claim-{:07}", i);
        c.workspaceId = m_ws.id;
        c.importId = "imp";
        c.claimId = fmt::format("CL{}", i);
        c.encounterType = types[rng() % 8];
        // The day runs from 1 to 360. day%28+1 gives the day of the month and day/30%12+1 gives
        // the month, so day 45 becomes 18/02. Every 40th claim starts in 2024.
        const int day = static_cast<int>(rng() % 360) + 1;
        c.encounterStart = fmt::format("{:02}/{:02}/{} 08:00", day % 28 + 1, day / 30 % 12 + 1, i % 40 == 0 ? 2024 : 2025);
        // The end date is always in 2025, even for claims that start in 2024. Only type-3 claims
        // with i%7==0 are left without an end.
        if (!(c.encounterType == 3 && i % 7 == 0))
            c.encounterEnd = fmt::format("{:02}/{:02}/2025 20:30", day % 28 + 1, day / 30 % 12 + 1);
        std::string json = "[";
        // Each claim gets 0 to 5 activities that alternate between type 3 and type 5. Each code is
        // a letter A to H plus a number from 10000 to 99999, and each quantity is 0 to 3.
        for (unsigned a = 0, n = rng() % 6; a < n; ++a)
            json += fmt::format("{}{{\"type\":{},\"code\":\"{}{}\",\"quantity\":{}}}", a ? "," : "", a % 2 ? 5 : 3,
                                static_cast<char>('A' + rng() % 8), 10000 + rng() % 90000, static_cast<int>(rng() % 4));
        c.activitiesJson = json + "]";
        claims.push_back(c);
        store::Encounter e;
        e.id = fmt::format("enc-{:07}", i);
        e.workspaceId = m_ws.id;
        e.encounterNumber = c.claimId;
        // Every fifth encounter has an empty cost centre, and the rest are split between cc-a and
        // cc-b.
        e.costCenterId = i % 5 == 0 ? "" : i % 5 == 1 ? "cc-a" : "cc-b";
        // Every 50th encounter gets a WIP category, and the checks below expect it to have no
        // rows.
        if (i % 50 == 0) e.wipCategory = 2 + i % 2;
        for (const auto& b : buckets) {
            // Each bucket is skipped with a chance of 1 in 3.
            if (rng() % 3 == 0) continue;
            store::CostLine l;
            l.encounterId = e.id;
            l.bucket = std::string(b.key);
            l.costType = "SWNurs";
            // The direct line is negative 1 time in 20, with a size from 0 to 99.999. The line
            // object is then reused, so the allocated OHF line that follows keeps its bucket and
            // encounter id and gets its own amount from 0 to 4.999.
            l.amount = (rng() % 20 == 0 ? -1.0 : 1.0) * (rng() % 100000) / 1000.0;
            e.costs.push_back(l);
            l.costType = "OHF";
            l.isAllocated = true;
            l.amount = (rng() % 5000) / 1000.0;
            e.costs.push_back(l);
        }
        encounters.push_back(std::move(e));
        // Minutes go only to claims of type 3 or higher with i%3==0. Procedure minutes are set
        // only when i is also even.
        if (c.encounterType >= 3 && i % 3 == 0) {
            store::EncounterMinutes m;
            m.id = m_ws.id + "|" + c.claimId;
            m.workspaceId = m_ws.id;
            m.claimId = c.claimId;
            m.icuMinutes = static_cast<std::int64_t>(rng() % 2000);
            if (i % 2 == 0) m.procedureMinutes = static_cast<std::int64_t>(1 + rng() % 300);
            minutes.push_back(m);
        }
    }
    // All four kinds of record are written in one transaction over their named stores.
    m_store->runTransaction({"claims", "encounters", "encounterMinutes", "costingProducts"}, [&] {
        m_store->putRecords(claims);
        m_store->putRecords(encounters);
        m_store->putRecords(minutes);
        m_store->putRecords(products);
    });

    const auto r = run();
    // The worst difference between an encounter bucket and its rows must stay within
    // kProductSplitTolerance.
    EXPECT_LE(r.conservation.maxBucketDrift, kProductSplitTolerance);
    // The generated data must exercise synthetic overhead rows, synthetic unmapped rows and
    // fallback drivers.
    EXPECT_GT(r.diagnostics.syntheticOverheadRowCount, 0);
    EXPECT_GT(r.diagnostics.syntheticUnmappedRowCount, 0);
    EXPECT_GT(r.diagnostics.fallbackDriverUsageCount, 0);

    // The stored rows of every claim and bucket against the encounter's cost there.
    std::map<std::pair<std::string, std::string>, double> rowSums;
    double stored = 0;
    std::int64_t count = 0;
    forEachProductCostOfRun(*m_store, r.run.id, [&](const store::ProductCost& row) {
        rowSums[{row.claimId, row.costBucket}] += row.totalCost;
        stored += row.totalCost;
        ++count;
        return true;
    });
    // The number of rows visited must equal the stored row count, and their sum must equal the run
    // total within a relative 1e-6.
    EXPECT_EQ(count, r.storedRowCount);
    EXPECT_NEAR(stored, r.totalCost, 1e-6 * (1 + std::fabs(r.totalCost)));
    double split = 0, unsplit = 0;
    std::int64_t checked = 0;
    for (const auto& e : encounters) {
        // For an encounter in WIP category 2 or 3, every bucket must have no rows at all.
        const bool costed = !(e.wipCategory == 2 || e.wipCategory == 3);
        std::map<std::string, double> byBucket;
        for (const auto& l : e.costs) byBucket[l.bucket] += l.amount;
        for (const auto& [bucket, cost] : byBucket) {
            const auto it = rowSums.find({e.encounterNumber, bucket});
            const double rows = it == rowSums.end() ? 0 : it->second;
            if (!costed) {
                EXPECT_EQ(rows, 0) << e.encounterNumber << " " << bucket;
                continue;
            }
            // A bucket is checked only if its cost is above 0.01 or rows were produced for it.
            // Otherwise its cost counts as unsplit. For example, a bucket that nets to -5 and has
            // no rows adds -5 to unsplit, which must match r.conservation.unsplitCost.
            const bool splittable = cost > 0.01 || rows != 0;
            if (splittable) {
                EXPECT_NEAR(rows, cost, kProductSplitTolerance) << e.encounterNumber << " " << bucket;
                split += cost;
                ++checked;
            } else {
                unsplit += cost;
            }
        }
    }
    // More than 100000 claim-and-bucket pairs must have been checked, so the test cannot pass on a
    // nearly empty run.
    EXPECT_GT(checked, 100000);
    EXPECT_NEAR(split, r.conservation.splitCost, 1e-6 * (1 + std::fabs(split)));
    EXPECT_NEAR(unsplit, r.conservation.unsplitCost, 1e-6 * (1 + std::fabs(unsplit)));
    EXPECT_NEAR(r.conservation.rowCost, r.totalCost, 1e-6 * (1 + std::fabs(r.totalCost)));
}

}  // namespace
}  // namespace orvane::costing
