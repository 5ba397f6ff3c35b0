#pragma once
// A real HTTPS server on 127.0.0.1 for the tests of the network clients
// (cpp-httplib with a certificate from TestPki). Routes are added before
// start(); every request that reaches a route is recorded first.

#include "support/testpki.h"

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names as sent
    std::map<std::string, std::string> params;   // query parameters
    std::string body;
};

class LoopbackHttpsServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackHttpsServer(const TestCertificate& certificate);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    // Binds a free port on 127.0.0.1 and serves on a thread until destroyed.
    void start();

    int port() const { return m_port; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return "https://" + hostPort() + path; }

    std::vector<ReceivedRequest> received() const;
    std::size_t requestCount() const;

private:
    void record(const httplib::Request& req);

    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_received;
};

// The common test set-up: an authority, its PEM file, and a server it trusts.
struct TrustedLoopback {
    explicit TrustedLoopback(const std::filesystem::path& dir)
        : caFile(dir / "test-ca.pem"), server(pki.issueServer()) {
        pki.writeAuthority(caFile);
    }
    TestPki pki;
    std::filesystem::path caFile;
    LoopbackHttpsServer server;
};

}  // namespace orvane::testing
