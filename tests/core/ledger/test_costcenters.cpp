/*
 * Tests for the cost-centre register: picking a product category from a name and service, adding
 * centres from the final and overhead catalogues, deleting a centre with its products, bucket
 * mapping, enabling and disabling, refusal once submitted, the catalogue dialog's offer list, and
 * searching, filtering and grouping. Most tests add centres, directly or from the catalogue, into
 * the fixture's store. They then read them back through centres().
 */
#include "ledger/costcenters.h"
#include "ledger/glentry.h"
#include "ledger/products.h"
#include "ledgerfixture.h"
#include "reference/catalogue.h"

#include <gtest/gtest.h>

namespace orvane::ledger {
namespace {

using testing::LedgerTest;

// Each case is matched on its name and service. The last cases show that the first rule to fire
// decides: a substring inside an unrelated word ("assisted" holds "ed ") or an earlier keyword
// (lab before surg) beats the intended category.
TEST(ProductCategory, FirstMatchingRuleWins) {
    struct Case {
        const char* name;
        const char* service;
        const char* category;
    };
    const Case cases[] = {
        {"Nursing Administration Unit", "", "Nursing"},
        {"Physician - General Medicine", "Outpatient", "Physician"},
        {"General Laboratory", "", "Laboratory"},
        {"Anatomy", "Pathology", "Laboratory"},
        {"Diagnostic Imaging", "", "Radiology"},
        {"Pharmacy Services", "", "Pharmacy"},
        {"Day Surgery", "", "Surgical"},
        {"Assisted Reproduction Technology", "", "Emergency"},  // "assisted " holds "ed "
        {"General Intensive Care Unit", "", "ICU"},
        {"General ward", "Ward", "Ward"},
        {"Dental Clinic", "", "Dental"},
        {"Physiotherapy", "", "Allied Health"},
        {"Cardiac Catheter Suites", "Special Procedure Suite", "Other"},
        {"Surgical Laboratory", "", "Laboratory"},  // lab comes before surg
    };
    for (const auto& c : cases) EXPECT_EQ(productCategoryFor(c.name, c.service), c.category) << c.name;
}

// A final catalogue entry yields an active final centre with the entry's bucket and exactly one
// default product. That product has code <code>-PROD, name "<entry> Services", type Both, RVU
// weight 1 and no activity codes. Its driver and base unit depend on the bucket: Ward gives LOS
// per 1 days, SPS gives Duration per 30 minutes.
TEST_F(LedgerTest, FinalCatalogueEntryCreatesCostCenterAndDefaultProduct) {
    struct Case {
        const char* code;
        const char* bucket;
        const char* category;
        const char* driver;
        double base;
        const char* unit;
    };
    const Case cases[] = {
        {"Genward", "Ward", "Ward", "LOS", 1, "days"},
        {"Cardcath", "SPS", "Other", "Duration", 30, "minutes"},
    };
    for (const auto& c : cases) {
        const auto* entry = reference::findFinalCatalogueEntry(c.code);
        ASSERT_NE(entry, nullptr) << c.code;
        auto cc = addCostCenterFromCatalogue(*m_store, m_ws.id, *entry);
        ASSERT_TRUE(cc.ok()) << cc.error();
        EXPECT_EQ(cc->type, "final");
        EXPECT_EQ(cc->bucket.value_or(""), c.bucket);
        EXPECT_TRUE(cc->isActive);
        EXPECT_EQ(cc->id.rfind("cc-", 0), 0u);
        const auto products = productsOfCostCenter(*m_store, m_ws.id, cc->id);
        ASSERT_EQ(products.size(), 1u) << c.code;
        const auto& p = products[0];
        EXPECT_EQ(p.code, std::string(c.code) + "-PROD");
        EXPECT_EQ(p.name, entry->name + " Services");
        EXPECT_EQ(p.description, "Default product for " + entry->name);
        EXPECT_EQ(p.category, c.category);
        EXPECT_EQ(p.type, "Both");
        EXPECT_EQ(p.costBucket, c.bucket);
        EXPECT_EQ(p.primaryCostDriver, c.driver);
        EXPECT_DOUBLE_EQ(p.baseUnitValue, c.base);
        EXPECT_EQ(p.baseUnitLabel, c.unit);
        EXPECT_DOUBLE_EQ(p.rvuWeight, 1);
        EXPECT_TRUE(p.activityCodes.empty());
        EXPECT_TRUE(p.activityTypes.empty());
        EXPECT_TRUE(p.isActive);
        EXPECT_EQ(p.id.rfind("prod-", 0), 0u);
        EXPECT_FALSE(p.createdAt.empty());
    }
    // Every centre created from the catalogue copies the entry's clinical service.
    for (const auto& cc : centres())
        EXPECT_EQ(cc.clinicalService.value_or(""), reference::findFinalCatalogueEntry(cc.code)->clinicalService);
}

// Overhead entries copy their allocation statistics, carry no bucket and add no product to the
// store.
TEST_F(LedgerTest, OverheadEntryCreatesNoProduct) {
    const auto& entry = reference::overheadCatalogue().front();
    auto cc = addCostCenterFromCatalogue(*m_store, m_ws.id, entry);
    ASSERT_TRUE(cc.ok());
    EXPECT_EQ(cc->type, "overhead");
    EXPECT_EQ(cc->allocationStats.value_or(std::vector<std::string>{}), entry.allocationStats);
    EXPECT_FALSE(cc->bucket.has_value());
    EXPECT_EQ(m_store->countAll<store::CostingProduct>(), 0);
}

// Two centres with one product each, plus an extra product on the first, show that deletion
// removes exactly the first centre's two products and leaves the other's one.
TEST_F(LedgerTest, DeleteRemovesTheProductsOfTheCostCenterOnly) {
    auto cc = addCostCenterFromCatalogue(*m_store, m_ws.id, *reference::findFinalCatalogueEntry("Genward"));
    auto other = addCostCenterFromCatalogue(*m_store, m_ws.id, *reference::findFinalCatalogueEntry("Cardcath"));
    ASSERT_TRUE(cc.ok() && other.ok());
    auto extra = defaultProductFor(*cc);
    extra.code = "EXTRA";
    createProduct(*m_store, extra);
    const auto products = productsOfCostCenter(*m_store, m_ws.id, cc->id);
    ASSERT_EQ(products.size(), 2u);
    // The confirmation text appends the product count only when it is non-zero.
    EXPECT_EQ(deleteQuestion(products.size()),
              "Are you sure you want to delete this cost center?\n\nThis will also delete 2 associated product(s).");
    EXPECT_EQ(deleteQuestion(0), "Are you sure you want to delete this cost center?");

    auto deleted = deleteCostCenter(*m_store, cc->id);
    ASSERT_TRUE(deleted.ok());
    // The result is the number of products removed with the centre. Deleting the same id again
    // fails.
    EXPECT_EQ(*deleted, 2u);
    EXPECT_FALSE(m_store->getRecord<store::CostCenter>(cc->id));
    EXPECT_EQ(m_store->countAll<store::CostingProduct>(), 1);
    EXPECT_EQ(productsOfCostCenter(*m_store, m_ws.id, other->id).size(), 1u);
    EXPECT_FALSE(deleteCostCenter(*m_store, cc->id).ok());
}

// A blank bucket and a whitespace-only service are both stored as absent, so the final centre
// becomes unmapped. The bucketless overhead centre is not counted as unmapped.
TEST_F(LedgerTest, ClearingBucketMakesFinalCostCenterUnmappedUntilSetAgain) {
    auto cc = addCostCenterFromCatalogue(*m_store, m_ws.id, *reference::findFinalCatalogueEntry("Genward"));
    addCenter("OH-FIN", "overhead");
    ASSERT_TRUE(updateCostCenterMapping(*m_store, cc->id, std::string(""), std::string("  ")).ok());
    auto stored = *m_store->getRecord<store::CostCenter>(cc->id);
    EXPECT_FALSE(stored.bucket.has_value());
    EXPECT_FALSE(stored.clinicalService.has_value());
    EXPECT_EQ(registerFigures(centres()).unmapped, 1);
    auto pre = runGlPreflight(m_ws, std::nullopt, centres());
    // Preflight check 6 is the bucket-mapping check and reports the count of unmapped final
    // centres.
    EXPECT_FALSE(pre.checks[6].passed);
    EXPECT_EQ(pre.checks[6].message, "1 final cost center(s) are missing DOH bucket mapping.");

    // An unrecognized bucket name such as Wards is rejected. ICU is accepted and brings the
    // unmapped count back to 0.
    EXPECT_FALSE(updateCostCenterMapping(*m_store, cc->id, std::string("Wards"), std::nullopt).ok());
    ASSERT_TRUE(updateCostCenterMapping(*m_store, cc->id, std::string("ICU"), std::string("Intensive")).ok());
    EXPECT_EQ(registerFigures(centres()).unmapped, 0);
    EXPECT_EQ(m_store->getRecord<store::CostCenter>(cc->id)->bucket.value_or(""), "ICU");
}

// A disabled centre stays in the list and in the totals: total 2, enabled 1, final 1. It still
// yields its six template rows, which with the overhead's six make 12. It still counts as a
// configured final centre in preflight check 4.
TEST_F(LedgerTest, DisabledCostCenterStaysInRegisterTemplateAndCounts) {
    auto ward = addCenter("Genward", "final", "Ward");
    addCenter("OH-FIN", "overhead");
    ASSERT_TRUE(setCostCenterActive(*m_store, ward.id, false).ok());
    const auto all = centres();
    ASSERT_EQ(all.size(), 2u);
    const auto f = registerFigures(all);
    EXPECT_EQ(f.total, 2);
    EXPECT_EQ(f.enabled, 1);
    EXPECT_EQ(f.finalCount, 1);
    EXPECT_EQ(buildGlTemplateRows(m_ws.id, std::nullopt, all, {}).size(), 12u);
    EXPECT_EQ(runGlPreflight(m_ws, std::nullopt, all).checks[4].message, "1 final cost center(s) configured.");
}

// Errors carry a kind: an unknown id gives NotFound and an unrecognized bucket gives InvalidInput.
// After submission, toggling fails with Conflict and "Workspace is locked", and mapping, delete
// and add also fail. The single centre is left active.
TEST_F(LedgerTest, SubmittedWorkspaceRefusesRegisterChanges) {
    auto ward = addCenter("Genward", "final", "Ward");
    EXPECT_EQ(setCostCenterActive(*m_store, "cc-nowhere", false).errorKind(), ErrorKind::NotFound);
    EXPECT_EQ(updateCostCenterMapping(*m_store, ward.id, std::string("Wards"), std::nullopt).errorKind(),
              ErrorKind::InvalidInput);
    lockWorkspace();
    EXPECT_EQ(setCostCenterActive(*m_store, ward.id, false).error(), "Workspace is locked");
    EXPECT_EQ(setCostCenterActive(*m_store, ward.id, false).errorKind(), ErrorKind::Conflict);
    EXPECT_FALSE(updateCostCenterMapping(*m_store, ward.id, std::nullopt, std::nullopt).ok());
    EXPECT_FALSE(deleteCostCenter(*m_store, ward.id).ok());
    EXPECT_FALSE(addCostCenterFromCatalogue(*m_store, m_ws.id, *reference::findFinalCatalogueEntry("Cardcath")).ok());
    EXPECT_EQ(centres().size(), 1u);
    EXPECT_TRUE(centres()[0].isActive);
}

// With 45 of the first 50 final entries present, the dialog offers the remaining 5, starting with
// the 46th. After adding the first overhead entry, the expected offer count is min(30, size) - 1,
// starting at the second entry.
TEST_F(LedgerTest, CatalogueDialogLeavesOutCodesAlreadyPresent) {
    const auto first50 = reference::searchFinalCatalogue("", 50);
    ASSERT_EQ(first50.size(), 50u);
    for (std::size_t i = 0; i < 45; ++i) addCenter(first50[i].code, "final", first50[i].bucket);
    const auto offered = availableCatalogueEntries(centres(), "").finals;
    ASSERT_EQ(offered.size(), 5u);
    EXPECT_EQ(offered[0].code, first50[45].code);
    const auto oh = reference::overheadCatalogue();
    addCenter(oh[0].code, "overhead");
    const auto offeredOh = availableCatalogueEntries(centres(), "").overheads;
    EXPECT_EQ(offeredOh.size(), std::min<std::size_t>(30, oh.size()) - 1);
    EXPECT_EQ(offeredOh.front().code, oh[1].code);
}

// Each group takes its bucket as title. Finals without a bucket go under Other and non-final
// centres under Overhead. The group order here follows the order in which each bucket first
// appears among the listed centres.
TEST_F(LedgerTest, SearchAndGroupByBucket) {
    addCenter("Genward", "final", "Ward", "General ward");
    addCenter("Nobucket", "final", std::nullopt, "Loose");
    addCenter("Icu1", "final", "ICU", "Adult ICU");
    addCenter("Surgward", "final", "Ward", "Surgical ward");
    addCenter("OH-FIN", "overhead", std::nullopt, "Finance");
    const auto all = centres();
    const auto groups = groupByBucket(all);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Ward");
    EXPECT_EQ(groups[0].members.size(), 2u);
    EXPECT_EQ(groups[1].title, "Other");
    EXPECT_EQ(groups[2].title, "ICU");
    EXPECT_EQ(groups[3].title, "Overhead");

    // The excluded centre is added after grouping, so it affects only the filter cases, where the
    // Overhead filter takes every non-final type.
    addCenter("Gone", "excluded", std::nullopt, "Closed unit");
    auto codes = [](const std::vector<store::CostCenter>& list) {
        std::vector<std::string> out;
        for (const auto& cc : list) out.push_back(cc.code);
        return out;
    };
    struct Case {
        const char* name;
        TypeFilter filter;
        const char* query;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"search in any case", TypeFilter::All, "WARD", {"Genward", "Surgward"}},
        {"final only", TypeFilter::Final, "", {"Genward", "Nobucket", "Icu1", "Surgward"}},
        {"overhead means every other type", TypeFilter::Overhead, "", {"OH-FIN", "Gone"}},
        {"filter and search together", TypeFilter::Overhead, "unit", {"Gone"}},
        {"nothing matches", TypeFilter::Final, "finance", {}},
    };
    // Search ignores case and matches code, name or bucket. Results keep the order of centres().
    for (const auto& c : cases) EXPECT_EQ(codes(filterCostCenters(centres(), c.filter, c.query)), c.codes) << c.name;
    // The excluded centre is badged Overhead as well.
    EXPECT_EQ(typeBadge(centres().back()), "Overhead");
    EXPECT_TRUE(matchesSearch(all[2], "icu"));   // bucket and name
    EXPECT_TRUE(matchesSearch(all[4], "oh-f"));  // code
    EXPECT_FALSE(matchesSearch(all[4], "ward"));
}

}  // namespace
}  // namespace orvane::ledger
