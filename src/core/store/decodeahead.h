#pragma once
// Reading a large table on two processors: the store's thread steps through
// the rows and copies their stored bodies into chunks; a second thread decodes
// each body and hands the record on, in the order read. Memory stays at a few
// chunks, which are reused.

#include "store/store.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::store {

template <StoredRecord T>
class DecodeOnSecondThread {
public:
    // `use` runs on the second thread, once per body, in order.
    explicit DecodeOnSecondThread(std::function<void(const T&)> use) : m_use(std::move(use)) {
        m_thread = std::thread([this] { run(); });
    }
    ~DecodeOnSecondThread() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    DecodeOnSecondThread(const DecodeOnSecondThread&) = delete;
    DecodeOnSecondThread& operator=(const DecodeOnSecondThread&) = delete;

    // On the store's thread. A failure of the second thread is thrown here.
    void push(std::string_view body) {
        m_filling.spans.emplace_back(m_filling.bytes.size(), body.size());
        m_filling.bytes.append(body);
        if (m_filling.spans.size() >= kChunkRows) handOver();
    }

    // Waits until every body is used; rethrows a failure of the second thread.
    void finish() {
        handOver();
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    static constexpr std::size_t kChunkRows = 2048;
    static constexpr std::size_t kWaitingChunks = 2;

    struct Chunk {
        std::string bytes;
        std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and size of each body
    };

    void handOver() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting.size() < kWaitingChunks || m_failure; });
        if (m_failure) std::rethrow_exception(m_failure);
        if (!m_filling.spans.empty()) m_waiting.push_back(std::move(m_filling));
        m_filling = Chunk{};
        if (!m_spare.empty()) {
            m_filling = std::move(m_spare.back());
            m_spare.pop_back();
        }
        lock.unlock();
        m_changed.notify_all();
    }

    void run() {
        T record{};
        try {
            while (true) {
                Chunk chunk;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return !m_waiting.empty() || m_closed; });
                    if (m_waiting.empty()) return;
                    chunk = std::move(m_waiting.front());
                    m_waiting.pop_front();
                }
                m_changed.notify_all();
                for (const auto& [offset, size] : chunk.spans) {
                    decodeBodyInto(std::string_view(chunk.bytes).substr(offset, size), record);
                    m_use(record);
                }
                chunk.bytes.clear();
                chunk.spans.clear();
                std::lock_guard lock(m_mutex);
                m_spare.push_back(std::move(chunk));
            }
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                m_failure = std::current_exception();
            }
            m_changed.notify_all();
        }
    }

    std::function<void(const T&)> m_use;
    Chunk m_filling;  // the store's thread only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_waiting;
    std::vector<Chunk> m_spare;
    bool m_closed = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

}  // namespace orvane::store
