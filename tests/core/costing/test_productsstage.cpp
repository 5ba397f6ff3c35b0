/*
 * Checks the products stage: counters and filters over patient products, linking products to final
 * cost centres one at a time, in bulk and by bucket, and the product editor's defaults, checks,
 * saves and code-conflict refusal. Each test builds centres with addCenter and products with
 * product and save from CostingTest, calls the stage functions against m_store, and reads the
 * stored products back. finalCostCenters supplies the centres that count as final, which the
 * counters, filters and draft check take as an argument.
 */
#include "costing/productsstage.h"

#include "costing/costingproducts.h"
#include "costing/producteditor.h"

#include "reference/vocabulary.h"

#include "costingfixture.h"

namespace orvane::costing {
namespace {

using testing::CostingTest;

class ProductsStage : public CostingTest {
protected:
    // The product codes keep the input order, so each case compares both membership and order.
    std::vector<std::string> codes(const std::vector<store::CostingProduct>& products) {
        std::vector<std::string> out;
        for (const auto& p : products) out.push_back(p.code);
        return out;
    }
};

TEST_F(ProductsStage, CountersFiltersAndSearchOverPatientProducts) {
    const auto lab = addCenter("LAB", "Laboratory");
    auto mappedLinked = product("LAB-CBC", "Laboratory", {3}, {"85025"}, lab.id);
    mappedLinked.category = "Laboratory";
    mappedLinked.name = "Complete blood count";
    auto unlinked = product("XR", "Imaging", {3});
    unlinked.category = "Radiology";
    auto unmapped = product("NURSE", "Ward", {}, {}, lab.id);
    unmapped.category = "Nursing";
    unmapped.isActive = false;
    auto overhead = product("HK", "Other");
    // The non-patient HK product is left out of every count and filter, so there are 3 products,
    // not 4.
    overhead.productScope = "non-patient";
    const std::vector<store::CostingProduct> all = {mappedLinked, unlinked, unmapped, overhead};
    const auto finals = finalCostCenters(*m_store, m_ws.id);

    // The 7 is passed straight through as the count of new activity codes.
    const auto c = productCounters(all, finals, 7);
    EXPECT_EQ(c.total, 3);
    // NURSE is inactive, so 2 of the 3 products are enabled.
    EXPECT_EQ(c.enabled, 2);
    // LAB-CBC and XR both have activity type 3, while NURSE has none and needs a mapping.
    EXPECT_EQ(c.withActivityMapping, 2);
    EXPECT_EQ(c.needActivityMapping, 1);
    EXPECT_EQ(c.needLinkage, 1);  // the inactive product does not count
    EXPECT_EQ(c.newActivityCodes, 7);

    struct Case {
        ProductFilter filter;
        std::vector<std::string> expected;
    };
    // Each filter has a category, a search text and an unresolved-only flag, in that order.
    // Unresolved keeps XR, which has no centre, and NURSE, which has no mapping.
    const std::vector<Case> cases = {
        {{"All", "", false}, {"LAB-CBC", "XR", "NURSE"}},
        {{"All", "", true}, {"XR", "NURSE"}},
        {{"Radiology", "", false}, {"XR"}},
        {{"All", "blood", false}, {"LAB-CBC"}},   // name
        {{"All", "nur", false}, {"NURSE"}},       // code, any case
        {{"All", "8502", false}, {"LAB-CBC"}},    // an activity code
        {{"Laboratory", "", true}, {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(codes(filterProducts(all, finals, k.filter)), k.expected)
            << k.filter.category << " / " << k.filter.search << " / " << k.filter.unresolvedOnly;
}

TEST_F(ProductsStage, LinkingTakesOnlyFinalCentresAndBulkLinkStopsAtAFailure) {
    const auto ward = addCenter("WRD", "Ward");
    // HR is an overhead centre, so it is not final and cannot be linked.
    const auto hr = addCenter("HR", std::nullopt, "Human Resources", "overhead");
    const auto a = save(product("A", "Ward"));
    const auto b = save(product("B", "Ward"));

    // The refusal leaves the product without a centre.
    const auto refused = linkProduct(*m_store, a.id, hr.id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Select a valid final cost center");
    EXPECT_FALSE(m_store->getRecord<store::CostingProduct>(a.id)->costCenterId.has_value());

    // A is linked first. Then "prod-gone" fails, the failure is reported, and B is never reached.
    const auto outcome = linkProducts(*m_store, {a.id, "prod-gone", b.id}, ward.id);
    EXPECT_EQ(outcome.linked, 1u);
    EXPECT_TRUE(outcome.failure.has_value());
    const auto linked = *m_store->getRecord<store::CostingProduct>(a.id);
    EXPECT_EQ(linked.costCenterId, ward.id);
    // A successful link also writes one binding, marked primary.
    ASSERT_EQ(linked.bindings.size(), 1u);
    EXPECT_TRUE(linked.bindings[0].isPrimary);
    EXPECT_FALSE(m_store->getRecord<store::CostingProduct>(b.id)->costCenterId.has_value());
}

TEST_F(ProductsStage, AutoLinkByBucketUsesTheLastCentreOfTheBucket) {
    // Both centres have the Ward bucket. STAY is linked to W2, the one added last. No centre has
    // the Imaging bucket, so XR stays unlinked.
    addCenter("W1", "Ward");
    const auto w2 = addCenter("W2", "Ward");
    const auto stay = save(product("STAY", "Ward"));
    const auto xray = save(product("XR", "Imaging"));
    const auto outcome = autoLinkByBucket(*m_store, m_ws.id);
    EXPECT_EQ(outcome.linked, 1u);
    EXPECT_EQ(outcome.message, "Auto-linked 1 unlinked product(s) by bucket suggestion.");
    EXPECT_EQ(m_store->getRecord<store::CostingProduct>(stay.id)->costCenterId, w2.id);
    EXPECT_FALSE(m_store->getRecord<store::CostingProduct>(xray.id)->costCenterId.has_value());
    // Once STAY is linked, a second call has nothing left to suggest.
    EXPECT_EQ(autoLinkByBucket(*m_store, m_ws.id).message,
              "No bucket-based linkage suggestions were available for unlinked products.");
}

TEST_F(ProductsStage, EditorDefaultsChecksAndSaves) {
    const auto icu = addCenter("ICU1", "ICU", "Intensive Care Unit");
    const auto hr = addCenter("HR", std::nullopt, "Human Resources", "overhead");
    ProductDraft d;
    // The defaults come from the centre: its name plus " Services", its code plus "-PROD", and the
    // default driver of its bucket.
    applyCostCenterDefaults(d, icu);
    EXPECT_EQ(d.name, "Intensive Care Unit Services");
    EXPECT_EQ(d.code, "ICU1-PROD");
    EXPECT_EQ(d.primaryDriver, reference::defaultDriverForBucket("ICU"));

    const auto finals = finalCostCenters(*m_store, m_ws.id);
    struct Case {
        void (*change)(ProductDraft&);
        const char* message;
    };
    // Each case spoils one field of a valid draft. checkProductDraft must return that exact
    // message, and addProduct must refuse the draft, so nothing is stored.
    const std::vector<Case> cases = {
        {[](ProductDraft& x) { x.name = " "; }, "Product name is required"},
        {[](ProductDraft& x) { x.code.clear(); }, "Product code is required"},
        {[](ProductDraft& x) { x.baseUnitValue = 0; }, "Value must be greater than 0"},
        {[](ProductDraft& x) { x.rvuWeight = -1; }, "RVU weight must be greater than 0"},
        {[](ProductDraft& x) { x.costCenterId.clear(); }, "Final cost center is required"},
        {[](ProductDraft& x) { x.costCenterId = "cc-102-HR"; }, "Select a valid final cost center"},
    };
    // The last case uses HR's literal id, so it must name the overhead centre.
    ASSERT_EQ(hr.id, "cc-102-HR");
    for (const auto& c : cases) {
        auto bad = d;
        c.change(bad);
        EXPECT_EQ(checkProductDraft(bad, finals), std::optional<std::string>(c.message));
        EXPECT_FALSE(addProduct(*m_store, m_ws.id, bad).ok());
    }
    EXPECT_TRUE(listProducts(*m_store, m_ws.id).empty());

    d.activityTypes = {3};
    // The blank code is dropped, which leaves the single pattern 99291 in the inclusion rule.
    d.activityCodes = {"99291", " "};
    const auto saved = addProduct(*m_store, m_ws.id, d);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->category, "ICU");
    EXPECT_EQ(saved->mappingStatus, "mapped");
    EXPECT_EQ(saved->rvuSource, "manual");
    ASSERT_EQ(saved->inclusionRules.size(), 1u);
    EXPECT_EQ(saved->inclusionRules[0].activityCodePatterns, (std::vector<std::string>{"99291"}));

    // The edit starts from the saved product's draft. Only its types and RVU weight change, and
    // the inclusion rules are expected to stay as they were.
    auto edit = draftOf(*saved);
    edit.activityTypes = {3, 8};
    edit.rvuWeight = 2.5;
    const auto edited = editProduct(*m_store, saved->id, edit);
    ASSERT_TRUE(edited.ok());
    EXPECT_DOUBLE_EQ(edited->rvuWeight, 2.5);
    EXPECT_EQ(edited->inclusionRules[0].activityTypes, (std::vector<std::int64_t>{3})) << "rules stay as they were";
}

TEST_F(ProductsStage, ACodeAnotherProductHasIsRefused) {
    const auto icu = addCenter("ICU1", "ICU", "Intensive Care Unit");
    ProductDraft d;
    applyCostCenterDefaults(d, icu);
    d.code = "ICU-DAY";
    const auto first = addProduct(*m_store, m_ws.id, d);
    ASSERT_TRUE(first.ok()) << first.error();
    d.code = "ICU-NIGHT";
    const auto second = addProduct(*m_store, m_ws.id, d);
    ASSERT_TRUE(second.ok()) << second.error();

    struct Case {
        const char* name;
        std::optional<std::string> editing;  // none: a new product
        const char* code;
        bool refused;
    };
    // Codes are compared after trimming and ignoring case. An edit may keep its own code. Each
    // refusal names the stored code ICU-DAY and has the Conflict error kind.
    const Case cases[] = {
        {"new, same code", std::nullopt, "ICU-DAY", true},
        {"new, other case and blanks", std::nullopt, " icu-day ", true},
        {"edit to another's code", second->id, "icu-day", true},
        {"edit keeping its own code", first->id, "ICU-DAY", false},
        {"new, free code", std::nullopt, "ICU-EVENING", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = d;
        draft.code = c.code;
        const auto saved = c.editing ? editProduct(*m_store, *c.editing, draft) : addProduct(*m_store, m_ws.id, draft);
        EXPECT_EQ(saved.ok(), !c.refused);
        if (!c.refused) continue;
        EXPECT_EQ(saved.error(), "The workspace already has product ICU-DAY.");
        EXPECT_EQ(saved.errorKind(), ErrorKind::Conflict);
    }
    // Only ICU-EVENING is added, so there are 3 products, and the refused edit leaves ICU-NIGHT
    // unchanged.
    EXPECT_EQ(listProducts(*m_store, m_ws.id).size(), 3u);
    EXPECT_EQ(m_store->getRecord<store::CostingProduct>(second->id)->code, "ICU-NIGHT");
}

}  // namespace
}  // namespace orvane::costing
