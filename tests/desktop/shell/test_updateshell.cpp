// The update banner and the blocking dialog, driven by a release service on
// loopback: offer, put off, mandatory, blocked, download, restart, failure.

#include "app/mainwindow.h"
#include "app/theme.h"
#include "host/endpoints.h"
#include "host/updateinstall.h"
#include "shell/mainlayout.h"
#include "shell/updatebanner.h"
#include "shell/updatecontroller.h"
#include "shell/updatedialog.h"
#include "store/workspaces.h"
#include "support/loopbackhttps.h"
#include "support/releasefixtures.h"
#include "support/tempdir.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

#include <mutex>

using namespace orvane;
using namespace orvane::desktop;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Both release requests hit this one path; the handler tells them apart by the current_version
// query parameter.
constexpr const char* kEndpoint = "/api/apps/orvane-costing/releases/latest";

// Builds a release-details reply; the _meta flags used here (isBlocked, isMandatory,
// minSupportedVersion) pick between the banner and the blocking dialog.
Json details(const std::string& version, Json meta, const std::string& notes = "Faster costing runs.\nFixes.") {
    return {{"version", version}, {"notes", notes}, {"_meta", std::move(meta)}};
}

}  // namespace

class UpdateShellTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempDir> m_dir;
    std::unique_ptr<testing::TrustedLoopback> m_service;
    host::EndpointSettings m_endpoints;
    std::mutex m_mutex;
    // Reply for requests that carry current_version.
    Json m_details;
    Json m_manifest;  // null: 204
    // Fake executable inside the installation built by init, passed to every controller.
    fs::path m_executable;
    // Paths handed to the restart callback, recorded instead of launching anything.
    std::vector<fs::path> m_restarts;

    // Replaces both replies under the lock; leaving out the manifest makes the manifest request
    // answer 204.
    void serve(Json detailsAnswer, Json manifestAnswer = nullptr) {
        std::lock_guard lock(m_mutex);
        m_details = std::move(detailsAnswer);
        m_manifest = std::move(manifestAnswer);
    }

    // Controller for version 1.0.0 with scheduling off, so checks run only when a test calls
    // checkForUpdate; restart records the path and returns an empty QString.
    std::unique_ptr<UpdateController> controller() {
        UpdateControllerOptions options;
        options.dataDir = m_dir->path();
        options.currentVersion = "1.0.0";
        options.executable = m_executable;
        options.schedule = false;
        options.restart = [this](const fs::path& exe) {
            m_restarts.push_back(exe);
            return QString();
        };
        return std::make_unique<UpdateController>(options);
    }

    // A release 1.1.0 with a package signed at test time.
    void publishPackage(bool goodSignature) {
        // Keys are made in the temporary directory; the bad case signs other.zip (6.6.6 files), so
        // the signature does not match the pkg.zip actually served.
        const auto keys = testing::makeMinisignKeys(m_dir->path());
        testing::writeZip(m_dir->path() / "pkg.zip", testing::applicationFiles("1.1.0"));
        testing::writeZip(m_dir->path() / "other.zip", testing::applicationFiles("6.6.6"));
        const auto sig = testing::minisignSign(keys, m_dir->path() / (goodSignature ? "pkg.zip" : "other.zip"));
        // The public key is written into the endpoint settings file before the controller reads
        // it.
        m_endpoints.updatePublicKey = keys.publicKey;
        QVERIFY(host::saveEndpointSettings(m_dir->path(), m_endpoints).ok());
        // The platform entry is keyed by the current target, and its url points to the loopback
        // /pkg.zip handler.
        Json manifest = {{"version", "1.1.0"},
                         {"notes", "Faster costing runs."},
                         {"platforms",
                          {{host::currentTarget().key(),
                            {{"url", m_service->server.url("/pkg.zip")}, {"signature", sig}}}}}};
        // isBlocked with minSupportedVersion 1.1.0 puts a 1.0.0 controller into the blocking
        // dialog rather than the banner.
        serve(details("1.1.0", {{"isBlocked", true}, {"minSupportedVersion", "1.1.0"}}), manifest);
    }

    // The application's window past the welcome pages, checking for updates.
    std::unique_ptr<MainWindow> startMainWindow(const QString& theme = {}) {
        {
            // Onboarding is completed in an inner scope so this store is closed before MainWindow
            // opens the same directory.
            auto st = store::Store::openInDir(m_dir->path());
            store::AppState(*st).completeOnboarding();
        }
        StartOptions options;
        options.dataDir = m_dir->path();
        options.checkForUpdates = true;
        options.themeOverride = theme;
        auto window = std::make_unique<MainWindow>(options);
        window->resize(1400, 900);
        window->show();
        // start() is called after show(); with checkForUpdates set, the window makes its own
        // update check.
        window->start();
        return window;
    }

    // Returns the text only while the button is visible within its window, so one QCOMPARE checks
    // both visibility and label; hidden buttons give an empty string.
    static QString shown(QPushButton* b) { return b->isVisibleTo(b->window()) ? b->text() : QString(); }

