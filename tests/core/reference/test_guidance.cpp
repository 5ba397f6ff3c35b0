/*
 * Tests the guidance catalogue of issue codes, each with a title, a meaning and three correction
 * steps. Lookup of an entry forgives letter case and surrounding whitespace. Two builders turn
 * hyphenated check ids into GL-preflight and costing-preflight catalogue codes.
 */
#include "reference/guidance.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace orvane::reference;

TEST(Guidance, CatalogueHasFortyCompleteEntriesInGroups) {
    const auto& cat = guidanceCatalogue();
    // There are 40 entries, each with a unique code made only of upper-case letters and
    // underscores and three non-empty correction steps.
    ASSERT_EQ(cat.size(), 40u);
    std::set<std::string> codes;
    for (const auto& e : cat) {
        EXPECT_TRUE(codes.insert(e.code).second) << e.code;
        EXPECT_FALSE(e.title.empty()) << e.code;
        EXPECT_FALSE(e.meaning.empty()) << e.code;
        ASSERT_EQ(e.correctionSteps.size(), 3u) << e.code;
        for (const auto& step : e.correctionSteps) EXPECT_FALSE(step.empty()) << e.code;
        for (char c : e.code) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << e.code;
    }
    // Groups follow each other: thirteen costing findings, then the preflight,
    // GL preflight, allocation and reconciliation codes.
    auto prefixOf = [](const std::string& code) -> std::string {
        // Codes starting with none of these prefixes count as costing findings.
        for (const char* p : {"GL_PREFLIGHT_", "PREFLIGHT_", "ALLOCATION_", "RECONCILIATION_"})
            if (code.rfind(p, 0) == 0) return p;
        return "finding";
    };
    std::vector<std::string> groups;
    std::vector<int> sizes;
    for (const auto& e : cat) {
        const auto g = prefixOf(e.code);
        // A new group starts whenever the prefix changes, so a group split into two runs would
        // appear twice and fail the comparison; the sizes 13 + 12 + 8 + 3 + 4 add up to 40.
        if (groups.empty() || groups.back() != g) {
            groups.push_back(g);
            sizes.push_back(0);
        }
        ++sizes.back();
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"finding", "PREFLIGHT_", "GL_PREFLIGHT_", "ALLOCATION_",
                                                 "RECONCILIATION_"}));
    EXPECT_EQ(sizes, (std::vector<int>{13, 12, 8, 3, 4}));
    EXPECT_EQ(cat.front().code, "NO_COSTING_RECORDS");
    EXPECT_EQ(cat.back().code, "RECONCILIATION_RUN_WARNING");
}

TEST(Guidance, LookupNormalisesTheCode) {
    struct Case {
        const char* code;
        const char* expected;  // nullptr: none
    };
    // Leading and trailing spaces, tabs and newlines are trimmed and the letters upper-cased.
    // Hyphens are not turned into underscores, and a code that is only a prefix of a real one is
    // not found.
    const std::vector<Case> cases = {
        {" gl_preflight_period ", "GL_PREFLIGHT_PERIOD"},
        {"GL_PREFLIGHT_PERIOD", "GL_PREFLIGHT_PERIOD"},
        {"\tMissing_Ed_Triage\n", "MISSING_ED_TRIAGE"},
        {"", nullptr},
        {"   ", nullptr},
        {"GL_PREFLIGHT", nullptr},
        {"gl-preflight-period", nullptr},  // only case and blanks are forgiven
        {"UNKNOWN_CODE", nullptr},
    };
    for (const auto& c : cases) {
        const auto entry = lookupGuidance(c.code);
        if (!c.expected) {
            EXPECT_FALSE(entry.has_value()) << '"' << c.code << '"';
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.code;
        EXPECT_EQ(entry->code, c.expected);
    }
    // Dereferencing is sound because the cases above asserted this code resolves.
    const auto period = lookupGuidance("gl_preflight_period");
    EXPECT_EQ(period->title, "Active Period Missing for GL");
    EXPECT_EQ(period->correctionSteps.front(), "Go to Setup and set the active period.");
}

TEST(Guidance, CheckIdsBecomeCatalogueCodes) {
    struct Case {
        std::string code;
        const char* expected;
    };
    // Each builder trims the id, upper-cases it, turns hyphens into underscores and adds its
    // prefix, e.g. "  facility-id " becomes "GL_PREFLIGHT_FACILITY_ID". Every result must also
    // exist in the guidance catalogue.
    const std::vector<Case> cases = {
        {glPreflightCode("final-cost-centers"), "GL_PREFLIGHT_FINAL_COST_CENTERS"},
        {glPreflightCode("  facility-id "), "GL_PREFLIGHT_FACILITY_ID"},
        {glPreflightCode("Reconciliation-Baseline"), "GL_PREFLIGHT_RECONCILIATION_BASELINE"},
        {costingPreflightCode("period-overlap-claims"), "PREFLIGHT_PERIOD_OVERLAP_CLAIMS"},
        {costingPreflightCode("allocation-approved"), "PREFLIGHT_ALLOCATION_APPROVED"},
        {costingPreflightCode("out-of-period-encounters"), "PREFLIGHT_OUT_OF_PERIOD_ENCOUNTERS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.expected);
        EXPECT_TRUE(lookupGuidance(c.code).has_value()) << c.code;
    }
    // An empty id yields the bare prefix, which is not a catalogue code.
    EXPECT_EQ(glPreflightCode(""), "GL_PREFLIGHT_");
    EXPECT_FALSE(lookupGuidance(glPreflightCode("")).has_value());
}
