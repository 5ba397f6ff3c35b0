/*
 * Host commands are functions that check their JSON arguments, call the validator, the file writer
 * or the Shafafiya client, and shape the outcome as an ordered JSON object. Each command first
 * calls checkCommandArgs with its required keys and only then reads them through textArg, which
 * relies on that check. Outcomes the user can act on become fields of the result. Bad arguments
 * and failures of the underlying call become errors of the Result.
 */
#include "host/commands.h"

#include "host/fileaccess.h"
#include "host/version.h"
#include "host/xmlvalidator.h"

#include <openssl/crypto.h>

namespace orvane::host {

namespace {

inline constexpr const char* kXmlContent = "xmlContent";
inline constexpr const char* kDefaultFilename = "defaultFilename";
inline constexpr const char* kEnvironment = "environment";
inline constexpr const char* kLogin = "login";
inline constexpr const char* kPwd = "pwd";
inline constexpr const char* kFileName = "fileName";

// Clears the credentials of a request when it goes out of scope.
struct ClearedCredentials {
    UploadTransactionRequest& request;
    ~ClearedCredentials() {
        for (std::string* s : {&request.login, &request.pwd}) {
            if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
            s->clear();
        }
    }
};

// Always emits the four keys in the same order, with null for an absent value; the optionals are
// moved from.
CommandResult exportResult(bool success, std::optional<std::string> path, std::optional<std::string> error,
                           std::optional<std::string> errorCode) {
    auto orNull = [](std::optional<std::string>& v) { return v ? CommandResult(std::move(*v)) : CommandResult(); };
    CommandResult r = CommandResult::object();
    r["success"] = success;
    r["path"] = orNull(path);
    r["error"] = orNull(error);
    r["error_code"] = orNull(errorCode);
    return r;
}

}  // namespace

Status checkCommandArgs(std::string_view command, const CommandArgs& args,
                        std::initializer_list<std::string_view> keys) {
    const std::string name(command);
    // Null stands for no arguments and is accepted only when no key is required.
    if (!args.is_object() && !(args.is_null() && keys.size() == 0))
        return Status::failure(name + ": the arguments must be an object");
    for (std::string_view key : keys) {
        const auto it = args.find(key);
        if (it == args.end()) return Status::failure(name + ": missing argument \"" + std::string(key) + "\"");
        if (!it->is_string())
            return Status::failure(name + ": argument \"" + std::string(key) + "\" must be text");
    }
    return Status::success();
}

// Precondition: checkCommandArgs succeeded for this key, since the lookup is dereferenced without
// a check.
const std::string& textArg(const CommandArgs& args, std::string_view key) {
    return args.find(key)->get_ref<const std::string&>();
}

Result<CommandResult> validate_cost_submission_xml(const CommandArgs& args) {
    if (auto ok = checkCommandArgs(command::ValidateCostSubmissionXml, args, {kXmlContent}); !ok)
        return ok.errorValue();
    auto validation = validateCostSubmissionXml(textArg(args, kXmlContent));
    if (!validation) return validation.errorValue();
    // Each validator error becomes an object with line, column and message, in that order.
    CommandResult errors = CommandResult::array();
    for (const auto& e : validation->errors) {
        CommandResult entry = CommandResult::object();
        entry["line"] = e.line;
        entry["column"] = e.column;
        entry["message"] = e.message;
        errors.push_back(std::move(entry));
    }
    CommandResult r = CommandResult::object();
    r["valid"] = validation->valid;
    r["errors"] = std::move(errors);
    return r;
}

const std::vector<FileFilter>& xmlFileFilters() {
    static const std::vector<FileFilter> filters{{"XML Files", {"xml"}}, {"All Files", {"*"}}};
    return filters;
}

Result<CommandResult> export_xml_file(const CommandArgs& args, SaveFileDialog& dialog) {
    if (auto ok = checkCommandArgs(command::ExportXmlFile, args, {kXmlContent, kDefaultFilename}); !ok)
        return ok.errorValue();
    const auto path = dialog.chooseSavePath(textArg(args, kDefaultFilename), xmlFileFilters());
    // A cancelled dialog is a result with success false and with null path and error.
    if (!path) return exportResult(false, std::nullopt, std::nullopt, "CANCELLED");
    // The text is UTF-8 already; it is written byte for byte.
    if (auto written = writeWholeFile(*path, textArg(args, kXmlContent)); !written)
        return exportResult(false, std::nullopt, "Failed to write file: " + written.error(), "WRITE_ERROR");
    // Taken through u8string so that the returned path is UTF-8 whatever the platform's narrow
    // encoding is.
    const std::u8string utf8 = path->u8string();
    return exportResult(true, std::string(utf8.begin(), utf8.end()), std::nullopt, std::nullopt);
}

Result<CommandResult> shafafiya_upload_transaction(const CommandArgs& args, const ShafafiyaOptions& options) {
    if (auto ok = checkCommandArgs(command::ShafafiyaUploadTransaction, args,
                                   {kEnvironment, kLogin, kPwd, kFileName, kXmlContent});
        !ok)
        return ok.errorValue();
    // The request holds copies of all five arguments, including the credentials that
    // ClearedCredentials wipes on every return path.
    UploadTransactionRequest request{textArg(args, kEnvironment), textArg(args, kLogin), textArg(args, kPwd),
                                     textArg(args, kFileName), textArg(args, kXmlContent)};
    const ClearedCredentials cleared{request};
    auto upload = shafafiya_upload_transaction(request, options);
    if (!upload) return upload.errorValue();
    // The client owns the values; the result takes them in the order of its shape.
    const auto values = toJson(*upload);
    CommandResult r = CommandResult::object();
    for (const char* key : {"return_code", "transaction_id", "error_message", "error_report_base64"})
        r[key] = values.at(key);
    return r;
}

Result<CommandResult> get_current_version(const CommandArgs& args) {
    if (auto ok = checkCommandArgs(command::GetCurrentVersion, args, {}); !ok) return ok.errorValue();
    // The version constant is returned as a bare JSON string, not as an object.
    return CommandResult(kProductVersion);
}

}  // namespace orvane::host
