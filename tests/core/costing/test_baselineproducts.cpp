/*
 * Tests the generation of baseline costing products from a fixed catalogue of templates.
 * generate() passes generateBaselineProducts the workspace's final cost centres, its stored
 * products and a set of observed activity types, and gets back new products that are not yet
 * stored. The cases fix which templates are chosen, which cost centre each is linked to, how codes
 * stay unique, and that addBaselineProducts stores the result with its own ids and a screen
 * message. A last test checks each catalogue template against the reference vocabularies.
 */
#include "costing/baselineproducts.h"

#include "costing/costingproducts.h"

#include "reference/vocabulary.h"

#include "costingfixture.h"

#include <algorithm>
#include <map>

namespace orvane::costing {
namespace {

using testing::CostingTest;

class BaselineGeneration : public CostingTest {
protected:
    // Centres and products are read from the store on each call, so products saved between calls
    // count as existing.
    std::vector<store::CostingProduct> generate(const std::set<std::int64_t>& observed) {
        return generateBaselineProducts(m_ws.id, finalCostCenters(*m_store, m_ws.id), listProducts(*m_store, m_ws.id),
                                        observed);
    }
    static std::vector<std::string> names(const std::vector<store::CostingProduct>& products) {
        std::vector<std::string> out;
        for (const auto& p : products) out.push_back(p.name);
        return out;
    }
};

TEST_F(BaselineGeneration, NothingWithoutAFinalCostCenter) {
    // The only centre is an overhead with no bucket, so no template has a final centre to link to.
    addCenter("HR", std::nullopt, "Human Resources", "overhead");
    EXPECT_TRUE(generate({3}).empty());
}

TEST_F(BaselineGeneration, OnlyCptActivityGivesCptTemplatesPlusOnePerUncoveredBucket) {
    addCenter("PHY", "Physician", "Physicians");
    addCenter("LAB", "Laboratory", "Laboratories");
    addCenter("PHA", "Pharmacy", "Pharmacy");
    addCenter("WRD", "Ward", "General Ward");
    const auto added = generate({3});
    // Relevant (hint 3) and present: the three physician-bucket templates and the laboratory test.
    // Then Pharmacy and Ward are not covered: their first template each, though it is not relevant.
    EXPECT_EQ(names(added), (std::vector<std::string>{
                                "Outpatient Clinic Attendances (First and Follow up)", "Internal Consultations",
                                "Tests by laboratory type (e.g., biochemistry, microbiology etc.)",
                                "Attendances (F2F, Tele) (First and Follow up)", "Drugs dispensed to patients",
                                "Patient time on the ward"}));
    // The first product shows a generated product's shape: a code from the bucket, the shortened
    // template name and the centre code, unresolved mapping, one inclusion rule of priority 1, one
    // binding to its own centre and patient scope.
    const auto& first = added.front();
    EXPECT_EQ(first.code, "DOH_PHYSICIAN_OUTPATIENT_CLINIC_ATTENDANCES_FIRS_PHY");
    EXPECT_EQ(first.mappingStatus, "unresolved");
    // The description comes from the template's hint text, not from the centre's name.
    EXPECT_EQ(first.description, "DOH baseline: Phsicians");
    EXPECT_EQ(first.activityTypes, (std::vector<std::int64_t>{3, 8}));
    ASSERT_EQ(first.inclusionRules.size(), 1u);
    EXPECT_EQ(first.inclusionRules[0].priority, 1);
    EXPECT_EQ(first.baseUnitLabel, reference::driverUnitLabel("Duration"));
    ASSERT_EQ(first.bindings.size(), 1u);
    EXPECT_EQ(first.bindings[0].finalCostCenterId, first.costCenterId.value());
    EXPECT_EQ(first.productScope, "patient");
}

TEST_F(BaselineGeneration, NoObservedTypesMakesEveryTemplateRelevant) {
    // With an empty observed set every template counts as relevant, so both SPS templates are
    // added.
    addCenter("SPS", "SPS", "Special Procedures");
    EXPECT_EQ(names(generate({})), (std::vector<std::string>{"EEG, ECG, Sleep labs etc.",
                                                             "E.g., Other procedures such as Radiotherapy"}));
}

TEST_F(BaselineGeneration, CoveredBucketGetsNoExtraTemplate) {
    const auto ward = addCenter("WRD", "Ward", "General Ward");
    // An existing linked, mapped, active product covers Ward, so no uncovered-bucket template is
    // added, and type 3 makes no Ward template relevant.
    save(product("WARD-STAY", "Ward", {8}, {}, ward.id));  // linked, mapped, active
    EXPECT_TRUE(generate({3}).empty());
}

TEST_F(BaselineGeneration, WardTemplatesGoToTheCentreNamedForWardsAndIcu) {
    // Each template goes to the bucket's centre whose name matches its hint words, so the "ICU and
    // Wards" centre takes all six templates with that hint.
    addCenter("W1", "Ward", "General Medicine");
    const auto icu = addCenter("W2", "Ward", "ICU and Wards");
    const auto added = generate({8});
    // Products are counted by description, since it carries the template's hint.
    const auto wardProducts = std::count_if(added.begin(), added.end(), [&](const auto& p) {
        return p.description == "DOH baseline: Wards and ICU";
    });
    EXPECT_EQ(wardProducts, 6);
    for (const auto& p : added)
        if (p.description == "DOH baseline: Wards and ICU") EXPECT_EQ(p.costCenterId, icu.id) << p.name;
    // "Ward Rounds" has hint Phsicians: no word matches, so the first cost centre of the bucket.
    const auto rounds = std::find_if(added.begin(), added.end(), [](const auto& p) { return p.name == "Ward Rounds"; });
    ASSERT_NE(rounds, added.end());
    EXPECT_EQ(rounds->costCenterId, "cc-101-W1");
}

TEST_F(BaselineGeneration, ExistingProductsAreSkippedAndCodesStayUnique) {
    const auto lab = addCenter("LAB-01", "Laboratory", "Laboratories");
    // The existing product holds the generated code but not the template's name, so the template
    // is still generated and only its code must change.
    auto taken = product("DOH_LABORATORY_TESTS_BY_LABORATORY_TYPE_E_G_BIOC_LAB01", "Laboratory");
    taken.id = "prod-taken";
    save(taken);
    const auto first = generate({3});
    ASSERT_EQ(first.size(), 1u);
    // The taken code gets a _2 suffix while the whole code stays within 60 characters.
    EXPECT_EQ(first[0].code, "DOH_LABORATORY_TESTS_BY_LABORATORY_TYPE_E_G_BIOC_LAB01_2");
    EXPECT_LE(first[0].code.size(), 60u);
    EXPECT_EQ(first[0].costCenterId, lab.id);

    // Once saved, the generated products are existing ones for the next call.
    for (auto p : first) save(p);
    EXPECT_TRUE(generate({3}).empty()) << "same name, cost centre and bucket";
}

TEST_F(BaselineGeneration, StoredWithBatchIdsAndTheScreenMessages) {
    addCenter("PHA", "Pharmacy", "Pharmacy");
    // Here the observed activity types come from stored claims, not from a set passed in.
    addClaim("C1", {{5, "J45-5619", 2}});
    const auto first = addBaselineProducts(*m_store, m_ws.id);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->added, 1u);
    EXPECT_EQ(first->message,
              "Added 1 DOH baseline products using observed activity plus minimum final-bucket coverage.");
    const auto stored = listProducts(*m_store, m_ws.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].id.starts_with("prod-"));
    // The stored id is generated, not the template code: "prod-" plus further parts, with exactly
    // three dashes in all.
    EXPECT_EQ(std::count(stored[0].id.begin(), stored[0].id.end(), '-'), 3);
    EXPECT_FALSE(stored[0].createdAt.empty());

