#pragma once
// Progress and cancellation as plain interfaces. The core reports through them;
// the desktop adapts them to a worker thread and the CLI to a terminal line.

#include <atomic>
#include <cstdint>
#include <string>

namespace orvane {

// A generic snapshot for actions that have no richer one of their own.
struct ProgressSnapshot {
    std::string phase;
    std::string message;
    std::int64_t done = 0;
    std::int64_t total = 0;  // 0 when unknown
};

template <class Snapshot = ProgressSnapshot>
struct Progress {
    virtual void report(const Snapshot& snapshot) = 0;
    virtual ~Progress() = default;
};

template <class Snapshot = ProgressSnapshot>
struct NullProgress final : Progress<Snapshot> {
    void report(const Snapshot&) override {}
};

struct CancelToken {
    virtual bool requested() const = 0;
    virtual ~CancelToken() = default;
};

struct NeverCancel final : CancelToken {
    bool requested() const override { return false; }
};

// A token that any thread may set; used by the CLI's Ctrl-C handler and by tests.
class AtomicCancelToken final : public CancelToken {
public:
    bool requested() const override { return m_requested.load(std::memory_order_relaxed); }
    void request() { m_requested.store(true, std::memory_order_relaxed); }
    void reset() { m_requested.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_requested{false};
};

}  // namespace orvane
