#pragma once
// Semantic checks of submission claims beyond the schema: encounter type,
// dates, theatre flag and procedure, minutes, triage and OP attendance.

#include "common/result.h"
#include "submission/submissionmodel.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::submission {

struct SemanticFinding {
    std::string severity;  // "error" or "warning"
    std::string claimId;
    std::string code;      // INVALID_ENCOUNTER_TYPE, ...
    std::string message;
};

struct SemanticFindings {
    std::vector<SemanticFinding> errors;
    std::vector<SemanticFinding> warnings;
};

// Every finding of every claim, errors and warnings apart, in claim order.
SemanticFindings validateSubmissionSemantics(std::span<const SubmissionClaim> claims);

// Fails with "{label} semantic validation failed with {n} error(s): {list}"
// (the first eight errors as "{claimId}: {message}" joined with " | ") when
// there are errors; otherwise logs the warnings and returns the findings.
// `label` is "Submission" or "Resubmission".
Result<SemanticFindings> assertSubmissionSemantics(std::span<const SubmissionClaim> claims, std::string_view label);

// The same check for claims that pass by one at a time (a year's submission
// is never held whole): it keeps the first errors and warnings and counts the rest.
class SemanticTally {
public:
    static constexpr std::size_t kKeptErrors = 8;
    static constexpr std::size_t kKeptWarnings = 20;

    void add(const SubmissionClaim& claim);
    std::int64_t errorCount() const { return m_errorCount; }
    std::int64_t warningCount() const { return m_warningCount; }
    const std::vector<SemanticFinding>& firstErrors() const { return m_errors; }
    const std::vector<SemanticFinding>& firstWarnings() const { return m_warnings; }
    const std::map<std::string, std::int64_t>& warningsByCode() const { return m_warningsByCode; }
    // The failure of assertSubmissionSemantics when there were errors; else logs the warnings.
    Status verdict(std::string_view label) const;

private:
    std::int64_t m_errorCount = 0;
    std::int64_t m_warningCount = 0;
    std::vector<SemanticFinding> m_errors;
    std::vector<SemanticFinding> m_warnings;
    std::map<std::string, std::int64_t> m_warningsByCode;
};

}  // namespace orvane::submission
