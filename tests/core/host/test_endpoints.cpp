// The endpoint settings file: defaults, round trip, and the checks that keep
// a setting from changing where a request goes or storing a secret.

#include "host/endpoints.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace orvane;
using namespace orvane::host;
using orvane::testing::TempDir;

namespace {

TEST(EndpointSettings, DefaultsRoundTripAndOnlyChangesAreWritten) {
    TempDir dir;
    auto loaded = loadEndpointSettings(dir.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->shafafiyaProductionHost, "shafafiya.doh.gov.ae");
    EXPECT_EQ(loaded->shafafiyaStagingHost, "shafafiyapte.doh.gov.ae");
    EXPECT_EQ(loaded->shafafiyaPath, "/v3/webservices.asmx");
    EXPECT_EQ(loaded->shafafiyaNamespace, "https://www.shafafiya.org/v2/");

    auto settings = *loaded;
    ASSERT_TRUE(setEndpointSetting(settings, "proxy", "http://proxy.hospital.local:3128").ok());
    ASSERT_TRUE(setEndpointSetting(settings, "shafafiyaStagingHost", "127.0.0.1:8443").ok());
    ASSERT_TRUE(saveEndpointSettings(dir.path(), settings).ok());
    std::ifstream in(dir.path() / kEndpointsFileName);
    const auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json.size(), 2u) << json.dump();

    const auto again = loadEndpointSettings(dir.path());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->proxy, "http://proxy.hospital.local:3128");
    EXPECT_EQ(again->shafafiyaStagingHost, "127.0.0.1:8443");
    EXPECT_EQ(again->shafafiyaProductionHost, "shafafiya.doh.gov.ae");
}

TEST(EndpointSettings, RefusesValuesThatCouldRedirectOrLeakARequest) {
    TempDir dir;
    std::ofstream(dir.path() / "ca.pem") << "-----BEGIN CERTIFICATE-----\n";
    struct Case {
        const char* key;
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        {"shafafiyaProductionHost", "shafafiya.doh.gov.ae", true},
        {"shafafiyaProductionHost", "[::1]:8443", true},
        {"shafafiyaProductionHost", "", false},
        {"shafafiyaProductionHost", "evil.example/steal?x=", false},
        {"shafafiyaProductionHost", "user@evil.example", false},
        {"shafafiyaProductionHost", "host:99999", false},
        {"releaseServiceHost", "", true},  // no update checks
        {"shafafiyaPath", "/v3/webservices.asmx", true},
        {"shafafiyaPath", "v3", false},
        {"shafafiyaNamespace", "https://www.shafafiya.org/v2/", true},
        {"shafafiyaNamespace", "http://www.shafafiya.org/v2/", false},
        {"shafafiyaNamespace", "https://x/\r\nX-Injected: 1", false},
        {"shafafiyaNamespace", "https://x/\"><a", false},
        {"proxy", "proxy.local:8080", true},
        {"proxy", "socks5h://proxy.local:1080", true},
        {"proxy", "http://user:secret@proxy.local:8080", false},
        {"proxy", "ftp://proxy.local:21", false},
        {"caBundle", (dir.path() / "ca.pem").string(), true},
        {"caBundle", (dir.path() / "missing.pem").string(), false},
        {"updatePublicKey", "RWRBa14PopvZeE7B19zf1U6IHPRIADBj/5Vv1McZbgp9xrLJ44R75ppp", true},
        {"updatePublicKey", "not a key", false},
        {"noSuchSetting", "x", false},
    };
    for (const auto& c : cases) {
        EndpointSettings settings;
        const auto status = setEndpointSetting(settings, c.key, c.value);
        EXPECT_EQ(status.ok(), c.accepted) << c.key << " = " << c.value << (status.ok() ? "" : ": " + status.error());
    }
}

TEST(EndpointSettings, AFileWithAProblemNamesIt) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"{ not json", "is not a JSON object"},
        {R"({"shafafiyaHost": "x"})", "unknown setting 'shafafiyaHost'"},
        {R"({"proxy": 8080})", "the value of 'proxy' must be text"},
        {R"({"proxy": "http://u:p@proxy:1"})", "proxy: a proxy address cannot carry a user name or password"},
    };
    for (const auto& [content, error] : cases) {
        std::ofstream(dir.path() / kEndpointsFileName, std::ios::trunc) << content;
        const auto loaded = loadEndpointSettings(dir.path());
        ASSERT_FALSE(loaded.ok()) << content;
        EXPECT_NE(loaded.error().find(error), std::string::npos) << loaded.error();
        EXPECT_NE(loaded.error().find(kEndpointsFileName), std::string::npos) << loaded.error();
    }
}

}  // namespace
