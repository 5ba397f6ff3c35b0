#pragma once
// Downloading, verifying and installing a release package on Linux.
//
// An installation is a folder that holds one folder per version and a
// symbolic link "current" to the version in use:
//
//   <root>/current -> orvane-costing-1.1.0
//   <root>/orvane-costing-1.0.0/bin/orvane-costing   (still running until the restart)
//   <root>/orvane-costing-1.1.0/bin/orvane-costing
//
// A package is downloaded into a private staging folder under <root>, its
// minisign signature is checked against the configured key, and only then is
// it unpacked, moved beside the running version and made current by renaming
// a new link over "current". Until that rename nothing the running version
// uses has changed, so a failure at any step leaves it intact.

#include "common/progress.h"
#include "common/result.h"
#include "host/updatecheck.h"
#include "host/updatestate.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::host {

inline constexpr const char* kCurrentLink = "current";
inline constexpr const char* kVersionFolderPrefix = "orvane-costing-";
inline constexpr const char* kDesktopExecutable = "bin/orvane-costing";

struct InstallLayout {
    std::filesystem::path root;        // holds the version folders and "current"
    std::filesystem::path runningDir;  // the version folder this process runs from
};

// The running program's executable (its real path).
std::filesystem::path runningExecutable();
// The layout around an executable at <root>/<version folder>/bin/<name>, when
// <root>/current is a symbolic link; otherwise a failure that says this copy
// was not installed from a release package.
Result<InstallLayout> detectInstallLayout(const std::filesystem::path& executable);
// What a restart runs: <root>/current/bin/orvane-costing.
std::filesystem::path restartExecutable(const InstallLayout& layout);

// Unpacks a package whose signature has been checked into a new version folder
// and makes it current.
Status installVerifiedPackage(const InstallLayout& layout, const std::filesystem::path& package,
                              std::string_view version);

using DownloadEventSink = std::function<void(const DownloadEvent&)>;

// The updater's download and installation. Without an update object it asks
// the updater again first. Fails with a clear message, and installs nothing,
// when the key is missing or malformed, the signature is missing, malformed
// or does not verify, the download fails or is cut short, or the whole takes
// longer than the timeout.
Status downloadAndInstall(const EndpointSettings& settings, std::optional<PendingUpdate> update,
                          const InstallLayout& layout, std::string_view currentVersion, const DownloadEventSink& onEvent,
                          const UpdateTimeouts& timeouts = {}, const CancelToken& cancel = NeverCancel{});

}  // namespace orvane::host
