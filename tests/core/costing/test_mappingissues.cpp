/*
 * Tests mapping issues: activity codes found on stored claims that no costing product takes.
 * activityVolumesOfClaims sums claim quantities per activity type and code. detectMappingIssues
 * drops codes a product takes and sorts the rest by volume, and saveMappingIssues merges the
 * result into the stored issues. mapIssueToProduct, createProductFromIssue and mapIssues then
 * resolve issues, changing both the product and the issue. The CostingTest fixture supplies the
 * store, the workspace and the claim, centre and product helpers.
 */
#include "costing/mappingissues.h"

#include "costing/costingproducts.h"

#include "reference/vocabulary.h"

#include "costingfixture.h"

namespace orvane::costing {
namespace {

using testing::CostingTest;

// Adds a lookup of the workspace's stored issues, optionally filtered by status; tests rely on the
// order it returns.
class MappingIssues : public CostingTest {
protected:
    // A nullopt status lists issues of every status.
    std::vector<store::ProductMappingIssue> stored(std::optional<std::string_view> status = std::nullopt) {
        return listMappingIssues(*m_store, m_ws.id, status);
    }
};

// Codes are trimmed and uppercased, so " 99213 " joins 99213 and "j45" becomes J45. A quantity of
// 0 or below counts as 1, giving 2 + 1 + 1 = 4. Type 0 and empty codes are skipped, and the sample
// claim is the first one carrying the code.
TEST_F(MappingIssues, VolumesOfStoredClaimsSumQuantitiesInClaimOrder) {
    addClaim("C1", {{3, "99213", 2}, {3, " 99213 ", 0}, {5, "j45", 1.5}});
    addClaim("C2", {{3, "99213", -4}, {0, "NOTYPE", 1}, {3, "", 1}});
    {
        store::Claim broken;
        broken.id = "claim-999";
        broken.workspaceId = m_ws.id;
        broken.claimId = "C3";
        // Truncated activities JSON: the claim is skipped without failing the whole scan, since
        // only two volumes come back.
        broken.activitiesJson = "[{\"type\":3,";
        m_store->insertRecord(broken);
    }
    const auto volumes = activityVolumesOfClaims(*m_store, m_ws.id);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].activityType, 3);
    EXPECT_EQ(volumes[0].code, "99213");
    EXPECT_DOUBLE_EQ(volumes[0].volume, 4);  // 2, then 0 and -4 each counting 1
    EXPECT_EQ(volumes[0].sampleClaimId, "C1");
    EXPECT_EQ(volumes[1].code, "J45");
    EXPECT_DOUBLE_EQ(volumes[1].volume, 1.5);
}

// EM takes type 3 codes matching 9921*, so 99213 raises no issue. The rest are sorted by volume
// descending, 5, 2, 2, with ties in input order. Ids read "pmi-<workspace>-<type>-<code>".
TEST_F(MappingIssues, DetectionLeavesOutCodesAProductTakesAndSortsByVolume) {
    const auto phys = addCenter("PHY", "Physician");
    save(product("EM", "Physician", {3}, {"9921*"}, phys.id));
    const std::vector<ActivityCodeVolume> volumes = {
        {3, "99213", 7, "C1"},   // taken by EM
        {3, "36415", 2, "C2"},   // OR by its CPT range
        {4, "A4253", 5, "C3"},
        {5, "J45-01", 2, "C4"},
    };
    const auto issues = detectMappingIssues(m_ws.id, volumes, listProducts(*m_store, m_ws.id));
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].activityCode, "A4253");
    EXPECT_EQ(issues[1].activityCode, "36415");  // equal volumes keep their first-seen order
    EXPECT_EQ(issues[2].activityCode, "J45-01");
    EXPECT_EQ(issues[0].id, "pmi-" + m_ws.id + "-4-A4253");
    EXPECT_EQ(issues[2].id, "pmi-" + m_ws.id + "-5-J45-01");
    EXPECT_EQ(issues[1].suggestedBucket, "OR");
    EXPECT_EQ(issues[0].suggestedBucket, "Supplies");
    EXPECT_EQ(issues[1].sampleClaimId, "C2");
    EXPECT_EQ(issues[1].status, "open");
    EXPECT_FALSE(issues[1].suggestedProductId.has_value());  // no product of bucket OR accepts type 3
}

