// The update check: version comparison, the decision rules, and the details
// request and updater check against a release service on loopback.

#include "common/log.h"
#include "host/updatecheck.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace orvane;
using namespace orvane::host;
using Json = nlohmann::json;
using orvane::testing::TempDir;
using orvane::testing::TrustedLoopback;

namespace {

// The manifest request and the details request share this path and are told apart only by the
// current_version parameter.
constexpr const char* kEndpoint = "/api/apps/orvane-costing/releases/latest";

// Builds an updater manifest with a package for this build's target key only. The fields in extra
// are merged over the top level, adding or replacing keys.
Json manifest(const std::string& version, Json extra = Json::object()) {
    Json m = {{"version", version},
              {"notes", "Faster costing.\nSecond line."},
              {"pub_date", "2025-01-10T08:00:00Z"},
              {"platforms",
               {{currentTarget().key(), {{"url", "https://example.org/p.zip"}, {"signature", "sig"}}}}}};
    m.update(extra);
    return m;
}

// The cases show that a leading "v" is ignored, parts compare as numbers (1.9.9 < 1.10.0), missing
// parts equal zero, a fourth part is ignored, and non-numeric parts compare as zero. A "-beta"
// suffix or "unknown" is not older.
TEST(UpdateVersions, ComparesTheFirstThreeNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool older;
    };
    const Case cases[] = {
        {"1.9.9", "v1.10.0", true},  {"v1.10.0", "1.9.9", false}, {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", false},     {"1.0.0", "1.0.1", true},    {"2.0.0", "10.0.0", true},
        {"1.0.0", "1.0.0.9", false}, {"1.x.0", "1.y.1", true},    {"1.0.0-beta", "1.0.1", false},
        {"unknown", "1.0.0", false}, {"1.2.3", "1.2.3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isVersionOlder(c.a, c.b), c.older) << c.a << " < " << c.b;
}

TEST(UpdateDecisions, FollowTheRulesInTheirOrder) {
    // The updater's own answer, offering 1.1.0 over 1.0.0, with notes that differ from its
    // manifest notes.
    PendingUpdate fromUpdater;
    fromUpdater.currentVersion = "1.0.0";
    fromUpdater.version = "1.1.0";
    fromUpdater.notes = "Updater notes";
    fromUpdater.manifest = manifest("1.1.0");

    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<PendingUpdate> updater;
        std::optional<Json> details;
        bool offered;
        std::string latest, currentShown;
        bool mandatory, blocked;
        std::optional<std::string> minimum, notes;
    };
    // The cases show that updateAvailable overrides the version comparison either way. The
    // details' version and notes are preferred to the updater's. A minimum above the current
    // version blocks. The manifest's is_critical and min_version apply when there are no details.
    // The PendingUpdate's own version and notes are the last fallback.
    const Case cases[] = {
        {"no answers", "1.0.0", std::nullopt, std::nullopt, false},
        {"details of a newer version, neither blocked nor mandatory", "1.0.0", std::nullopt,
         Json{{"version", "1.0.1"}, {"_meta", {{"isBlocked", false}, {"isMandatory", false}}}}, true, "1.0.1", "1.0.0",
         false, false, std::nullopt, std::nullopt},
        {"details say up to date", "1.0.0", std::nullopt,
         Json{{"version", "1.0.1"}, {"_meta", {{"updateAvailable", false}}}}, false},
        {"updateAvailable wins over the versions", "1.0.0", std::nullopt,
         Json{{"version", "0.9.0"}, {"_meta", {{"updateAvailable", true}}}}, true, "0.9.0", "1.0.0", false, false,
         std::nullopt, std::nullopt},
        {"details of the same version", "1.0.0", std::nullopt, Json{{"version", "1.0"}}, false},
        {"minimum supported version blocks", "1.0.0", std::nullopt,
         Json{{"version", "1.3.0"}, {"notes", "n"}, {"_meta", {{"minSupportedVersion", "1.2.0"}}}}, true, "1.3.0",
         "1.0.0", false, true, "1.2.0", "n"},
        {"isBlocked without a minimum", "1.0.0", std::nullopt,
         Json{{"version", "1.0.0"}, {"_meta", {{"isBlocked", true}}}}, true, "1.0.0", "1.0.0", false, true,
         std::nullopt, std::nullopt},
        {"mandatory from the meta", "1.0.0", std::nullopt,
         Json{{"version", "1.0.0"}, {"_meta", {{"isMandatory", true}}}}, true, "1.0.0", "1.0.0", true, false,
         std::nullopt, std::nullopt},
        {"updater answer; details version and notes first", "1.0.0", fromUpdater,
         Json{{"version", "1.1.0"}, {"notes", "Details notes"}}, true, "1.1.0", "1.0.0", false, false, std::nullopt,
         "Details notes"},
        {"updater answer alone, critical manifest with a minimum", "1.0.0",
         [&] {
             auto u = fromUpdater;
             // is_critical makes the update mandatory, and 1.0.0 < 1.0.5 makes it blocked.
             u.manifest = manifest("1.1.0", {{"is_critical", true}, {"min_version", "1.0.5"}});
             return u;
         }(),
         std::nullopt, true, "1.1.0", "1.0.0", true, true, "1.0.5", "Faster costing.\nSecond line."},
        {"unknown current version is never older than a minimum", std::nullopt, fromUpdater,
         Json{{"_meta", {{"minSupportedVersion", "9.0.0"}}}}, true, "1.1.0", "unknown", false, false, "9.0.0",
         "Faster costing.\nSecond line."},
        {"no version anywhere: the updater's own answer", "1.0.0",
         [&] {
             auto u = fromUpdater;
             // An empty manifest leaves only the PendingUpdate's own version and notes.
             u.manifest = Json::object();
             return u;
         }(),
         std::nullopt, true, "1.1.0", "1.0.0", false, false, std::nullopt, "Updater notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = decideUpdate(c.current, c.updater, c.details);
        ASSERT_EQ(d.shouldUpdate, c.offered);
        // An update to install exists only when one is offered and the updater gave an answer;
        // offers from the details alone carry none.
        EXPECT_EQ(d.update.has_value(), c.offered && c.updater.has_value());
        if (!c.offered) {
            EXPECT_FALSE(d.info);
            continue;
        }
        ASSERT_TRUE(d.info);
        EXPECT_EQ(d.info->latestVersion, c.latest);
        EXPECT_EQ(d.info->currentVersion, c.currentShown);
        EXPECT_EQ(d.info->isMandatory, c.mandatory);
        EXPECT_EQ(d.info->isBlocked, c.blocked);
        EXPECT_EQ(d.info->minSupportedVersion, c.minimum);
        EXPECT_EQ(d.info->releaseNotes, c.notes);
    }
}

// A release service whose two answers (plain manifest and details) the test sets.
class ReleaseServiceTest : public ::testing::Test {
protected:
    // The default 204 means no content; the handler then sends no body at all.
    struct Answer {
        int status = 204;
        Json body;
        std::chrono::milliseconds delay{0};
    };

    void SetUp() override {
        m_service = std::make_unique<TrustedLoopback>(m_dir.path());
        m_service->server.get(kEndpoint, [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            {
                std::lock_guard lock(m_mutex);
                // A request with current_version is the details request; any other request gets
                // the manifest answer.
                a = req.has_param("current_version") ? m_details : m_manifest;
            }
            // The sleep runs after the lock is released, so answers() is not held up by a slow
            // answer.
            if (a.delay.count()) std::this_thread::sleep_for(a.delay);
            res.status = a.status;
            if (a.status != 204) res.set_content(a.body.dump(), "application/json");
        });
        m_service->server.start();
        m_settings.releaseServiceHost = m_service->server.hostPort();
        m_settings.caBundle = m_service->caFile.string();
        // Captures log lines under the same mutex the handler uses, for the tests that look for
        // failure messages.
        log::setSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        });
    }
    void TearDown() override {
        // The server goes first because its handler reads m_mutex and the answers; the sink is
        // cleared after it.
        m_service.reset();  // its handlers use the members below
        log::setSink(nullptr);
    }

    void answers(Answer manifestAnswer, Answer detailsAnswer) {
        std::lock_guard lock(m_mutex);
        m_manifest = std::move(manifestAnswer);
        m_details = std::move(detailsAnswer);
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    TempDir m_dir;
    std::unique_ptr<TrustedLoopback> m_service;
    EndpointSettings m_settings;
    std::mutex m_mutex;
    Answer m_manifest, m_details;
    std::vector<std::string> m_log;
};

TEST_F(ReleaseServiceTest, DecidesFromTheServiceAnswers) {
    // The release lists a package only for a target key other than this build's, so the updater
    // check fails and logs that.
    const auto noPackage = [] {
        auto m = manifest("1.1.0");
        m["platforms"] = {{"plan9-mips", {{"url", "https://x/p.zip"}, {"signature", "s"}}}};
        return m;
    }();
    struct Case {
        const char* name;
        Answer manifestAnswer, detailsAnswer;
        bool offered, fromUpdater, blocked;
        std::string latest;
        std::string logs;  // a logged line that must appear
    };
    // A 404 or a non-JSON body from the details counts as no details. A blocking details answer is
    // offered even when the updater has nothing newer.
    const Case cases[] = {
        {"204 from both", {204}, {204}, false, false, false, "", ""},
        {"204 from the details, the updater reports one", {200, manifest("1.1.0")}, {204}, true, true, false, "1.1.0", ""},
        {"manifest not newer, details 404", {200, manifest("1.0.0")}, {404, {{"error", "x"}}}, false, false, false, "", ""},
        {"details block, updater has nothing newer", {200, manifest("1.0.0")},
         {200, Json{{"version", "1.2.0"}, {"_meta", {{"isBlocked", true}, {"minSupportedVersion", "1.2.0"}}}}}, true,
         false, true, "1.2.0", ""},
        {"v1.10.0 against 1.9.9 on the updater's side", {200, manifest("v1.10.0")}, {204}, true, true, false, "v1.10.0",
         ""},
        {"a release without a package for this platform", {200, noPackage}, {204}, false, false, false, "",
         "[update] plugin check failed: the release 1.1.0 has no package for " + currentTarget().key()},
        {"details that are not JSON", {204}, {200, "not json"}, false, false, false, "",
         "[update] details fetch failed: the answer is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers(c.manifestAnswer, c.detailsAnswer);
        // The current version is 1.9.9 only for the case whose name mentions it, so "v1.10.0" is
        // newer there; every other case runs as 1.0.0.
        const std::string current = std::string(c.name).find("1.9.9") != std::string::npos ? "1.9.9" : "1.0.0";
        const auto d = checkForUpdate(m_settings, current);
        ASSERT_EQ(d.shouldUpdate, c.offered);
        EXPECT_EQ(d.update.has_value(), c.fromUpdater);
        if (c.offered) {
            EXPECT_EQ(d.info->latestVersion, c.latest);
            EXPECT_EQ(d.info->isBlocked, c.blocked);
        }
        if (!c.logs.empty()) {
            const auto lines = logged();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.logs), lines.end()) << c.logs;
        }
    }
}

// A single check sends exactly two requests; the details request names this build's platform and
// architecture along with the current version.
TEST_F(ReleaseServiceTest, AsksForTheDetailsOfThisPlatform) {
    answers({204}, {204});
    (void)checkForUpdate(m_settings, std::string("1.0.0"));
    const auto received = m_service->server.received();
    ASSERT_EQ(received.size(), 2u);
    const auto details = std::find_if(received.begin(), received.end(),
                                      [](const auto& r) { return r.params.count("current_version") > 0; });
    ASSERT_NE(details, received.end());
    EXPECT_EQ(details->path, kEndpoint);
    EXPECT_EQ(details->params.at("current_version"), "1.0.0");
    EXPECT_EQ(details->params.at("platform"), currentTarget().platform);
    EXPECT_EQ(details->params.at("arch"), currentTarget().arch);
}

// Both answers take 1500 ms against 200 ms timeouts. Each is logged as its own failure, and the
// result offers nothing.
TEST_F(ReleaseServiceTest, SlowAnswersCountAsNoAnswer) {
    answers({200, manifest("2.0.0"), std::chrono::milliseconds(1500)},
            {200, Json{{"version", "2.0.0"}}, std::chrono::milliseconds(1500)});
    UpdateTimeouts timeouts;
    timeouts.details = std::chrono::milliseconds(200);
    timeouts.updaterCheck = std::chrono::milliseconds(200);
    const auto d = checkForUpdate(m_settings, std::string("1.0.0"), timeouts);
    EXPECT_FALSE(d.shouldUpdate);
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[update] details fetch failed: Update details request timed out"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[update] plugin check failed: Updater check timed out"),
              lines.end());
}

TEST(UpdateCheckSettings, NoReleaseHostMeansNoCheck) {
    EndpointSettings settings;
    // With an empty release host, nothing is offered.
    settings.releaseServiceHost.clear();
    EXPECT_FALSE(checkForUpdate(settings, std::string("1.0.0")).shouldUpdate);
    // The interval is 4 hours: 4 × 60 × 60 × 1000 = 14,400,000 ms.
    EXPECT_EQ(getUpdateCheckIntervalMs(), 4 * 60 * 60 * 1000);
}

}  // namespace
