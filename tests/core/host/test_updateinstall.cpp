// Downloading, verifying and installing release packages served by a
// release service on loopback, signed at test time by minisign.

#include "host/updateinstall.h"
#include "support/loopbackhttps.h"
#include "support/releasefixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <thread>

using namespace orvane;
using namespace orvane::host;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Builds a fake installation for each test: a versioned folder for 1.0.0 under m_root, with a
// relative "current" link pointing at it. It also starts a loopback release service with three
// routes that serve the same package file in different ways: whole, cut off halfway, or after a
// delay.
class UpdateInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_keys = makeMinisignKeys(m_dir.path());
        m_root = m_dir.path() / "install";
        fs::create_directories(m_root / "orvane-costing-1.0.0" / "bin");
        std::ofstream(m_root / "orvane-costing-1.0.0" / kDesktopExecutable) << "1.0.0";
        // The link target is relative, so read_symlink returns exactly "orvane-costing-1.0.0",
        // which expectUntouched compares against.
        fs::create_directory_symlink("orvane-costing-1.0.0", m_root / kCurrentLink);
        // The layout is detected through the current link, as an installed program would see its
        // own path; a failed ASSERT here aborts the test before any case runs.
        auto layout = detectInstallLayout(m_root / kCurrentLink / kDesktopExecutable);
        ASSERT_TRUE(layout.ok()) << layout.error();
        m_layout = *layout;

        m_service = std::make_unique<TrustedLoopback>(m_dir.path());
        // The regex capture is the file name after /pkg/, and package() reads that file from the
        // temp dir at request time, so packages written by makePackage after start() are still
        // served.
        m_service->server.get(R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string data = package(req.matches[1]);
            res.set_content(data, "application/zip");
        });
        m_service->server.get(R"(/cut/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // The bytes are held by a shared_ptr because the provider lambda runs after this
            // handler has returned.
            const auto data = std::make_shared<std::string>(package(req.matches[1]));
            res.set_content_provider(data->size(), "application/zip",
                                     [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         // Only the first half is sent: for a 1000-byte package
                                         // the sink gets at most the bytes below offset 500, and
                                         // once offset reaches 500 the provider returns false and
                                         // the response is abandoned while the announced length is
                                         // still 1000.
                                         const std::size_t half = data->size() / 2;
                                         if (offset >= half) return false;  // the connection drops here
                                         sink.write(data->data() + offset, std::min(length, half - offset));
                                         return true;
                                     });
        });
        m_service->server.get(R"(/slow/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // 1500 ms is well past the 300 ms limit set in ADownloadThatTakesTooLongIsAbandoned,
            // so that download cannot finish in time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content(package(req.matches[1]), "application/zip");
        });
        m_service->server.start();
        // The updater is pointed at this loopback server and its CA file, and it trusts only the
        // key pair made in this SetUp.
        m_settings.releaseServiceHost = m_service->server.hostPort();
        m_settings.caBundle = m_service->caFile.string();
        m_settings.updatePublicKey = m_keys.publicKey;
    }

    void TearDown() override { m_service.reset(); }  // its handlers use the members below

    // Writes a package file and returns its signature text.
    std::string makePackage(const std::string& name, const std::vector<ZipEntry>& entries, bool legacy = false) {
        // The ZIP is written to the temp dir root, where the /pkg, /cut and /slow routes look it
        // up by name; legacy selects the signature form, as the first test's trace labels show.
        const auto file = m_dir.path() / name;
        writeZip(file, entries);
        return minisignSign(m_keys, file, legacy);
    }
    std::string package(const std::string& name) { return readText(m_dir.path() / name); }

    PendingUpdate update(const std::string& version, const std::string& urlPath, const std::string& signature) {
        // Fields are given by position: running version 1.0.0, the target version, two empty
        // optionals, the loopback URL for urlPath, the signature text and a default-constructed
        // last field.
        return {"1.0.0", version, std::nullopt, std::nullopt, m_service->server.url(urlPath), signature, {}};
    }

    Status install(const PendingUpdate& u, std::vector<DownloadEvent>* events = nullptr, UpdateTimeouts timeouts = {}) {
        // The running version "1.0.0" matches the folder made in SetUp; the callback captures only
        // the events pointer, so with the default null every event is dropped.
        return downloadAndInstall(m_settings, u, m_layout, "1.0.0",
                                  [events](const DownloadEvent& e) {
                                      if (events) events->push_back(e);
                                  },
                                  timeouts);
    }

    // The running version is untouched and nothing else is left in the installation.
    void expectUntouched() {
        EXPECT_EQ(fs::read_symlink(m_root / kCurrentLink), "orvane-costing-1.0.0");
        EXPECT_EQ(readText(m_root / kCurrentLink / kDesktopExecutable), "1.0.0");
        // The installation root must list exactly these two names, so any leftover staging folder
        // or half-unpacked version folder fails; sorting removes the dependence on
        // directory_iterator order.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_root)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"current", "orvane-costing-1.0.0"}));
    }

    TempDir m_dir;
    MinisignKeys m_keys;
    fs::path m_root;
    InstallLayout m_layout;
    std::unique_ptr<TrustedLoopback> m_service;
    EndpointSettings m_settings;
};

