/*
 * Tests how products match activities and the product operations built on the store.
 * productTakesActivity accepts an activity type and code through the product's own types and codes
 * or through its inclusion rules; suggestedBucketFor picks a cost bucket from code ranges or the
 * type's default; suggestProductForIssue names a product only when exactly one active candidate
 * qualifies. The fixture-based tests cover toggling a product's active flag and whether a product
 * is linked to a final cost centre.
 */
#include "costing/costingproducts.h"

#include "costingfixture.h"

namespace orvane::costing {
namespace {

using testing::CostingTest;

// Appends one inclusion rule to a copy of the product; leaving priority unset stores no priority.
store::CostingProduct withRule(store::CostingProduct p, std::vector<std::int64_t> types,
                               std::vector<std::string> patterns, std::optional<std::int64_t> priority = std::nullopt) {
    store::ProductInclusionRule r;
    r.activityTypes = std::move(types);
    r.activityCodePatterns = std::move(patterns);
    r.priority = priority;
    p.inclusionRules.push_back(r);
    return p;
}

// The cases rely on its defaults being an active, patient-scoped product, which the inactive and
// non-patient cases change.
store::CostingProduct base() {
    store::CostingProduct p;
    p.id = "prod-x";
    p.costBucket = "Physician";
    return p;
}

TEST(ProductTakesActivity, CodesAndPatternsInEveryForm) {
    struct Case {
        const char* what;
        store::CostingProduct product;
        std::int64_t type;
        const char* code;
        bool takes;
    };
    auto codes = [](std::vector<std::int64_t> types, std::vector<std::string> c) {
        auto p = base();
        p.activityTypes = std::move(types);
        p.activityCodes = std::move(c);
        return p;
    };
    auto inactive = codes({}, {"*"});
    inactive.isActive = false;
    auto nonPatient = codes({}, {"*"});
    nonPatient.productScope = "non-patient";
    // Ranges are inclusive between trimmed ends, so 99213 lies inside "99201 - 99215" and 99216
    // outside; a product's own codes only apply to its own types, while a rule with no types takes
    // any type.
    const std::vector<Case> cases = {
        {"star takes every code", codes({}, {"*"}), 3, "99213", true},
        {"equal code, compared trimmed and upper-cased", codes({}, {" a4253 "}), 4, "A4253 ", true},
        {"prefix with *", codes({}, {"992*"}), 3, "99213", true},
        {"prefix with %", codes({}, {"992%"}), 3, "99313", false},
        {"range between trimmed ends", codes({}, {"99201 - 99215"}), 3, "99213", true},
        {"range excludes codes outside", codes({}, {"99201-99215"}), 3, "99216", false},
        {"other text matches nothing", codes({}, {"99?13"}), 3, "99213", false},
        {"own codes only for own types", codes({5}, {"*"}), 3, "99213", false},
        {"types without codes take nothing", codes({3}, {}), 3, "99213", false},
        {"inactive product", inactive, 3, "99213", false},
        {"non-patient product", nonPatient, 3, "99213", false},
        {"rule without types takes any type", withRule(base(), {}, {"J*"}), 5, "J45", true},
        {"rule of another type", withRule(base(), {4}, {"J*"}), 5, "J45", false},
        {"rule pattern besides product types", withRule(codes({9}, {}), {3}, {"992*"}), 3, "99214", true},
    };
    for (const auto& c : cases) EXPECT_EQ(productTakesActivity(c.product, c.type, c.code), c.takes) << c.what;
}

TEST(SuggestedBucket, CptRangeElseTypeDefaultElseOther) {
    EXPECT_EQ(suggestedBucketFor(3, "36415"), "OR");
    // A code without five leading digits falls back to the default bucket of type 3.
    EXPECT_EQ(suggestedBucketFor(3, "0010T"), "Physician");  // fewer than five digits: the type's bucket
    EXPECT_EQ(suggestedBucketFor(4, "L0180"), "Supplies");   // no prosthesis rule here
    EXPECT_EQ(suggestedBucketFor(5, "J45-5619"), "Pharmacy");
    EXPECT_EQ(suggestedBucketFor(6, "D0120"), "Allied");
    // Types with no default bucket, such as 9 and 7, give "Other".
    EXPECT_EQ(suggestedBucketFor(9, "DRG470"), "Other");
    EXPECT_EQ(suggestedBucketFor(7, "X"), "Other");
}

TEST(SuggestProductForIssue, TheOneAcceptingProductOfTheBucket) {
    auto physician = base();
    physician.id = "phys";
    physician.activityTypes = {3};
    auto lab = base();
    lab.id = "lab";
    lab.costBucket = "Laboratory";
    lab = withRule(lab, {3}, {});
    auto pharmacy = base();
    pharmacy.id = "pharm";
    pharmacy.costBucket = "Pharmacy";
    pharmacy.activityTypes = {5};

    store::ProductMappingIssue issue;
    issue.activityType = 3;
    issue.suggestedBucket = "Laboratory";
    // The lab product takes type 3 only through its rule; the physician product takes type 3 but
    // is in another bucket.
    EXPECT_EQ(suggestProductForIssue(issue, {physician, lab, pharmacy}), "lab");  // accepted through its rule

    auto secondLab = lab;
    secondLab.id = "lab2";
    // Two active candidates in the bucket give no suggestion, and deactivating one leaves a single
    // candidate again.
    EXPECT_EQ(suggestProductForIssue(issue, {physician, lab, secondLab}), std::nullopt);  // two candidates
    secondLab.isActive = false;
    EXPECT_EQ(suggestProductForIssue(issue, {physician, lab, secondLab}), "lab");

    // Without a bucket, every product that takes type 3 is a candidate: physician alone qualifies
    // first, then physician and lab together give none.
    issue.suggestedBucket.clear();
    EXPECT_EQ(suggestProductForIssue(issue, {physician, pharmacy}), "phys");  // the only one accepting type 3
    EXPECT_EQ(suggestProductForIssue(issue, {physician, lab}), std::nullopt);
}

class ProductOperations : public CostingTest {};

TEST_F(ProductOperations, ToggleFlipsActiveAndRefusesUnknownIds) {
    const auto p = save(product("CONS", "Physician"));
    auto off = toggleProductActive(*m_store, p.id);
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(off->isActive);
    EXPECT_FALSE(m_store->getRecord<store::CostingProduct>(p.id)->isActive);
    EXPECT_TRUE(toggleProductActive(*m_store, p.id)->isActive);

    const auto missing = toggleProductActive(*m_store, "prod-none");
    ASSERT_FALSE(missing.ok());
    // An unknown id fails with a NotFound error kind, not a default product.
    EXPECT_EQ(missing.error(), "Product not found");
    EXPECT_EQ(missing.errorKind(), ErrorKind::NotFound);
}

TEST_F(ProductOperations, LinkedThroughABindingOrTheCostCenterOfAFinalCentre) {
    const auto ward = addCenter("WARD", "Ward");
    const auto hr = addCenter("HR", std::nullopt, "Human Resources", "overhead");
    // HR is added as overhead, so WARD is the only final centre.
    const auto finals = finalCostCenters(*m_store, m_ws.id);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_TRUE(isProductLinked(product("A", "Ward", {}, {}, ward.id), finals));
    EXPECT_FALSE(isProductLinked(product("B", "Ward", {}, {}, hr.id), finals));
    auto viaBinding = product("C", "Ward");
    // Linked through the WARD binding even though that binding's second field is false, while the
    // HR binding points at an overhead centre.
    viaBinding.bindings = {{hr.id, true}, {ward.id, false}};
    EXPECT_TRUE(isProductLinked(viaBinding, finals));
    // No cost centre and no bindings leave a product unlinked.
    EXPECT_FALSE(isProductLinked(product("D", "Ward"), finals));
}

}  // namespace
}  // namespace orvane::costing
