/*
 * Tests encounter generation together with the steps that run inside it: adding baseline products
 * for final cost centres, opening mapping issues for activity codes no product takes, and planning
 * or adding cost centres for buckets no centre covers. GenerationWithProducts calls
 * generateEncounters and addMissingCostCenters on the CostingTest store. It checks the result's
 * counts and messages against what was stored. PinnedGeneration runs generation twice over a
 * varied set of claims and edits three encounters in between. It then compares every stored
 * encounter, product and mapping issue after the second run with a fixed text, in which
 * run-specific times and ids are replaced by placeholders.
 */
#include "costing/encountergeneration.h"

#include "costing/costingproducts.h"
#include "costing/mappingissues.h"

#include "claims/encounterreview.h"

#include "../claims/encounterfixture.h"
#include "costingfixture.h"

#include <algorithm>

namespace orvane::costing {
namespace {

using testing::CostingTest;

class GenerationWithProducts : public CostingTest {
protected:
    // Exact match only: the errors list also carries informational messages, so a message is found
    // only when its text and counts match word for word.
    bool hasError(const GenerationResult& r, const std::string& text) {
        return std::find(r.errors.begin(), r.errors.end(), text) != r.errors.end();
    }
};

// One physician centre and two claims. The first generation adds the three templates that take CPT
// and opens one issue per unmapped code. 99213 gets volume 3 (2 from C1 plus 1 from C2), with C1
// as its sample claim.
TEST_F(GenerationWithProducts, AddsBaselineProductsAndSavesTheUnmappedCodes) {
    addCenter("PHY", "Physician", "Physicians");
    addClaim("C1", {{3, "99213", 2}, {5, "J45", 1}});
    addClaim("C2", {{3, "99213", 1}});

    const auto result = generateEncounters(*m_store, m_ws.id);
    ASSERT_TRUE(result.completed) << (result.errors.empty() ? "" : result.errors.front());
    EXPECT_EQ(result.encountersCreated, 2);
    // Three physician templates take CPT; no product takes a code yet.
    EXPECT_EQ(result.baselineProductsAdded, 3);
    EXPECT_TRUE(hasError(result, "Added 3 DOH baseline products from standards catalog."));
    EXPECT_TRUE(hasError(result, "2 activity codes need product mapping review."));

    const auto products = listProducts(*m_store, m_ws.id);
    ASSERT_EQ(products.size(), 3u);
    // Product ids embed the generation's start time in milliseconds.
    for (const auto& p : products)
        EXPECT_TRUE(p.id.starts_with("prod-" + std::to_string(result.generationStartMs) + "-")) << p.id;

    const auto issues = listMappingIssues(*m_store, m_ws.id, "open");
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].activityCode, "99213");
    EXPECT_DOUBLE_EQ(issues[0].volume, 3);
    EXPECT_EQ(issues[0].sampleClaimId, "C1");

    // Regenerating adds no second set of products and keeps the queue's ids.
    const auto again = generateEncounters(*m_store, m_ws.id);
    // A second generation adds no products and leaves each issue's original createdAt in place.
    EXPECT_EQ(again.baselineProductsAdded, 0);
    EXPECT_EQ(listProducts(*m_store, m_ws.id).size(), 3u);
    EXPECT_EQ(listMappingIssues(*m_store, m_ws.id, "open")[0].createdAt, issues[0].createdAt);
}

