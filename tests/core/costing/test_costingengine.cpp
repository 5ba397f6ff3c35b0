/*
 * Tests runPatientCosting, which spreads each bucket's GL cost and the approved run's overhead
 * over the period's claims and writes cost lines and totals onto encounters. The CostingEngine
 * fixture writes claims, encounters, minutes and approved runs straight into the store, runs the
 * costing and reads encounters back, with amount() summing lines by bucket and cost type. Cases
 * cover refusals that write nothing, duplicate claims, driver units, WIP categories, the overhead
 * split, count fallback, prior-year WIP merging, and, over a generated year, conservation of every
 * bucket's pool, identical reruns and an unchanged store after a failed write.
 */
#include "costing/costingengine.h"

#include "costing/wipprioryear.h"
#include "reference/vocabulary.h"
#include "store/records/pipelinerecords.h"

#include "costingrunfixture.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

namespace orvane::costing {
namespace {

using testing::CostingRunTest;

// Builds one activity object; fmt prints the quantity in its shortest form, so 10 stays 10 and -5
// stays -5, and start is added only when given.
std::string activity(int type, const std::string& code, double quantity, const std::string& start = "") {
    std::string a = fmt::format("{{\"type\":{},\"code\":\"{}\",\"quantity\":{}", type, code, quantity);
    if (!start.empty()) a += fmt::format(",\"start\":\"{}\"", start);
    return a + "}";
}

class CostingEngine : public CostingRunTest {
protected:
    // A final cost centre of the bucket with its GL rows (cost type -> amount).
    void finalCentre(const std::string& code, std::optional<std::string> bucket, const std::map<std::string, double>& gl,
               const std::string& name = "") {
        // addCenter defaults the type to final, so every centre made here is final; a nullopt
        // bucket exercises the missing-bucket warning.
        const auto cc = addCenter(code, std::move(bucket), name);
        for (const auto& [type, amount] : gl) addGl(cc.id, type, amount);
    }

    // Claim record `key` (records are read in key order) with an encounter unless told otherwise.
    void claim(const std::string& key, const std::string& claimId, int type, const std::string& start,
               std::optional<std::string> end, std::vector<std::string> activities = {}, bool encounter = true) {
        store::Claim c;
        c.id = key;
        c.workspaceId = m_ws.id;
        c.importId = "imp";
        c.claimId = claimId;
        c.encounterType = type;
        c.encounterStart = start;
        c.encounterEnd = std::move(end);
        std::string json = "[";
        for (std::size_t i = 0; i < activities.size(); ++i) json += (i ? "," : "") + activities[i];
        c.activitiesJson = json + "]";
        m_store->putRecord(c);
        // An encounter already stored for the claim id is kept, so a second claim row with that id
        // does not replace it.
        if (!encounter || m_store->getRecord<store::Encounter>("enc-" + claimId)) return;
        store::Encounter e;
        e.id = "enc-" + claimId;
        e.workspaceId = m_ws.id;
        e.encounterNumber = claimId;
        // Each encounter is written as outpatient whatever the claim; the claim's type code is
        // copied into sourceEncounterTypeCode.
        e.type = "outpatient";
        e.sourceEncounterTypeCode = type;
        e.admissionDate = start;
        e.costCenterId = "cc-src";
        m_store->putRecord(e);
    }

    void minutes(const std::string& claimId, std::optional<std::int64_t> icu, std::optional<std::int64_t> procedure = {}) {
        store::EncounterMinutes m;
        // Minutes are keyed by workspace id and claim id joined with '|'; a nullopt leaves that
        // kind of minutes unset.
        m.id = m_ws.id + "|" + claimId;
        m.workspaceId = m_ws.id;
        m.claimId = claimId;
        m.icuMinutes = icu;
        m.procedureMinutes = procedure;
        m_store->putRecord(m);
    }