TEST_F(UpdateInstallTest, InstallsASignedPackageBesideTheRunningVersion) {
    // The second pass installs 1.2.0 over the 1.1.0 that the first pass just installed, so the
    // check after the loop sees how the intermediate version was handled.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        const std::string version = legacy ? "1.2.0" : "1.1.0";
        const auto sig = makePackage("good.zip", applicationFiles(version), legacy);
        std::vector<DownloadEvent> events;
        const auto ok = install(update(version, "/pkg/good.zip", sig), &events);
        ASSERT_TRUE(ok.ok()) << ok.error();

        EXPECT_EQ(fs::read_symlink(m_root / kCurrentLink), "orvane-costing-" + version);
        // The layout's restart path must now resolve to the new version's script, whose text names
        // the version.
        EXPECT_EQ(readText(restartExecutable(m_layout)), "#!/bin/sh\necho orvane-costing " + version + "\n");
        EXPECT_EQ(readText(m_root / kCurrentLink / "share/orvane-costing/VERSION"), version + "\n");
        // The stat checks show the ZIP entries' permission bits were applied: the program is
        // executable by its owner and the VERSION file is not.
        struct stat st {};
        ASSERT_EQ(::stat((m_root / kCurrentLink / "bin/orvane").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        ASSERT_EQ(::stat((m_root / kCurrentLink / "share/orvane-costing/VERSION").c_str(), &st), 0);
        EXPECT_FALSE(st.st_mode & S_IXUSR);
        // The running version stays until the restart; nothing is left in staging.
        EXPECT_TRUE(fs::exists(m_root / "orvane-costing-1.0.0" / kDesktopExecutable));
        // rfind(".staging", 0) == 0 is a prefix test, so any entry whose name begins with .staging
        // fails.
        for (const auto& e : fs::directory_iterator(m_root))
            EXPECT_NE(e.path().filename().string().rfind(".staging", 0), 0u) << e.path();

        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
        EXPECT_EQ(events.front().contentLength, static_cast<std::int64_t>(package("good.zip").size()));
        EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
        std::int64_t bytes = 0;
        // chunkLength is summed over every event whatever its kind, and the total must equal the
        // length that Started announced.
        for (const auto& e : events) bytes += e.chunkLength;
        EXPECT_EQ(bytes, events.front().contentLength);
    }
    // Of the earlier versions only the running one is kept.
    EXPECT_FALSE(fs::exists(m_root / "orvane-costing-1.1.0"));
}

TEST_F(UpdateInstallTest, RefusesWhatItCannotTrustAndLeavesTheRunningVersionIntact) {
    const auto goodSig = makePackage("good.zip", applicationFiles("1.1.0"));
    // A second key pair signs foreign.zip, so its signature is well formed but comes from a key
    // the settings do not trust.
    const auto other = makeMinisignKeys(m_dir.path(), "other");
    writeZip(m_dir.path() / "foreign.zip", applicationFiles("1.1.0"));
    const auto foreignSig = minisignSign(other, m_dir.path() / "foreign.zip");
    // Signed for one package, served with another that is not even a ZIP:
    // the signature error shows it was never unpacked.
    std::ofstream(m_dir.path() / "garbage.zip") << "this is not a zip archive";
    // Mode 0100755 marks a regular file with rwxr-xr-x and 0120777 a symbolic link; each bad
    // package also holds a valid program entry, so only the offending entry can cause the refusal.
    const auto slipSig = makePackage("slip.zip", {{"bin/orvane-costing", "x", 0100755}, {"../../escaped", "x"}});
    const auto linkSig = makePackage("link.zip", {{"bin/orvane-costing", "x", 0100755}, {"bin/sh", "/bin/sh", 0120777}});
    const auto emptySig = makePackage("noapp.zip", {{"README", "x"}});

    // errorStart is matched as a prefix of the error; noDownload also requires that the server saw
    // no request, meaning the refusal came before any fetch.
    struct Case {
        const char* name;
        PendingUpdate update;
        std::string errorStart;
        bool noDownload;
    };
    // Built now but used only after the loop, once the public key has been cleared.
    auto noKey = [&] { return update("1.1.0", "/pkg/good.zip", goodSig); };
    const Case cases[] = {
        {"signature of another package", update("1.1.0", "/pkg/garbage.zip", goodSig),
         "The update package of release 1.1.0 failed its signature check: the signature does not match the file", false},
        {"signed with another key", update("1.1.0", "/pkg/foreign.zip", foreignSig),
         "The release 1.1.0 was signed with key ", true},
        {"no signature", update("1.1.0", "/pkg/good.zip", ""), "The release 1.1.0 has no signature for its package.",
         true},
        {"malformed signature", update("1.1.0", "/pkg/good.zip", "untrusted comment: x\nnot base64\n"),
         "The signature of the release 1.1.0 is malformed: ", true},
        {"download cut in the middle", update("1.1.0", "/cut/good.zip", goodSig), "Update download failed: ", false},
        {"package not found", update("1.1.0", "/missing.zip", goodSig),
         "Update download failed: the server answered HTTP 404", false},
        {"entry that climbs out", update("1.1.0", "/pkg/slip.zip", slipSig),
         "The update package cannot be unpacked: the entry \"../../escaped\" points outside the application folder",
         false},
        {"symbolic link entry", update("1.1.0", "/pkg/link.zip", linkSig),
         "The update package cannot be unpacked: the entry \"bin/sh\" is a symbolic link", false},
        {"no application inside", update("1.1.0", "/pkg/noapp.zip", emptySig),
         "The update package does not contain bin/orvane-costing.", false},
        {"version that is not a folder name", update("../1.1.0", "/pkg/good.zip", goodSig),
         "The release version \"../1.1.0\" cannot name a folder.", false},
        {"the running version again", update("1.0.0", "/pkg/good.zip", goodSig), "Version 1.0.0 is already installed.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request count is taken before each case so that noDownload can compare against it.
        const std::size_t before = m_service->server.requestCount();
        const auto result = install(c.update);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().rfind(c.errorStart, 0), 0u) << result.error();
        if (c.noDownload) EXPECT_EQ(m_service->server.requestCount(), before);
        // Every refusal, whether early or after download, must leave the installation exactly as
        // SetUp made it.
        expectUntouched();
    }
    EXPECT_FALSE(fs::exists(m_dir.path() / "escaped"));

    // Clearing the key comes last because every case above relies on the shared settings.
    m_settings.updatePublicKey.clear();
    const auto result = install(noKey());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("No release signing key is configured", 0), 0u) << result.error();
    expectUntouched();
}

