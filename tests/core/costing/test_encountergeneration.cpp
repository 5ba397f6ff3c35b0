#include "costing/encountergeneration.h"

#include "costing/costingproducts.h"
#include "costing/mappingissues.h"

#include "costingfixture.h"

#include <algorithm>

namespace orvane::costing {
namespace {

using testing::CostingTest;

class GenerationWithProducts : public CostingTest {
protected:
    bool hasError(const GenerationResult& r, const std::string& text) {
        return std::find(r.errors.begin(), r.errors.end(), text) != r.errors.end();
    }
};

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
    for (const auto& p : products)
        EXPECT_TRUE(p.id.starts_with("prod-" + std::to_string(result.generationStartMs) + "-")) << p.id;

    const auto issues = listMappingIssues(*m_store, m_ws.id, "open");
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].activityCode, "99213");
    EXPECT_DOUBLE_EQ(issues[0].volume, 3);
    EXPECT_EQ(issues[0].sampleClaimId, "C1");

    // Regenerating adds no second set of products and keeps the queue's ids.
    const auto again = generateEncounters(*m_store, m_ws.id);
    EXPECT_EQ(again.baselineProductsAdded, 0);
    EXPECT_EQ(listProducts(*m_store, m_ws.id).size(), 3u);
    EXPECT_EQ(listMappingIssues(*m_store, m_ws.id, "open")[0].createdAt, issues[0].createdAt);
}

// Generation counts volumes while it reads the claims; detection over the
// stored claims must reach the same queue, including quantities that count 1.
TEST_F(GenerationWithProducts, VolumesMatchDetectionOverStoredClaims) {
    addCenter("PHY", "Physician", "Physicians");
    addClaim("C1", {{3, "99213", 0}, {5, "J45", -2}, {3, "99214", 2.5}});
    addClaim("C2", {{3, "99213", 3}, {5, "J45", 1}});

    const auto result = generateEncounters(*m_store, m_ws.id);
    ASSERT_TRUE(result.completed) << (result.errors.empty() ? "" : result.errors.front());
    auto fromGeneration = listMappingIssues(*m_store, m_ws.id, "open");
    auto fromClaims = detectMappingIssues(*m_store, m_ws.id);
    ASSERT_EQ(fromGeneration.size(), 3u);
    ASSERT_EQ(fromClaims.size(), fromGeneration.size());
    const auto byCode = [](const auto& a, const auto& b) { return a.activityCode < b.activityCode; };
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

TEST_F(GenerationWithProducts, SaysSoWhenNoProductCanBeGenerated) {
    addClaim("C1", {{3, "99213", 1}});
    const auto result = generateEncounters(*m_store, m_ws.id);
    ASSERT_TRUE(result.completed);
    EXPECT_TRUE(hasError(result,
                         "No relevant DOH baseline products were generated from current final cost centers and "
                         "imported claim activity. Add products manually if needed."));
    EXPECT_TRUE(hasError(result, "1 activity code need product mapping review."));
}

TEST_F(GenerationWithProducts, AFailedGenerationTouchesNoProduct) {
    addCenter("PHY", "Physician", "Physicians");
    const auto result = generateEncounters(*m_store, m_ws.id);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.errors, (std::vector<std::string>{claims::kNoClaimsMessage}));
    EXPECT_TRUE(listProducts(*m_store, m_ws.id).empty());
}

}  // namespace
}  // namespace orvane::costing
