#pragma once
// HTTPS exchanges over libcurl with OpenSSL, shared by the Shafafiya client,
// the update check and the Help Center.
//
// Certificate and host-name verification are always on and cannot be turned
// off; only https:// addresses are reached, redirects included. The proxy and
// the CA bundle come from the endpoint settings; proxy variables of the
// environment are not used, so the settings are the one place that decides.

#include "common/progress.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host {

struct HttpsSettings {
    std::string caBundle;  // PEM file of the authorities to trust instead of the system's; empty: the system's
    std::string proxy;     // "host:port" or "scheme://host:port"; empty: direct
};

struct HttpsRequest {
    std::string method = "GET";  // GET or POST
    std::string url;             // https://...
    std::vector<std::string> headers;  // "Name: value"
    std::string_view body;       // POST body; not copied, must outlive the call
    std::chrono::milliseconds timeout{0};  // the whole exchange; 0: none
    bool followRedirects = false;
};

// Receives a streamed body (downloads). Return false from onChunk to stop.
struct HttpsBodySink {
    std::function<void(long status, std::int64_t contentLength)> onHeaders;  // -1 when the length is unknown
    std::function<bool(std::string_view chunk)> onChunk;
};

struct HttpsExchange {
    // A transport failure (connection, TLS, proxy, timeout, a body cut short),
    // with the library's reason; empty when the exchange completed.
    std::optional<std::string> failure;
    bool timedOut = false;
    bool cancelled = false;
    bool responseStarted = false;  // a status line had arrived before the failure
    long status = 0;
    std::string body;  // empty when a sink received it
};

// Runs one exchange. Never throws for network failures; they are in `failure`.
HttpsExchange httpsExchange(const HttpsSettings& settings, const HttpsRequest& request,
                            const HttpsBodySink* sink = nullptr, const CancelToken* cancel = nullptr);

bool isHttpSuccess(long status);

// Percent-encodes a query value (RFC 3986 unreserved characters kept).
std::string urlEncode(std::string_view value);

// "Orvane-Costing/1.0.0"
std::string userAgent();

}  // namespace orvane::host
