#pragma once
// The host commands: what the application layer asks the host for by name,
// with one argument object whose keys are camelCase and whose values are all
// text. Arguments are checked before a command runs; a missing key, or a key
// whose value is not text, fails the call with a text naming the command and
// the key. Outcomes the user can act on (an invalid document, a cancelled
// dialog, a failed write) are results, not failures.
//
// A command is a plain function named after it; `checkCommandArgs` and
// `textArg` are the calling convention that every command applies.

#include "common/result.h"
#include "host/shafafiya.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host {

using CommandArgs = nlohmann::json;
// Results keep the key order of their shapes.
using CommandResult = nlohmann::ordered_json;

namespace command {
inline constexpr std::string_view ValidateCostSubmissionXml = "validate_cost_submission_xml";
inline constexpr std::string_view ExportXmlFile = "export_xml_file";
inline constexpr std::string_view ShafafiyaUploadTransaction = "shafafiya_upload_transaction";
inline constexpr std::string_view GetCurrentVersion = "get_current_version";
}  // namespace command

// Succeeds when `args` (an object, or null for a command without arguments)
// holds every key of `keys` with a text value. Values are never quoted in the
// failure text, so a password cannot leak through it.
Status checkCommandArgs(std::string_view command, const CommandArgs& args,
                        std::initializer_list<std::string_view> keys);
// The text of a key that checkCommandArgs accepted.
const std::string& textArg(const CommandArgs& args, std::string_view key);

// validate_cost_submission_xml {xmlContent} -> {valid, errors: [{line, column, message}]}.
// Fails only when the validator itself cannot run.
Result<CommandResult> validate_cost_submission_xml(const CommandArgs& args);

// The save dialog that export_xml_file opens. The desktop implements it with
// the platform's dialog; it returns nothing when the user cancels.
struct FileFilter {
    std::string name;                     // "XML Files"
    std::vector<std::string> extensions;  // {"xml"}; {"*"} for every file
};
class SaveFileDialog {
public:
    virtual std::optional<std::filesystem::path> chooseSavePath(const std::string& defaultFilename,
                                                                const std::vector<FileFilter>& filters) = 0;
    virtual ~SaveFileDialog() = default;
};

// The two filters of the export dialog, in order: "XML Files" (xml), "All Files" (*).
const std::vector<FileFilter>& xmlFileFilters();

// export_xml_file {xmlContent, defaultFilename} -> {success, path, error, error_code}:
// waits for the dialog, then writes the text as UTF-8. A cancelled dialog gives
// error_code "CANCELLED", a failed write "WRITE_ERROR" with
// "Failed to write file: {reason}". Fails only on bad arguments.
Result<CommandResult> export_xml_file(const CommandArgs& args, SaveFileDialog& dialog);

// shafafiya_upload_transaction {environment, login, pwd, fileName, xmlContent}
//   -> {return_code, transaction_id, error_message, error_report_base64}
// through the Shafafiya client: nothing is sent unless every argument is
// there. A rejection by the service is a result; the client's failures fail
// the call with its texts, which never hold the login or the password. The
// copies of the credentials made here are cleared before it returns. Waits for
// the network: call it on a worker.
Result<CommandResult> shafafiya_upload_transaction(const CommandArgs& args, const ShafafiyaOptions& options);

// get_current_version (no arguments) -> "1.0.0".
Result<CommandResult> get_current_version(const CommandArgs& args = {});

}  // namespace orvane::host
