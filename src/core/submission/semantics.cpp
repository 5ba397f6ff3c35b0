/*
 * Runs the semantic checks on each claim and either gathers the findings or tallies them.
 * checkClaim is the one place where the rules live, and it hands each finding to a sink.
 * validateSubmissionSemantics uses that sink to collect every finding into errors and warnings,
 * while SemanticTally keeps only counts and the first few findings for claims that pass one at a
 * time. assertSubmissionSemantics and SemanticTally::verdict share failureText and logWarnings, so
 * the whole-list path and the streamed path fail with the same message and log warnings the same
 * way.
 */
#include "submission/semantics.h"

#include "common/log.h"
#include "common/text.h"
#include "reference/vocabulary.h"

#include <limits>

namespace orvane::submission {

namespace {

constexpr std::string_view kError = "error";
constexpr std::string_view kWarning = "warning";
// The DoH encounter type of outpatient claims.
constexpr std::int64_t kOutpatientEncounterType = 1;

// Guards the cast to int: an encounter type outside int's range is reported as invalid rather than
// narrowed to some other value that could pass the vocabulary check.
bool isIntCode(std::int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// Checks do not stop at the first problem, so one claim can yield several findings, in the order
// written below. Storage is left to the sink.
template <class Sink>
void checkClaim(const SubmissionClaim& claim, Sink&& found) {
    const SubmissionEncounter& e = claim.encounter;
    auto report = [&](std::string_view severity, const char* code, std::string message) {
        found(SemanticFinding{std::string(severity), claim.claimId, code, std::move(message)});
    };
    const std::string type = std::to_string(e.type);
    if (!isIntCode(e.type) || !reference::isEncounterType(static_cast<int>(e.type)))
        report(kError, "INVALID_ENCOUNTER_TYPE", "Encounter type " + type + " is not a valid DOH claim encounter type.");
    const auto start = reference::readDohDate(std::string_view(e.start));
    const auto end = reference::readDohDate(std::string_view(e.end));
    if (!start) report(kError, "INVALID_START_DATE", "Encounter start \"" + e.start + "\" is not a valid DOH/ISO datetime.");
    if (!end) report(kError, "INVALID_END_DATE", "Encounter end \"" + e.end + "\" is not a valid DOH/ISO datetime.");
    // Order is compared only when both dates read; an unreadable date already has its own finding.
    if (start && end && *end < *start)
        report(kError, "START_AFTER_END", "Encounter end is earlier than encounter start.");
    const bool hasProcedureCode = e.procedure && !text::trimView(e.procedure->code).empty();
    if (e.theatreAttendanceFlag != 0 && e.theatreAttendanceFlag != 1)
        report(kError, "INVALID_THEATRE_FLAG",
               "TheatreAttendanceFlag must be 0 or 1, got " + std::to_string(e.theatreAttendanceFlag) + ".");
    // Flag 1 without a code is an error, and flag 0 with a code is only a warning. A flag of 2
    // gets only INVALID_THEATRE_FLAG, since neither of these tests matches it.
    if (e.theatreAttendanceFlag == 1 && !hasProcedureCode)
        report(kError, "MISSING_PROCEDURE_WITH_THEATRE_FLAG", "TheatreAttendanceFlag=1 requires a non-empty procedure code.");
    if (e.theatreAttendanceFlag == 0 && hasProcedureCode)
        report(kWarning, "UNEXPECTED_PROCEDURE_WITHOUT_THEATRE_FLAG",
               "Procedure code is present while TheatreAttendanceFlag=0. Review theatre mapping.");
    // A missing value counts as 0 and passes; one finding covers both fields.
    if (e.criticalCareTime.value_or(0) < 0 || e.ventilationTime.value_or(0) < 0)
        report(kError, "NEGATIVE_MINUTES", "CriticalCareTime and VentilationTime must be >= 0.");
    if (e.edTriageLevel && (*e.edTriageLevel < 0 || *e.edTriageLevel > 5))
        report(kError, "INVALID_ED_TRIAGE_RANGE",
               "EDTriageLevel must be between 0 and 5, got " + std::to_string(*e.edTriageLevel) + ".");
    const bool emergency = isIntCode(e.type) && reference::isEmergencyEncounterType(static_cast<int>(e.type));
    // For emergency encounters, a triage level of 0 and a missing level are treated alike: a level
    // of 0 passes the range check above and still gets this warning.
    if (emergency && e.edTriageLevel.value_or(0) == 0)
        report(kWarning, "MISSING_ED_TRIAGE", "ED encounter has no triage level (or 0). Verify EDTriageLevel.");
    // A whitespace-only OPAttendanceType counts as blank in both outpatient checks.
    const bool opBlank = text::trimView(e.opAttendanceType.value_or("")).empty();
    if (e.type == kOutpatientEncounterType && opBlank)
        report(kWarning, "MISSING_OP_ATTENDANCE", "Outpatient encounter is missing OPAttendanceType.");
    if (e.type != kOutpatientEncounterType && !opBlank)
        report(kWarning, "UNEXPECTED_OP_ATTENDANCE", "OPAttendanceType is populated for a non-outpatient encounter.");
}

std::string failureText(std::string_view label, std::int64_t errorCount, const std::vector<SemanticFinding>& errors) {
    std::vector<std::string> listed;
    // Lists at most kKeptErrors (8) entries while the count covers every error; 12 errors give
    // "failed with 12 error(s): " followed by 8 entries.
    for (std::size_t i = 0; i < errors.size() && i < SemanticTally::kKeptErrors; ++i)
        listed.push_back(errors[i].claimId + ": " + errors[i].message);
    return std::string(label) + " semantic validation failed with " + std::to_string(errorCount) +
           " error(s): " + text::join(listed, " | ");
}

void logWarnings(std::string_view label, std::int64_t count, const std::map<std::string, std::int64_t>& byCode,
                 const std::vector<SemanticFinding>& first) {
    if (count == 0) return;
    std::string line = std::string(label) + " semantic validation: " + std::to_string(count) + " warning(s)";
    for (const auto& [code, n] : byCode) line += ", " + code + " " + std::to_string(n);
    log::write("SubmissionBuilder", line);
    // Only the first five warnings are logged one per line; the summary above gives a count per
    // code, in code order because the map is ordered.
    for (std::size_t i = 0; i < first.size() && i < 5; ++i)
        log::write("SubmissionBuilder", "  " + first[i].claimId + ": " + first[i].message);
}

}  // namespace

SemanticFindings validateSubmissionSemantics(std::span<const SubmissionClaim> claims) {
    SemanticFindings findings;
    for (const auto& claim : claims) {
        checkClaim(claim, [&](SemanticFinding&& f) {
            (f.severity == kError ? findings.errors : findings.warnings).push_back(std::move(f));
        });
    }
    return findings;
}

Result<SemanticFindings> assertSubmissionSemantics(std::span<const SubmissionClaim> claims, std::string_view label) {
    SemanticFindings findings = validateSubmissionSemantics(claims);
    if (!findings.errors.empty())
        return Result<SemanticFindings>::failure(
            failureText(label, static_cast<std::int64_t>(findings.errors.size()), findings.errors));
    std::map<std::string, std::int64_t> byCode;
    for (const auto& w : findings.warnings) ++byCode[w.code];
    logWarnings(label, static_cast<std::int64_t>(findings.warnings.size()), byCode, findings.warnings);
    return findings;
}

void SemanticTally::add(const SubmissionClaim& claim) {
    checkClaim(claim, [&](SemanticFinding&& f) {
        if (f.severity == kError) {
            ++m_errorCount;
            // Counts keep rising past the kept limits, so errorCount can exceed
            // firstErrors().size().
            if (m_errors.size() < kKeptErrors) m_errors.push_back(std::move(f));
        } else {
            ++m_warningCount;
            ++m_warningsByCode[f.code];
            if (m_warnings.size() < kKeptWarnings) m_warnings.push_back(std::move(f));
        }
    });
}

Status SemanticTally::verdict(std::string_view label) const {
    if (m_errorCount > 0) return Status::failure(failureText(label, m_errorCount, m_errors));
    logWarnings(label, m_warningCount, m_warningsByCode, m_warnings);
    return Status::success();
}

}  // namespace orvane::submission
