#pragma once
// The endpoint settings of the network clients: the Shafafiya web service,
// the release service and its signing key, the assistant service, and the
// facility's CA bundle and proxy.
//
// They live in "endpoints.json" in the data folder; a key that is absent has
// its default, and only values that differ from the defaults are written.
// Credentials are never part of them: a proxy address with a user name is
// refused, and the Shafafiya login and password are typed for each upload.

#include "common/result.h"
#include "host/https.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::host {

struct EndpointSettings {
    std::string shafafiyaProductionHost = "shafafiya.doh.gov.ae";
    std::string shafafiyaStagingHost = "shafafiyapte.doh.gov.ae";
    std::string shafafiyaPath = "/v3/webservices.asmx";
    std::string shafafiyaNamespace = "https://www.shafafiya.org/v2/";
    std::string releaseServiceHost = "releases.orvane.ae";  // empty: no update checks
    std::string updatePublicKey;                            // minisign public key; empty: nothing can be installed
    std::string assistantServiceHost = "assistant.orvane.ae";  // empty: no Help Center answers
    std::string caBundle;                                   // PEM file; empty: the system's authorities
    std::string proxy;                                      // "host:port" or "scheme://host:port"; empty: direct
};

inline constexpr const char* kEndpointsFileName = "endpoints.json";

// The settings of a data folder; defaults when the file does not exist. A file
// that cannot be read, is not JSON, names an unknown key or holds a value that
// fails its check is an error that names the file and the key.
Result<EndpointSettings> loadEndpointSettings(const std::filesystem::path& dataDir);
// Writes the values that differ from the defaults, replacing the file atomically.
Status saveEndpointSettings(const std::filesystem::path& dataDir, const EndpointSettings& settings);

// The keys in their order, with their current values.
std::vector<std::pair<std::string, std::string>> endpointSettingValues(const EndpointSettings& settings);
// Checks a value and sets it; an unknown key or a bad value fails with InvalidInput.
Status setEndpointSetting(EndpointSettings& settings, std::string_view key, std::string_view value);

HttpsSettings httpsSettings(const EndpointSettings& settings);

}  // namespace orvane::host