TEST_F(UpdateInstallTest, ADownloadThatTakesTooLongIsAbandoned) {
    const auto sig = makePackage("good.zip", applicationFiles("1.1.0"));
    UpdateTimeouts timeouts;
    // The 300 ms deadline expires during the route's 1500 ms sleep.
    timeouts.downloadAndInstall = std::chrono::milliseconds(300);
    const auto result = install(update("1.1.0", "/slow/good.zip", sig), nullptr, timeouts);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Update download timed out. Please retry.");
    expectUntouched();
}

TEST_F(UpdateInstallTest, WithoutAnUpdateObjectTheUpdaterIsAskedAgain) {
    fs::create_directory(m_dir.path() / "release");
    TrustedLoopback release(m_dir.path() / "release");
    // The second service answers the latest-release query with 204 and no body; std::nullopt as
    // the update makes downloadAndInstall ask it, and the empty answer must end in the "No update
    // available" error.
    release.server.get("/api/apps/orvane-costing/releases/latest",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    release.server.start();
    m_settings.releaseServiceHost = release.server.hostPort();
    m_settings.caBundle = release.caFile.string();
    const auto result = downloadAndInstall(m_settings, std::nullopt, m_layout, "1.0.0", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "No update available to install.");
    expectUntouched();
}

TEST(UpdateInstallLayout, AProgramOutsideAnInstallationCannotUpdateItself) {
    TempDir dir;
    fs::create_directories(dir.path() / "build" / "bin");
    std::ofstream(dir.path() / "build" / "bin" / "orvane-costing") << "x";
    // A program under a plain build/bin tree, with no versioned folder or current link, must not
    // be recognised as an installation.
    const auto layout = detectInstallLayout(dir.path() / "build" / "bin" / "orvane-costing");
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error().rfind("This copy of Orvane Costing was not installed from a release package", 0), 0u)
        << layout.error();
}

}  // namespace
