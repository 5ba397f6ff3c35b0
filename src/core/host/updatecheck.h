#pragma once
// The update check: the release service's manifest as the updater reads it,
// the details request of the update client, the version comparison and the
// decision whether (and how insistently) an update is offered.

#include "common/progress.h"
#include "host/endpoints.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::host {

inline constexpr const char* kAppSlug = "orvane-costing";
inline constexpr std::chrono::hours kUpdateCheckInterval{4};

struct UpdateTimeouts {
    std::chrono::milliseconds details = std::chrono::seconds(15);
    std::chrono::milliseconds updaterCheck = std::chrono::seconds(15);
    std::chrono::milliseconds downloadAndInstall = std::chrono::seconds(120);
};

// The 4-hour schedule of the update checks, in milliseconds.
std::int64_t getUpdateCheckIntervalMs();

// "https://{releaseServiceHost}/api/apps/orvane-costing/releases/latest"
std::string releaseEndpoint(const EndpointSettings& settings);

// The platform of this build: "linux", "windows" or "macos", and "x86_64",
// "aarch64" or "i686"; the manifest's platform key is "{platform}-{arch}".
struct ReleaseTarget {
    std::string platform;
    std::string arch;
    std::string key() const { return platform + "-" + arch; }
};
ReleaseTarget currentTarget();

// Whether version a is older than b: a leading "v" removed, the first three
// dot-separated parts compared as numbers (missing parts are 0, parts that
// are not numbers compare as equal).
bool isVersionOlder(std::string_view a, std::string_view b);

// The updater's pending update: what it found in the manifest for this platform.
struct PendingUpdate {
    std::string currentVersion;
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;        // the package
    std::string signature;  // minisign signature of the package (file text or its base64)
    nlohmann::json manifest;
};

// What the banner and the blocking dialog show.
struct UpdateInfo {
    bool available = true;
    std::string currentVersion;
    std::string latestVersion;
    bool isMandatory = false;
    bool isBlocked = false;
    std::optional<std::string> minSupportedVersion;
    std::optional<std::string> releaseNotes;
};

struct UpdateDecision {
    bool shouldUpdate = false;
    std::optional<PendingUpdate> update;  // the updater's update object, when it reported one
    std::optional<UpdateInfo> info;       // set when an update is offered
    // Why the updater had no answer, when its check failed (it counts as no
    // answer for the decision; a caller may still want to say so).
    std::optional<std::string> updaterFailure;
    bool detailsAnswered = false;
};

// The details request: GET with current_version, platform and arch. None for
// 204, 404, any other non-success status and any failure (logged).
std::optional<nlohmann::json> fetchUpdateDetails(const EndpointSettings& settings, std::string_view currentVersion,
                                                 std::chrono::milliseconds timeout,
                                                 const CancelToken& cancel = NeverCancel{});

// The updater's check: the manifest of the release endpoint. None when the
// service answers 204 or the release is not newer; a failure for network
// errors, bad manifests and a release without a package for this platform.
Result<std::optional<PendingUpdate>> checkUpdater(const EndpointSettings& settings, std::string_view currentVersion,
                                                  std::chrono::milliseconds timeout,
                                                  const CancelToken& cancel = NeverCancel{});
// Reads a manifest as the updater does (exposed for tests).
Result<std::optional<PendingUpdate>> readManifest(const nlohmann::json& manifest, std::string_view currentVersion,
                                                  const ReleaseTarget& target);

// The decision from the updater's answer (an update or none) and the details
// (or none). `currentVersion` is none when it could not be read.
UpdateDecision decideUpdate(const std::optional<std::string>& currentVersion,
                            const std::optional<PendingUpdate>& updaterAnswer,
                            const std::optional<nlohmann::json>& details);

// Reads the current version, asks the details and the updater, and decides.
// The cancel token stops the requests early (the window closes).
UpdateDecision checkForUpdate(const EndpointSettings& settings, const std::optional<std::string>& currentVersion,
                              const UpdateTimeouts& timeouts = {}, const CancelToken& cancel = NeverCancel{});

}  // namespace orvane::host
