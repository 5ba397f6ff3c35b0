/*
 * Tests the reference commands (catalogue search, catalogue suggest and guidance), which answer
 * from built-in data rather than from a workspace. Each test runs the command-line program in a
 * fresh temporary folder through runCli and checks the exit code, stdout and stderr. With --json
 * the output is parsed, and the lists are reduced to their ordered codes so that one vector
 * comparison checks both membership and order. The search test also checks that the folder is
 * still empty afterwards.
 */
#include "cli/clirunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using orvane::testing::runCli;
using orvane::testing::TempDir;
using Json = nlohmann::json;

namespace {

// Collects the "code" field of each element in order, so an expectation can compare ordering as
// well as content.
std::vector<std::string> codesOf(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["code"].get<std::string>());
    return out;
}

}  // namespace

TEST(ReferenceCli, CatalogueSearch) {
    TempDir dir;
    // The expected codes below are compared as an exact ordered vector, so any change to how
    // results are ranked or filtered breaks this line's check.
    auto r = runCli(dir.path(), "--json catalogue search cardiology");
    // Printing r.err on failure shows the CLI's own error message in the test log.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(codesOf(Json::parse(r.out)),
              (std::vector<std::string>{"AntiCo", "Cardio", "Heachest", "Hypertension", "Angiosps", "Cardcath"}));

    // An empty query matches every entry, and --limit 3 keeps only the first three in the
    // command's ordering.
    r = runCli(dir.path(), "--json catalogue search '' --limit 3");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(codesOf(Json::parse(r.out)), (std::vector<std::string>{"Otherserv", "ClinTrial", "Research"}));

    // With --overhead and an empty query the whole overhead list comes back: 26 entries, the same
    // count the hospital suggestion reports below.
    r = runCli(dir.path(), "--json catalogue search '' --overhead");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto overhead = Json::parse(r.out);
    ASSERT_EQ(overhead.size(), 26u);
    EXPECT_EQ(overhead[0]["allocationStats"][0], "TotalExp");

    // Text mode prints the allocation statistic on an "Allocation:" line rather than as a JSON
    // array.
    r = runCli(dir.path(), "catalogue search 'nurse manager' --overhead");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("OH-NURS"), std::string::npos);
    EXPECT_NE(r.out.find("Allocation: HeadcountNurse"), std::string::npos);

    // A query with no match is not an error: the exit code is 0 and the message goes to stdout.
    r = runCli(dir.path(), "catalogue search zzzz");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("No final catalogue entries match 'zzzz'."), std::string::npos);
    // The reference commands never create a record store.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ReferenceCli, CatalogueSuggest) {
    TempDir dir;
    // For primary-care without --services, the reported services are just outpatient, and eight
    // final and eight overhead centres are suggested.
    auto r = runCli(dir.path(), "--json catalogue suggest --type primary-care");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto j = Json::parse(r.out);
    EXPECT_EQ(j["services"], Json::array({"outpatient"}));
    EXPECT_EQ(codesOf(j["finalCostCenters"]), (std::vector<std::string>{"Genmed", "Paedgenmed", "Obsgynaegen",
                                                                         "Diabetes", "Dispense", "Specimen",
                                                                         "Dietetics", "Socialwork"}));
    EXPECT_EQ(j["overheadCostCenters"].size(), 8u);
    EXPECT_EQ(j["finalCostCenters"][0]["applicableTo"], Json::array({"primary-care"}));

    // The services list is trimmed and empty items are dropped, so ' pharmacy, allied ,' becomes
    // ["pharmacy", "allied"].
    r = runCli(dir.path(), "--json catalogue suggest --type home-healthcare --services ' pharmacy, allied ,'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = Json::parse(r.out);
    EXPECT_EQ(j["services"], Json::array({"pharmacy", "allied"}));
    EXPECT_EQ(codesOf(j["finalCostCenters"]),
              (std::vector<std::string>{"Hith", "Outcomm", "Commmed", "Outpatother", "Occupatmed", "Dispense",
                                        "Physiotherapy", "Occupatther", "Socialwork"}));

    // An empty --services value gives 5 finals for home-healthcare, against 9 when pharmacy and
    // allied are added.
    r = runCli(dir.path(), "--json catalogue suggest --type home-healthcare --services ''");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["finalCostCenters"].size(), 5u);

    r = runCli(dir.path(), "catalogue suggest --type hospital");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Final cost centres (12):"), std::string::npos);
    EXPECT_NE(r.out.find("Overhead cost centres (26):"), std::string::npos);
}

TEST(ReferenceCli, Guidance) {
    TempDir dir;
    // The code is trimmed and matched regardless of case: ' gl_preflight_period ' is printed as
    // GL_PREFLIGHT_PERIOD, and the text output is compared byte for byte.
    auto r = runCli(dir.path(), "guidance ' gl_preflight_period '");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "GL_PREFLIGHT_PERIOD\n"
              "Active Period Missing for GL\n"
              "Meaning: GL operations are blocked until an active costing period is set.\n"
              "How to fix:\n"
              "  - Go to Setup and set the active period.\n"
              "  - Validate period dates/year for the intended submission cycle.\n"
              "  - Return to GL and continue.\n");
    r = runCli(dir.path(), "--json guidance missing_ed_triage");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["correctionSteps"].size(), 3u);
}

// Each refused case must exit with 1, write "error: " plus the message to stderr and leave stdout
// empty. The messages are prefixes, so the full lists of allowed values are not pinned.
TEST(ReferenceCli, BadInputIsRefusedWithAMessage) {
    TempDir dir;
    struct Case {
        const char* args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"catalogue suggest --type clinic", "Unknown facility type 'clinic'. Use one of: hospital, "},
        {"catalogue suggest --type hospital --services icu,xray", "Unknown clinical service 'xray'. Use one of: emergency, "},
        {"catalogue search icu --limit 0", "Invalid limit '0'"},
        {"catalogue search icu --limit ten", "Invalid limit 'ten'"},
        {"catalogue search icu --limit -3", "Invalid limit '-3'"},
        {"guidance NOT_A_CODE", "No guidance for code 'NOT_A_CODE'."},
        {"guidance ''", "No guidance for code ''."},
    };
    for (const auto& c : cases) {
        const auto r = runCli(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_NE(r.err.find(std::string("error: ") + c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
    // Missing required arguments are only checked for a non-zero exit, not for 1, because these
    // are rejected before any command runs.
    EXPECT_NE(runCli(dir.path(), "catalogue search").exitCode, 0);  // QUERY is required
    EXPECT_NE(runCli(dir.path(), "catalogue suggest").exitCode, 0);  // --type is required
}
