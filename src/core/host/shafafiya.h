#pragma once
// The Shafafiya upload client: one SOAP 1.1 call of the e-claims web
// service's UploadTransaction operation, and the meaning of its return codes.
//
// The login and password are used for the call only: they are never logged,
// never part of a failure text (the service's own texts are scrubbed of them)
// and the buffers that held them are cleared afterwards.

#include "common/result.h"
#include "host/endpoints.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::host {

// The arguments of `shafafiya_upload_transaction`, keys as the command takes them.
struct UploadTransactionRequest {
    std::string environment;  // "production" or "staging"
    std::string login;
    std::string pwd;
    std::string fileName;
    std::string xmlContent;
};

// The command's result, keys as the command returns them.
struct UploadTransactionResult {
    std::int32_t return_code = 0;
    std::optional<std::string> transaction_id;
    std::optional<std::string> error_message;
    std::optional<std::string> error_report_base64;
};

// {return_code, transaction_id, error_message, error_report_base64}, null for absent values.
nlohmann::json toJson(const UploadTransactionResult& result);

struct ShafafiyaOptions {
    EndpointSettings endpoints;
    std::chrono::milliseconds timeout = std::chrono::seconds(180);  // the whole exchange
};

inline constexpr std::size_t kMaxUploadBytes = 5'000'000;

// Sends the document and reads the service's answer. A rejection by the
// service (any return code) is a result; the failures are the texts the
// Submission stage shows. Runs on a worker: it waits for the network.
Result<UploadTransactionResult> shafafiya_upload_transaction(const UploadTransactionRequest& request,
                                                             const ShafafiyaOptions& options);

// Reads a SOAP answer by local names (exposed for tests).
Result<UploadTransactionResult> parseUploadTransactionResponse(std::string_view body);

// "Success", "Login failed", ..., "Unknown return code (n)".
std::string returnCodeText(std::int64_t code);
// Codes 0 and 1 count as accepted.
bool isAcceptedReturnCode(std::int64_t code);
// "Shafafiya rejected {fileName}: {code text}" and " - {error_message}" when there is one.
std::string rejectionMessage(std::string_view fileName, const UploadTransactionResult& result);

}  // namespace orvane::host
