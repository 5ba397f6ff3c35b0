#include "store/internal/walcheckpointer.h"

#include "common/log.h"

#include <sqlite3.h>

namespace orvane::store {

WalCheckpointer::WalCheckpointer(std::filesystem::path file, long long backgroundBytes, long long restartBytes)
    : m_file(std::move(file)), m_backgroundBytes(backgroundBytes > 0 ? backgroundBytes : kBackgroundBytes),
      m_restartBytes(restartBytes > 0 ? restartBytes : kRestartBytes) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void WalCheckpointer::attach(sqlite3* writer) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(writer, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        m_pageSize = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    // Replaces the automatic checkpoint, which would run on the writer's time.
    sqlite3_wal_hook(writer, &WalCheckpointer::onCommit, this);
}

int WalCheckpointer::onCommit(void* self, sqlite3* db, const char*, int walPages) {
    static_cast<WalCheckpointer*>(self)->committed(db, walPages);
    return SQLITE_OK;
}

void WalCheckpointer::hold() { ++m_holds; }

void WalCheckpointer::release() {
    if (--m_holds > 0) return;
    if (static_cast<long long>(m_lastPages.load()) * m_pageSize >= m_backgroundBytes) wakeBackground();
}

void WalCheckpointer::committed(sqlite3* writer, int walPages) {
    const long long bytes = static_cast<long long>(walPages) * m_pageSize;
    // This transaction's share of the log (all of it after a restart).
    const int last = m_lastPages.exchange(walPages);
    const int added = walPages >= last ? walPages - last : walPages;
    if (m_holds > 0) {
        // Only the background thread copies while held, and only once the log
        // has grown well past its limit: the writer never waits for a copy here.
        if (bytes >= m_restartBytes * kHeldLogFactor) wakeBackground();
        return;
    }
    if (bytes >= m_restartBytes) {
        // Pages copied before a restart of the log do not count.
        const int copied = m_copied.load();
        const long long left = static_cast<long long>(walPages - (copied <= walPages ? copied : 0)) * m_pageSize;
        const long long behind = left - static_cast<long long>(added) * m_pageSize;
        // The writer finishes the copy when little is left, so that the next
        // transaction starts the log over, or when the background copies fall
        // behind by more than the limit. One huge transaction is left to them.
        if (left <= kWriterCopyBytes || behind > m_restartBytes) {
            std::lock_guard copy(m_copyMutex);
            int frames = 0;
            int done = 0;
            sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &done);
            m_copied.store(done);
            return;
        }
    }
    if (bytes < m_backgroundBytes) return;
    wakeBackground();
}

void WalCheckpointer::wakeBackground() {
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void WalCheckpointer::run() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        log::write("Store", std::string("Background checkpoints unavailable: ") + sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return;
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_wanted || m_stop; });
            if (m_stop) break;
            m_wanted = false;
        }
        std::lock_guard copy(m_copyMutex);
        // Passive: copies what is committed and never waits for the writer.
        int frames = 0;
        int done = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &done);
        if (rc == SQLITE_OK) m_copied.store(done);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            log::write("Store", std::string("Background checkpoint failed: ") + sqlite3_errmsg(db));
    }
    sqlite3_close_v2(db);
}

}  // namespace orvane::store