// Generation counts volumes while it reads the claims; detection over the
// stored claims must reach the same queue, including quantities that count 1.
TEST_F(GenerationWithProducts, VolumesMatchDetectionOverStoredClaims) {
    addCenter("PHY", "Physician", "Physicians");
    // C1 carries the edge quantities: a zero and a negative quantity each count as 1, and a
    // fractional one counts as given.
    addClaim("C1", {{3, "99213", 0}, {5, "J45", -2}, {3, "99214", 2.5}});
    addClaim("C2", {{3, "99213", 3}, {5, "J45", 1}});

    const auto result = generateEncounters(*m_store, m_ws.id);
    ASSERT_TRUE(result.completed) << (result.errors.empty() ? "" : result.errors.front());
    auto fromGeneration = listMappingIssues(*m_store, m_ws.id, "open");
    auto fromClaims = detectMappingIssues(*m_store, m_ws.id);
    ASSERT_EQ(fromGeneration.size(), 3u);
    ASSERT_EQ(fromClaims.size(), fromGeneration.size());
    const auto byCode = [](const auto& a, const auto& b) { return a.activityCode < b.activityCode; };
    // The two lists need not come back in the same order, so both are sorted by code before the
    // pairwise comparison. Sorted, the order is 99213, 99214, J45, which matches expected.
    std::sort(fromGeneration.begin(), fromGeneration.end(), byCode);
    std::sort(fromClaims.begin(), fromClaims.end(), byCode);
    const double expected[] = {4, 2.5, 2};  // 99213: 1 + 3, 99214: 2.5, J45: 1 + 1
    for (std::size_t i = 0; i < fromClaims.size(); ++i) {
        SCOPED_TRACE(fromClaims[i].activityCode);
        EXPECT_EQ(fromGeneration[i].activityCode, fromClaims[i].activityCode);
        EXPECT_DOUBLE_EQ(fromGeneration[i].volume, fromClaims[i].volume);
        EXPECT_DOUBLE_EQ(fromClaims[i].volume, expected[i]);
    }
}

// With no cost centre at all, no product can be generated. The generation still completes and says
// so, and the review message counts the single code.
TEST_F(GenerationWithProducts, SaysSoWhenNoProductCanBeGenerated) {
    addClaim("C1", {{3, "99213", 1}});
    const auto result = generateEncounters(*m_store, m_ws.id);
    ASSERT_TRUE(result.completed);
    EXPECT_TRUE(hasError(result,
                         "No relevant DOH baseline products were generated from current final cost centers and "
                         "imported claim activity. Add products manually if needed."));
    EXPECT_TRUE(hasError(result, "1 activity code need product mapping review."));
}

// With a centre but no claims, generation fails with the no-claims message alone, and no product
// is stored.
TEST_F(GenerationWithProducts, AFailedGenerationTouchesNoProduct) {
    addCenter("PHY", "Physician", "Physicians");
    const auto result = generateEncounters(*m_store, m_ws.id);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.errors, (std::vector<std::string>{claims::kNoClaimsMessage}));
    EXPECT_TRUE(listProducts(*m_store, m_ws.id).empty());
}

// A bucket is covered by a centre of that bucket, or by one whose name matches it, as PHARM covers
// Pharmacy with no bucket set. The OP default is not planned because OP-001 already holds its
// code, and unknown buckets are dropped, which leaves only Physician.
TEST_F(GenerationWithProducts, MissingCostCentresComeFromTheDefaultsOfUncoveredBuckets) {
    addCenter("PHARM", std::nullopt, "Main Pharmacy");  // covers Pharmacy by its name
    addCenter("OP-001", "Laboratory", "Renamed clinic");  // takes the OP default's code
    const auto planned = missingCostCentersFor(*m_store, m_ws.id, {"Physician", "Pharmacy", "OP", "NotABucket"});
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].bucket, "Physician");
    EXPECT_EQ(planned[0].code, "PHYS-001");

    // Without missing buckets, the activity types' buckets are covered.
    std::vector<std::string> buckets;
    for (const auto& m : missingCostCentersFor(*m_store, m_ws.id, {})) buckets.push_back(m.bucket);
    EXPECT_EQ(buckets, (std::vector<std::string>{"Physician", "Supplies", "Allied", "Other"}));
}

