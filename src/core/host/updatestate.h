#pragma once
// The update state behind the banner and the blocking dialog: its
// transitions, and what the banner and the dialog show of it. It lives in
// memory only; a restart begins with no update info.
//
// The transitions are plain functions so that the desktop, which runs the
// checks and downloads on workers, and the tests drive the same rules.

#include "common/result.h"
#include "host/updatecheck.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::host {

enum class DownloadStatus { Idle, Checking, Downloading, Ready, Installing, Error };
// "idle", "checking", "downloading", "ready", "installing", "error"
const char* downloadStatusName(DownloadStatus status);

// The updater's download events.
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Progress;
    std::int64_t contentLength = 0;  // Started: the announced length, 0 when unknown
    std::int64_t chunkLength = 0;    // Progress
};

struct UpdateState {
    std::optional<UpdateInfo> updateInfo;
    DownloadStatus downloadStatus = DownloadStatus::Idle;
    int downloadProgress = 0;  // 0-100
    std::int64_t downloadedBytes = 0;
    std::int64_t totalBytes = 0;
    std::optional<std::string> error;
    bool dismissed = false;
    std::optional<PendingUpdate> pendingUpdate;
};

inline constexpr const char* kUpdateNotReady = "Update not ready for installation";

// Whether the 4-hourly check may run now: not while a download runs or a
// downloaded update waits for its restart, which a check would reset.
bool scheduledCheckAllowed(const UpdateState& state);

// checkForUpdate: "checking" with the error cleared, then the decision or the failure.
void beginCheck(UpdateState& state);
bool finishCheck(UpdateState& state, UpdateDecision decision);  // whether an update is offered
void failCheck(UpdateState& state, const std::string& message);

// startDownload: "downloading" with progress, byte counts and error reset;
// events while it runs; "ready" at 100 on success, "error" on failure.
void beginDownload(UpdateState& state);
void applyDownloadEvent(UpdateState& state, const DownloadEvent& event);
void finishDownload(UpdateState& state, const Status& outcome);

// installUpdate: from "ready" the status becomes "installing" and the caller
// restarts (true); from any other status only the error is set (false).
bool beginInstall(UpdateState& state);
void failInstall(UpdateState& state, const std::string& message);

// Hides the banner until a later check offers an update again; no effect for a mandatory update.
void dismissUpdate(UpdateState& state);
void resetUpdateState(UpdateState& state);
void setUpdateInfo(UpdateState& state, std::optional<UpdateInfo> info);

// ------------------------------------------------------------ what is shown

struct BannerView {
    bool visible = false;
    std::string text;       // "Version 1.2.0 available", "Downloading update... 40%", "Update ready to install"
    std::string notesLine;  // the first line of the release notes, beneath the text; may be empty
    bool showProgress = false;
    int progress = 0;
    bool failed = false;  // "Download failed"
    bool updateNow = false;
    bool later = false;
    bool restart = false;
    bool retry = false;
};
BannerView bannerView(const UpdateState& state);

struct DialogView {
    bool visible = false;
    std::string title;  // "Update Required"
    std::string message;
    std::string currentVersion, requiredVersion, latestVersion;
    bool downloading = false;  // "Downloading update..." with "{p}%" and a bar
    int progress = 0;
    bool installing = false;  // a spinner with "Installing update..."
    std::string error;        // after a failure
    bool download = false;    // "Download Update"
    bool restart = false;     // "Restart to Update"
    bool downloadingButton = false;  // a disabled "Downloading..."
    bool retry = false;       // "Retry Download"
    bool releaseNotes = false;  // "View release notes"
    std::string notes;
};
DialogView dialogView(const UpdateState& state);

}  // namespace orvane::host
