#pragma once
// The application layer's calls into the host commands: each wraps one command
// and turns a failed call into a result the screens can show.

#include "host/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host {

struct XmlReportError {
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::string message;
    std::string severity = "critical";
};

struct XmlValidationReport {
    bool valid = false;
    std::vector<XmlReportError> errors;
    std::vector<XmlReportError> warnings;  // always empty: the validator reports errors only
    std::int64_t recordCount = 0;          // occurrences of "<Claim>" in the text
};

struct ValidateXmlRequest {
    std::string xmlContent;
    std::string schemaVersion = "2.0";  // not passed on: the host knows one schema
};

// Validates through validate_cost_submission_xml. A failed call becomes one
// critical error at line 0, column 0 with recordCount 0.
XmlValidationReport validateXML(const ValidateXmlRequest& request);

// Occurrences of the exact text "<Claim>".
std::int64_t countClaimElements(std::string_view xml);

struct XmlExportOutcome {
    bool success = false;
    std::optional<std::string> path;
    std::optional<std::string> error;
    std::optional<std::string> errorCode;  // "CANCELLED", "WRITE_ERROR", or "EXPORT_ERROR" when the call failed
};

// Saves the text through export_xml_file and its save dialog.
XmlExportOutcome exportXmlFile(const std::string& xml, const std::string& defaultFilename, SaveFileDialog& dialog);

// "1.0.0", through get_current_version.
std::string getCurrentVersion();

}  // namespace orvane::host
