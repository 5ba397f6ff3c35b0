#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace orvane::store {

// Keeps the write-ahead log short without stalling the writer. After a commit
// has left more than a few megabytes in the log, a thread of its own, on a
// connection of its own, copies the committed pages into the database file while
// the writer goes on. The log can only start over once everything in it has been
// copied, so when it has grown past its limit the writer copies the remainder
// (usually just its last transaction) itself after a commit. The remainder of
// one huge transaction is left to the thread, unless the thread has fallen
// behind by more than the limit.
//
// A bulk load may hold the copies back: a page that the next transactions
// change again is then copied once, after the load, instead of once per
// checkpoint, and the copying does not compete with the load for the machine.
// While held, the log may grow to a few times its limit before background
// copies resume; releasing the last hold starts them at once.
class WalCheckpointer {
public:
    // Thresholds of 0 take the defaults below.
    WalCheckpointer(std::filesystem::path file, long long backgroundBytes, long long restartBytes);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Takes over checkpointing for the writer's connection (automatic
    // checkpoints off, the commit hook installed).
    void attach(sqlite3* writer);

    // Holds copies back until the matching release (holds nest).
    void hold();
    void release();

    // Log sizes, in bytes, at which a background copy is started and at which
    // the writer finishes the copy itself.
    static constexpr long long kBackgroundBytes = 16ll << 20;
    static constexpr long long kRestartBytes = 256ll << 20;
    // Most the writer copies itself to let the log start over.
    static constexpr long long kWriterCopyBytes = 64ll << 20;
    // While held, background copies resume at this many times the restart size.
    static constexpr long long kHeldLogFactor = 4;

private:
    static int onCommit(void* self, sqlite3* db, const char* schema, int walPages);
    void committed(sqlite3* writer, int walPages);
    void run();
    void wakeBackground();

    std::filesystem::path m_file;
    long long m_backgroundBytes;
    long long m_restartBytes;
    long long m_pageSize = 4096;
    std::atomic<int> m_lastPages{0};  // log size after the previous commit
    std::atomic<int> m_holds{0};
    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stop = false;
    std::thread m_thread;
    std::mutex m_copyMutex;  // one checkpoint at a time, whichever thread runs it
    std::atomic<int> m_copied{0};  // log pages copied by the last checkpoint
};

}  // namespace orvane::store
