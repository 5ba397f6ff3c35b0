#pragma once
// Guidance for coded findings: for each code a title, a one-sentence meaning
// and three correction steps, shown next to a finding or check result.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::reference {

struct GuidanceEntry {
    std::string code;  // upper case
    std::string title;
    std::string meaning;
    std::vector<std::string> correctionSteps;  // three, shown in order
};

// The 40 entries: costing findings (with the unassigned period claims and
// acknowledged QA warnings), costing preflight (PREFLIGHT_...), GL
// preflight (GL_PREFLIGHT_...), allocation errors and reconciliation errors.
const std::vector<GuidanceEntry>& guidanceCatalogue();

// The entry of a code written in any case with surrounding blanks; none for an
// empty or unknown code.
std::optional<GuidanceEntry> lookupGuidance(std::string_view code);

// "GL_PREFLIGHT_" + the check id trimmed, upper-cased, "-" as "_"
// ("final-cost-centers" -> "GL_PREFLIGHT_FINAL_COST_CENTERS").
std::string glPreflightCode(std::string_view checkId);
// "PREFLIGHT_" + the check id upper-cased, "-" as "_"
// ("period-overlap-claims" -> "PREFLIGHT_PERIOD_OVERLAP_CLAIMS").
std::string costingPreflightCode(std::string_view checkId);

}  // namespace orvane::reference