    // An approved run; each entry: final cost centre id, bucket, sender -> amount.
    void approvedRun(const std::vector<store::AllocationResult>& results) {
        store::AllocationRun run;
        // Each run gets the next number, which also sets its creation stamp, so runs of one test
        // are stamped in the order made.
        run.id = "run-" + std::to_string(++m_runs);
        run.workspaceId = m_ws.id;
        run.periodId = m_period.id;
        run.method = "step_down";
        run.status = "approved";
        run.createdAt = fmt::format("2026-01-0{}T00:00:00.000Z", m_runs);
        run.results = results;
        m_store->putRecord(run);
    }
    static store::AllocationResult received(const std::string& bucket, std::map<std::string, double> from) {
        // Every result names the same final centre, cc-x; only the bucket and the map of sending
        // centre id to amount vary.
        store::AllocationResult r;
        r.costCenterId = "cc-x";
        r.costCenterType = "final";
        r.costBucket = bucket;
        r.receivedAllocations = std::move(from);
        return r;
    }
    // A run that delivers nothing, for tests about direct costs.
    void emptyRun() { approvedRun({received("Other", {})}); }

    PatientCostingResult run() {
        auto r = runPatientCosting(*m_store, m_ws.id);
        // The engine's error text becomes the exception message, so a failing test shows why the
        // run refused.
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // Dereferences without a check, so the encounter must exist.
    store::Encounter enc(const std::string& claimId) { return *m_store->getRecord<store::Encounter>("enc-" + claimId); }
    // The encounter's amount in (bucket, cost type), 0 when it has no such line.
    double amount(const std::string& claimId, const std::string& bucket, const std::string& type = "") {
        double sum = 0;
        for (const auto& l : enc(claimId).costs)
            if (l.bucket == bucket && (type.empty() || l.costType == type)) sum += l.amount;
        return sum;
    }

    int m_runs = 0;
};

TEST_F(CostingEngine, RefusesMissingInputsAndWritesNothing) {
    // Each missing input is then added in turn, so the messages fix the check order: encounters,
    // claims, GL, active period, approved run, then claims in the period.
    const auto message = [&] {
        const auto r = runPatientCosting(*m_store, m_ws.id);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(message(), "No encounters found. Generate encounters from claims first.");
    store::Encounter e;
    e.id = "enc-A";
    e.workspaceId = m_ws.id;
    e.encounterNumber = "A";
    m_store->putRecord(e);
    EXPECT_EQ(message(), "No claims found. Import Claim.Submission first.");
    // The claim is dated 2024, outside the 2025 period, so once all else exists the run stops at
    // the overlap check.
    claim("c1", "A", 1, "01/03/2024 08:00", "01/03/2024 09:00");
    EXPECT_EQ(message(), "No GL data found. Import GL accounts first.");
    finalCentre("OPD", "OP", {{"SWNurs", 100}});
    m_app->setActivePeriod(std::nullopt);
    EXPECT_EQ(message(), "No active costing period selected. Set the active period in Setup first.");
    m_app->setActivePeriod(m_period);
    EXPECT_EQ(message(), "No approved allocation run found for the active period. Run and approve overhead allocation first.");
    emptyRun();
    EXPECT_EQ(message(), "No claims overlap the active costing period.");
    // The refused run leaves the encounter with no lines and no total.
    EXPECT_TRUE(enc("A").costs.empty());
    EXPECT_FALSE(enc("A").totalCost);
}

TEST_F(CostingEngine, ClaimImportedTwiceIsCostedOnceAndNegativeUnitsCreateNoMoney) {
    finalCentre("OTH", "Other", {{"MS", 900}});
    const auto lab = cptOf("Laboratory");
    finalCentre("LAB", "Laboratory", {{"Laboratory", 100}});
    emptyRun();
    // X comes in two imports; its earliest row (key c1) is the one costed.
    claim("c1", "X", 1, "01/03/2025 08:00", "01/03/2025 09:00", {activity(3, lab, 10)});
    claim("c2", "Y", 1, "02/03/2025 08:00", "02/03/2025 09:00", {activity(3, lab, -5)});
    claim("c3", "X", 1, "05/03/2025 08:00", "05/03/2025 09:00", {activity(3, lab, 10)});
    const auto r = run();
    // Three claim rows but two encounters updated, since X's later row is not costed again.
    EXPECT_EQ(r.updatedEncounters, 2);
    // Other's 900 has no activity, so each of the two claims takes half.
    EXPECT_DOUBLE_EQ(amount("X", "Other"), 450);
    EXPECT_DOUBLE_EQ(amount("Y", "Other"), 450);
    // Y's negative count does not shrink the denominator: X takes the pool, no more.
    EXPECT_DOUBLE_EQ(amount("X", "Laboratory"), 100);
    EXPECT_DOUBLE_EQ(amount("Y", "Laboratory"), 0);
    // X's total is 450 of Other plus the 100 of Laboratory.
    EXPECT_DOUBLE_EQ(*enc("X").totalCost, 550);
}

TEST_F(CostingEngine, DriverUnitsFollowEligibilityStayAndMinutes) {
    for (const auto* bucket : {"Ward", "ICU", "ED", "OP", "Other"}) finalCentre(std::string(bucket) + "-CC", bucket, {{"MS", 1200}});
    const auto sps = cptOf("SPS");
    const auto orCode = cptOf("OR");
    finalCentre("SPS-CC", "SPS", {{"MS", 600}});
    finalCentre("OR-CC", "OR", {{"MS", 600}});
    emptyRun();
    claim("c1", "OP1", 1, "01/03/2025 08:00", "01/03/2025 09:00");
    // Inpatient with ED, one day, no minutes: Ward 1440, ICU 1440, ED 1.
    claim("c2", "IPED", 4, "01/04/2025 00:00", "02/04/2025 00:00");
    // Inpatient, one day, ICU minutes beyond the stay: ICU 1440, Ward 0.
    claim("c3", "ICU", 3, "01/05/2025 00:00", "02/05/2025 00:00");
    minutes("ICU", 5000);
    // Procedure minutes replace SPS units without OR activity, OR units with both.
    claim("c4", "P-SPS", 1, "01/06/2025 08:00", "01/06/2025 09:00", {activity(3, sps, 1)});
    minutes("P-SPS", std::nullopt, 30);
    claim("c5", "P-BOTH", 1, "02/06/2025 08:00", "02/06/2025 09:00", {activity(3, sps, 1), activity(3, orCode, 1)});
    minutes("P-BOTH", std::nullopt, 90);
    run();

    struct Case {
        const char* claimId;
        const char* bucket;
        double expected;
    };
    // Each bucket holds 1200, SPS and OR 600. OP splits over the three type-1 claims, 400 each;
    // Other over all five, 240 each. Ward goes wholly to IPED, since ICU's minutes fill its
    // one-day stay, and ICU splits 1440 to 1440, 600 each. SPS splits 30 to 1.
    const Case cases[] = {
        {"OP1", "OP", 400},   {"OP1", "Ward", 0},     {"OP1", "ICU", 0},       {"OP1", "ED", 0},
        {"OP1", "Other", 240}, {"IPED", "Ward", 1200}, {"IPED", "ICU", 600},    {"IPED", "ED", 1200},
        {"IPED", "OP", 0},    {"ICU", "Ward", 0},     {"ICU", "ICU", 600},     {"ICU", "OP", 0},
        // SPS units: P-SPS 30 (its minutes), P-BOTH 1; OR units: P-BOTH 90 only.
        {"P-SPS", "SPS", 600.0 * 30 / 31}, {"P-BOTH", "SPS", 600.0 / 31}, {"P-BOTH", "OR", 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.claimId) + " " + c.bucket);
        EXPECT_NEAR(amount(c.claimId, c.bucket), c.expected, 0.0005);
    }
    // Each line records the encounter's cost centre as its source.
    EXPECT_EQ(enc("OP1").costs.front().sourceCostCenterId, "cc-src");
}

TEST_F(CostingEngine, WipCategoriesAndTheOpenStay) {
    finalCentre("WRD", "Ward", {{"SWNurs", 1000}});
    emptyRun();
    claim("c1", "OPEN", 3, "01/12/2024 00:00", std::nullopt);           // spans the period
    claim("c2", "CAT1", 3, "30/12/2024 00:00", "02/01/2025 00:00");    // discharged within
    claim("c3", "CAT3", 3, "30/12/2025 00:00", std::nullopt);           // still in at the end
    claim("c4", "NONE", 3, "01/06/2025 00:00", "03/06/2025 00:00");
    const auto r = run();
    // Against the 2025 period: admitted before and still open is 2, admitted before and discharged
    // within is 1, admitted within and open at the end is 3, and a stay wholly inside has none.
    EXPECT_EQ(enc("OPEN").wipCategory, 2);
    EXPECT_EQ(enc("CAT1").wipCategory, 1);
    EXPECT_EQ(enc("CAT3").wipCategory, 3);
    EXPECT_FALSE(enc("NONE").wipCategory);
    // The open stay weighs the whole period; the others their in-period days (1, 2, 2).
    const double periodDays = 365 - 1.0 / 1440 / 60000;  // the period ends at 23:59:59.999
    const double days = periodDays + 1 + 2 + 2;
    EXPECT_NEAR(amount("OPEN", "Ward"), 1000 * periodDays / days, 0.001);
    EXPECT_NEAR(amount("CAT1", "Ward"), 1000 * 1 / days, 0.001);
    // CAT1 is the only category 1 encounter and no prior-year costs were saved, so the last
    // warning counts one.
    EXPECT_EQ(r.warnings.back(), "1 WIP Category 1 encounter(s) have no prior-year costs imported; treating prior-year amount as 0.");
}

// A claim written with seconds is one the generation keeps in the period;
// costing must cost it too, or its encounter stays without cost.
TEST_F(CostingEngine, ClaimDatesWithSecondsAreInThePeriod) {
    finalCentre("OPC", "OP", {{"SWNurs", 900}});
    emptyRun();
    // Both the seconds and the minutes forms parse; BEFORE starts one second before the period and
    // is left out, so OP's 900 splits 450 and 450.
    claim("c1", "SECONDS", 1, "05/03/2025 14:30:59", "05/03/2025 15:00:10");
    claim("c2", "MINUTES", 1, "06/03/2025 14:30", std::nullopt);
    claim("c3", "BEFORE", 1, "31/12/2024 23:59:59", std::nullopt);
    const auto r = run();
    EXPECT_EQ(r.periodClaims, 2);
    EXPECT_NEAR(amount("SECONDS", "OP"), 450, 0.001);
    EXPECT_NEAR(amount("MINUTES", "OP"), 450, 0.001);
    EXPECT_EQ(amount("BEFORE", "OP"), 0);
}

TEST_F(CostingEngine, OverheadsSplitIntoFacilityAndCorporate) {
    finalCentre("WRD", "Ward", {{"SWNurs", 100}});
    finalCentre("NOB", std::nullopt, {{"MS", 10}}, "No Bucket One");
    finalCentre("NOB2", "Unknown", {{"MS", 20}}, "No Bucket Two");
    const auto hr = addCenter("HR", std::nullopt, "Human Resources", "overhead");
    const auto corp = addCenter("HO", std::nullopt, "Head Office Charges", "overhead");
    const auto shared = addCenter("IT", std::nullopt, "IT", "overhead");
    addGl(shared.id, "OHC", 5);
    approvedRun({received("Ward", {{hr.id, 40}, {corp.id, 30}, {shared.id, 20}}), received("", {{hr.id, 9}})});
    claim("c1", "A", 3, "01/03/2025 00:00", "02/03/2025 00:00");
    const auto r = run();
    // HR's 40 lands as OHF, while the head office 30 and the IT centre's 20, whose own GL row is
    // typed OHC, land together as 50 OHC.
    EXPECT_DOUBLE_EQ(amount("A", "Ward", "OHF"), 40);
    EXPECT_DOUBLE_EQ(amount("A", "Ward", "OHC"), 50);
    // Both centres without a valid bucket default to Other, so their 10 and 20 give 30 MS; the
    // result with an empty bucket sends its 9 to Other as OHF.
    EXPECT_DOUBLE_EQ(amount("A", "Other", "MS"), 30);
    EXPECT_DOUBLE_EQ(amount("A", "Other", "OHF"), 9);
    // Only overhead lines are flagged as allocated.
    for (const auto& l : enc("A").costs) EXPECT_EQ(l.isAllocated, l.costType == "OHF" || l.costType == "OHC");
    EXPECT_EQ(r.warnings[0], "Final cost center \"No Bucket One\" is missing bucket; defaulted to Other");
    EXPECT_EQ(r.warnings[1], "Final cost center \"No Bucket Two\" is missing bucket; defaulted to Other");
}

TEST_F(CostingEngine, CountFallbackAndUnspreadBucket) {
    finalCentre("WRD", "Ward", {{"SWNurs", 90}});
    finalCentre("ICU", "ICU", {{"SWNurs", 50}});
    finalCentre("PHY", "Physician", {{"SWDoc", 60}});
    emptyRun();
    // Physician has cost but no activity in any claim: every claim weighs 1.
    // Ward and ICU have cost but no inpatient: nothing is spread.
    claim("c1", "A", 1, "01/03/2025 08:00", "01/03/2025 09:00");
    claim("c2", "B", 2, "01/03/2025 10:00", "01/03/2025 11:00");
    claim("c3", "C", 1, "01/03/2025 12:00", "01/03/2025 13:00", {}, false);
    const auto r = run();
    // Physician's 60 over three claims weighted 1 each is 20 per claim; C has no encounter, so its
    // 20 stays unassigned.
    EXPECT_DOUBLE_EQ(amount("A", "Physician"), 20);
    EXPECT_DOUBLE_EQ(amount("B", "Physician"), 20);
    EXPECT_DOUBLE_EQ(amount("A", "Ward") + amount("B", "Ward"), 0);
    // Ward's 90 has no inpatient to take it, so all of it is reported unspread.
    EXPECT_DOUBLE_EQ(r.buckets.at("Ward").unspread, 90);
    EXPECT_DOUBLE_EQ(r.buckets.at("Physician").unassigned, 20);
    EXPECT_EQ(r.claimsWithoutEncounter, 1);
    EXPECT_NEAR(r.unassignedAmount, 20, 1e-9);
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(),
                        "Bucket \"Physician\" has costs but no activity weights; using count-based fallback."),
              r.warnings.end());
    EXPECT_EQ(r.warnings.back(),
              "1 period claim(s) have no encounter; 20.00 AED of bucket cost was not assigned. Regenerate encounters.");
}

class PriorYearMerge : public CostingEngine {
protected:
    void SetUp() override {
        CostingEngine::SetUp();
        finalCentre("WRD", "Ward", {{"SWNurs", 30}, {"MS", 10}});
        emptyRun();
        // W1 is admitted in 2024 and discharged in 2025, a category 1 stay, and is the only claim,
        // so it takes Ward's 30 SWNurs and 10 MS.
        claim("c1", "W1", 3, "30/12/2024 00:00", "02/01/2025 00:00");
    }
    void prior(store::WipPriorYearCost r) {
        r.claimId = "W1";
        // Every prior-year record is forced onto claim W1 and saved for the active period.
        saveWipPriorYearCosts(*m_store, m_ws.id, m_period.id, {r});
    }
};

TEST_F(PriorYearMerge, BucketTotalSpreadsOverCurrentLines) {
    store::WipPriorYearCost r;
    r.mode = "bucket_total";
    r.bucketTotals = std::map<std::string, store::WipBucketTotal>{{"Ward", {100, 8}}, {"ICU", {5, 0}}};
    prior(r);
    const auto result = run();
    // Ward's prior 100 spreads 30 to 10 over current lines, 75 and 25, giving 105 and 35; its
    // second value, 8, becomes OHF.
    EXPECT_DOUBLE_EQ(amount("W1", "Ward", "SWNurs"), 105);
    EXPECT_DOUBLE_EQ(amount("W1", "Ward", "MS"), 35);
    EXPECT_DOUBLE_EQ(amount("W1", "Ward", "OHF"), 8);
    // ICU has no current line, so its prior 5 becomes a new MS line.
    EXPECT_DOUBLE_EQ(amount("W1", "ICU", "MS"), 5);
    // Total 105 + 35 + 8 + 5 = 153; the prior part alone is 100 + 8 + 5 = 113.
    EXPECT_DOUBLE_EQ(*enc("W1").totalCost, 153);
    EXPECT_DOUBLE_EQ(result.priorYearAmount, 113);
    // The last stored line is a prior-year line and carries no source cost centre.
    EXPECT_FALSE(enc("W1").costs.back().sourceCostCenterId);
}

TEST_F(PriorYearMerge, OtherModes) {
    store::WipPriorYearCost typed;
    typed.mode = "bucket_type";
    typed.costsByBucketType = std::vector<store::WipCostByBucketType>{{"Ward", "MS", 2.5}, {"Nowhere", "MS", 9}, {"ICU", "OHC", 1}};
    prior(typed);
    auto r = run();
    // The typed 2.5 adds to Ward's current MS of 10; the invalid bucket is skipped with a warning,
    // not an error.
    EXPECT_DOUBLE_EQ(amount("W1", "Ward", "MS"), 12.5);
    EXPECT_DOUBLE_EQ(amount("W1", "ICU", "OHC"), 1);
    EXPECT_EQ(r.warnings.front(), "WIP prior-year: skipping invalid bucket/type \"Nowhere.MS\" for ClaimID W1");

    store::WipPriorYearCost total;
    total.mode = "total_only";
    total.totalAmount = 10;  // 30:10 -> 7.5 and 2.5
    prior(total);
    run();
    // The second save replaces the first: MS is 10 plus 2.5 from the total, not plus the earlier
    // typed 2.5 as well.
    EXPECT_DOUBLE_EQ(amount("W1", "Ward", "SWNurs"), 37.5);
    EXPECT_DOUBLE_EQ(amount("W1", "Ward", "MS"), 12.5);
}

TEST_F(PriorYearMerge, NegativeOrBrokenAmountsLeaveEveryEncounterAsItWas) {
    run();
    const auto before = enc("W1");
    struct Case {
        const char* mode;
        double amount;
        const char* message;
    };
    const Case cases[] = {
        {"bucket_type", -1, "Negative prior-year amount (-1) is not allowed"},
        {"bucket_type", std::nan(""), "Invalid prior-year amount (nan)"},
        {"bucket_total", -1, "Negative WIP prior-year totals for W1"},
        {"total_only", -1, "Negative WIP prior-year total for W1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        store::WipPriorYearCost r;
        r.mode = c.mode;
        if (std::string(c.mode) == "bucket_type") r.costsByBucketType = std::vector<store::WipCostByBucketType>{{"Ward", "MS", c.amount}};
        else if (std::string(c.mode) == "bucket_total") r.bucketTotals = std::map<std::string, store::WipBucketTotal>{{"Ward", {c.amount, 0}}};
        else r.totalAmount = c.amount;
        prior(r);
        addGl("cc-1-WRD", "SWNurs", 999);  // a change the failed run must not write
        // Each bad prior-year amount must make the run fail with its message, leaving W1's lines
        // and total as the first run wrote them.
        const auto result = runPatientCosting(*m_store, m_ws.id);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(enc("W1").costs.size(), before.costs.size());
        EXPECT_EQ(enc("W1").totalCost, before.totalCost);
    }
}

// Stops the run while it writes its first batch.
struct FailingWrite final : Progress<ProgressSnapshot> {
    void report(const ProgressSnapshot& s) override {
        // Throws on the first report of the write phase, so the exception leaves runPatientCosting
        // in the middle of writing.
        if (s.phase == "write") throw std::runtime_error("disk full");
    }
};

// A hospital year written directly: claims of every type with activities,
// minutes, a second import of some claims, claims without an encounter and
// every bucket with direct cost and overhead.
class HospitalYear : public CostingEngine {
protected:
    void SetUp() override {
        CostingEngine::SetUp();
        // A fixed seed makes the generated year the same on every run.
        std::mt19937 rng(20);
        const auto overhead = addCenter("HR", std::nullopt, "Human Resources", "overhead");
        const auto corp = addCenter("CORP", std::nullopt, "Corporate Services", "overhead");
        std::vector<store::AllocationResult> results;
        for (const auto& b : reference::costBuckets()) {
            const std::string key(b.key);
            // Each bucket gets a random SWNurs amount, a fixed MS amount and a negative GS amount,
            // so pools include a negative line.
            finalCentre(key + "-F", key, {{"SWNurs", 1000 + rng() % 100000 / 7.0}, {"MS", 333.333}, {"GS", -12.5}});
            // Each bucket also receives random amounts from both overhead centres through the one
            // approved run.
            results.push_back(received(key, {{overhead.id, (rng() % 1000000) / 100.0}, {corp.id, (rng() % 100000) / 100.0}}));
        }
        approvedRun(results);
        const std::vector<std::string> codes{cptOf("Laboratory"), cptOf("SPS"), cptOf("OR"), cptOf("Imaging"), "99213"};
        // Type 1 fills three of eight slots, so it is drawn most often.
        const int types[] = {1, 2, 3, 4, 5, 6, 1, 1};
        std::vector<store::Claim> claims;
        std::vector<store::Encounter> encounters;
        std::vector<store::EncounterMinutes> mins;
        for (int i = 0; i < kClaims; ++i) {
            const int type = types[rng() % 8];
            const int day = static_cast<int>(rng() % 360) + 1;
            // Every 50th claim starts in 2024. The month is (day / 30) % 12 + 1 and the day of
            // month day % 28 + 1, so every date is valid: day 45 gives 18/02.
            const std::string start = fmt::format("{:02}/{:02}/{} 08:00", (day % 28) + 1, (day / 30) % 12 + 1,
                                                  i % 50 == 0 ? 2024 : 2025);
            const std::string end = fmt::format("{:02}/{:02}/2025 {:02}:30", (day % 28) + 1, (day / 30) % 12 + 1,
                                                type >= 3 ? 20 : 9);
            store::Claim c;
            c.id = fmt::format("claim-{:07}", i);
            c.workspaceId = m_ws.id;
            c.importId = "imp";
            c.claimId = fmt::format("CL{}", i);
            c.encounterType = type;
            c.encounterStart = start;
            // Every seventh type-3 claim has no end, leaving an open stay.
            if (!(type == 3 && i % 7 == 0)) c.encounterEnd = end;
            std::string json = "[";
            // Zero to three activities, alternating types 3 and 5, with codes from the list and
            // quantities 1 to 3.
            for (unsigned a = 0, n = rng() % 4; a < n; ++a)
                json += (a ? "," : "") + activity(3 + (a % 2) * 2, codes[rng() % codes.size()], 1 + rng() % 3);
            c.activitiesJson = json + "]";
            claims.push_back(c);
            if (i % 97 == 0) {  // the same claim again, in a later import
                c.id = fmt::format("claim-z{:07}", i);
                claims.push_back(c);
            }
            if (i % 113 == 0) continue;  // no encounter
            store::Encounter e;
            e.id = fmt::format("enc-{}", c.claimId);
            e.workspaceId = m_ws.id;
            e.encounterNumber = c.claimId;
            e.type = "outpatient";
            e.costCenterId = "cc-src";
            encounters.push_back(e);
            // Minutes only for type 3 and above on every third index; procedure minutes only on
            // even indices.
            if (type >= 3 && i % 3 == 0) {
                store::EncounterMinutes m;
                m.id = m_ws.id + "|" + c.claimId;
                m.workspaceId = m_ws.id;
                m.claimId = c.claimId;
                m.icuMinutes = static_cast<std::int64_t>(rng() % 2000);
                if (i % 2 == 0) m.procedureMinutes = static_cast<std::int64_t>(1 + rng() % 300);
                mins.push_back(m);
            }
        }
        // All generated rows are written in one transaction covering the three record kinds.
        m_store->runTransaction({"claims", "encounters", "encounterMinutes"}, [&] {
            m_store->putRecords(claims);
            m_store->putRecords(encounters);
            m_store->putRecords(mins);
        });
    }

    // Every bucket's lines as stored, summed.
    std::map<std::string, double> storedLines() {
        std::map<std::string, double> sums;
        // Reads every encounter of the workspace from the store, so the sums show what was
        // written, not what the run reported.
        m_store->forEachWhere<store::Encounter>("workspaceId", {store::iv(m_ws.id)}, [&](const store::Encounter& e) {
            for (const auto& l : e.costs) sums[l.bucket] += l.amount;
        });
        return sums;
    }

    static constexpr int kClaims = 20000;
};

TEST_F(HospitalYear, EveryBucketIsConservedAndARerunWritesTheSame) {
    const auto r = run();
    EXPECT_GT(r.claimsWithoutEncounter, 100);
    EXPECT_GT(r.unassignedAmount, 0);
    const auto sums = storedLines();
    double pools = 0;
    for (const auto& [bucket, c] : r.buckets) {
        SCOPED_TRACE(bucket);
        pools += c.pool;
        const double stored = sums.contains(bucket) ? sums.at(bucket) : 0;
        // Stored lines must match the reported line sum, and lines plus unassigned plus unspread
        // must give back the pool within kLineRounding per line.
        EXPECT_NEAR(stored, c.lines, 1e-6 * (1 + std::fabs(c.lines)));
        EXPECT_LE(std::fabs(stored + c.unassigned + c.unspread - c.pool), kLineRounding * c.lineCount + 1e-6);
        EXPECT_GT(c.lineCount, 0);
    }
    EXPECT_GT(pools, 0);

    const auto first = m_store->getRecord<store::Encounter>("enc-CL1");
    // A rerun with unchanged inputs must update as many encounters and write the same sums, and
    // CL1's lines must match amount for amount.
    const auto again = run();
    EXPECT_EQ(again.updatedEncounters, r.updatedEncounters);
    EXPECT_EQ(storedLines(), sums);
    const auto second = m_store->getRecord<store::Encounter>("enc-CL1");
    ASSERT_EQ(first->costs.size(), second->costs.size());
    for (std::size_t i = 0; i < first->costs.size(); ++i) EXPECT_EQ(first->costs[i].amount, second->costs[i].amount);
}

TEST_F(HospitalYear, AFailureWhileWritingLeavesEveryEncounterAsItWas) {
    run();
    const auto before = storedLines();
    addGl("cc-3-Allied-F", "SWNurs", 123456);
    FailingWrite failing;
    // The progress callback throws during the write phase; stored lines must then equal those of
    // the first run.
    EXPECT_THROW((void)runPatientCosting(*m_store, m_ws.id, &failing), std::runtime_error);
    EXPECT_EQ(storedLines(), before);
}

}  // namespace
}  // namespace orvane::costing