// Saving returns the number of issues written.
TEST_F(MappingIssues, SavingKeepsIdsOfKnownIssuesDropsStaleOpenOnesAndKeepsResolved) {
    addClaim("C1", {{3, "99213", 3}, {4, "A4253", 1}, {5, "J45", 1}});
    ASSERT_EQ(saveMappingIssues(*m_store, m_ws.id, detectMappingIssues(*m_store, m_ws.id)), 3u);
    const auto j45 = "pmi-" + m_ws.id + "-5-J45";
    // Updates take a map of field name to new value.
    ASSERT_TRUE(updateMappingIssue(*m_store, j45, {{"status", "resolved"}, {"note", "kept"}}).ok());
    const auto before = m_store->getRecord<store::ProductMappingIssue>("pmi-" + m_ws.id + "-3-99213");

    // Later detection: 99213 again (now 5), A4253 gone, J45 resolved and gone.
    store::ProductMappingIssue again;
    again.activityType = 3;
    again.activityCode = "99213 ";
    again.volume = 5;
    again.id = "ignored";
    // The re-detected "99213 " matches the stored 99213 after trimming. It keeps the stored id and
    // createdAt and takes the new volume, and the incoming id is discarded. The open A4253 not
    // seen again is removed, while the resolved J45 stays with its note.
    ASSERT_EQ(saveMappingIssues(*m_store, m_ws.id, {again}), 1u);

    const auto all = stored();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, before->id);
    EXPECT_EQ(all[0].createdAt, before->createdAt);
    EXPECT_DOUBLE_EQ(all[0].volume, 5);
    EXPECT_EQ(all[0].status, "open");
    EXPECT_EQ(all[1].id, j45);
    EXPECT_EQ(all[1].note, "kept");
    EXPECT_EQ(updateMappingIssue(*m_store, "pmi-none", {{"note", "x"}}).errorKind(), ErrorKind::NotFound);
}

// CONS has two inclusion rules, and the second matches only X* codes. Two claims give 99213 a
// volume of 2 + 1 = 3.
TEST_F(MappingIssues, MappingAddsTheCodeAndTheNextDetectionNoLongerFindsIt) {
    const auto phys = addCenter("PHY", "Physician");
    auto cons = product("CONS", "Physician", {8}, {"99201"}, phys.id);
    store::ProductInclusionRule first;
    first.activityTypes = {8};
    first.activityCodePatterns = {"99201"};
    first.specialties = {"Cardiology"};
    first.priority = 3;
    store::ProductInclusionRule second;
    second.activityCodePatterns = {"X*"};
    cons.inclusionRules = {first, second};
    save(cons);
    addClaim("C1", {{3, "99213", 2}});
    addClaim("C2", {{3, "99213", 1}});
    saveMappingIssues(*m_store, m_ws.id, detectMappingIssues(*m_store, m_ws.id));
    const auto id = "pmi-" + m_ws.id + "-3-99213";
    ASSERT_DOUBLE_EQ(m_store->getRecord<store::ProductMappingIssue>(id)->volume, 3);

    // Mapping appends type 3 and code 99213 to the product's lists and to its first rule, keeping
    // that rule's specialties and priority. The result has a single rule.
    const auto mapped = mapIssueToProduct(*m_store, id, cons.id);
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    EXPECT_EQ(mapped->activityTypes, (std::vector<std::int64_t>{8, 3}));
    EXPECT_EQ(mapped->activityCodes, (std::vector<std::string>{"99201", "99213"}));
    ASSERT_EQ(mapped->inclusionRules.size(), 1u);
    EXPECT_EQ(mapped->inclusionRules[0].activityTypes, (std::vector<std::int64_t>{8, 3}));
    EXPECT_EQ(mapped->inclusionRules[0].activityCodePatterns, (std::vector<std::string>{"99201", "99213"}));
    EXPECT_EQ(mapped->inclusionRules[0].specialties, (std::vector<std::string>{"Cardiology"}));
    EXPECT_EQ(mapped->inclusionRules[0].priority, 3);
    EXPECT_EQ(mapped->mappingStatus, "mapped");
    const auto issue = m_store->getRecord<store::ProductMappingIssue>(id);
    // The issue is resolved as mapped_existing, and both its resolved and suggested product point
    // at the chosen product.
    EXPECT_EQ(issue->status, "resolved");
    EXPECT_EQ(issue->resolution, "mapped_existing");
    EXPECT_EQ(issue->resolvedProductId, cons.id);
    EXPECT_EQ(issue->suggestedProductId, cons.id);

    // Once the product takes the code, detection over the same claims finds nothing.
    EXPECT_TRUE(detectMappingIssues(*m_store, m_ws.id).empty());
}

