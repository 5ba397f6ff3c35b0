// products through the command line: the list and editor, the baseline, the
// issue queue with its bulk mapping, linkage and the template round trip.

#include "cli/hospitalcli.h"

#include "costing/mappingissues.h"
#include "store/records/costingrecords.h"
#include "store/store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Looks up the codes of the Laboratory and OP final cost centres once per test, through the CLI
// itself.
class ProductsCli : public orvane::testing::HospitalCli {
protected:
    void SetUp() override {
        HospitalCli::SetUp();
        m_lab = centreOf("Laboratory");
        m_op = centreOf("OP");
        ASSERT_FALSE(m_lab.empty());
        ASSERT_FALSE(m_op.empty());
    }
    // The code of the first final cost centre of the bucket.
    std::string centreOf(const std::string& bucket) {
        // Returns the code of the first listed final centre in the bucket, or an empty string when
        // there is none, which the ASSERTs in SetUp reject.
        const json listed = runJson("cost-centers list --type final");
        for (const auto& cc : listed["costCenters"])
            if (cc.value("bucket", "") == bucket) return cc["code"];
        return {};
    }
    // Open issues as detection would store them, for codes no product takes.
    void storeIssues(const std::vector<std::pair<std::string, double>>& cptCodes) {
        auto store = orvane::store::Store::openInDir(m_dir.path());
        std::vector<orvane::costing::ActivityCodeVolume> volumes;
        // Each code becomes a type-3 activity with its volume, plus "C-" followed by the code.
        for (const auto& [code, volume] : cptCodes) volumes.push_back({3, code, volume, "C-" + code});
        orvane::costing::saveMappingIssues(*store, m_ws, orvane::costing::detectMappingIssues(m_ws, volumes, {}));
    }
    std::string m_lab;
    std::string m_op;
};

TEST_F(ProductsCli, ListAddEditAndFilters) {
    EXPECT_NE(run("products list").out.find("No Products Defined"), std::string::npos);

    // An unknown cost centre fails with 1, and activity type 7 is rejected as an input error with
    // 2.
    const auto bad = run("products add --cost-center NOPE");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("Cost center not found"), std::string::npos);
    EXPECT_EQ(run("products add --cost-center " + m_op + " --types 7").exitCode, 2);

    const json listed = runJson("cost-centers list --type final");
    const std::string centre = listed["costCenters"][0]["code"];
    const json added = runJson("products add --cost-center " + centre +
                               " --name \"Chest X-ray\" --code xr-chest --types 3 --codes 71045,71046");
    // The code is stored in upper case, xr-chest becoming XR-CHEST; with types and codes given,
    // the product starts out mapped.
    EXPECT_EQ(added["code"], "XR-CHEST");
    EXPECT_EQ(added["mappingStatus"], "mapped");
    const auto again = run("products add --cost-center " + centre + " --name Again --code XR-CHEST");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("The workspace already has product XR-CHEST."), std::string::npos) << again.err;

    // Lookup by the lower-case code finds XR-CHEST.
    const json edited = runJson("products edit xr-chest --rvu 2.5");
    EXPECT_EQ(edited["rvuWeight"], 2.5);
    // An RVU of 0 is refused.
    EXPECT_EQ(run("products edit xr-chest --rvu 0").exitCode, 1);
    // Without types or codes the product is unresolved, which is the one product counted as
    // needing activity mapping.
    EXPECT_EQ(runJson("products add --cost-center " + centre + " --name Plain --code PLAIN")["mappingStatus"],
              "unresolved");
    const json counters = runJson("products list")["counters"];
    EXPECT_EQ(counters["totalProducts"], 2);
    EXPECT_EQ(counters["needActivityMapping"], 1);
    EXPECT_EQ(counters["needLinkage"], 0);

    // The search matches one of a product's activity codes, not just its name or code.
    const json found = runJson("products list --search 71046");
    ASSERT_EQ(found["products"].size(), 1u);
    EXPECT_EQ(found["products"][0]["code"], "XR-CHEST");
    const json unresolved = runJson("products list --unresolved");
    ASSERT_EQ(unresolved["products"].size(), 1u);
    EXPECT_EQ(unresolved["products"][0]["code"], "PLAIN");
}

