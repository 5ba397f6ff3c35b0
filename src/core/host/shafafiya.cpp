/*
 * Uploads an XML transaction file to a SOAP web service over HTTPS and reads back its result.
 * shafafiya_upload_transaction picks the host from the environment and builds the envelope with
 * escaped credentials and base64 file content. It sends the envelope through httpsExchange and
 * parses the reply with parseUploadTransactionResponse. Local copies of the credentials and the
 * envelope are wiped with OPENSSL_cleanse when they leave scope. Service text that reaches an
 * error or the result is first passed through scrub, which blanks the login and password.
 */
#include "host/shafafiya.h"

#include "common/text.h"
#include "host/base64.h"
#include "host/https.h"
#include "sheets/xmltext.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pugixml.hpp>

#include <cctype>
#include <charconv>
#include <limits>
#include <vector>

namespace orvane::host {

namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
// Replaces each scrubbed occurrence of a credential.
constexpr const char* kRedacted = "********";

// Clears a buffer that held a credential when it goes out of scope.
class Cleansed {
public:
    // Holds only a reference, so the guarded string must outlive the guard. Declaring the guard
    // after its string ensures the guard is destroyed first.
    explicit Cleansed(std::string& s) : m_s(s) {}
    ~Cleansed() {
        if (!m_s.empty()) OPENSSL_cleanse(m_s.data(), m_s.size());
        m_s.clear();
    }
    Cleansed(const Cleansed&) = delete;
    Cleansed& operator=(const Cleansed&) = delete;

private:
    std::string& m_s;
};

// All five special characters are escaped, so the result fits both element text and attribute
// values.
std::string escapeXml(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// The cast to unsigned char keeps isalnum defined for bytes above 127.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Removes the credentials from a text that came from the service, in case it
// echoes the request. Only whole occurrences count: a short login such as "l"
// must not blank every "l" of an error page.
std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    // An occurrence is skipped when it is glued to a word, meaning the secret's edge character and
    // its neighbour in the text are both alphanumeric. Example: secret "l" stays inside "login"
    // but is replaced in "user l: denied". After a replacement, the search resumes past the
    // marker, so the marker is never rescanned.
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto pos = text.find(secret); pos != std::string::npos;) {
            const std::size_t end = pos + secret.size();
            const bool gluedBefore = pos > 0 && isWordChar(secret.front()) && isWordChar(text[pos - 1]);
            const bool gluedAfter = end < text.size() && isWordChar(secret.back()) && isWordChar(text[end]);
            if (gluedBefore || gluedAfter) {
                pos = text.find(secret, pos + 1);
                continue;
            }
            text.replace(pos, secret.size(), kRedacted);
            pos = text.find(secret, pos + std::string_view(kRedacted).size());
        }
    }
    return text;
}

// Both the raw and the XML-escaped form of each credential are listed, since an echoed request
// carries the escaped form. Empty credentials are listed too, and scrub skips them.
std::vector<std::string> secretsOf(const UploadTransactionRequest& r) {
    std::vector<std::string> out;
    for (const auto* s : {&r.pwd, &r.login}) {
        out.push_back(*s);
        out.push_back(escapeXml(*s));
    }
    return out;
}

// The first `n` characters of UTF-8 text.
std::string_view firstChars(std::string_view s, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == n) return s.substr(0, i);
        ++chars;
    }
    return s;
}

// The caller passes login and pwd already escaped; fileName is escaped here. contentSize is the
// base64 length, 4 characters per started group of 3 bytes, so 10 bytes give 16. Reserving up
// front, with 256 spare bytes for the fixed tags, keeps the appends from reallocating and leaving
// unwiped copies of the credentials.
std::string buildEnvelope(const UploadTransactionRequest& r, const std::string& ns, std::string& login,
                          std::string& pwd) {
    const std::string fileName = escapeXml(r.fileName);
    const std::size_t contentSize = 4 * ((r.xmlContent.size() + 2) / 3);
    std::string head = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") +
                       "<soap:Envelope xmlns:xsi=\"" + kXsiNamespace + "\"\n" +
                       "               xmlns:xsd=\"" + kXsdNamespace + "\"\n" +
                       "               xmlns:soap=\"" + kSoapNamespace + "\">\n" +
                       "  <soap:Body>\n" +
                       "    <UploadTransaction xmlns=\"" + ns + "\">\n";
    std::string out;
    out.reserve(head.size() + login.size() + pwd.size() + contentSize + fileName.size() + 256);
    out += head;
    out += "      <login>";
    out += login;
    out += "</login>\n      <pwd>";
    out += pwd;
    out += "</pwd>\n      <fileContent>";
    const std::size_t at = out.size();
    // The base64 is encoded straight into the envelope, with no intermediate buffer. Empty content
    // skips the call.
    out.resize(at + contentSize);
    if (contentSize > 0)
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                        reinterpret_cast<const unsigned char*>(r.xmlContent.data()),
                        static_cast<int>(r.xmlContent.size()));
    out += "</fileContent>\n      <fileName>";
    out += fileName;
    out += "</fileName>\n    </UploadTransaction>\n  </soap:Body>\n</soap:Envelope>";
    return out;
}

