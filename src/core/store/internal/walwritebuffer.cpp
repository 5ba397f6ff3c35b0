#include "store/internal/walwritebuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane::store {

namespace {

// The default VFS writes at most 128 KB less one byte per call (it masks the
// length), so a flush is one call of at most that: seven 16 KB frames.
constexpr std::size_t kBufferBytes = 0x1FFFF;
constexpr int kFrameHeaderBytes = 24;

sqlite3_vfs* g_base = nullptr;

// Our file object: the base file of the default VFS follows it in the same allocation.
struct File {
    sqlite3_file base;   // must come first
    sqlite3_file* real;  // the default VFS's file
    bool isWal;
    // Log writes not yet handed on: `pending` bytes starting at `pendingAt`.
    std::vector<char>* buffer;
    sqlite3_int64 pendingAt;
    std::size_t pending;
    bool commitFrameOpen;  // the last write was the header of a transaction's commit frame
    File* wal;             // for a database file: its connection's log, while open
    File* database;        // for a log: its connection's database file
};

File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* real(sqlite3_file* f) { return self(f)->real; }

int flush(File* f) {
    if (!f->pending) return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->buffer->data(), static_cast<int>(f->pending), f->pendingAt);
    f->pending = 0;
    return rc;
}

// ---------------------------------------------------------------- methods

int xClose(sqlite3_file* f) {
    File* file = self(f);
    const int flushed = flush(file);
    if (file->database && file->database->wal == file) file->database->wal = nullptr;
    delete file->buffer;
    file->buffer = nullptr;
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    return flushed != SQLITE_OK ? flushed : rc;
}

int xRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    if (const int rc = flush(self(f)); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
}

int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    File* file = self(f);
    if (!file->isWal) return file->real->pMethods->xWrite(file->real, data, amount, offset);
    // A frame header carries, for the frame that commits a transaction, the
    // database size after the commit (bytes 4 to 7); other frames carry zero.
    const bool commitHeader = amount == kFrameHeaderBytes &&
                              std::any_of(static_cast<const char*>(data) + 4, static_cast<const char*>(data) + 8,
                                          [](char c) { return c != 0; });
    const bool closesCommit = file->commitFrameOpen && !commitHeader;
    file->commitFrameOpen = commitHeader;

    const auto size = static_cast<std::size_t>(amount);
    if (file->pending && (offset != file->pendingAt + static_cast<sqlite3_int64>(file->pending) ||
                          file->pending + size > file->buffer->size())) {
        if (const int rc = flush(file); rc != SQLITE_OK) return rc;
    }
    if (size > kBufferBytes) return file->real->pMethods->xWrite(file->real, data, amount, offset);
    if (!file->buffer) file->buffer = new std::vector<char>(kBufferBytes);
    if (!file->pending) file->pendingAt = offset;
    std::memcpy(file->buffer->data() + file->pending, data, size);
    file->pending += size;
    return closesCommit ? flush(file) : SQLITE_OK;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = flush(self(f)); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xTruncate(real(f), size);
}

int xSync(sqlite3_file* f, int flags) {
    if (const int rc = flush(self(f)); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xSync(real(f), flags);
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    if (const int rc = flush(self(f)); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xFileSize(real(f), size);
}

int xLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }

int xFileControl(sqlite3_file* f, int op, void* arg) {
    if (const int rc = flush(self(f)); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}

int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
// SQLite publishes new log frames to other connections right after this
// barrier. Commits are flushed when their last frame is written; this is a
// second line for anything still held.
void xShmBarrier(sqlite3_file* f) {
    if (File* wal = self(f)->wal) (void)flush(wal);
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }

int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    if (const int rc = flush(self(f)); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return real(f)->pMethods->xUnfetch(real(f), offset, p); }

// The methods offered depend on the version of the default VFS's file.
sqlite3_io_methods methodsFor(const sqlite3_io_methods* base) {
    sqlite3_io_methods m{};
    m.iVersion = std::min(base->iVersion, 3);
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    if (m.iVersion >= 2) {
        m.xShmMap = xShmMap;
        m.xShmLock = xShmLock;
        m.xShmBarrier = xShmBarrier;
        m.xShmUnmap = xShmUnmap;
    }
    if (m.iVersion >= 3) {
        m.xFetch = xFetch;
        m.xUnfetch = xUnfetch;
    }
    return m;
}

// ---------------------------------------------------------------- the VFS

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* out, int flags, int* outFlags) {
    File* file = self(out);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->isWal = (flags & SQLITE_OPEN_WAL) != 0;
    file->buffer = nullptr;
    file->pendingAt = 0;
    file->pending = 0;
    file->commitFrameOpen = false;
    file->wal = nullptr;
    file->database = nullptr;
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    if (file->real->pMethods) {
        // One methods table per version of the default VFS's methods (there is one in practice).
        static const sqlite3_io_methods methods = methodsFor(file->real->pMethods);
        file->base.pMethods = &methods;
    }
    if (rc == SQLITE_OK && file->isWal && name) {
        // The log's name leads to the database file of the same connection, opened through this VFS.
        if (sqlite3_file* db = sqlite3_database_file_object(name); db && db->pMethods == file->base.pMethods) {
            file->database = self(db);
            file->database->wal = file;
        }
    }
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_base->xFullPathname(g_base, name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void vfsDlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int vfsGetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

}  // namespace

const char* walWriteBufferVfs() {
    static const char* const name = [] {
        static constexpr const char* kName = "orvane-walbuffer";
        g_base = sqlite3_vfs_find(nullptr);
        if (!g_base || g_base->iVersion < 2) throw std::runtime_error("SQLite has no usable default VFS");
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
        vfs.mxPathname = g_base->mxPathname;
        vfs.zName = kName;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) throw std::runtime_error("Cannot register the store's VFS");
        return kName;
    }();
    return name;
}

}  // namespace orvane::store
