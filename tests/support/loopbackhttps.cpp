#include "support/loopbackhttps.h"

#include <chrono>
#include <stdexcept>

namespace orvane::testing {

LoopbackHttpsServer::LoopbackHttpsServer(const TestCertificate& certificate)
    : m_server(certificate.cert.get(), certificate.key.get()) {
    // An invalid server, for example one whose certificate or key could not be loaded, is reported
    // at construction rather than at start.
    if (!m_server.is_valid()) throw std::runtime_error("the loopback HTTPS server could not be set up");
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
}

void LoopbackHttpsServer::record(const httplib::Request& req) {
    // The copy is built outside the lock, so the lock is held only while the copy is appended.
    ReceivedRequest r{req.method, req.path, {}, {}, req.body};
    for (const auto& [k, v] : req.headers) r.headers[k] = v;
    for (const auto& [k, v] : req.params) r.params[k] = v;
    std::lock_guard lock(m_mutex);
    m_received.push_back(std::move(r));
}

void LoopbackHttpsServer::get(const std::string& pattern, Handler handler) {
    // The handler is captured by value, so it outlives this call.
    m_server.Get(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        record(req);
        handler(req, res);
    });
}

void LoopbackHttpsServer::post(const std::string& pattern, Handler handler) {
    m_server.Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        record(req);
        handler(req, res);
    });
}

void LoopbackHttpsServer::start() {
    // Port 0 or below means no port could be bound.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("the loopback HTTPS server could not bind a port");
    // start returns only once the server is running, so a client can connect right away.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<ReceivedRequest> LoopbackHttpsServer::received() const {
    // A copy is returned under the lock, so the caller never reads the list while the server
    // thread appends to it.
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t LoopbackHttpsServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

}  // namespace orvane::testing
