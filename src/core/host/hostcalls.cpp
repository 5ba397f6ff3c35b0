/*
 * Adapts host commands to typed results. Each wrapper builds the command's arguments, calls it,
 * and reads the fields it needs from the returned object, using helpers that tolerate missing or
 * mistyped fields.
 */
#include "host/hostcalls.h"

namespace orvane::host {

namespace {

// nullopt when the key is absent or not a string.
std::optional<std::string> optionalText(const CommandResult& result, const char* key) {
    const auto it = result.find(key);
    if (it == result.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// 0 when the key is absent or not an integer.
std::int32_t intOrZero(const CommandResult& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? it->get<std::int32_t>() : 0;
}

}  // namespace

std::int64_t countClaimElements(std::string_view xml) {
    constexpr std::string_view tag = "<Claim>";
    std::int64_t n = 0;
    // Counts non-overlapping exact matches: "<Claim><Claim>" gives 2, while "<Claim id=...>" and
    // "<Claims>" are not counted.
    for (std::size_t at = xml.find(tag); at != std::string_view::npos; at = xml.find(tag, at + tag.size())) ++n;
    return n;
}

XmlValidationReport validateXML(const ValidateXmlRequest& request) {
    XmlValidationReport report;
    const auto result = validate_cost_submission_xml(CommandArgs{{"xmlContent", request.xmlContent}});
    if (!result) {
        // The early return leaves valid false and recordCount 0.
        report.errors.push_back({0, 0, result.error(), "critical"});
        return report;
    }
    report.valid = result->value("valid", false);
    if (const auto errors = result->find("errors"); errors != result->end() && errors->is_array()) {
        for (const auto& e : *errors) {
            XmlReportError error;
            error.line = intOrZero(e, "line");
            error.column = intOrZero(e, "column");
            error.message = optionalText(e, "message").value_or("");
            // Each entry keeps the default "critical" severity; an empty or missing message gets
            // generic text.
            if (error.message.empty()) error.message = "XSD validation error";
            report.errors.push_back(std::move(error));
        }
    }
    // Counted from the request text, and only after the command succeeded.
    report.recordCount = countClaimElements(request.xmlContent);
    return report;
}

XmlExportOutcome exportXmlFile(const std::string& xml, const std::string& defaultFilename, SaveFileDialog& dialog) {
    XmlExportOutcome outcome;
    const auto result = export_xml_file(CommandArgs{{"xmlContent", xml}, {"defaultFilename", defaultFilename}}, dialog);
    if (!result) {
        outcome.error = result.error();
        // Only this path sets EXPORT_ERROR; otherwise the code is read from the result's
        // error_code.
        outcome.errorCode = "EXPORT_ERROR";
        return outcome;
    }
    outcome.success = result->value("success", false);
    outcome.path = optionalText(*result, "path");
    outcome.error = optionalText(*result, "error");
    outcome.errorCode = optionalText(*result, "error_code");
    return outcome;
}

std::string getCurrentVersion() {
    const auto result = get_current_version();
    return result && result->is_string() ? result->get<std::string>() : std::string();
}

}  // namespace orvane::host
