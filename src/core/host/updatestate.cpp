/*
 * Moves one UpdateState through a check, a download and an install, each opened by a begin call
 * and closed by a finish or fail call, and derives the banner and the blocking dialog from the
 * resulting state. The functions share nothing beyond the struct passed in, so the caller keeps
 * the order: beginInstall refuses unless a download has reached Ready. Every failure leaves
 * downloadStatus at Error with the message in error, and both views read that to swap their main
 * button for a retry.
 */
#include "host/updatestate.h"

#include "common/log.h"

#include <algorithm>
#include <cmath>

namespace orvane::host {

const char* downloadStatusName(DownloadStatus status) {
    switch (status) {
        case DownloadStatus::Idle: return "idle";
        case DownloadStatus::Checking: return "checking";
        case DownloadStatus::Downloading: return "downloading";
        case DownloadStatus::Ready: return "ready";
        case DownloadStatus::Installing: return "installing";
        case DownloadStatus::Error: return "error";
    }
    // Reached only by a value outside the six enumerators, which is reported as "idle".
    return "idle";
}

// Only Idle and Error let a scheduled check run, so a failed check or download is tried again on
// the next scheduled check.
bool scheduledCheckAllowed(const UpdateState& state) {
    return state.downloadStatus != DownloadStatus::Checking && state.downloadStatus != DownloadStatus::Downloading &&
           state.downloadStatus != DownloadStatus::Ready && state.downloadStatus != DownloadStatus::Installing;
}

void beginCheck(UpdateState& state) {
    state.downloadStatus = DownloadStatus::Checking;
    state.error.reset();
}

// When no update is offered, updateInfo is kept as it was and only pendingUpdate is cleared. When
// one is offered, dismissed is reset so the banner shows again after an earlier dismissal. Both
// paths return the status to Idle.
bool finishCheck(UpdateState& state, UpdateDecision decision) {
    if (!decision.shouldUpdate || !decision.info) {
        state.downloadStatus = DownloadStatus::Idle;
        state.pendingUpdate.reset();
        return false;
    }
    state.updateInfo = std::move(decision.info);
    state.dismissed = false;
    state.pendingUpdate = std::move(decision.update);
    state.downloadStatus = DownloadStatus::Idle;
    return true;
}

void failCheck(UpdateState& state, const std::string& message) {
    log::write("update", "Update check failed: " + message);
    state.downloadStatus = DownloadStatus::Error;
    state.error = message;
}

void beginDownload(UpdateState& state) {
    state.downloadStatus = DownloadStatus::Downloading;
    state.downloadProgress = 0;
    state.downloadedBytes = 0;
    state.totalBytes = 0;
    state.error.reset();
}

void applyDownloadEvent(UpdateState& state, const DownloadEvent& event) {
    switch (event.kind) {
        case DownloadEvent::Kind::Started:
            // A negative announced length is clamped to 0, which Progress treats as unknown and
            // answers with 0%.
            state.totalBytes = std::max<std::int64_t>(0, event.contentLength);
            break;
        case DownloadEvent::Kind::Progress:
            state.downloadedBytes += event.chunkLength;
            // Rounds half up and caps at 100 when chunks overrun the announced length. For
            // example, 3 of 8 bytes gives 37.5, plus 0.5 is 38, floored to 38.
            state.downloadProgress =
                state.totalBytes > 0
                    ? std::min(100, static_cast<int>(std::floor(100.0 * static_cast<double>(state.downloadedBytes) /
                                                                    static_cast<double>(state.totalBytes) +
                                                                0.5)))
                    : 0;
            break;
        case DownloadEvent::Kind::Finished:
            // Sets the same Ready-at-100 that a successful finishDownload sets, so either call
            // alone marks the download complete.
            state.downloadStatus = DownloadStatus::Ready;
            state.downloadProgress = 100;
            break;
    }
}

void finishDownload(UpdateState& state, const Status& outcome) {
    if (outcome) {
        state.downloadStatus = DownloadStatus::Ready;
        state.downloadProgress = 100;
        return;
    }
    // An empty error text is replaced so the banner and the dialog always have a message.
    const std::string message = outcome.error().empty() ? "Download failed" : outcome.error();
    log::write("update", "Download failed: " + message);
    state.downloadStatus = DownloadStatus::Error;
    state.error = message;
}

bool beginInstall(UpdateState& state) {
    if (state.downloadStatus != DownloadStatus::Ready) {
        // The status is left unchanged, so a download that is still running keeps running.
        state.error = kUpdateNotReady;
        return false;
    }
    state.downloadStatus = DownloadStatus::Installing;
    return true;
}

void failInstall(UpdateState& state, const std::string& message) {
    const std::string text = message.empty() ? "Installation failed" : message;
    log::write("update", "Install failed: " + text);
    state.downloadStatus = DownloadStatus::Error;
    state.error = text;
}

void dismissUpdate(UpdateState& state) {
    // A mandatory update cannot be dismissed, so its banner stays.
    if (state.updateInfo && state.updateInfo->isMandatory) return;
    state.dismissed = true;
}

// Clears updateInfo as well, so both views become invisible until new info arrives.
void resetUpdateState(UpdateState& state) { state = UpdateState{}; }

void setUpdateInfo(UpdateState& state, std::optional<UpdateInfo> info) { state.updateInfo = std::move(info); }

namespace {

// Returns the text before the first newline, or the whole text when it has none, and drops a
// trailing CR. For example, "Fixes\r\nMore" gives "Fixes".
std::string firstLine(const std::optional<std::string>& notes) {
    if (!notes) return {};
    std::string line = notes->substr(0, notes->find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

BannerView bannerView(const UpdateState& s) {
    BannerView v;
    const auto& info = s.updateInfo;
    // The banner stays visible after an Error so that Retry can be offered. It is hidden only
    // while installing, after a dismissal, or without available info.
    v.visible = info && info->available && !s.dismissed && s.downloadStatus != DownloadStatus::Installing;
    if (!v.visible) return v;
    const bool downloading = s.downloadStatus == DownloadStatus::Downloading;
    const bool ready = s.downloadStatus == DownloadStatus::Ready;
    // Ready takes precedence over downloading. Every other status, Error included, shows the
    // version text with the first line of the notes.
    if (ready) {
        v.text = "Update ready to install";
    } else if (downloading) {
        v.text = "Downloading update... " + std::to_string(s.downloadProgress) + "%";
    } else {
        v.text = "Version " + info->latestVersion + " available";
        v.notesLine = firstLine(info->releaseNotes);
    }
    v.showProgress = downloading;
    v.progress = s.downloadProgress;
    v.failed = s.downloadStatus == DownloadStatus::Error;
    // After a failure "Retry" takes the place of "Update Now".
    v.updateNow = !downloading && !ready && !v.failed;
    v.retry = v.failed;
    // "Later" is withheld for a mandatory update and while a download runs or waits for its
    // restart. After a failure it appears beside Retry.
    v.later = !downloading && !ready && !info->isMandatory;
    v.restart = ready;
    return v;
}

DialogView dialogView(const UpdateState& s) {
    DialogView v;
    const auto& info = s.updateInfo;
    // Depends only on isBlocked, so dismissUpdate does not hide the dialog.
    v.visible = info && info->isBlocked;
    if (!v.visible) return v;
    v.title = "Update Required";
    v.message = "Your version (" + info->currentVersion + ") is no longer supported. Please update to version " +
                info->latestVersion + " to continue using Orvane Costing.";
    v.currentVersion = info->currentVersion;
    // Without a minimum supported version, the latest version is shown as the required one.
    v.requiredVersion = info->minSupportedVersion.value_or(info->latestVersion);
    v.latestVersion = info->latestVersion;
    v.downloading = s.downloadStatus == DownloadStatus::Downloading;
    v.installing = s.downloadStatus == DownloadStatus::Installing;
    v.progress = s.downloadProgress;
    const bool ready = s.downloadStatus == DownloadStatus::Ready;
    const bool failed = s.downloadStatus == DownloadStatus::Error;
    if (failed) v.error = s.error.value_or("Download failed");
    // After a failure "Retry Download" takes the place of "Download Update".
    v.download = !v.downloading && !ready && !v.installing && !failed;
    v.retry = failed;
    v.restart = ready;
    v.downloadingButton = v.downloading;
    // The notes link is hidden while downloading or installing. notes is filled regardless, and is
    // empty when there are none.
    v.releaseNotes = info->releaseNotes.has_value() && !v.downloading && !v.installing;
    v.notes = info->releaseNotes.value_or("");
    return v;
}

}  // namespace orvane::host
