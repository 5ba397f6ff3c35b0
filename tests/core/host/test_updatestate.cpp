// The update state: its transitions and what the banner and the blocking
// dialog show in each state.

#include "common/log.h"
#include "host/updatestate.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::host;

namespace {

// Builds a decision that offers latest over the running 1.0.0. mandatory and blocked set the
// matching info flags, and minimum sets the optional minimum version. notes supplies two lines, of
// which the banner shows only the first.
UpdateDecision offer(const std::string& latest, bool mandatory = false, bool blocked = false,
                     std::optional<std::string> minimum = std::nullopt,
                     std::optional<std::string> notes = std::string("Faster costing.\nMore fixes.")) {
    UpdateDecision d;
    d.shouldUpdate = true;
    d.info = UpdateInfo{true, "1.0.0", latest, mandatory, blocked, minimum, notes};
    d.update = PendingUpdate{"1.0.0", latest, notes, std::nullopt, "https://example.org/p.zip", "sig", {}};
    return d;
}

class UpdateStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Log lines are captured so tests can check what each failure wrote; TearDown clears the
        // sink so later tests do not write into this destroyed vector.
        log::setSink([this](const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override { log::setSink(nullptr); }
    UpdateState m_state;
    std::vector<std::string> m_log;
};

TEST_F(UpdateStateTest, AnOfferedUpdateShowsTheBanner) {
    beginCheck(m_state);
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Checking);
    // finishCheck returns true for a decision that offers an update, and moves the status from
    // Checking back to Idle.
    EXPECT_TRUE(finishCheck(m_state, offer("1.0.1")));
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Idle);
    EXPECT_TRUE(m_state.pendingUpdate);

    const auto banner = bannerView(m_state);
    EXPECT_TRUE(banner.visible);
    EXPECT_EQ(banner.text, "Version 1.0.1 available");
    EXPECT_EQ(banner.notesLine, "Faster costing.");
    EXPECT_TRUE(banner.updateNow);
    EXPECT_TRUE(banner.later);
    EXPECT_FALSE(banner.restart || banner.retry || banner.showProgress || banner.failed);
    EXPECT_FALSE(dialogView(m_state).visible);

    // Dismissing hides the banner; the next offering finishCheck shows it again, as the following
    // lines check.
    dismissUpdate(m_state);
    EXPECT_FALSE(bannerView(m_state).visible);
    // A later check that finds an update again shows it again.
    beginCheck(m_state);
    finishCheck(m_state, offer("1.0.1"));
    EXPECT_TRUE(bannerView(m_state).visible);

    beginCheck(m_state);
    // An empty decision returns false and drops the pending update.
    EXPECT_FALSE(finishCheck(m_state, UpdateDecision{}));
    EXPECT_FALSE(m_state.pendingUpdate);
}

TEST_F(UpdateStateTest, AMandatoryUpdateCannotBePutOff) {
    // No beginCheck is needed first; for a mandatory offer the Later button is missing and
    // dismissUpdate leaves dismissed unset.
    finishCheck(m_state, offer("1.1.0", true));
    auto banner = bannerView(m_state);
    EXPECT_TRUE(banner.updateNow);
    EXPECT_FALSE(banner.later);
    dismissUpdate(m_state);
    EXPECT_FALSE(m_state.dismissed);
    EXPECT_TRUE(bannerView(m_state).visible);
}

TEST_F(UpdateStateTest, AMinimumVersionShowsTheBlockingDialog) {
    // blocked with minimum 1.2.0 shows the dialog: requiredVersion is the minimum, while the
    // message names the latest version.
    finishCheck(m_state, offer("1.3.0", false, true, std::string("1.2.0")));
    const auto d = dialogView(m_state);
    ASSERT_TRUE(d.visible);
    EXPECT_EQ(d.title, "Update Required");
    EXPECT_EQ(d.message,
              "Your version (1.0.0) is no longer supported. Please update to version 1.3.0 to continue using Orvane Costing.");
    EXPECT_EQ(d.currentVersion, "1.0.0");
    EXPECT_EQ(d.requiredVersion, "1.2.0");
    EXPECT_EQ(d.latestVersion, "1.3.0");
    EXPECT_TRUE(d.download);
    EXPECT_TRUE(d.releaseNotes);
    EXPECT_FALSE(d.restart || d.retry || d.downloadingButton || d.installing);

    finishCheck(m_state, offer("1.3.0", false, true));
    EXPECT_EQ(dialogView(m_state).requiredVersion, "1.3.0");  // no minimum: the latest version
}

