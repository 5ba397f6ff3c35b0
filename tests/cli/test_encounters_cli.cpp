/*
 * Exercises the encounter commands on a workspace with two claims of D100, C1 and the emergency
 * claim C2, mapped by the prefix rules. One test generates encounters, adds the missing cost
 * centres, fixes review items with encounters set, and confirms the review once nothing is
 * missing. The other checks that reset needs the exact confirmation word and deletes the claims
 * along with the encounters.
 */
#include "cli/clirunner.h"
#include "support/claimfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using orvane::testing::runCli;
using orvane::testing::submission;
using orvane::testing::TempDir;
using orvane::testing::writeBytes;
using Json = nlohmann::json;

namespace {

// Claims C1 (outpatient) and C2 (emergency) of clinician D100, mapped.
void prepare(const TempDir& dir) {
    ASSERT_EQ(runCli(dir.path(), "workspace create --name W --facility-id DOH-1").exitCode, 0);
    using orvane::testing::claimXml;
    writeBytes(dir.path() / "c.xml",
               submission(claimXml({.id = "C1"}) + claimXml({.id = "C2", .encounterType = 2})));
    ASSERT_EQ(runCli(dir.path(), "claims import '" + (dir.path() / "c.xml").string() + "'").exitCode, 0);
    // Maps D100 by prefix so encounters can be generated for its claims.
    ASSERT_EQ(runCli(dir.path(), "clinicians apply-prefixes").exitCode, 0);
}

}  // namespace

TEST(EncountersCli, GenerateListSetAndConfirm) {
    TempDir dir;
    prepare(dir);
    auto r = runCli(dir.path(), "encounters generate --all-periods --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto j = Json::parse(r.out);
    EXPECT_EQ(j["encountersCreated"], 2);
    EXPECT_EQ(j["claimsProcessed"], 2);
    // Both encounters are created, but neither has a proper cost centre yet.
    EXPECT_EQ(j["encountersWithProperCC"], 0) << "the new workspace has no final cost centre";

    r = runCli(dir.path(), "encounters add-missing-cost-centers --all-periods --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = Json::parse(r.out);
    // Adds five cost centres and regenerates, after which both encounters have a proper cost
    // centre.
    EXPECT_EQ(j["addedCostCenterIds"].size(), 5u);  // the buckets of the activity types
    EXPECT_EQ(j["generation"]["encountersWithProperCC"], 2);

    r = runCli(dir.path(), "encounters list --needs-review --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = Json::parse(r.out);
    EXPECT_GE(j["totalCount"].get<int>(), 1);  // the emergency encounter has no triage yet

    // Review cannot be confirmed while the emergency encounter still lacks a triage level.
    r = runCli(dir.path(), "encounters confirm-review");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("before confirming review"), std::string::npos) << r.err;

    // Levels 0 and 6 and a non-number are all refused with the same message.
    for (const char* bad : {"--triage 6", "--triage 0", "--triage x"}) {
        r = runCli(dir.path(), std::string("encounters set C2 ") + bad);
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_NE(r.err.find("ED triage level must be"), std::string::npos) << r.err;
    }
    r = runCli(dir.path(), "encounters set NOPE --triage 2");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No encounter for claim ID NOPE"), std::string::npos) << r.err;

    r = runCli(dir.path(), "encounters set C2 --triage 2 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["edTriageLevel"], 2);
    r = runCli(dir.path(), "encounters set C1 --op-attendance 'first visit'");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = runCli(dir.path(), "encounters readiness --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = Json::parse(r.out);
    EXPECT_EQ(j["total"], 2);
    // With C2's triage set, no encounter is missing a triage level, so the review can be
    // confirmed.
    EXPECT_EQ(j["missingEdTriageCount"], 0);

    r = runCli(dir.path(), "encounters confirm-review");
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST(EncountersCli, ResetNeedsTheConfirmationWord) {
    TempDir dir;
    prepare(dir);
    ASSERT_EQ(runCli(dir.path(), "encounters generate --all-periods").exitCode, 0);
    // Lowercase "delete" is a usage error with exit 2, and it leaves both encounters in place.
    auto r = runCli(dir.path(), "encounters reset --confirm delete");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(Json::parse(runCli(dir.path(), "encounters readiness --json").out)["total"], 2);
    r = runCli(dir.path(), "encounters reset --confirm DELETE --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Reset deletes the claims as well, so generating afterwards finds nothing to work on.
    EXPECT_EQ(Json::parse(r.out)["claimsDeleted"], 2);
    EXPECT_EQ(Json::parse(runCli(dir.path(), "encounters readiness --json").out)["total"], 0);
    r = runCli(dir.path(), "encounters generate");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No claims available to generate encounters."), std::string::npos) << r.err;
}