    // The second call finds the stored product, adds none and switches to the other message.
    const auto again = addBaselineProducts(*m_store, m_ws.id);
    EXPECT_EQ(again->added, 0u);
    EXPECT_EQ(again->message, "No new baseline products were added. Existing products already cover current activity "
                              "and final-bucket linkage.");
}

// The catalogue has 22 templates; each field naming a bucket, driver, RVU source or category must
// be a known vocabulary value, and only the secondary driver may be empty.
TEST(BaselineCatalogue, TwentyTwoUnresolvedTemplatesWithKnownDriversAndBuckets) {
    const auto catalogue = baselineCatalogue();
    ASSERT_EQ(catalogue.size(), 22u);
    for (const auto& t : catalogue) {
        EXPECT_TRUE(reference::isCostBucket(t.bucket)) << t.code;
        EXPECT_TRUE(reference::isCostDriver(t.primaryDriver)) << t.code;
        EXPECT_TRUE(t.secondaryDriver.empty() || reference::isCostDriver(t.secondaryDriver)) << t.code;
        EXPECT_TRUE(reference::isRvuSource(t.rvuSource)) << t.code;
        EXPECT_TRUE(reference::isProductCategory(t.category)) << t.code;
    }
}

}  // namespace
}  // namespace orvane::costing