TEST_F(UpdateStateTest, DownloadEventsDriveTheProgress) {
    finishCheck(m_state, offer("1.1.0", false, true));
    beginDownload(m_state);
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Downloading);
    struct Step {
        DownloadEvent event;
        int progress;
        std::int64_t downloaded;
    };
    // Started sets a total of 1000 and each Progress adds its chunk; progress is
    // downloaded*100/total rounded, so 333 gives 33.3 and then 33, and 665 gives 66.5 and then 67.
    const Step steps[] = {
        {{DownloadEvent::Kind::Started, 1000, 0}, 0, 0},
        {{DownloadEvent::Kind::Progress, 0, 333}, 33, 333},
        {{DownloadEvent::Kind::Progress, 0, 332}, 67, 665},  // 66.5 rounds up
        {{DownloadEvent::Kind::Progress, 0, 335}, 100, 1000},
    };
    for (const auto& s : steps) {
        applyDownloadEvent(m_state, s.event);
        EXPECT_EQ(m_state.downloadProgress, s.progress);
        EXPECT_EQ(m_state.downloadedBytes, s.downloaded);
    }
    // The percentage is set directly to check the banner text apart from the event arithmetic.
    m_state.downloadProgress = 40;
    auto banner = bannerView(m_state);
    EXPECT_EQ(banner.text, "Downloading update... 40%");
    EXPECT_TRUE(banner.showProgress);
    EXPECT_FALSE(banner.updateNow || banner.later || banner.restart || banner.retry);
    auto dialog = dialogView(m_state);
    EXPECT_TRUE(dialog.downloading);
    EXPECT_TRUE(dialog.downloadingButton);
    EXPECT_FALSE(dialog.download || dialog.releaseNotes);

    // installUpdate before the download finished changes nothing but the error.
    EXPECT_FALSE(beginInstall(m_state));
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Downloading);
    // kUpdateNotReady is written as the error even though the status stays Downloading.
    EXPECT_EQ(m_state.error, std::string(kUpdateNotReady));

    applyDownloadEvent(m_state, {DownloadEvent::Kind::Finished});
    // Both the Finished event and finishDownload with success are applied; only then is the status
    // Ready.
    finishDownload(m_state, Status::success());
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Ready);
    banner = bannerView(m_state);
    EXPECT_EQ(banner.text, "Update ready to install");
    EXPECT_TRUE(banner.restart);
    EXPECT_FALSE(banner.updateNow || banner.later);
    EXPECT_TRUE(dialogView(m_state).restart);

    EXPECT_FALSE(scheduledCheckAllowed(m_state));  // a check would take "Restart to Update" away
    // Unlike the attempt during downloading, beginInstall from Ready succeeds; Installing hides
    // the banner and leaves the dialog showing only the installing state.
    EXPECT_TRUE(beginInstall(m_state));
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Installing);
    EXPECT_FALSE(bannerView(m_state).visible);
    dialog = dialogView(m_state);
    EXPECT_TRUE(dialog.installing);
    EXPECT_FALSE(dialog.download || dialog.restart || dialog.releaseNotes);

    // An empty failure text is replaced by "Installation failed", and the log line carries the
    // [update] prefix.
    failInstall(m_state, "");
    EXPECT_EQ(m_state.error, std::string("Installation failed"));
    EXPECT_EQ(m_log.back(), "[update] Install failed: Installation failed");
}

TEST_F(UpdateStateTest, AnUnknownLengthShowsNoPercentage) {
    finishCheck(m_state, offer("1.1.0"));
    beginDownload(m_state);
    // A total of 0 means the length is unknown: the percentage stays 0 while the byte count still
    // grows.
    applyDownloadEvent(m_state, {DownloadEvent::Kind::Started, 0, 0});
    applyDownloadEvent(m_state, {DownloadEvent::Kind::Progress, 0, 5000});
    EXPECT_EQ(m_state.downloadProgress, 0);
    EXPECT_EQ(m_state.downloadedBytes, 5000);
}

TEST_F(UpdateStateTest, AFailedDownloadCanBeRetried) {
    struct Case {
        const char* name;
        Status outcome;
        std::string error;
    };
    const Case cases[] = {
        {"with the updater's text", Status::failure("The update package failed its signature check"),
         "The update package failed its signature check"},
        {"without a text", Status::failure(""), "Download failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset first so each case starts from the initial state; an empty failure text falls back
        // to "Download failed".
        resetUpdateState(m_state);
        finishCheck(m_state, offer("1.1.0", false, true));
        beginDownload(m_state);
        finishDownload(m_state, c.outcome);
        EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Error);
        EXPECT_EQ(m_state.error, c.error);
        EXPECT_EQ(m_log.back(), "[update] Download failed: " + c.error);
        const auto banner = bannerView(m_state);
        EXPECT_TRUE(banner.failed);
        EXPECT_TRUE(banner.retry);
        EXPECT_FALSE(banner.updateNow);
        const auto dialog = dialogView(m_state);
        EXPECT_EQ(dialog.error, c.error);
        EXPECT_TRUE(dialog.retry);
        EXPECT_FALSE(dialog.download);
        // Retrying through beginDownload clears the earlier error.
        beginDownload(m_state);
        EXPECT_FALSE(m_state.error);
    }
}

TEST_F(UpdateStateTest, ResetForgetsEverything) {
    finishCheck(m_state, offer("1.1.0"));
    dismissUpdate(m_state);
    // failCheck logs its text; reset then clears info, pending update, error and dismissal and
    // returns to Idle, whose name is "idle".
    failCheck(m_state, "boom");
    EXPECT_EQ(m_log.back(), "[update] Update check failed: boom");
    resetUpdateState(m_state);
    EXPECT_FALSE(m_state.updateInfo || m_state.pendingUpdate || m_state.error || m_state.dismissed);
    EXPECT_EQ(m_state.downloadStatus, DownloadStatus::Idle);
    EXPECT_STREQ(downloadStatusName(m_state.downloadStatus), "idle");
}

}  // namespace