// Adding creates the cost centres and regenerates through the whole
// generation: the claim moves off the fallback and the new bucket gets its
// baseline products.
TEST_F(GenerationWithProducts, AddingMissingCostCentresRegeneratesWithProducts) {
    addCenter("PHARM", "Pharmacy", "Main Pharmacy");
    addClaim("C1", {{3, "99213", 1}});
    const auto first = generateEncounters(*m_store, m_ws.id);
    ASSERT_TRUE(first.completed);
    EXPECT_EQ(first.encountersWithFallbackCC, 1);
    EXPECT_EQ(first.missingBuckets, (std::vector<std::string>{"Physician"}));

    const auto r = addMissingCostCenters(*m_store, m_ws.id, first.missingBuckets);
    EXPECT_TRUE(r.addErrors.empty());
    ASSERT_EQ(r.addedCostCenterIds.size(), 1u);
    const auto cc = m_store->getRecord<store::CostCenter>(r.addedCostCenterIds[0]);
    ASSERT_TRUE(cc);
    EXPECT_EQ(cc->code, "PHYS-001");
    EXPECT_EQ(cc->name, "Physician Consultation Services");
    EXPECT_EQ(cc->type, "final");
    EXPECT_EQ(cc->bucket, "Physician");
    EXPECT_EQ(cc->clinicalService, "Physician");
    EXPECT_TRUE(cc->isActive);
    // Added centres get a generated id with the cc- prefix rather than their code as id.
    EXPECT_TRUE(cc->id.starts_with("cc-")) << cc->id;

    ASSERT_TRUE(r.generation.completed) << (r.generation.errors.empty() ? "" : r.generation.errors.front());
    EXPECT_EQ(r.generation.encountersWithProperCC, 1);
    EXPECT_EQ(r.generation.encountersWithFallbackCC, 0);
    EXPECT_GT(r.generation.baselineProductsAdded, 0);
    const auto products = productsOfCostCenter(*m_store, m_ws.id, cc->id);
    EXPECT_FALSE(products.empty()) << "the baseline covers the new Physician cost centre";

    // Asking again plans nothing, since the new centre now covers Physician.
    EXPECT_TRUE(missingCostCentersFor(*m_store, m_ws.id, {"Physician"}).empty()) << "added once only";
}

// A submitted workspace refuses the addition with one error, does not complete a regeneration, and
// stores no cost centre.
TEST_F(GenerationWithProducts, AddingToASubmittedWorkspaceAddsNothing) {
    addClaim("C1", {{3, "99213", 1}});
    m_store->updateRecord<store::Workspace>(m_ws.id, store::Json{{"status", "submitted"}});
    const auto r = addMissingCostCenters(*m_store, m_ws.id, {"Physician"});
    EXPECT_TRUE(r.addedCostCenterIds.empty());
    EXPECT_EQ(r.addErrors.size(), 1u);
    EXPECT_FALSE(r.generation.completed);
    EXPECT_EQ(m_store->countAll<store::CostCenter>(), 0);
}

}  // namespace
}  // namespace orvane::costing

// ---------------------------------------------------------------- pinned output

