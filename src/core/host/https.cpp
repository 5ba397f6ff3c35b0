/*
 * Runs one HTTPS request through a libcurl easy handle restricted to https, with peer and host
 * verification. The callbacks share one Transfer record, passed as their user pointer. The header
 * callback marks that a status line arrived. The body callback either streams to the caller's sink
 * or appends to an in-memory body capped at kMaxBodyBytes. The progress callback polls the cancel
 * token. After curl_easy_perform, the record's flags decide which failure reason is reported.
 */
#include "host/https.h"

#include "host/version.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace orvane::host {

namespace {

// Responses read into memory are bounded; packages are streamed to a sink instead.
constexpr std::size_t kMaxBodyBytes = 64u << 20;

void globalInit() {
    static std::once_flag once;
    // curl_global_init must run once before any handle is made; call_once ensures that even across
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpsBodySink* sink = nullptr;
    const CancelToken* cancel = nullptr;
    CURL* curl = nullptr;
    HttpsExchange* out = nullptr;
    bool headersSent = false;
    bool sinkStopped = false;
    bool tooLarge = false;

    // Reports status and length to the sink once: either on the first body chunk, or after a
    // successful exchange that delivered no body.
    void announceHeaders() {
        if (headersSent || !sink || !sink->onHeaders) return;
        headersSent = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        sink->onHeaders(status, length);
    }
};

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Any line beginning "HTTP/" counts, including the status line of a redirect.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t->out->responseStarted = true;
    return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->sink) {
        t->announceHeaders();
        if (t->sink->onChunk && !t->sink->onChunk(std::string_view(data, n))) {
            t->sinkStopped = true;
            // Returning a count other than n makes libcurl abort with a write error; the flag lets
            // the final message say that the sink stopped it.
            return 0;
        }
        return n;
    }
    // The check runs before appending, so body never grows past 64 << 20 = 67,108,864 bytes.
    if (t->out->body.size() + n > kMaxBodyBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->out->body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which is reported as
    // cancelled.
    return t->cancel && t->cancel->requested() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool isHttpSuccess(long status) { return status >= 200 && status <= 299; }

std::string userAgent() { return std::string("Orvane-Costing/") + kProductVersion; }

std::string urlEncode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Bytes are read as unsigned, so c >> 4 is at most 15. For example, "a b/é" in UTF-8
            // becomes "a%20b%2F%C3%A9".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HttpsExchange httpsExchange(const HttpsSettings& settings, const HttpsRequest& request, const HttpsBodySink* sink,
                            const CancelToken* cancel) {
    globalInit();
    HttpsExchange out;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        out.failure = "the HTTPS client could not be initialised";
        return out;
    }
    CURL* c = curl.get();
    Transfer transfer{sink, cancel, c, &out};
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Limits the first request and every redirect to https. Host verification at level 2 requires
    // the certificate to match the host name.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!settings.caBundle.empty()) {
        // The same bundle also verifies an HTTPS proxy.
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.caBundle.c_str());
        curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, settings.caBundle.c_str());
    }
    // An empty proxy string disables the environment's proxy variables as well.
    curl_easy_setopt(c, CURLOPT_PROXY, settings.proxy.c_str());
    // Keeps libcurl from using signals for timeouts, which matters when several threads make
    // requests.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const std::string agent = userAgent();
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.followRedirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    }
    // Only in-memory bodies advertise the encodings libcurl can decode; streamed bodies are
    // requested without Accept-Encoding.
    if (!sink) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

    curl_slist* rawHeaders = nullptr;
    for (const auto& h : request.headers) rawHeaders = curl_slist_append(rawHeaders, h.c_str());
    // Large bodies would otherwise wait for a "100 Continue" that some servers never send.
    rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    // libcurl keeps this pointer rather than a copy, so the list must live until curl_easy_perform
    // returns; the unique_ptr frees it when the function ends.
    std::unique_ptr<curl_slist, SlistDeleter> headers(rawHeaders);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        // The explicit size lets the body contain zero bytes and need no terminating NUL. Any
        // method other than "POST" is sent as GET.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (cancel) {
        // The progress callback is called only when NOPROGRESS is off, so it is turned on only
        // when a cancel token is given.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    }

    const CURLcode code = curl_easy_perform(c);
    // Read even on failure; it stays 0 when no response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    if (code == CURLE_OK) {
        transfer.announceHeaders();
        return out;
    }
    out.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    out.cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    // The Transfer flags are checked first because they name the cause more exactly than the
    // library's generic write error.
    if (transfer.tooLarge) out.failure = "the response is larger than 64 MB";
    else if (transfer.sinkStopped) out.failure = "the download was stopped";
    else if (errbuf[0]) out.failure = errbuf;
    else out.failure = curl_easy_strerror(code);
    return out;
}

}  // namespace orvane::host
