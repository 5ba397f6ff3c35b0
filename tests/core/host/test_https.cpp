// The shared HTTPS client: it reaches a server its CA bundle trusts and
// refuses every other one, plain HTTP included.

#include "host/https.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane::host;
using orvane::testing::LoopbackHttpsServer;
using orvane::testing::TempDir;
using orvane::testing::TestPki;
using orvane::testing::TrustedLoopback;

namespace {

// A loopback port that nothing listens on.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

void serveHello(LoopbackHttpsServer& server) {
    server.get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.get("/to-http", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:1/hello");
    });
}

TEST(Https, ReachesOnlyServersItsAuthoritiesVouchFor) {
    TempDir dir;
    TrustedLoopback trusted(dir.path());
    serveHello(trusted.server);
    trusted.server.start();

    TestPki stranger("Someone Else's CA");
    LoopbackHttpsServer untrusted(stranger.issueServer());
    serveHello(untrusted);
    untrusted.start();

    std::filesystem::create_directory(dir.path() / "other");
    TrustedLoopback wrongName(dir.path() / "other");
    LoopbackHttpsServer otherName(wrongName.pki.issueServer({"DNS:shafafiya.example.org"}));
    serveHello(otherName);
    otherName.start();

    struct Case {
        const char* name;
        std::string url;
        std::string caBundle;
        std::string proxy;
        bool followRedirects;
        bool reached;
    };
    const std::string ca = trusted.caFile.string();
    const Case cases[] = {
        {"trusted authority", trusted.server.url("/hello"), ca, "", false, true},
        {"untrusted authority", untrusted.url("/hello"), ca, "", false, false},
        {"untrusted authority with the system's bundle", untrusted.url("/hello"), "", "", false, false},
        {"certificate for another host name", otherName.url("/hello"), wrongName.caFile.string(), "", false, false},
        {"plain HTTP", "http://" + trusted.server.hostPort() + "/hello", ca, "", false, false},
        {"redirect to plain HTTP", trusted.server.url("/to-http"), ca, "", true, false},
        {"proxy that does not answer", trusted.server.url("/hello"), ca,
         "http://127.0.0.1:" + std::to_string(closedPort()), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsRequest request;
        request.url = c.url;
        request.timeout = std::chrono::seconds(10);
        request.followRedirects = c.followRedirects;
        const auto exchange = httpsExchange({c.caBundle, c.proxy}, request);
        if (c.reached) {
            ASSERT_FALSE(exchange.failure) << *exchange.failure;
            EXPECT_EQ(exchange.status, 200);
            EXPECT_EQ(exchange.body, "hello");
        } else {
            EXPECT_TRUE(exchange.failure);
            EXPECT_FALSE(exchange.responseStarted && exchange.status == 200);
        }
    }
    EXPECT_EQ(untrusted.requestCount(), 0u);
    EXPECT_EQ(otherName.requestCount(), 0u);
}

}  // namespace