namespace orvane::costing {
namespace {

using orvane::testing::activities;
using orvane::testing::ClaimRow;

// Every stored record a regeneration writes, one JSON line each, with the
// times of the run written as {ms} and {now} ({first} for the first run's).
class PinnedGeneration : public ::testing::Test, public orvane::testing::EncounterWorkspace {
protected:
    // Renders each encounter, product and mapping issue in query order as one JSON line, then the
    // result's errors, unmapped clinicians, missing buckets and counts. The second run's start ms
    // becomes {ms} and the first run's becomes {first}. Generated ISO stamps become {now}, while
    // the fixed stamps of the claims stay as written.
    std::string dump(const GenerationResult& r, const GenerationResult& first) {
        const std::string ms = std::to_string(r.generationStartMs);
        const std::string firstMs = std::to_string(first.generationStartMs);
        const auto scrub = [&](std::string line) {
            for (std::size_t at; (at = line.find(ms)) != std::string::npos;) line.replace(at, ms.size(), "{ms}");
            for (std::size_t at; (at = line.find(firstMs)) != std::string::npos;) line.replace(at, firstMs.size(), "{first}");
            // ISO stamps of this run: the date of today is enough to tell them from fixed ones.
            for (std::size_t at = 0; (at = line.find("\"20", at)) != std::string::npos;) {
                const auto end = line.find('"', at + 1);
                const std::string stamp = line.substr(at + 1, end - at - 1);
                // Only a 24-character stamp with T at index 10 that sorts after the literal is
                // replaced. The ISO admission stamp of claim C3 is 20 characters long, so it
                // stays.
                if (stamp.size() == 24 && stamp[10] == 'T' && stamp > "2025") line.replace(at + 1, stamp.size(), "{now}");
                // A string with no closing quote ends the scan.
                at = end == std::string::npos ? line.size() : at + 1;
            }
            return line;
        };
        std::string out;
        for (const auto& e : st().queryWhere<store::Encounter>("workspaceId", {store::iv(kWs)}))
            out += scrub(store::toJson(e).dump()) + "\n";
        for (const auto& p : listProducts(st(), kWs)) out += scrub(store::toJson(p).dump()) + "\n";
        for (const auto& i : listMappingIssues(st(), kWs)) out += scrub(store::toJson(i).dump()) + "\n";
        out += "errors:";
        for (const auto& e : r.errors) out += " [" + e + "]";
        out += "\nunmapped:";
        for (const auto& c : r.unmappedClinicians) out += " " + c;
        out += "\nmissing:";
        for (const auto& b : r.missingBuckets) out += " " + b;
        out += "\nproper " + std::to_string(r.encountersWithProperCC) + " fallback " +
               std::to_string(r.encountersWithFallbackCC) + " claims " + std::to_string(r.claimsProcessed) + "\n";
        return out;
    }
};

// Eleven claim rows cover encounter types, mapped and unmapped clinicians, unparseable activity
// JSON, a claim outside the active period and a second row for C1. The metadata edits made between
// the two runs must survive regeneration, as the triage level on C3 and the manual attendance
// types on C6 and C9 show in the pinned lines.
TEST_F(PinnedGeneration, ARegenerationWritesExactlyThis) {
    addFinal("cc-a", "Main Pharmacy");
    addFinal("cc-b", "Clinic", "OP");
    addFinal("cc-c", "Emergency");
    addFinal("cc-d", "Pathology Lab", "Laboratory");
    mapClinician("GD1", "General Medicine");
    mapClinician("T5", "Clinical pathology");
    setActivePeriod(2024);
    addClaim({.claimId = "C1", .start = "05/03/2024 08:00", .end = "05/03/2024 09:00", .patientId = "P1",
              .clinicians = {"GD1"}, .activityTypes = {3}, .activitiesJson = activities({{3, "99203"}})});
    addClaim({.claimId = "C2", .start = "06/03/2024 08:00", .patientId = "P2", .clinicians = {"GD1"},
              .activityTypes = {3, 5}, .activitiesJson = activities({{5, "J45"}, {3, "99213"}, {3, "99203"}})});
    addClaim({.claimId = "C3", .encounterType = 2, .start = "2024-03-07T10:00:00Z", .patientId = "P3",
              .clinicians = {"X9"}});
    addClaim({.claimId = "C4", .encounterType = 3, .start = "20/12/2023 08:00", .patientId = "P4"});
    addClaim({.claimId = "C5", .start = "08/03/2024 08:00", .patientId = "P5", .clinicians = {"T5", "GD1"},
              .activityTypes = {9}, .activitiesJson = "{broken"});
    addClaim({.claimId = "C6", .encounterType = 5, .start = "09/03/2024 08:00", .patientId = "P6"});
    addClaim({.claimId = "C7", .start = "10/04/2024 09:15:30", .patientId = "P1",
              .activitiesJson = activities({{8, "17-01"}})});
    addClaim({.claimId = "C8", .encounterType = 41, .start = "11/03/2024 08:00", .patientId = "P8"});
    addClaim({.claimId = "C9", .start = "12/03/2024", .patientId = "P9"});
    addClaim({.claimId = "OLD", .start = "12/03/2022 08:00", .patientId = "P1"});
    addClaim({.claimId = "C1", .start = "01/01/2024 08:00", .patientId = "P-LATER", .clinicians = {"Z1"},
              .activityTypes = {4}, .activitiesJson = activities({{4, "A4217"}, {3, "99203"}})});

    // The first run creates the products, so their ids carry {first}; the encounters are rebuilt
    // by the second run and carry {ms}.
    const auto first = generateEncounters(st(), kWs);
    ASSERT_TRUE(first.completed) << (first.errors.empty() ? "" : first.errors.front());
    const auto e = encounters();
    // These edits go through encounter review; the pinned output shows C9's padded text trimmed
    // and C6's lower-case text normalised to the labelled type, both with source manual.
    claims::EncounterMetadataChanges triage;
    triage.edTriageLevel = std::optional<std::int64_t>(3);
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), e.at("C3").id, triage));
    claims::EncounterMetadataChanges walkIn;
    walkIn.opAttendanceType = "  Walk-in  ";
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), e.at("C9").id, walkIn));
    claims::EncounterMetadataChanges onDayCase;
    onDayCase.opAttendanceType = "follow up";
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), e.at("C6").id, onDayCase));

    const auto r = generateEncounters(st(), kWs);
    ASSERT_TRUE(r.completed) << (r.errors.empty() ? "" : r.errors.front());
    // One laboratory product bound to cc-d is stored, and nine encounters come from C1 to C9.
    // 99203 reaches volume 3 from C1, C2 and the second C1 row, and that second row also supplies
    // A4217 with C1 as its sample.
    const std::string expected = R"pin({"admissionDate":"05/03/2024 08:00","costCenterId":"cc-b","costs":[],"dischargeDate":"05/03/2024 09:00","encounterNumber":"C1","id":"enc-{ms}-0","opAttendanceConfidence":1.0,"opAttendanceNeedsReview":false,"opAttendanceSource":"cpt","opAttendanceType":"First Visit","opAttendanceUpdatedAt":"{now}","patientId":"P1","sourceEncounterTypeCode":1,"type":"outpatient","workspaceId":"ws-1"}
{"admissionDate":"06/03/2024 08:00","costCenterId":"cc-a","costs":[],"encounterNumber":"C2","id":"enc-{ms}-1","opAttendanceConfidence":0.6,"opAttendanceNeedsReview":true,"opAttendanceSource":"chronology","opAttendanceType":"First Visit","opAttendanceUpdatedAt":"{now}","patientId":"P2","sourceEncounterTypeCode":1,"type":"outpatient","workspaceId":"ws-1"}
{"admissionDate":"2024-03-07T10:00:00Z","costCenterId":"cc-c","costs":[],"edTriageLevel":3,"encounterNumber":"C3","id":"enc-{ms}-2","patientId":"P3","sourceEncounterTypeCode":2,"type":"emergency","workspaceId":"ws-1"}
{"admissionDate":"20/12/2023 08:00","costCenterId":"cc-a","costs":[],"encounterNumber":"C4","id":"enc-{ms}-3","patientId":"P4","sourceEncounterTypeCode":3,"type":"inpatient","workspaceId":"ws-1"}
{"admissionDate":"08/03/2024 08:00","costCenterId":"cc-d","costs":[],"encounterNumber":"C5","id":"enc-{ms}-4","opAttendanceConfidence":0.8,"opAttendanceNeedsReview":false,"opAttendanceSource":"chronology","opAttendanceType":"First Visit","opAttendanceUpdatedAt":"{now}","patientId":"P5","sourceEncounterTypeCode":1,"type":"outpatient","workspaceId":"ws-1"}
{"admissionDate":"09/03/2024 08:00","costCenterId":"cc-b","costs":[],"encounterNumber":"C6","id":"enc-{ms}-5","opAttendanceConfidence":1.0,"opAttendanceNeedsReview":false,"opAttendanceSource":"manual","opAttendanceType":"Follow-up Visit","opAttendanceUpdatedAt":"{now}","patientId":"P6","sourceEncounterTypeCode":5,"type":"day_case","workspaceId":"ws-1"}
{"admissionDate":"10/04/2024 09:15:30","costCenterId":"cc-b","costs":[],"encounterNumber":"C7","id":"enc-{ms}-6","opAttendanceConfidence":0.8,"opAttendanceNeedsReview":false,"opAttendanceSource":"chronology","opAttendanceType":"Follow-up Visit","opAttendanceUpdatedAt":"{now}","patientId":"P1","sourceEncounterTypeCode":1,"type":"outpatient","workspaceId":"ws-1"}
{"admissionDate":"11/03/2024 08:00","costCenterId":"cc-b","costs":[],"encounterNumber":"C8","id":"enc-{ms}-7","patientId":"P8","sourceEncounterTypeCode":41,"type":"emergency","workspaceId":"ws-1"}
{"admissionDate":"12/03/2024","costCenterId":"cc-b","costs":[],"encounterNumber":"C9","id":"enc-{ms}-8","opAttendanceConfidence":1.0,"opAttendanceNeedsReview":false,"opAttendanceSource":"manual","opAttendanceType":"Walk-in","opAttendanceUpdatedAt":"{now}","patientId":"P9","sourceEncounterTypeCode":1,"type":"outpatient","workspaceId":"ws-1"}
{"activityCodes":[],"activityTypes":[3,8],"baseUnitLabel":"per occurrence","baseUnitValue":1.0,"bindings":[{"finalCostCenterId":"cc-d","isPrimary":true}],"category":"Laboratory","code":"DOH_LABORATORY_TESTS_BY_LABORATORY_TYPE_E_G_BIOC_CCCD","costBucket":"Laboratory","costCenterId":"cc-d","createdAt":"{now}","description":"DOH baseline: Laboratories","id":"prod-{first}-0","inclusionRules":[{"activityCodePatterns":[],"activityTypes":[3,8],"edTriageLevels":[],"encounterTypes":[],"opAttendanceTypes":[],"priority":1,"specialties":[]}],"isActive":true,"mappingStatus":"unresolved","name":"Tests by laboratory type (e.g., biochemistry, microbiology etc.)","primaryCostDriver":"Count","productScope":"patient","rvuSource":"doh_table4","rvuWeight":1.0,"secondaryCostDriver":"RVU","type":"Both","updatedAt":"{now}","workspaceId":"ws-1"}
{"activityCode":"99203","activityType":3,"createdAt":"{now}","id":"pmi-ws-1-3-99203","sampleClaimId":"C1","status":"open","suggestedBucket":"Physician","updatedAt":"{now}","volume":3.0,"workspaceId":"ws-1"}
{"activityCode":"99213","activityType":3,"createdAt":"{now}","id":"pmi-ws-1-3-99213","sampleClaimId":"C2","status":"open","suggestedBucket":"Physician","updatedAt":"{now}","volume":1.0,"workspaceId":"ws-1"}
{"activityCode":"A4217","activityType":4,"createdAt":"{now}","id":"pmi-ws-1-4-A4217","sampleClaimId":"C1","status":"open","suggestedBucket":"Supplies","updatedAt":"{now}","volume":1.0,"workspaceId":"ws-1"}
{"activityCode":"J45","activityType":5,"createdAt":"{now}","id":"pmi-ws-1-5-J45","sampleClaimId":"C2","status":"open","suggestedBucket":"Pharmacy","updatedAt":"{now}","volume":1.0,"workspaceId":"ws-1"}
{"activityCode":"17-01","activityType":8,"createdAt":"{now}","id":"pmi-ws-1-8-17-01","sampleClaimId":"C7","status":"open","suggestedBucket":"Physician","updatedAt":"{now}","volume":1.0,"workspaceId":"ws-1"}
errors: [Missing cost center buckets: Physician, Supplies, Other. Go to Cost Centers page to assign buckets.] [5 activity codes need product mapping review.]
unmapped: X9 Z1
missing: Physician Supplies Other
proper 8 fallback 1 claims 10
)pin";
    EXPECT_EQ(dump(r, first), expected);
}

}  // namespace
}  // namespace orvane::costing
