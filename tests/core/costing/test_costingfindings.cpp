/*
 * Tests evaluateFindings, which turns a FindingsInput into an ordered list of coded findings and a
 * per-severity tally with an approval flag. The input carries a preflight checklist, costing
 * diagnostics, run counters, semantic encounter counts, internal QA results and QA
 * acknowledgements. The helpers build checklists, QA results and acknowledgements in memory, and
 * clean() gives a baseline that raises nothing, so each test adds only the inputs it needs.
 * Together the tests fix the order of findings, how messages format numbers, that only critical
 * and major findings block approval, and how acknowledgements stop QA warning checks counting
 * until a run flags more matches.
 */
#include "costing/costingfindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::costing {
namespace {

using Codes = std::vector<std::string>;

// Keeps findings in output order, so comparing with a Codes list checks both which findings appear
// and their order.
Codes codesOf(const CostingFindings& f) {
    Codes out;
    for (const auto& x : f.findings) out.push_back(x.code);
    return out;
}

// Returns the first finding with the code, and throws when there is none, so a missing finding
// becomes a test error instead of a read of some unrelated finding.
const CostingFinding& findingOf(const CostingFindings& f, const std::string& code) {
    for (const auto& x : f.findings)
        if (x.code == code) return x;
    throw std::runtime_error("no finding " + code);
}

// Builds one preflight check as it would appear among failed checks; severity is a string_view so
// the kCritical, kMajor and kMinor constants pass straight in.
PreflightCheck failed(const char* id, std::string_view severity, const char* message, const char* path) {
    PreflightCheck c;
    c.id = id;
    c.severity = std::string(severity);
    c.message = message;
    c.actionPath = path;
    return c;
}

CostingPreflight checklistWith(std::vector<PreflightCheck> failedChecks) {
    CostingPreflight p;
    p.failedChecks = std::move(failedChecks);
    // Mirrors the preflight rule the tests rely on: the checklist can run unless some failed check
    // is critical, so an empty list gives canRun true.
    p.canRun = std::none_of(p.failedChecks.begin(), p.failedChecks.end(),
                            [](const auto& c) { return c.severity == kCritical; });
    return p;
}

// A QA result with the given checks flagged (warning unless told otherwise).
InternalQaResult qaWith(std::vector<std::pair<std::string, std::int64_t>> flagged, bool informative = false) {
    InternalQaResult qa;
    for (auto& [id, n] : flagged) {
        QaCheckResult r;
        r.id = id;
        r.title = "Title of " + id;
        r.flag = informative ? "Informative" : "Warning";
        // A zero count still adds a listed result, with status "ok", but the summary counters are
        // left alone.
        r.status = n > 0 ? "flagged" : "ok";
        r.matchCount = n;
        qa.results.push_back(r);
        if (n > 0) {
            ++qa.summary.flaggedChecks;
            // Informative checks count as flagged but not as warning checks, and
            // INTERNAL_QA_WARNINGS reports the warning count.
            if (!informative) ++qa.summary.flaggedWarningChecks;
        }
    }
    // Set to a fixed number, not to how many results are listed.
    qa.summary.totalChecks = 40;
    return qa;
}

// An acknowledgement covering count flagged matches of one check; lapsed marks it as no longer
// holding.
store::CostingQaAcknowledgement ack(const std::string& checkId, std::int64_t count, bool lapsed = false) {
    store::CostingQaAcknowledgement a;
    a.checkId = checkId;
    a.checkTitle = "Title of " + checkId;
    a.flaggedCount = count;
    a.reason = "Real frequent attenders of the emergency department";
    // Any set lapsedAt marks the acknowledgement lapsed, and the gate test expects it then to
    // cover nothing.
    if (lapsed) a.lapsedAt = "2026-01-01T00:00:00.000Z";
    return a;
}

// A clean run: records, a positive total, nothing else.
FindingsInput clean() {
    // A positive record count and total keep NO_COSTING_RECORDS and NON_POSITIVE_TOTAL_COST away,
    // so the "a clean run" case expects no findings at all.
    FindingsInput in;
    in.recordCount = 10;
    in.totalCost = 1000;
    return in;
}

// Sets every input at once so each finding fires, then checks the whole order: preflight failures
// in checklist order, then run, product, encounter and QA findings.
TEST(CostingFindings, MessagesInTheirOrderWithGroupedCountsAndWholeDirhams) {
    const auto checklist =
        checklistWith({failed("open-product-issues", kMajor, "2 unresolved activity mapping issue(s) remain.", "/products"),
                       failed("out-of-period-claims", kMinor, "5 claim(s) are outside the active period and will be ignored.",
                              "/setup")});
    auto in = clean();
    in.checklist = &checklist;
    // Zero records and a zero total raise the two critical run findings.
    in.recordCount = 0;
    in.totalCost = 0;
    in.diagnostics.syntheticUnmappedRowCount = 1234;
    // Costs here are shown rounded to whole units with thousands separators: 98765.5 appears as
    // "98,766" and 500.4 as "500".
    in.diagnostics.syntheticUnmappedCost = 98765.5;
    in.diagnostics.syntheticOverheadRowCount = 2;
    in.diagnostics.syntheticOverheadCost = 500.4;
    // Each gap appears in the message as its bucket with the reason's hyphens turned into spaces,
    // e.g. "bucket-mismatch" becomes "bucket mismatch".
    in.diagnostics.linkageCoverageGaps = {{"ICU", "no-applicable-linked-products", 1, 300},
                                          {"OR", "bucket-mismatch", 1, 200.4}};
    // With both counts set, only FALLBACK_DRIVER_USED with its count of 3 appears, and
    // FALLBACK_DRIVER_PROXY is absent from the expected codes.
    in.diagnostics.trueMissingDriverFallbackCount = 3;
    in.diagnostics.expectedProxyFallbackCount = 7;  // the true fallback wins
    in.runWarningCount = 1500;
    in.claimsWithoutEncounter = 2;
    // Unassigned amounts keep two decimals, unlike synthetic costs: 1234.5678 shows as "1,234.57".
    in.unassignedAmount = 1234.5678;
    // 100 checked encounters, then the 4, 5 and 6 that feed MISSING_ED_TRIAGE,
    // MISSING_OP_ATTENDANCE and INVALID_ENCOUNTER_DATES.
    in.semantic = {100, 4, 5, 6};
    const auto qa = qaWith({{"emergency_frequent_user", 12}, {"outpatient_no_supplies_cost", 3}});
    in.qa = &qa;

    const auto f = evaluateFindings(in);
    EXPECT_EQ(codesOf(f), (Codes{"PREFLIGHT_OPEN_PRODUCT_ISSUES", "PREFLIGHT_OUT_OF_PERIOD_CLAIMS", "NO_COSTING_RECORDS",
                                 "NON_POSITIVE_TOTAL_COST", "UNMAPPED_SYNTHETIC_COST", "NO_LINKAGE_SYNTHETIC_COST",
                                 "FALLBACK_DRIVER_USED", "RUN_WARNINGS_PRESENT", "UNASSIGNED_PERIOD_CLAIMS",
                                 "MISSING_ED_TRIAGE", "MISSING_OP_ATTENDANCE", "INVALID_ENCOUNTER_DATES",
                                 "INTERNAL_QA_WARNINGS"}));
    struct Expect {
        const char* code;
        const char* severity;
        const char* entity;
        const char* message;
        const char* path;
    };
    // PREFLIGHT_OUT_OF_PERIOD_CLAIMS has no row here, so only its place in the code list is
    // checked.
    const Expect expected[] = {
        {"PREFLIGHT_OPEN_PRODUCT_ISSUES", "major", "preflight", "2 unresolved activity mapping issue(s) remain.", "/products"},
        {"NO_COSTING_RECORDS", "critical", "run", "Costing run produced zero records.", "/costing"},
        {"NON_POSITIVE_TOTAL_COST", "critical", "run", "Costing run total cost must be greater than zero.", "/gl-accounts"},
        {"UNMAPPED_SYNTHETIC_COST", "major", "product", "Found 1,234 synthetic unmapped product row(s) (98,766 AED).",
         "/products"},
        {"NO_LINKAGE_SYNTHETIC_COST", "major", "product",
         "Found 2 synthetic overhead row(s) (500 AED). Coverage gaps: ICU (no applicable linked products), OR (bucket "
         "mismatch).",
         "/products"},
        {"FALLBACK_DRIVER_USED", "major", "product",
         "3 product allocation row(s) used fallback driver logic due to missing/unsupported driver data.", "/products"},
        {"RUN_WARNINGS_PRESENT", "minor", "run", "Costing run has 1,500 warning(s).", "/costing"},
        {"UNASSIGNED_PERIOD_CLAIMS", "major", "run",
         "2 period claim(s) have no encounter; 1,234.57 AED of bucket cost was not assigned. Regenerate encounters.",
         "/encounters"},
        {"MISSING_ED_TRIAGE", "major", "encounter", "4 encounter(s) are missing valid ED triage levels.", "/encounters"},
        {"MISSING_OP_ATTENDANCE", "major", "encounter", "5 OP encounter(s) are missing OP attendance type.", "/encounters"},
        {"INVALID_ENCOUNTER_DATES", "major", "encounter", "6 encounter(s) have invalid or inconsistent dates.",
         "/encounters"},
        {"INTERNAL_QA_WARNINGS", "major", "qa", "Internal QA flagged 2 warning check(s).", "/costing"},
    };
    for (const auto& e : expected) {
        const auto& x = findingOf(f, e.code);
        EXPECT_EQ(x.severity, e.severity) << e.code;
        EXPECT_EQ(x.entityType, e.entity) << e.code;
        EXPECT_EQ(x.message, e.message) << e.code;
        EXPECT_EQ(x.actionPath, e.path) << e.code;
    }
    // 2 critical (no records, non-positive total), 2 minor (out-of-period claims, run warnings)
    // and the other 9 of the 13 findings are major.
    EXPECT_EQ(f.criticalCount, 2);
    EXPECT_EQ(f.minorCount, 2);
    EXPECT_EQ(f.majorCount, 9);
    EXPECT_FALSE(f.canApprove);
    EXPECT_EQ(f.qaSummary.flaggedWarningChecks, 2);
    // Both summaries are passed through from the QA result and the semantic input.
    EXPECT_EQ(f.semanticSummary.checkedEncounters, 100);
}

// Each case starts from clean() with an empty checklist and changes one thing; minor findings
// alone leave canApprove true, and one major finding clears it.
TEST(CostingFindings, OnlyCriticalAndMajorFindingsBlockApproval) {
    struct Case {
        const char* name;
        std::function<void(FindingsInput&, CostingPreflight&)> setup;
        Codes codes;
        bool canApprove;
    };
    const std::vector<Case> cases = {
        {"a clean run", [](auto&, auto&) {}, {}, true},
        {"proxy fallback and run warnings are minor",
         [](FindingsInput& in, CostingPreflight&) {
             // A proxy fallback without any true fallback raises the minor FALLBACK_DRIVER_PROXY.
             in.diagnostics.expectedProxyFallbackCount = 4;
             in.runWarningCount = 2;
         },
         {"FALLBACK_DRIVER_PROXY", "RUN_WARNINGS_PRESENT"}, true},
        {"claims outside the period are minor",
         [](FindingsInput&, CostingPreflight& p) {
             // Replaces the whole checklist; checklistWith recomputes canRun for the new failures.
             p = checklistWith({failed("out-of-period-claims", kMinor, "3 claim(s) are outside ...", "/setup")});
         },
         {"PREFLIGHT_OUT_OF_PERIOD_CLAIMS"}, true},
        {"one open mapping issue blocks",
         [](FindingsInput&, CostingPreflight& p) {
             p = checklistWith({failed("open-product-issues", kMajor, "1 unresolved activity mapping issue(s) remain.",
                                       "/products")});
         },
         {"PREFLIGHT_OPEN_PRODUCT_ISSUES"}, false},
        {"period claims without an encounter block",
         [](FindingsInput& in, CostingPreflight&) {
             in.claimsWithoutEncounter = 1;
             // One claim without an encounter is enough to block approval.
             in.unassignedAmount = 300;
         },
         {"UNASSIGNED_PERIOD_CLAIMS"}, false},
        {"a flagged informative check does not count",
         [](FindingsInput& in, CostingPreflight&) {
             // Static so the address stored in in.qa is still valid when evaluateFindings runs
             // after the lambda returns.
             static const auto qa = qaWith({{"inpatient_longest_los", 10}}, true);
             in.qa = &qa;
         },
         {}, true},
    };
    for (const auto& c : cases) {
        auto in = clean();
        // Declared outside setup so the lambdas can replace it and its address stays valid for
        // evaluateFindings.
        CostingPreflight checklist = checklistWith({});
        c.setup(in, checklist);
        in.checklist = &checklist;
        const auto f = evaluateFindings(in);
        EXPECT_EQ(codesOf(f), c.codes) << c.name;
        EXPECT_EQ(f.canApprove, c.canApprove) << c.name;
    }
}

TEST(CostingFindings, AcknowledgedWarningChecksStopCountingUntilARunFlagsMore) {
    // The zero count makes inpatient_no_ward_cost "ok", so two warning checks are flagged.
    const auto qa = qaWith({{"emergency_frequent_user", 12}, {"outpatient_no_supplies_cost", 30},
                            {"inpatient_no_ward_cost", 0}});
    struct Case {
        const char* name;
        std::vector<store::CostingQaAcknowledgement> acks;
        Codes codes;
        std::string qaMessage;  // of INTERNAL_QA_WARNINGS, when raised
        std::size_t acknowledged;
        std::size_t lapsed;
    };
    // An acknowledgement holds while the run flags no more than its flaggedCount (12 of 12, 30 of
    // 40). One for 11 against 12 flagged moves to the lapsed list and the check counts again. One
    // already lapsed sits in neither list, and one for a check now "ok" is not listed.
    const std::vector<Case> cases = {
        {"none acknowledged", {}, {"INTERNAL_QA_WARNINGS"}, "Internal QA flagged 2 warning check(s).", 0, 0},
        {"one of two acknowledged",
         {ack("emergency_frequent_user", 12)},
         {"INTERNAL_QA_WARNINGS", "INTERNAL_QA_ACKNOWLEDGED"},
         "Internal QA flagged 1 warning check(s).",
         1,
         0},
        {"both acknowledged, one with room to spare",
         {ack("emergency_frequent_user", 12), ack("outpatient_no_supplies_cost", 40)},
         {"INTERNAL_QA_ACKNOWLEDGED"},
         "",
         2,
         0},
        {"a run flagging more than acknowledged lapses it",
         {ack("emergency_frequent_user", 11), ack("outpatient_no_supplies_cost", 30)},
         {"INTERNAL_QA_WARNINGS", "INTERNAL_QA_ACKNOWLEDGED"},
         "Internal QA flagged 1 warning check(s).",
         1,
         1},
        {"a lapsed acknowledgement holds no more",
         {ack("emergency_frequent_user", 12, true), ack("outpatient_no_supplies_cost", 30)},
         {"INTERNAL_QA_WARNINGS", "INTERNAL_QA_ACKNOWLEDGED"},
         "Internal QA flagged 1 warning check(s).",
         1,
         0},
        {"an acknowledgement of a check now ok is not shown",
         {ack("inpatient_no_ward_cost", 5), ack("emergency_frequent_user", 12), ack("outpatient_no_supplies_cost", 30)},
         {"INTERNAL_QA_ACKNOWLEDGED"},
         "",
         2,
         0},
    };
    for (const auto& c : cases) {
        auto in = clean();
        in.qa = &qa;
        in.acknowledgements = c.acks;
        const auto f = evaluateFindings(in);
        EXPECT_EQ(codesOf(f), c.codes) << c.name;
        // An empty qaMessage marks the cases where INTERNAL_QA_WARNINGS is absent, so its message
        // is only checked when it exists.
        if (!c.qaMessage.empty()) EXPECT_EQ(findingOf(f, "INTERNAL_QA_WARNINGS").message, c.qaMessage) << c.name;
        EXPECT_EQ(f.qaGate.acknowledged.size(), c.acknowledged) << c.name;
        EXPECT_EQ(f.qaGate.lapsed.size(), c.lapsed) << c.name;
        // Against the clean baseline, INTERNAL_QA_WARNINGS is the only blocking finding these
        // cases can raise, and INTERNAL_QA_ACKNOWLEDGED does not block.
        EXPECT_EQ(f.canApprove, c.qaMessage.empty()) << c.name;
        // The QA summary keeps the checks' own count.
        EXPECT_EQ(f.qaSummary.flaggedWarningChecks, 2) << c.name;
    }
    // The acknowledged finding lists each acknowledged check's title with the count the run
    // flagged.
    auto in = clean();
    in.qa = &qa;
    in.acknowledgements = {ack("emergency_frequent_user", 12)};
    EXPECT_EQ(findingOf(evaluateFindings(in), "INTERNAL_QA_ACKNOWLEDGED").message,
              "1 flagged QA warning check(s) acknowledged: Title of emergency_frequent_user (12 encounter(s)).");
}

// Round trip through stored JSON: toJson writes each result, qaCheckStatuses reads back the match
// counts, and with no acknowledgements the one flagged check stays unacknowledged.
TEST(CostingFindings, StoredQaChecksReadBackForTheGate) {
    const auto qa = qaWith({{"emergency_frequent_user", 12}});
    nlohmann::json stored = nlohmann::json::array();
    for (const auto& r : qa.results) stored.push_back(toJson(r));
    const auto statuses = qaCheckStatuses(stored);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].matchCount, 12);
    EXPECT_EQ(applyQaAcknowledgements(statuses, {}).unacknowledgedWarningChecks, 1);
    // Input that is not an array gives an empty list instead of an exception.
    EXPECT_TRUE(qaCheckStatuses(nlohmann::json("broken")).empty());
}

}  // namespace
}  // namespace orvane::costing
