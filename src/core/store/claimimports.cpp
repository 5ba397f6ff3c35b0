#include "store/claimimports.h"

#include "common/timeutil.h"
#include "store/storeerror.h"
#include "store/workspaces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvane::store {

namespace {

constexpr std::string_view kPending = "pending";
constexpr std::string_view kError = "error";

// The lock file of an import, beside the store file; none for a store in memory.
std::string leasePath(const Store& store, std::string_view importId) {
    const std::string file = store.file().string();
    if (file.empty() || file == ":memory:") return {};
    return file + "-import-" + std::string(importId) + ".lock";
}

// Whether the import's lease is held by a live import, in this process or another.
bool leaseHeld(const std::string& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;  // never made, or released by a finished import
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // closing drops a lock taken here
    return held;
}

}  // namespace

std::int64_t countImportClaims(Store& store, std::string_view workspaceId, std::string_view importId) {
    return store.countWhere<Claim>("workspaceId+importId", {iv(workspaceId), iv(importId)});
}

bool workspaceHasClaims(Store& store, std::string_view workspaceId) {
    return store.firstWhere<Claim>("workspaceId", {iv(workspaceId)}).has_value();
}

std::int64_t countRepeatedClaims(Store& store, std::string_view workspaceId, std::string_view importId) {
    return store.rawCountShared("claims", "workspaceId", workspaceId, "importId", importId, "claimId");
}

std::vector<ClaimsImport> listClaimImports(Store& store, std::string_view workspaceId) {
    auto out = store.queryWhere<ClaimsImport>("workspaceId", {iv(workspaceId)});
    std::stable_sort(out.begin(), out.end(),
                     [](const ClaimsImport& a, const ClaimsImport& b) { return a.importedAt > b.importedAt; });
    return out;
}

bool isImportRunning(const Store& store, std::string_view importId) {
    return leaseHeld(leasePath(store, importId));
}

RemovedImport removeClaimImport(Store& store, std::string_view workspaceId, std::string_view importId) {
    RemovedImport removed;
    store.runTransaction({"claims", "claimsImports", "auditLogs"}, [&] {
        auto record = store.getRecord<ClaimsImport>(importId);
        if (!record || record->workspaceId != workspaceId) return;
        if (record->status == kPending && isImportRunning(store, importId)) {
            removed.outcome = RemovedImport::Outcome::StillRunning;
            return;
        }
        removed.claimsDeleted = store.deleteWhere<Claim>("workspaceId+importId", {iv(workspaceId), iv(importId)});
        store.deleteRecord<ClaimsImport>(importId);
        AuditEntry entry;
        entry.workspaceId = std::string(workspaceId);
        entry.action = "CLAIMS_IMPORT_REMOVED";
        entry.entityType = "claimsImport";
        entry.entityId = std::string(importId);
        entry.beforeValue = Json{{"filename", record->filename},
                                 {"status", record->status},
                                 {"importedAt", record->importedAt},
                                 {"claimCount", record->claimCount}};
        entry.afterValue = Json{{"claimsDeleted", removed.claimsDeleted}};
        addAuditEntry(store, entry);
        removed.import = std::move(*record);
        removed.outcome = RemovedImport::Outcome::Removed;
    });
    return removed;
}

ImportLease::ImportLease(const Store& store, std::string_view importId) : m_path(leasePath(store, importId)) {
    if (m_path.empty()) return;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const std::string why = std::strerror(errno);
        if (m_fd >= 0) ::close(m_fd);
        throw StoreError(StoreError::Kind::Io, "Cannot lock the import at " + m_path + ": " + why);
    }
}

ImportLease::~ImportLease() {
    if (m_fd < 0) return;
    // The file goes first, while still locked: a reader that opened it before
    // finds the lock held, one that comes later finds no file and reads the
    // record, which the import has finished writing by now.
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

std::vector<std::string> recoverInterruptedImports(Store& store) {
    std::vector<std::string> recovered;
    const auto pending = store.queryWhere<ClaimsImport>("status", {iv(kPending)});
    for (const auto& candidate : pending) {
        if (leaseHeld(leasePath(store, candidate.id))) continue;
        store.runTransaction({"claims", "claimsImports"}, [&] {
            // Read again inside the transaction: the import may have finished
            // between the query and the look at its lease.
            const auto record = store.getRecord<ClaimsImport>(candidate.id);
            if (!record || record->status != kPending) return;
            const std::int64_t stored = countImportClaims(store, record->workspaceId, record->id);
            store.updateRecord<ClaimsImport>(record->id, Json{{"status", kError},
                                                              {"errorMessage", kImportInterrupted},
                                                              {"claimCount", stored},
                                                              {"encounterCount", stored}});
            recovered.push_back(record->id);
        });
    }
    return recovered;
}

}  // namespace orvane::store