// Both failure paths leave the stored issue open.
TEST_F(MappingIssues, MappingToAnUnknownProductOrIssueChangesNothing) {
    addClaim("C1", {{3, "99213", 1}});
    saveMappingIssues(*m_store, m_ws.id, detectMappingIssues(*m_store, m_ws.id));
    const auto id = "pmi-" + m_ws.id + "-3-99213";
    EXPECT_EQ(mapIssueToProduct(*m_store, id, "prod-none").errorKind(), ErrorKind::NotFound);
    EXPECT_EQ(mapIssueToProduct(*m_store, "pmi-none", "prod-none").error(), "Mapping issue not found");
    EXPECT_EQ(m_store->getRecord<store::ProductMappingIssue>(id)->status, "open");
}

TEST_F(MappingIssues, ProductFromAnIssueTakesTheCentreOfItsBucketAndAUniqueCode) {
    EXPECT_EQ(createProductFromIssue(*m_store, "pmi-none").errorKind(), ErrorKind::NotFound);
    // Two codes whose ids would read the same: both are kept, the second under a numbered id.
    addClaim("C1", {{3, "36415-a", 1}, {3, "36415_A", 1}});
    saveMappingIssues(*m_store, m_ws.id, detectMappingIssues(*m_store, m_ws.id));
    const auto issues = stored();
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].activityCode, "36415-A");
    EXPECT_EQ(issues[0].id, "pmi-" + m_ws.id + "-3-36415-A");
    EXPECT_EQ(issues[1].activityCode, "36415_A");
    EXPECT_EQ(issues[1].id, "pmi-" + m_ws.id + "-3-36415-A-2");

    // Without a final cost centre nothing happens.
    const auto none = createProductFromIssue(*m_store, issues[0].id);
    // With no cost centre for the issue's suggested bucket this is a Conflict, and no product is
    // created.
    EXPECT_EQ(none.errorKind(), ErrorKind::Conflict);
    EXPECT_TRUE(listProducts(*m_store, m_ws.id).empty());

    addCenter("PHY", "Physician", "Physicians");
    const auto theatre = addCenter("OT", "OR", "Main Theatre Surgery");
    // The OR centre is chosen from the issue's bucket. The name is the centre name followed by the
    // code, and the product code replaces '-' with '_', giving AUTO_3_36415_A. The second issue's
    // code collides with that, so it gets the _2 suffix.
    const auto created = createProductFromIssue(*m_store, issues[0].id);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->code, "AUTO_3_36415_A");
    EXPECT_EQ(created->costCenterId, theatre.id);
    EXPECT_EQ(created->costBucket, "OR");
    EXPECT_EQ(created->name, "Main Theatre Surgery " + issues[0].activityCode);
    EXPECT_EQ(created->category, "Surgical");
    EXPECT_EQ(created->primaryCostDriver, reference::defaultDriverForBucket("OR"));
    EXPECT_EQ(created->description, "Auto-created from unresolved activity 3:" + issues[0].activityCode);
    EXPECT_EQ(created->mappingStatus, "mapped");
    EXPECT_EQ(created->activityCodes, (std::vector<std::string>{issues[0].activityCode}));
    const auto resolved = m_store->getRecord<store::ProductMappingIssue>(issues[0].id);
    EXPECT_EQ(resolved->resolution, "created_product");
    EXPECT_EQ(resolved->resolvedProductId, created->id);
    EXPECT_EQ(createProductFromIssue(*m_store, issues[1].id)->code, "AUTO_3_36415_A_2");
}

// Builds issues in memory, outside the store, with ids that end in the bare code.
class BulkMapping : public CostingTest {
protected:
    store::ProductMappingIssue issue(std::int64_t type, const std::string& code, double volume,
                                     const std::string& bucket) {
        store::ProductMappingIssue i;
        i.id = "pmi-" + m_ws.id + "-" + std::to_string(type) + "-" + code;
        i.workspaceId = m_ws.id;
        i.activityType = type;
        i.activityCode = code;
        i.volume = volume;
        i.suggestedBucket = bucket;
        return i;
    }
    static std::vector<std::string> ids(const std::vector<IssueMapping>& mappings) {
        std::vector<std::string> out;
        // Keeps the text after the last '-', which is the code here because these codes contain no
        // '-'.
        for (const auto& m : mappings) out.push_back(m.issueId.substr(m.issueId.rfind('-', m.issueId.size()) + 1));
        return out;
    }
};