// Decodes character data strictly: the five predefined entities and
// character references; anything else is an error.
Result<std::string> decodeText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const auto end = raw.find(';', i);
        if (end == std::string_view::npos || end - i > 12)
            return Result<std::string>::failure("unterminated entity reference at \"" +
                                                std::string(raw.substr(i, 12)) + "\"");
        const std::string_view name = raw.substr(i + 1, end - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            const bool valid = ec == std::errc() && p == digits.data() + digits.size() && !digits.empty() &&
                               (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                                (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF));
            if (!valid) return Result<std::string>::failure("invalid character reference &" + std::string(name) + ";");
            sheets::appendUtf8(out, cp);
        } else {
            return Result<std::string>::failure("unknown entity &" + std::string(name) + ";");
        }
        // Setting i to the ';' lets the loop's ++i resume just after the reference.
        i = end;
    }
    return out;
}

// Drops any namespace prefix, so "soap:faultstring" and "faultstring" match alike.
std::string_view localName(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Accepts an optional '+' and otherwise whatever from_chars accepts, including '-', but the whole
// string must be consumed. Parsing as 64-bit lets out-of-range values be refused rather than
// wrapped. Examples: "+1" gives 1, "-2" gives -2, "1.0" gives nothing.
std::optional<std::int32_t> parseCode(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// One slot per wanted element; a slot stays empty when its element is absent or blank.
struct Recorded {
    std::optional<std::string> result, transactionId, errorMessage, errorReport, fault;
};

// Walks the whole tree depth first with a loop instead of recursion, so deep nesting cannot
// exhaust the stack. A wanted element's slot gets its direct text and CDATA children joined,
// decoded and trimmed. A later element with the same local name overwrites an earlier one. The
// first decoding error stops the walk.
Status recordElements(const pugi::xml_node& root, Recorded& rec) {
    for (pugi::xml_node node = root.first_child(); node;) {
        if (node.type() == pugi::node_element) {
            const std::string_view name = localName(node.name());
            std::optional<std::string>* slot = nullptr;
            if (name == "UploadTransactionResult") slot = &rec.result;
            else if (name == "TransactionID") slot = &rec.transactionId;
            else if (name == "errorMessage") slot = &rec.errorMessage;
            else if (name == "errorReport") slot = &rec.errorReport;
            else if (name == "faultstring") slot = &rec.fault;
            if (slot) {
                std::string text;
                for (auto child : node.children()) {
                    if (child.type() == pugi::node_cdata) {
                        text += child.value();
                    } else if (child.type() == pugi::node_pcdata) {
                        auto decoded = decodeText(child.value());
                        if (!decoded) return Status::failure(decoded.error());
                        text += *decoded;
                    }
                }
                // An empty element counts as absent.
                if (auto trimmed = text::trim(text); !trimmed.empty()) *slot = std::move(trimmed);
            }
            // Children are visited before siblings; when a node has no children, the walk climbs
            // to the nearest ancestor with a next sibling.
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
        }
        while (node && !node.next_sibling() && node != root) node = node.parent();
        // Reaching root ends the walk, so nodes beside root are never visited.
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return Status::success();
}

}  // namespace

// Absent fields become JSON null rather than being left out, so all four keys are always present.
nlohmann::json toJson(const UploadTransactionResult& r) {
    auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    nlohmann::json j = nlohmann::json::object();
    j["return_code"] = r.return_code;
    j["transaction_id"] = opt(r.transaction_id);
    j["error_message"] = opt(r.error_message);
    j["error_report_base64"] = opt(r.error_report_base64);
    return j;
}

Result<UploadTransactionResult> parseUploadTransactionResponse(std::string_view body) {
    using R = Result<UploadTransactionResult>;
    pugi::xml_document doc;
    // Character data is kept raw and decoded strictly below; no DTD is read.
    const auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_cdata | pugi::parse_eol,
                                        pugi::encoding_utf8);
    // pugixml's parse failures are reported as I/O errors, as are all the response failures below.
    if (!parsed) return R::failure(std::string("Failed to parse SOAP response XML: ") + parsed.description(),
                                   ErrorKind::Io);
    Recorded rec;
    if (auto ok = recordElements(doc, rec); !ok)
        return R::failure("Failed to decode SOAP response text: " + ok.error(), ErrorKind::Io);
    // A fault wins even when a result element is also present.
    if (rec.fault) return R::failure("Shafafiya SOAP Fault: " + *rec.fault, ErrorKind::Io);
    if (!rec.result) return R::failure("Missing UploadTransactionResult in SOAP response", ErrorKind::Io);
    // The result must be a whole integer within int32 range.
    const auto code = parseCode(*rec.result);
    if (!code) return R::failure("Invalid UploadTransactionResult value: " + *rec.result, ErrorKind::Io);
    UploadTransactionResult out;
    out.return_code = *code;
    out.transaction_id = std::move(rec.transactionId);
    out.error_message = std::move(rec.errorMessage);
    out.error_report_base64 = std::move(rec.errorReport);
    return out;
}

// The environment and the size are checked before any credential is copied. The function then
// escapes the credentials, builds and sends the envelope, and filters every service text it
// returns.
Result<UploadTransactionResult> shafafiya_upload_transaction(const UploadTransactionRequest& request,
                                                             const ShafafiyaOptions& options) {
    using R = Result<UploadTransactionResult>;
    const auto& ep = options.endpoints;
    std::string host;
    if (request.environment == "production") host = ep.shafafiyaProductionHost;
    else if (request.environment == "staging") host = ep.shafafiyaStagingHost;
    else
        return R::failure("Invalid Shafafiya environment: " + request.environment +
                          ". Expected \"staging\" or \"production\".");
    // The limit applies to the raw XML, before base64 makes it about a third larger.
    if (request.xmlContent.size() > kMaxUploadBytes)
        return R::failure("XML file exceeds 5MB limit (" + std::to_string(request.xmlContent.size()) +
                          " bytes). Generate batches and submit them individually.");

    std::string login = escapeXml(request.login);
    std::string pwd = escapeXml(request.pwd);
    // These guards follow their strings, so they wipe them on every return path, including the
    // early failures below.
    Cleansed clearLogin(login), clearPwd(pwd);
    std::string envelope = buildEnvelope(request, ep.shafafiyaNamespace, login, pwd);
    Cleansed clearEnvelope(envelope);

    HttpsRequest http;
    http.method = "POST";
    http.url = "https://" + host + ep.shafafiyaPath;
    http.headers = {"Content-Type: text/xml; charset=utf-8", "SOAPAction: " + ep.shafafiyaNamespace + "UploadTransaction"};
    http.body = envelope;
    http.timeout = options.timeout;
    const auto exchange = httpsExchange(httpsSettings(ep), http);

    // The transport's reasons come from libcurl and never hold the request.
    if (exchange.failure) {
        if (exchange.responseStarted)
            return R::failure("Failed to read Shafafiya response: " + *exchange.failure, ErrorKind::Io);
        return R::failure("Failed to call Shafafiya service: " + *exchange.failure, ErrorKind::Io);
    }
    // Built only once a response exists; the secrets are used solely to filter text that came back
    // from the service.
    const auto secrets = secretsOf(request);
    if (!isHttpSuccess(exchange.status)) {
        // At most 500 characters of the body go into the message, cut on a character boundary and
        // then trimmed.
        const std::string text = text::trim(firstChars(exchange.body, 500));
        return R::failure("Shafafiya HTTP error: " + std::to_string(exchange.status) + ". Response: " +
                              scrub(text, secrets),
                          ErrorKind::Io);
    }
    auto result = parseUploadTransactionResponse(exchange.body);
    // Parse errors can quote service text, such as a fault string or an invalid result value, so
    // they are scrubbed as well. Only error_message is scrubbed among the result fields.
    if (!result) return R::failure(scrub(result.error(), secrets), result.errorKind());
    if (result->error_message) result->error_message = scrub(*result->error_message, secrets);
    return result;
}

// Any code not listed, -5 included, falls to the default text, which shows the number.
std::string returnCodeText(std::int64_t code) {
    switch (code) {
        case 0: return "Success";
        case 1: return "Validation succeeded with warnings";
        case -1: return "Login failed";
        case -2: return "Validation failed with errors";
        case -3: return "Invalid/missing parameters";
        case -4: return "Unexpected error";
        case -6: return "File not found";
        case -7: return "Transaction type not supported";
        default: return "Unknown return code (" + std::to_string(code) + ")";
    }
}

// Code 1, success with warnings, counts as accepted just as 0 does.
bool isAcceptedReturnCode(std::int64_t code) { return code == 0 || code == 1; }

// The service's error message, when present, follows the code text after " - ".
std::string rejectionMessage(std::string_view fileName, const UploadTransactionResult& result) {
    std::string out = "Shafafiya rejected " + std::string(fileName) + ": " + returnCodeText(result.return_code);
    if (result.error_message) out += " - " + *result.error_message;
    return out;
}

}  // namespace orvane::host