private slots:
    void init() {
        m_dir = std::make_unique<testing::TempDir>();
        m_restarts.clear();
        m_service = std::make_unique<testing::TrustedLoopback>(m_dir->path());
        // Requests with current_version get the details, the rest get the manifest; a null reply
        // yields 204 with no body.
        m_service->server.get(kEndpoint, [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const Json& answer = req.has_param("current_version") ? m_details : m_manifest;
            if (answer.is_null()) res.status = 204;
            else res.set_content(answer.dump(), "application/json");
        });
        m_service->server.get("/pkg.zip", [this](const httplib::Request&, httplib::Response& res) {
            // pkg.zip is read from disk on each request, so publishPackage can write it after the
            // service has started.
            res.set_content(testing::readText(m_dir->path() / "pkg.zip"), "application/zip");
        });
        m_service->server.start();
        // Settings are reset so a public key saved by a previous test does not carry over.
        m_endpoints = {};
        m_endpoints.releaseServiceHost = m_service->server.hostPort();
        m_endpoints.caBundle = m_service->caFile.string();
        QVERIFY(host::saveEndpointSettings(m_dir->path(), m_endpoints).ok());

        // An installation: <root>/orvane-costing-1.0.0 and the "current" link to it.
        const fs::path root = m_dir->path() / "install";
        // Fake installation: a versioned directory whose executable file holds "1.0.0", and a
        // relative "current" symlink pointing at it.
        fs::create_directories(root / "orvane-costing-1.0.0" / "bin");
        std::ofstream(root / "orvane-costing-1.0.0" / host::kDesktopExecutable) << "1.0.0";
        fs::create_directory_symlink("orvane-costing-1.0.0", root / host::kCurrentLink);
        m_executable = root / "orvane-costing-1.0.0" / host::kDesktopExecutable;
        // Until a test calls serve, both release requests answer 204.
        serve(nullptr);
    }
    void cleanup() {
        m_service.reset();
        m_dir.reset();
    }

    void bannerOffersAnUpdateThatCanBePutOff() {
        serve(details("1.0.1", {{"isBlocked", false}, {"isMandatory", false}}));
        auto c = controller();
        QWidget host;
        // The banner is parented to host, which owns and deletes it.
        auto& banner = *new UpdateBanner(*c, &host);
        host.show();
        QVERIFY(!banner.isVisible());
        c->checkForUpdate();
        QTRY_VERIFY(banner.isVisible());
        QCOMPARE(banner.textLabel()->text(), QString("Version 1.0.1 available"));
        QCOMPARE(shown(banner.updateNowButton()), QString("Update Now"));
        QCOMPARE(shown(banner.laterButton()), QString("Later"));
        // The restart button stays hidden while the update is only offered.
        QCOMPARE(shown(banner.restartButton()), QString());
        QTest::mouseClick(banner.laterButton(), Qt::LeftButton);
        QVERIFY(!banner.isVisible());
    }

    void aMandatoryUpdateHasNoLater() {
        serve(details("1.0.1", {{"isMandatory", true}}));
        auto c = controller();
        UpdateBanner banner(*c);
        banner.show();
        c->checkForUpdate();
        QTRY_VERIFY(banner.isVisible());
        QCOMPARE(shown(banner.updateNowButton()), QString("Update Now"));
        QCOMPARE(shown(banner.laterButton()), QString());
        // Dismissing a mandatory update leaves the banner visible.
        c->dismissUpdate();
        QVERIFY(banner.isVisible());
    }

    void aMinimumVersionBlocksAndTheDownloadInstallsAndRestarts() {
        publishPackage(true);
        auto c = controller();
        QMainWindow window;
        auto* central = new QLabel("the application");
        window.setCentralWidget(central);
        window.resize(1200, 800);
        UpdateDialog dialog(*c, &window);
        window.show();
        QVERIFY(!dialog.isVisible());
        c->checkForUpdate();
        QTRY_VERIFY(dialog.isVisible());
        // While blocked, the central widget is disabled and the dialog covers the window's whole
        // rect.
        QVERIFY(!central->isEnabled());
        QCOMPARE(dialog.geometry(), window.rect());
        QCOMPARE(dialog.messageLabel()->text(),
                 QString("Your version (1.0.0) is no longer supported. Please update to version 1.1.0 to continue "
                         "using Orvane Costing."));
        QCOMPARE(dialog.requiredLabel()->text(), QString("1.1.0"));
        QCOMPARE(shown(dialog.downloadButton()), QString("Download Update"));
        QCOMPARE(shown(dialog.notesButton()), QString("View release notes"));
        // It cannot be closed.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());

        QTest::mouseClick(dialog.downloadButton(), Qt::LeftButton);
        QTRY_COMPARE(shown(dialog.restartButton()), QString("Restart to Update"));
        // After the download the "current" link points to the new 1.1.0 directory and progress
        // reads 100.
        QCOMPARE(fs::read_symlink(m_dir->path() / "install" / host::kCurrentLink), fs::path("orvane-costing-1.1.0"));
        QCOMPARE(c->state().downloadProgress, 100);
        QTest::mouseClick(dialog.restartButton(), Qt::LeftButton);
        QCOMPARE(m_restarts.size(), std::size_t(1));
        // Restart receives the executable path through the "current" link, not the versioned
        // directory, and the status stays Installing.
        QCOMPARE(m_restarts[0], m_dir->path() / "install" / host::kCurrentLink / host::kDesktopExecutable);
        QCOMPARE(c->state().downloadStatus, host::DownloadStatus::Installing);
    }

    void aPackageThatFailsItsSignatureIsNotInstalled() {
        publishPackage(false);
        auto c = controller();
        QMainWindow window;
        window.setCentralWidget(new QLabel("the application"));
        window.resize(1200, 800);
        UpdateDialog dialog(*c, &window);
        window.show();
        c->checkForUpdate();
        QTRY_VERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.downloadButton(), Qt::LeftButton);
        // Download and signature check can take a while, so the wait is raised to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(host::downloadStatusName(c->state().downloadStatus), "error", 10000);
        QCOMPARE(shown(dialog.retryButton()), QString("Retry Download"));
        QCOMPARE(shown(dialog.downloadButton()), QString());
        QVERIFY(c->state().error->find("failed its signature check") != std::string::npos);
        // The link still points to 1.0.0, so nothing from the rejected package was installed.
        QCOMPARE(fs::read_symlink(m_dir->path() / "install" / host::kCurrentLink), fs::path("orvane-costing-1.0.0"));
        // "Restart to Update" before a finished download only sets the error.
        c->installUpdate();
        QCOMPARE(c->state().error, std::optional<std::string>("Update not ready for installation"));
        QVERIFY(m_restarts.empty());
    }

    void theMainWindowShowsTheBannerAboveTheRoutes() {
        serve(details("1.0.1", {{"isMandatory", false}}));
        auto owned = startMainWindow();
        MainWindow& window = *owned;
        QTRY_VERIFY(window.mainLayout());
        auto* banner = window.mainLayout()->findChild<UpdateBanner*>();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->textLabel()->text(), QString("Version 1.0.1 available"));
        // In window coordinates the banner's top lies above that of the "/" route widget.
        QVERIFY(banner->mapTo(&window, QPoint(0, 0)).y() < window.mainLayout()->routeWidget("/")->mapTo(&window, QPoint(0, 0)).y());
    }

    void aBlockedWindowIgnoresItsShortcuts() {
        auto owned = startMainWindow();
        MainWindow& window = *owned;
        QTRY_VERIFY(window.mainLayout());
        // Waits for the startup check (204 at this point) to settle as idle before pressing
        // shortcuts.
        QTRY_COMPARE(host::downloadStatusName(window.updateController()->state().downloadStatus), "idle");
        QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(window.mainLayout()->currentRoute(), QString("/gl-accounts"));

        // Version 1.2.0 becomes the minimum, so the dialog blocks and the Ctrl+2 that follows
        // leaves the route at "/gl-accounts".
        serve(details("1.2.0", {{"minSupportedVersion", "1.2.0"}}));
        window.updateController()->checkForUpdate();
        auto* dialog = window.findChild<UpdateDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->requiredLabel()->text(), QString("1.2.0"));
        QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(window.mainLayout()->currentRoute(), QString("/gl-accounts"));
    }

    // Renders the banner and the dialog in both themes when ORVANE_SCREENSHOT_DIR is set.
    void screenshots() {
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("ORVANE_SCREENSHOT_DIR is not set");
        for (const char* theme : {"light", "dark"}) {
            // Four variants per theme; the two "-failed" ones also start a download, and "dialog"
            // opens the release notes.
            for (const auto& [name, answer] :
                 {std::pair{"banner", details("1.0.1", {{"isMandatory", false}})},
                  std::pair{"banner-failed", details("1.0.1", {{"isMandatory", true}})},
                  std::pair{"dialog", details("1.2.0", {{"minSupportedVersion", "1.2.0"}})},
                  std::pair{"dialog-failed", details("1.2.0", {{"minSupportedVersion", "1.2.0"}})}}) {
                serve(answer);
                auto owned = startMainWindow(theme);
                MainWindow& window = *owned;
                QTRY_VERIFY(window.mainLayout());
                // Waits until the window's own startup check has stored update info before
                // capturing.
                QTRY_VERIFY(window.updateController()->state().updateInfo.has_value());
                const std::string variant = name;
                if (variant == "dialog") {
                    auto* d = window.findChild<UpdateDialog*>();
                    QTest::mouseClick(d->notesButton(), Qt::LeftButton);
                }
                // This test program is no installation, so the download fails with its reason.
                if (variant.find("failed") != std::string::npos) {
                    window.updateController()->startDownload();
                    QTRY_COMPARE(host::downloadStatusName(window.updateController()->state().downloadStatus), "error");
                }
                QTest::qWait(200);
                QVERIFY(window.grab().save(dir + "/update-" + name + "-" + theme + ".png"));
            }
        }
    }
};

QTEST_MAIN(UpdateShellTest)
#include "test_updateshell.moc"
