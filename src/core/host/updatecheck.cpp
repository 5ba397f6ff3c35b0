/*
 * Decides whether to offer an update from two requests to the release service, run one after the
 * other by checkForUpdate with one shared cancel token. The details request (fetchUpdateDetails)
 * adds the current version, platform and arch to the query, and any failure there is logged and
 * turns into no answer. The updater's check (checkUpdater) fetches the bare manifest and reads it
 * through readManifest, and its failures are returned. decideUpdate then merges both answers: an
 * updater answer always means an offer, and the details' "_meta" object can force, allow or refuse
 * one. The versions in all of these are compared by isVersionOlder.
 */
#include "host/updatecheck.h"

#include "common/log.h"
#include "host/https.h"

#include <charconv>
#include <cstdint>

namespace orvane::host {

namespace {

using Json = nlohmann::json;

std::optional<std::string> stringField(const Json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool trueField(const Json& j, const char* key) {
    if (!j.is_object()) return false;
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Treats an empty string like an absent one, so an empty "notes" or "version" never displaces the
// fallback looked up next.
std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

// The whole part must be digits that fit in int64. So "3-beta", "" or a 20-digit number yield
// none, and isVersionOlder then skips that part.
std::optional<std::int64_t> versionPart(std::string_view s) {
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Returns part n of a dotted version, or "0" when there are fewer parts. Example: nthPart("1.2.3",
// 1) drops "1." and cuts at the next dot, giving "2"; nthPart("1.2", 2) runs out of dots in the
// second round and gives "0".
std::string_view nthPart(std::string_view v, int n) {
    for (int i = 0; i < n; ++i) {
        const auto dot = v.find('.');
        if (dot == std::string_view::npos) return "0";
        v.remove_prefix(dot + 1);
    }
    return v.substr(0, v.find('.'));
}

}  // namespace

std::int64_t getUpdateCheckIntervalMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(kUpdateCheckInterval).count();
}

std::string releaseEndpoint(const EndpointSettings& settings) {
    return "https://" + settings.releaseServiceHost + "/api/apps/" + kAppSlug + "/releases/latest";
}

ReleaseTarget currentTarget() {
    ReleaseTarget t;
#if defined(_WIN32)
    t.platform = "windows";
#elif defined(__APPLE__)
    t.platform = "macos";
#else
    t.platform = "linux";
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
    t.arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    t.arch = "i686";
#else
    t.arch = "x86_64";
#endif
    return t;
}

// The first part that differs decides. Example: "v1.2" against "1.2.1" strips the "v", finds 1=1
// and 2=2, then compares the missing third part "0" with 1 and returns true. Equal versions, or a
// difference only in unreadable parts, return false.
bool isVersionOlder(std::string_view a, std::string_view b) {
    if (!a.empty() && a.front() == 'v') a.remove_prefix(1);
    if (!b.empty() && b.front() == 'v') b.remove_prefix(1);
    for (int i = 0; i < 3; ++i) {
        const auto x = versionPart(nthPart(a, i));
        const auto y = versionPart(nthPart(b, i));
        if (!x || !y || *x == *y) continue;
        return *x < *y;
    }
    return false;
}

std::optional<Json> fetchUpdateDetails(const EndpointSettings& settings, std::string_view currentVersion,
                                       std::chrono::milliseconds timeout, const CancelToken& cancel) {
    // With no release service configured, nothing is requested.
    if (settings.releaseServiceHost.empty()) return std::nullopt;
    const auto target = currentTarget();
    HttpsRequest request;
    request.url = releaseEndpoint(settings) + "?current_version=" + urlEncode(currentVersion) +
                  "&platform=" + urlEncode(target.platform) + "&arch=" + urlEncode(target.arch);
    request.headers = {"Accept: application/json"};
    request.timeout = timeout;
    // No body sink is passed, so the answer comes back whole in exchange.body.
    const auto exchange = httpsExchange(httpsSettings(settings), request, nullptr, &cancel);
    if (exchange.failure) {
        log::write("update", "details fetch failed: " +
                                 (exchange.timedOut ? std::string("Update details request timed out") : *exchange.failure));
        return std::nullopt;
    }
    // A 204 or any non-success status means "no details" and is not logged, unlike network and
    // parse failures.
    if (!isHttpSuccess(exchange.status) || exchange.status == 204) return std::nullopt;
    // The third argument disables exceptions: bad JSON comes back as a discarded value, which is
    // tested next.
    auto json = Json::parse(exchange.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        log::write("update", "details fetch failed: the answer is not a JSON object");
        return std::nullopt;
    }
    return json;
}

Result<std::optional<PendingUpdate>> readManifest(const Json& manifest, std::string_view currentVersion,
                                                  const ReleaseTarget& target) {
    using R = Result<std::optional<PendingUpdate>>;
    const auto version = stringField(manifest, "version");
    if (!version || version->empty()) return R::failure("the release manifest has no version", ErrorKind::Io);
    // A release that is not newer than the running version is "no update", not a failure, even
    // when it has no package for this platform.
    if (!isVersionOlder(currentVersion, *version)) return std::optional<PendingUpdate>{};
    const Json* platform = nullptr;
    if (manifest.contains("platforms") && manifest["platforms"].is_object()) {
        const auto& platforms = manifest["platforms"];
        // The platform entry is looked up under "{platform}-{arch}", e.g. "linux-x86_64", and only
        // counts when it is an object.
        if (const auto it = platforms.find(target.key()); it != platforms.end() && it->is_object()) platform = &*it;
    }
    if (!platform) return R::failure("the release " + *version + " has no package for " + target.key(), ErrorKind::Io);
    PendingUpdate u;
    u.currentVersion = std::string(currentVersion);
    u.version = *version;
    u.notes = nonEmpty(stringField(manifest, "notes"));
    u.date = stringField(manifest, "pub_date");
    u.url = stringField(*platform, "url").value_or("");
    u.signature = stringField(*platform, "signature").value_or("");
    if (u.url.empty()) return R::failure("the release " + *version + " names no package address", ErrorKind::Io);
    // The whole manifest is kept, so decideUpdate can read version, notes and limits from it when
    // the details are missing.
    u.manifest = manifest;
    return std::optional<PendingUpdate>(std::move(u));
}

Result<std::optional<PendingUpdate>> checkUpdater(const EndpointSettings& settings, std::string_view currentVersion,
                                                  std::chrono::milliseconds timeout, const CancelToken& cancel) {
    using R = Result<std::optional<PendingUpdate>>;
    if (settings.releaseServiceHost.empty()) return std::optional<PendingUpdate>{};
    HttpsRequest request;
    request.url = releaseEndpoint(settings);
    request.headers = {"Accept: application/json"};
    request.timeout = timeout;
    const auto exchange = httpsExchange(httpsSettings(settings), request, nullptr, &cancel);
    if (exchange.failure)
        return R::failure(exchange.timedOut ? std::string("Updater check timed out") : *exchange.failure, ErrorKind::Io);
    // Unlike the details request, any other non-success status is a failure here, and it is
    // reported to the caller.
    if (exchange.status == 204) return std::optional<PendingUpdate>{};
    if (!isHttpSuccess(exchange.status))
        return R::failure("the release service answered HTTP " + std::to_string(exchange.status), ErrorKind::Io);
    const auto json = Json::parse(exchange.body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return R::failure("the release manifest is not a JSON object", ErrorKind::Io);
    return readManifest(json, currentVersion, currentTarget());
}

UpdateDecision decideUpdate(const std::optional<std::string>& currentVersion,
                            const std::optional<PendingUpdate>& updaterAnswer, const std::optional<Json>& details) {
    UpdateDecision out;
    // With neither answer, the default decision offers nothing.
    if (!updaterAnswer && !details) return out;
    const Json& manifest = updaterAnswer ? updaterAnswer->manifest : *details;
    // "_meta" is read only from the details, never from the updater's manifest. Without it, meta
    // is null and every trueField on it is false.
    const Json meta = details && details->contains("_meta") ? (*details)["_meta"] : Json();
    const std::string current = currentVersion.value_or("unknown");

    bool offered = false;
    // The offer is decided in this order: an updater answer; a blocking or mandatory flag in meta;
    // meta's own updateAvailable flag; and only then a version comparison. Example: with no
    // updater answer and meta {"updateAvailable": false}, nothing is offered even if the manifest
    // names a newer version.
    if (updaterAnswer) offered = true;
    else if (trueField(meta, "isBlocked") || trueField(meta, "isMandatory")) offered = true;
    else if (meta.is_object() && meta.contains("updateAvailable") && meta["updateAvailable"].is_boolean())
        offered = meta["updateAvailable"].get<bool>();
    else if (const auto v = stringField(manifest, "version")) offered = isVersionOlder(current, *v);
    if (!offered) return out;

    UpdateInfo info;
    // The details' version wins over the manifest's. When only the details answered, the manifest
    // is the details, so both lookups read the same object.
    auto latest = details ? nonEmpty(stringField(*details, "version")) : std::nullopt;
    if (!latest) latest = nonEmpty(stringField(manifest, "version"));
    if (!latest) {
        // Without a version there is nothing to show unless the updater has its own answer.
        if (!updaterAnswer) return out;
        info.currentVersion = updaterAnswer->currentVersion.empty() ? "unknown" : updaterAnswer->currentVersion;
        info.latestVersion = updaterAnswer->version.empty() ? "unknown" : updaterAnswer->version;
        info.releaseNotes = updaterAnswer->notes;
    } else {
        info.latestVersion = *latest;
        info.currentVersion = current;
        info.minSupportedVersion = nonEmpty(stringField(meta, "minSupportedVersion"));
        if (!info.minSupportedVersion) info.minSupportedVersion = nonEmpty(stringField(manifest, "min_version"));
        info.isMandatory = trueField(meta, "isMandatory") || trueField(manifest, "is_critical");
        // The minimum-version test needs a known current version. If the version could not be
        // read, only meta's isBlocked can block, because "unknown" is never compared.
        info.isBlocked = trueField(meta, "isBlocked") ||
                         (info.minSupportedVersion && currentVersion &&
                          isVersionOlder(*currentVersion, *info.minSupportedVersion));
        info.releaseNotes = details ? nonEmpty(stringField(*details, "notes")) : std::nullopt;
        if (!info.releaseNotes) info.releaseNotes = nonEmpty(stringField(manifest, "notes"));
    }
    out.shouldUpdate = true;
    // This stays empty when the offer came only from the details; downloadAndInstall then asks the
    // updater again.
    out.update = updaterAnswer;
    out.info = std::move(info);
    return out;
}

UpdateDecision checkForUpdate(const EndpointSettings& settings, const std::optional<std::string>& currentVersion,
                              const UpdateTimeouts& timeouts, const CancelToken& cancel) {
    // "unknown" is sent in the requests when the version could not be read, but decideUpdate gets
    // the original optional so it can tell the two cases apart.
    const std::string current = currentVersion.value_or("unknown");
    const auto details = fetchUpdateDetails(settings, current, timeouts.details, cancel);
    std::optional<PendingUpdate> updater;
    std::optional<std::string> failure;
    // A failed updater check counts as "no updater answer", so the details alone can still produce
    // an offer. The reason is kept in updaterFailure.
    if (auto checked = checkUpdater(settings, current, timeouts.updaterCheck, cancel)) {
        updater = std::move(*checked);
    } else {
        failure = checked.error();
        log::write("update", "plugin check failed: " + checked.error());
    }
    auto decision = decideUpdate(currentVersion, updater, details);
    decision.updaterFailure = std::move(failure);
    decision.detailsAnswered = details.has_value();
    return decision;
}

}  // namespace orvane::host