// Only Laboratory and Pharmacy have products, so N (Imaging) is never offered.
TEST_F(BulkMapping, SelectionsTakeIssuesWithASuggestionByVolumeAndOrder) {
    const std::vector<store::CostingProduct> products = {product("LAB", "Laboratory", {3}),
                                                         product("PHA", "Pharmacy", {5})};
    const std::vector<store::ProductMappingIssue> open = {
        issue(3, "B", 4, "Laboratory"), issue(5, "P", 12, "Pharmacy"), issue(3, "A", 12, "Laboratory"),
        issue(3, "N", 50, "Imaging"),  // no product of its bucket
        issue(3, "C", 0.5, "Laboratory")};

    // Suggested mappings keep input order, and each one's product is the product of the issue's
    // bucket.
    EXPECT_EQ(ids(suggestedMappings(open, products)), (std::vector<std::string>{"B", "P", "A", "C"}));
    // These keep issues with volume ≥ 10 in input order, here P and A at 12. A minimum of 0
    // behaves as 1, which keeps B (4) and drops C (0.5).
    EXPECT_EQ(ids(highVolumeMappings(open, products, 10)), (std::vector<std::string>{"P", "A"}));
    EXPECT_EQ(ids(highVolumeMappings(open, products, 0)), (std::vector<std::string>{"B", "P", "A"}))
        << "a minimum below 1 counts as 1";
    // Volume, then activity type, then code; the issue without a suggestion is passed over.
    EXPECT_EQ(ids(topVolumeMappings(open, products, 2)), (std::vector<std::string>{"A", "P"}));
    EXPECT_EQ(ids(topVolumeMappings(open, products, 25)), (std::vector<std::string>{"A", "P", "B", "C"}));
    EXPECT_EQ(suggestedMappings(open, products)[1].productId, "prod-PHA");
}

// A stored suggestion is used while its product exists and is active. Otherwise the suggestion
// falls back to the product of the issue's bucket.
TEST_F(BulkMapping, StoredSuggestionWinsWhileItsProductIsActive) {
    auto chosen = product("CHOSEN", "Physician");
    const std::vector<store::CostingProduct> products = {chosen, product("LAB", "Laboratory", {3})};
    auto i = issue(3, "X", 1, "Laboratory");
    i.suggestedProductId = chosen.id;
    EXPECT_EQ(issueSuggestion(i, products), chosen.id);
    auto inactive = products;
    inactive[0].isActive = false;
    EXPECT_EQ(issueSuggestion(i, inactive), "prod-LAB");
    i.suggestedProductId = "prod-deleted";
    EXPECT_EQ(issueSuggestion(i, products), "prod-LAB");
}

// Three open issues: the first maps, the second names a missing product, and the third is never
// tried.
TEST_F(BulkMapping, StopsAtTheFirstFailureAndKeepsWhatItMapped) {
    const auto lab = save(product("LAB", "Laboratory", {3}));
    addClaim("C1", {{3, "80001", 3}, {3, "80002", 2}, {3, "80003", 1}});
    saveMappingIssues(*m_store, m_ws.id, detectMappingIssues(*m_store, m_ws.id));
    const auto open = listMappingIssues(*m_store, m_ws.id, "open");
    ASSERT_EQ(open.size(), 3u);
    const auto outcome = mapIssues(*m_store, {{open[0].id, lab.id}, {open[1].id, "prod-gone"}, {open[2].id, lab.id}});
    // done counts the mappings made before the failure, and the failure's message names the cause.
    EXPECT_EQ(outcome.done, 1u);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->message, "Product not found");
    // The earlier mapping is kept, so LAB holds only 80001 and two issues stay open.
    EXPECT_EQ(listMappingIssues(*m_store, m_ws.id, "open").size(), 2u);
    EXPECT_EQ(m_store->getRecord<store::CostingProduct>(lab.id)->activityCodes,
              (std::vector<std::string>{"80001"}));
}

}  // namespace
}  // namespace orvane::costing
