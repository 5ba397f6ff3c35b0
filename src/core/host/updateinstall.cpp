/*
 * Downloads, verifies and installs a release on Linux, using /proc/self/exe, mkdtemp, symlink,
 * rename and fsync. downloadAndInstall takes an update (or asks the updater for one), and reads
 * and matches the signing key before anything is downloaded. It then downloads into a fresh
 * staging folder under the install root and checks the signature before anything is unpacked.
 * installVerifiedPackage unpacks into that staging folder, renames the result to a version folder
 * beside the running one, switches "current" by renaming a new link over it, and prunes other
 * version folders. The staging folder is removed on every return, success included.
 */
#include "host/updateinstall.h"

#include "common/keys.h"
#include "common/log.h"
#include "host/https.h"
#include "host/minisign.h"
#include "host/packagearchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>

namespace orvane::host {

namespace fs = std::filesystem;

namespace {

// Also the name removeStaleStaging looks for, so the folders left by a killed run are found again.
constexpr const char* kStagingPrefix = ".staging-";
constexpr const char* kNotInstalled = "The update was not installed.";

Status fail(const std::string& message, ErrorKind kind = ErrorKind::Io) { return Status::failure(message, kind); }

// A version becomes a folder name: nothing but letters, digits, dots, plus and minus.
bool isSafeVersion(std::string_view v) {
    // The version becomes a path component, so '/' is excluded and a leading dot rules out "." and
    // "..". Example: "1.1.0+build.5" passes, while "../x" or "1.0/evil" fail.
    if (v.empty() || v.size() > 64 || v.front() == '.') return false;
    for (char c : v)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return false;
    return true;
}

Status syncDir(const fs::path& dir) {
    // fsync on a directory flushes its entries, so the renames and links made in it survive a
    // crash. O_DIRECTORY makes the open fail for anything that is not a directory.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("Cannot open " + dir.string() + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) return fail("Cannot flush " + dir.string() + ": " + std::strerror(errno));
    return Status::success();
}

// Removes a folder that is only ours (staging, a half-finished version).
void removeQuietly(const fs::path& p) {
    std::error_code ec;
    // The error_code overload does not throw; a failure here is only logged, since callers use
    // this on paths that are already cleaning up.
    fs::remove_all(p, ec);
    if (ec) log::write("update", "Could not remove " + p.string() + ": " + ec.message());
}

// Staging folders left by an interrupted run.
void removeStaleStaging(const fs::path& root) {
    std::error_code ec;
    // If root cannot be listed, ec is set and the loop body never runs. Only real directories are
    // removed; a symlink with the prefix is skipped.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(kStagingPrefix, 0) == 0 && entry.is_directory(ec) && !entry.is_symlink(ec))
            removeQuietly(entry.path());
    }
}

Status swapCurrent(const fs::path& root, const std::string& folder) {
    // symlink() cannot overwrite an existing path, so the link is made under a random name first.
    // Its target is the bare folder name, so it resolves inside root wherever root is mounted.
    const fs::path temp = root / (".current-" + keys::randomBase36(7));
    if (::symlink(folder.c_str(), temp.c_str()) != 0)
        return fail("Cannot create the link " + temp.string() + ": " + std::strerror(errno));
    // rename() replaces "current" in one step: it names either version, never neither.
    if (::rename(temp.c_str(), (root / kCurrentLink).c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("Cannot switch " + (root / kCurrentLink).string() + ": " + why);
    }
    // Synced after the rename, so the switch is on disk before success is reported.
    return syncDir(root);
}

// Removes every version folder except `keep` and the one this process runs from (compared by
// resolved path), and skips symlinks. Example: with 0.9.0, 1.0.0 (running) and 1.1.0 (keep), only
// 0.9.0 is removed.
void pruneOldVersions(const InstallLayout& layout, const std::string& keep) {
    std::error_code ec;
    const auto running = fs::weakly_canonical(layout.runningDir, ec);
    for (const auto& entry : fs::directory_iterator(layout.root, ec)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(kVersionFolderPrefix, 0) != 0 || name == keep || entry.is_symlink(ec)) continue;
        if (fs::weakly_canonical(entry.path(), ec) == running) continue;
        removeQuietly(entry.path());
    }
}

struct Keys {
    minisign::PublicKey key;
    minisign::Signature signature;
};

Result<Keys> readKeys(const EndpointSettings& settings, const PendingUpdate& update) {
    using R = Result<Keys>;
    // A missing key is a configuration conflict; everything after it is invalid input. Each
    // message ends with kNotInstalled.
    if (settings.updatePublicKey.empty())
        return R::failure("No release signing key is configured (endpoint setting updatePublicKey), so the update "
                          "cannot be verified. " + std::string(kNotInstalled), ErrorKind::Conflict);
    auto key = minisign::parsePublicKey(settings.updatePublicKey);
    if (!key)
        return R::failure("The configured release signing key is malformed: " + key.error() + ". " + kNotInstalled,
                          ErrorKind::InvalidInput);
    if (update.signature.empty())
        return R::failure("The release " + update.version + " has no signature for its package. " + kNotInstalled,
                          ErrorKind::InvalidInput);
    auto signature = minisign::parseSignature(update.signature);
    if (!signature)
        return R::failure("The signature of the release " + update.version + " is malformed: " + signature.error() +
                              ". " + kNotInstalled,
                          ErrorKind::InvalidInput);
    return Keys{*key, *signature};
}

Status download(const EndpointSettings& settings, const std::string& url, const fs::path& file,
                const DownloadEventSink& onEvent, std::chrono::milliseconds timeout, const CancelToken& cancel) {
    // trunc, so leftover bytes from an earlier file at this path cannot join the package.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return fail("Cannot create " + file.string());
    bool ok = true;
    HttpsBodySink sink;
    sink.onHeaders = [&](long status, std::int64_t length) {
        // Started is only reported for a success status, and an unknown or negative length is
        // reported as 0.
        if (isHttpSuccess(status) && onEvent)
            onEvent({DownloadEvent::Kind::Started, std::max<std::int64_t>(0, length), 0});
    };
    sink.onChunk = [&](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // Returns whether the write succeeded, so a full disk is reported to the exchange after
        // the first failed chunk.
        ok = static_cast<bool>(out);
        if (ok && onEvent) onEvent({DownloadEvent::Kind::Progress, 0, static_cast<std::int64_t>(chunk.size())});
        return ok;
    };
    HttpsRequest request;
    request.url = url;
    request.timeout = timeout;
    request.followRedirects = true;
    const auto exchange = httpsExchange(httpsSettings(settings), request, &sink, &cancel);
    // Closed before the checks, so a failure to flush the last buffered bytes also sets the
    // stream's failure state tested below.
    out.close();
    // The order decides the message: timeout, cancellation, local write error, network failure,
    // then HTTP status.
    if (exchange.timedOut) return fail("Update download timed out. Please retry.");
    if (exchange.cancelled) return Status::failure("The update download was cancelled.", ErrorKind::Cancelled);
    if (!ok || !out) return fail("Cannot write the update package to " + file.string());
    if (exchange.failure) return fail("Update download failed: " + *exchange.failure);
    if (!isHttpSuccess(exchange.status))
        return fail("Update download failed: the server answered HTTP " + std::to_string(exchange.status));
    return Status::success();
}

}  // namespace

