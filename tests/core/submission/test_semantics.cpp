/*
 * Tests the semantic checks on submission claims. A table makes one change at a time to an
 * otherwise valid outpatient claim, and each case expects either no finding or exactly one error
 * or warning with a fixed code and message. A second test runs ten bad claims and one warning-only
 * claim through both the batch assert and the streaming SemanticTally. Both must report the same
 * failure text, which lists at most eight errors. A last test captures the log in a vector to show
 * that warnings alone pass and are summarised in the first log line.
 */
#include "common/log.h"
#include "submission/semantics.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane::submission;

namespace {

// A claim that passes every check: an outpatient visit with its attendance type.
SubmissionClaim goodClaim(const std::string& id = "C1") {
    SubmissionClaim c;
    c.claimId = id;
    c.providerId = "PR1";
    c.encounter.id = id;
    // Type 1 is the outpatient case here, so the attendance type must be set. Cases that switch to
    // types 2, 4 or 11 clear it first, and the type 3 case keeps it on purpose to get
    // UNEXPECTED_OP_ATTENDANCE.
    c.encounter.type = 1;
    c.encounter.start = "05/03/2024 09:05";
    // The end is 55 minutes after the start, so an end of 09:04 is just one minute before the
    // start and triggers START_AFTER_END.
    c.encounter.end = "05/03/2024 10:00";
    c.encounter.specialty = "ENT";
    c.encounter.opAttendanceType = "First Visit";
    return c;
}

}  // namespace

TEST(SubmissionSemantics, FindingsTable) {
    // Each case edits the encounter of a fresh good claim and names the single finding it should
    // cause. Code and message default to empty and are only compared when severity is set.
    struct Case {
        const char* name;
        std::function<void(SubmissionEncounter&)> change;
        const char* severity;  // nullptr: no finding
        const char* code = "";
        const char* message = "";
    };
    const Case cases[] = {
        {"a good claim", [](SubmissionEncounter&) {}, nullptr},
        {"an unknown encounter type",
         [](SubmissionEncounter& e) {
             // Type 11 also drops its attendance type so that the invalid type is the only
             // finding, with no extra attendance warning.
             e.type = 11;
             e.opAttendanceType.reset();
         },
         "error", "INVALID_ENCOUNTER_TYPE", "Encounter type 11 is not a valid DOH claim encounter type."},
        {"an unreadable start", [](SubmissionEncounter& e) { e.start = "tomorrow"; }, "error", "INVALID_START_DATE",
         "Encounter start \"tomorrow\" is not a valid DOH/ISO datetime."},
        {"an unreadable end", [](SubmissionEncounter& e) { e.end = ""; }, "error", "INVALID_END_DATE",
         "Encounter end \"\" is not a valid DOH/ISO datetime."},
        {"an end before the start", [](SubmissionEncounter& e) { e.end = "05/03/2024 09:04"; }, "error",
         "START_AFTER_END", "Encounter end is earlier than encounter start."},
        {"a theatre flag of 2", [](SubmissionEncounter& e) { e.theatreAttendanceFlag = 2; }, "error",
         "INVALID_THEATRE_FLAG", "TheatreAttendanceFlag must be 0 or 1, got 2."},
        {"flag 1 without a procedure", [](SubmissionEncounter& e) { e.theatreAttendanceFlag = 1; }, "error",
         "MISSING_PROCEDURE_WITH_THEATRE_FLAG", "TheatreAttendanceFlag=1 requires a non-empty procedure code."},
        {"flag 1 with a blank procedure code",
         [](SubmissionEncounter& e) {
             e.theatreAttendanceFlag = 1;
             // A code made of one space must count as missing, just as an absent procedure does.
             e.procedure = SubmissionProcedure{"CPT", " ", 0};
         },
         "error", "MISSING_PROCEDURE_WITH_THEATRE_FLAG", "TheatreAttendanceFlag=1 requires a non-empty procedure code."},
        {"flag 0 with a procedure", [](SubmissionEncounter& e) { e.procedure = SubmissionProcedure{"CPT", "45378", 0}; },
         "warning", "UNEXPECTED_PROCEDURE_WITHOUT_THEATRE_FLAG",
         "Procedure code is present while TheatreAttendanceFlag=0. Review theatre mapping."},
        {"negative ventilation minutes", [](SubmissionEncounter& e) { e.ventilationTime = -1; }, "error",
         "NEGATIVE_MINUTES", "CriticalCareTime and VentilationTime must be >= 0."},
        {"a triage level of 6", [](SubmissionEncounter& e) { e.edTriageLevel = 6; }, "error", "INVALID_ED_TRIAGE_RANGE",
         "EDTriageLevel must be between 0 and 5, got 6."},
        {"an ED visit without triage",
         [](SubmissionEncounter& e) {
             // Type 2 with no triage level gives only a warning; the next case shows that an
             // explicit level of 0 on type 4 is treated the same way.
             e.type = 2;
             e.opAttendanceType.reset();
         },
         "warning", "MISSING_ED_TRIAGE", "ED encounter has no triage level (or 0). Verify EDTriageLevel."},
        {"an inpatient-with-ED stay with triage 0",
         [](SubmissionEncounter& e) {
             e.type = 4;
             e.edTriageLevel = 0;
             e.opAttendanceType.reset();
         },
         "warning", "MISSING_ED_TRIAGE", "ED encounter has no triage level (or 0). Verify EDTriageLevel."},
        {"an outpatient visit without attendance type", [](SubmissionEncounter& e) { e.opAttendanceType = "  "; },
         "warning", "MISSING_OP_ATTENDANCE", "Outpatient encounter is missing OPAttendanceType."},
        {"an inpatient stay with an attendance type", [](SubmissionEncounter& e) { e.type = 3; }, "warning",
         "UNEXPECTED_OP_ATTENDANCE", "OPAttendanceType is populated for a non-outpatient encounter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new claim, so no change leaks into the next case.
        auto claim = goodClaim();
        c.change(claim.encounter);
        const auto findings = validateSubmissionSemantics(std::vector<SubmissionClaim>{claim});
        const std::size_t total = findings.errors.size() + findings.warnings.size();
        if (c.severity == nullptr) {
            // On failure, this prints the code of the first unexpected finding, errors first. The
            // conditional avoids indexing into an empty list when total is 0.
            EXPECT_EQ(total, 0u) << (total ? (findings.errors.empty() ? findings.warnings : findings.errors)[0].code : "");
            continue;
        }
        // This is ASSERT rather than EXPECT so the loop stops before the indexing below whenever
        // there is not exactly one finding.
        ASSERT_EQ(total, 1u);
        // With exactly one finding, whichever list is non-empty holds it.
        const auto& f = findings.errors.empty() ? findings.warnings[0] : findings.errors[0];
        EXPECT_EQ(f.severity, c.severity);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.message, c.message);
        // The finding carries the claim's ID, which goodClaim set to C1 by default.
        EXPECT_EQ(f.claimId, "C1");
    }
}