TEST_F(ProductsCli, DisableEnableAndDeleteAskForConfirmation) {
    runJson("products add --cost-center " + m_lab + " --name Chemistry --code CHEM --types 3");
    EXPECT_EQ(runJson("products disable chem")["isActive"], false);
    EXPECT_EQ(runJson("products disable CHEM")["isActive"], false);  // stays disabled, not flipped back
    EXPECT_EQ(runJson("products list")["counters"]["enabled"], 0);
    EXPECT_EQ(runJson("products enable chem")["isActive"], true);
    EXPECT_EQ(run("products enable NOPE").exitCode, 1);

    // Without --yes the delete fails with 1 and the product stays.
    const auto unconfirmed = run("products delete chem");
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_NE(unconfirmed.err.find("Are you sure you want to delete this product?"), std::string::npos);
    EXPECT_EQ(runJson("products list")["counters"]["totalProducts"], 1);
    EXPECT_EQ(runJson("products delete chem --yes")["code"], "CHEM");
    EXPECT_EQ(runJson("products list")["counters"]["totalProducts"], 0);
}

TEST_F(ProductsCli, BaselineIssuesAndBulkMapping) {
    EXPECT_NE(run("products issues").out.find("No unresolved activity-code issues are open."), std::string::npos);
    // The volumes are 9, 30 and 2, and the listing puts the highest-volume code, 80002, first.
    storeIssues({{"80001", 9}, {"80002", 30}, {"80003", 2}});
    const json issues = runJson("products issues");
    ASSERT_EQ(issues["issues"].size(), 3u);
    EXPECT_EQ(issues["issues"][0]["activityCode"], "80002");
    EXPECT_NE(run("products issues").out.find("3 open issues detected from claims import."), std::string::npos);

    const json added = runJson("products add --cost-center " + m_lab + " --name \"Chemistry\" --code CHEM --types 3");
    ASSERT_EQ(added["costBucket"], "Laboratory");
    // Issue ids have the form pmi-<workspace>-<type>-<code>.
    const std::string id80001 = "pmi-" + m_ws + "-3-80001";
    EXPECT_EQ(run("products map-issue " + id80001 + " NOPE").exitCode, 1);
    // Mapping the issue adds its code to the product's activity codes.
    EXPECT_EQ(runJson("products map-issue " + id80001 + " chem")["activityCodes"], json::array({"80001"}));

    // The one laboratory product that takes CPT is every remaining issue's suggestion.
    const json top = runJson("products map-issues --top 1");
    EXPECT_EQ(top["mapped"], 1);
    // Two issues are resolved: the manually mapped 80001 and the one taken by --top 1.
    EXPECT_EQ(runJson("products issues --status resolved")["issues"].size(), 2u);
    // map-issues without a selector is an input error, 2.
    EXPECT_EQ(run("products map-issues").exitCode, 2);
    // The only open issue has volume 2, below the threshold of 5, so the output begins with
    // "Mapped 0 of 0".
    EXPECT_EQ(run("products map-issues --high-volume 5").out.find("Mapped 0 of 0"), 0u);
    EXPECT_EQ(runJson("products map-issues --suggested")["mapped"], 1);
    EXPECT_EQ(runJson("products issues")["issues"].size(), 0u);

    const auto first = run("products baseline");
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("DOH baseline products using observed activity"), std::string::npos);
    // A second baseline run adds nothing new.
    EXPECT_NE(run("products baseline").out.find("No new baseline products were added."), std::string::npos);
}

TEST_F(ProductsCli, CreateFromIssueLinkAndTemplateRoundTrip) {
    storeIssues({{"70450", 4}});
    const json created = runJson("products create-from-issue pmi-" + m_ws + "-3-70450");
    // The new product's code is built from the issue's activity type and code: AUTO_3_70450.
    EXPECT_EQ(created["code"], "AUTO_3_70450");
    EXPECT_EQ(run("products create-from-issue pmi-none").exitCode, 1);

    const json added = runJson("products add --cost-center " + m_lab + " --name Loose --code LOOSE");
    const std::string overhead = runJson("cost-centers list --type overhead")["costCenters"][0]["code"];
    // An overhead centre is not accepted as a link target.
    const auto refused = run("products link LOOSE " + overhead);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Select a valid final cost center"), std::string::npos);
    EXPECT_EQ(runJson("products link LOOSE " + m_op)["linked"], 1);

    // The template is exported and then imported from the same file, and importing a missing file
    // fails with 1.
    const auto file = (m_dir.path() / "products.xlsx").string();
    const auto exported = run("products template export " + file);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto imported = run("products template import " + file);
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(run("products template import " + (m_dir.path() / "missing.xlsx").string()).exitCode, 1);
}

}  // namespace