fs::path runningExecutable() {
    std::error_code ec;
    // An empty path is returned when the link cannot be read.
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

Result<InstallLayout> detectInstallLayout(const fs::path& executable) {
    using R = Result<InstallLayout>;
    std::error_code ec;
    // Resolving symlinks matters: a program started as <root>/current/bin/orvane-costing still
    // gives the real version folder. Example: /opt/oc/orvane-costing-1.0.0/bin/orvane-costing
    // yields runningDir /opt/oc/orvane-costing-1.0.0 and root /opt/oc.
    const fs::path exe = fs::weakly_canonical(executable, ec);
    const fs::path versionDir = exe.parent_path().parent_path();
    const fs::path root = versionDir.parent_path();
    if (exe.empty() || exe.parent_path().filename() != "bin" || !fs::is_symlink(root / kCurrentLink, ec))
        return R::failure("This copy of Orvane Costing was not installed from a release package (there is no \"" +
                              std::string(kCurrentLink) + "\" link beside " + versionDir.string() +
                              "), so it cannot install updates. Install the new version as the README describes.",
                          ErrorKind::Conflict);
    return InstallLayout{root, versionDir};
}

// Goes through "current", so after a swap a restart runs the new version.
fs::path restartExecutable(const InstallLayout& layout) { return layout.root / kCurrentLink / kDesktopExecutable; }

Status installVerifiedPackage(const InstallLayout& layout, const fs::path& package, std::string_view version) {
    if (!isSafeVersion(version))
        return fail("The release version \"" + std::string(version) + "\" cannot name a folder. " + kNotInstalled,
                    ErrorKind::InvalidInput);
    const std::string folder = kVersionFolderPrefix + std::string(version);
    const fs::path target = layout.root / folder;
    std::error_code ec;
    // Refuses when the target is the running folder or already the one "current" names; replacing
    // either would touch files in use.
    if (fs::weakly_canonical(target, ec) == fs::weakly_canonical(layout.runningDir, ec) ||
        fs::weakly_canonical(layout.root / kCurrentLink, ec) == fs::weakly_canonical(target, ec))
        return fail("Version " + std::string(version) + " is already installed.", ErrorKind::Conflict);

    // The unpacked folder sits beside the package. rename() below needs it and the target on one
    // filesystem, which downloadAndInstall ensures by staging under root.
    const fs::path unpacked = package.parent_path() / "files";
    fs::create_directory(unpacked, ec);
    if (ec) return fail("Cannot create " + unpacked.string() + ": " + ec.message());
    if (auto ok = unpackPackage(package, unpacked); !ok) return Status::failure(ok.error() + " " + kNotInstalled, ok.errorKind());
    // symlink_status makes a symlink in the package at this path fail the check; only a regular
    // file counts.
    if (!fs::is_regular_file(fs::symlink_status(unpacked / kDesktopExecutable, ec)))
        return fail("The update package does not contain " + std::string(kDesktopExecutable) + ". " + kNotInstalled,
                    ErrorKind::InvalidInput);

    // A folder of this version that is not in use is left from an earlier attempt.
    if (fs::exists(fs::symlink_status(target, ec))) removeQuietly(target);
    if (::rename(unpacked.c_str(), target.c_str()) != 0)
        return fail("Cannot move the new version to " + target.string() + ": " + std::strerror(errno) + ". " +
                    kNotInstalled);
    // Flushes the new folder's entry before "current" can point at it.
    if (auto ok = syncDir(layout.root); !ok) return ok;
    if (auto ok = swapCurrent(layout.root, folder); !ok) {
        // "current" still names the old version here, so the new folder is unused and can go.
        removeQuietly(target);
        return Status::failure(ok.error() + ". " + kNotInstalled, ok.errorKind());
    }
    // Pruning runs only after a successful switch.
    pruneOldVersions(layout, folder);
    return Status::success();
}

Status downloadAndInstall(const EndpointSettings& settings, std::optional<PendingUpdate> update,
                          const InstallLayout& layout, std::string_view currentVersion, const DownloadEventSink& onEvent,
                          const UpdateTimeouts& timeouts, const CancelToken& cancel) {
    // Start of the overall deadline checked after verification; the download's own timeout covers
    // only the transfer.
    const auto started = std::chrono::steady_clock::now();
    if (!update) {
        auto fresh = checkUpdater(settings, currentVersion, timeouts.updaterCheck, cancel);
        if (!fresh) return Status(fresh.errorValue());
        if (!*fresh) return Status::failure("No update available to install.", ErrorKind::NotFound);
        update = std::move(**fresh);
    }
    auto keys = readKeys(settings, *update);
    if (!keys) return Status(keys.errorValue());
    // A key-id mismatch fails before any download, since such a signature could never verify.
    if (keys->signature.keyId != keys->key.keyId)
        return fail("The release " + update->version + " was signed with key " +
                        minisign::keyIdText(keys->signature.keyId) + ", not with the configured key " +
                        minisign::keyIdText(keys->key.keyId) + ". " + kNotInstalled,
                    ErrorKind::InvalidInput);

    removeStaleStaging(layout.root);
    // mkdtemp replaces the six X's with a unique suffix and creates the folder in place, so
    // pattern then holds its path.
    std::string pattern = (layout.root / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail("Cannot create a staging folder in " + layout.root.string() + ": " + std::strerror(errno));
    const fs::path staging = pattern;
    // The destructor runs on every return below. On success the unpacked files have already been
    // renamed out of staging, so only the package is deleted.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { removeQuietly(dir); }
    } cleanup{staging};

    const fs::path package = staging / "package.zip";
    if (auto ok = download(settings, update->url, package, onEvent, timeouts.downloadAndInstall, cancel); !ok)
        return ok;
    if (auto ok = minisign::verifyFile(keys->key, keys->signature, package); !ok)
        return fail("The update package of release " + update->version + " failed its signature check: " + ok.error() +
                        ". " + kNotInstalled,
                    ErrorKind::InvalidInput);
    // Checked before installing, so an exchange that ran over the budget installs nothing.
    if (std::chrono::steady_clock::now() - started > timeouts.downloadAndInstall)
        return fail("Update download timed out. Please retry.");
    if (auto ok = installVerifiedPackage(layout, package, update->version); !ok) return ok;
    // Finished is sent only after "current" has been switched.
    if (onEvent) onEvent({DownloadEvent::Kind::Finished, 0, 0});
    return Status::success();
}

}  // namespace orvane::host