TEST(SubmissionSemantics, AssertListsTheFirstEightErrors) {
    std::vector<SubmissionClaim> claims;
    // Each of the ten claims with flag 3 gives one INVALID_THEATRE_FLAG error. W1, which has no
    // attendance type, adds a warning that must not appear in the failure text.
    for (int i = 1; i <= 10; ++i) {
        claims.push_back(goodClaim("C" + std::to_string(i)));
        claims.back().encounter.theatreAttendanceFlag = 3;
    }
    claims.push_back(goodClaim("W1"));
    claims.back().encounter.opAttendanceType.reset();

    const auto failed = assertSubmissionSemantics(claims, "Submission");
    ASSERT_FALSE(failed.ok());
    // The count names all 10 errors, but the text lists only C1 to C8, joined by " | ", so the
    // message stays bounded however many claims fail.
    std::string expected = "Submission semantic validation failed with 10 error(s): ";
    for (int i = 1; i <= 8; ++i)
        expected += (i > 1 ? " | C" : "C") + std::to_string(i) + ": TheatreAttendanceFlag must be 0 or 1, got 3.";
    EXPECT_EQ(failed.error(), expected);

    // SemanticTally takes claims one at a time. Its verdict must match the batch assert word for
    // word, and it counts warnings separately.
    SemanticTally tally;
    for (const auto& c : claims) tally.add(c);
    const auto verdict = tally.verdict("Submission");
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error(), failed.error()) << "the streaming check says the same";
    EXPECT_EQ(tally.warningCount(), 1);
}

TEST(SubmissionSemantics, WarningsAloneAreLoggedAndPass) {
    std::vector<std::string> lines;
    // Log lines are captured in memory. The sink is reset right after the call because the lambda
    // refers to a local vector that dies at the end of the test.
    orvane::log::setSink([&](const std::string& l) { lines.push_back(l); });
    auto claim = goodClaim();
    claim.encounter.opAttendanceType.reset();
    const auto ok = assertSubmissionSemantics(std::vector<SubmissionClaim>{claim}, "Resubmission");
    orvane::log::setSink(nullptr);
    ASSERT_TRUE(ok.ok()) << ok.error();
    // A passing result still carries its findings, so the warning can be read from it.
    EXPECT_EQ(ok->warnings.size(), 1u);
    ASSERT_FALSE(lines.empty());
    // The summary line names the label passed in, the warning total and a count for each code.
    EXPECT_NE(lines[0].find("Resubmission semantic validation: 1 warning(s), MISSING_OP_ATTENDANCE 1"), std::string::npos)
        << lines[0];
}
