/*
 * Checks, loads, saves and edits the endpoint settings from one table, kKeys, which pairs each
 * JSON key with its EndpointSettings field (through a pointer to member) and a check function.
 * Loading and setting share the same steps: look up the key, run its check, then assign through
 * the member pointer. Saving walks the same table and writes only the fields that differ from a
 * default-constructed EndpointSettings, through a temporary file renamed over the old one. The
 * host and proxy checks share isHost and isPort.
 */
#include "host/endpoints.h"

#include "host/minisign.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvane::host {

namespace {

using Check = Status (*)(std::string_view);

// Accepts 1 to 5 decimal digits whose value lies in 1..65535; the length cap keeps v within int
// range. Leading zeros pass: "08443" gives 8443, while "65536" and "0" fail.
bool isPort(std::string_view p) {
    if (p.empty() || p.size() > 5) return false;
    int v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= 65535;
}

// "name[:port]" or "[v6]:port": nothing that could change the path, the
// user or the scheme of the address it is put into.
bool isHost(std::string_view h) {
    std::string_view name = h;
    // A bracketed IPv6 literal needs at least two characters inside, so "[::1]" (close at 4)
    // passes and "[:]" fails. Only hex digits, ':' and '.' may appear inside, and what follows ']'
    // must be nothing or ":port", as in "[::1]:8443".
    if (!h.empty() && h.front() == '[') {
        const auto close = h.find(']');
        if (close == std::string_view::npos || close < 3) return false;
        for (char c : h.substr(1, close - 1))
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
        const auto rest = h.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
    }
    // The first colon splits off the port, so "a:b:c" fails because "b:c" is not a port.
    if (const auto colon = h.find(':'); colon != std::string_view::npos) {
        if (!isPort(h.substr(colon + 1))) return false;
        name = h.substr(0, colon);
    }
    // Letters, digits, dots and hyphens only, at most 253 characters, and no leading '-' or '.';
    // '/', '@' and '?' are therefore refused.
    if (name.empty() || name.size() > 253 || name.front() == '-' || name.front() == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    return true;
}

Status hostValue(std::string_view v) {
    if (isHost(v)) return Status::success();
    return Status::failure("expected a host name with an optional port, such as example.org or example.org:8443");
}

// An empty value turns the service off (see the field defaults), so it passes; anything else must
// be a host.
Status optionalHost(std::string_view v) { return v.empty() ? Status::success() : hostValue(v); }

Status pathValue(std::string_view v) {
    // Must start with '/' and use only letters, digits and "/.-_~"; an empty path fails.
    bool ok = !v.empty() && v.front() == '/';
    for (char c : v)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~'))
            ok = false;
    return ok ? Status::success() : Status::failure("expected a path such as /v3/webservices.asmx");
}

// The namespace goes into an XML attribute and the SOAPAction header.
Status namespaceValue(std::string_view v) {
    bool ok = v.substr(0, 8) == "https://" && v.size() > 8;
    for (char c : v)
        if (c <= ' ' || c > '~' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&' || c == '\\') ok = false;
    return ok ? Status::success() : Status::failure("expected an https:// address without spaces or quotes");
}

Status publicKeyValue(std::string_view v) {
    // Empty passes; otherwise the text must parse as a key, and the parser's reason goes into the
    // message.
    if (v.empty()) return Status::success();
    auto key = minisign::parsePublicKey(v);
    if (!key) return Status::failure("not a minisign public key: " + key.error());
    return Status::success();
}

Status caBundleValue(std::string_view v) {
    if (v.empty()) return Status::success();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(std::string(v)), ec))
        return Status::failure("no such file: " + std::string(v));
    return Status::success();
}

Status proxyValue(std::string_view v) {
    if (v.empty()) return Status::success();
    // The '@' test runs on the whole text, before the scheme is split off.
    if (v.find('@') != std::string_view::npos)
        return Status::failure("a proxy address cannot carry a user name or password, which would be stored in the clear");
    std::string_view rest = v;
    if (const auto scheme = v.find("://"); scheme != std::string_view::npos) {
        const auto s = v.substr(0, scheme);
        if (s != "http" && s != "https" && s != "socks4" && s != "socks5" && s != "socks5h")
            return Status::failure("the proxy scheme must be http, https, socks4, socks5 or socks5h");
        rest = v.substr(scheme + 3);
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (!isHost(rest)) return Status::failure("expected host:port or scheme://host:port");
    return Status::success();
}

// One row per setting. The order of kKeys is also the order of endpointSettingValues and of the
// names listed in unknown-key messages.
struct Key {
    const char* name;
    std::string EndpointSettings::*field;
    Check check;
};

const Key kKeys[] = {
    {"shafafiyaProductionHost", &EndpointSettings::shafafiyaProductionHost, hostValue},
    {"shafafiyaStagingHost", &EndpointSettings::shafafiyaStagingHost, hostValue},
    {"shafafiyaPath", &EndpointSettings::shafafiyaPath, pathValue},
    {"shafafiyaNamespace", &EndpointSettings::shafafiyaNamespace, namespaceValue},
    {"releaseServiceHost", &EndpointSettings::releaseServiceHost, optionalHost},
    {"updatePublicKey", &EndpointSettings::updatePublicKey, publicKeyValue},
    {"assistantServiceHost", &EndpointSettings::assistantServiceHost, optionalHost},
    {"caBundle", &EndpointSettings::caBundle, caBundleValue},
    {"proxy", &EndpointSettings::proxy, proxyValue},
};

const Key* findKey(std::string_view name) {
    for (const auto& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

std::string knownKeys() {
    std::string out;
    for (const auto& k : kKeys) out += (out.empty() ? "" : ", ") + std::string(k.name);
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> endpointSettingValues(const EndpointSettings& settings) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& k : kKeys) out.emplace_back(k.name, settings.*(k.field));
    return out;
}

// A failed check leaves the field unchanged and puts the key name before the check's message.
Status setEndpointSetting(EndpointSettings& settings, std::string_view key, std::string_view value) {
    const Key* k = findKey(key);
    if (!k) return Status::failure("Unknown endpoint setting '" + std::string(key) + "'. Known settings: " + knownKeys());
    if (auto ok = k->check(value); !ok) return Status::failure(std::string(k->name) + ": " + ok.error());
    settings.*(k->field) = std::string(value);
    return Status::success();
}

Result<EndpointSettings> loadEndpointSettings(const std::filesystem::path& dataDir) {
    const auto file = dataDir / kEndpointsFileName;
    EndpointSettings settings;
    std::error_code ec;
    // No file means all defaults; keys absent from the file also keep their defaults, since
    // settings starts default-constructed.
    if (!std::filesystem::exists(file, ec)) return settings;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return Result<EndpointSettings>::failure("Cannot read " + file.string(), ErrorKind::Io);
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Result<EndpointSettings>::failure(file.string() + " is not a JSON object");
    // The first non-text value, unknown key or failed check stops the load, and nothing partial is
    // returned.
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string())
            return Result<EndpointSettings>::failure(file.string() + ": the value of '" + key + "' must be text");
        const Key* k = findKey(key);
        if (!k)
            return Result<EndpointSettings>::failure(file.string() + ": unknown setting '" + key +
                                                     "'. Known settings: " + knownKeys());
        const auto v = value.get<std::string>();
        // A CA bundle that has gone away is reported when a request is made.
        if (k->check != caBundleValue)
            if (auto ok = k->check(v); !ok)
                return Result<EndpointSettings>::failure(file.string() + ": " + key + ": " + ok.error());
        settings.*(k->field) = v;
    }
    return settings;
}

Status saveEndpointSettings(const std::filesystem::path& dataDir, const EndpointSettings& settings) {
    // Comparing against a default-constructed instance means a value set back to its default is
    // left out of the file.
    const EndpointSettings defaults;
    nlohmann::json json = nlohmann::json::object();
    for (const auto& k : kKeys)
        if (settings.*(k.field) != defaults.*(k.field)) json[k.name] = settings.*(k.field);
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    const auto file = dataDir / kEndpointsFileName;
    const auto temp = dataDir / (std::string(kEndpointsFileName) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << json.dump(2) << '\n';
        out.flush();
        if (!out) return Status::failure("Cannot write " + temp.string(), ErrorKind::Io);
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) return Status::failure("Cannot write " + file.string() + ": " + ec.message(), ErrorKind::Io);
    return Status::success();
}

HttpsSettings httpsSettings(const EndpointSettings& settings) { return {settings.caBundle, settings.proxy}; }

}  // namespace orvane::host
