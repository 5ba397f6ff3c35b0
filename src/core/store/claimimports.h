#pragma once
// The claim imports of a workspace as records of their own: how many claims an
// import really stored, which of them another import stored before, removing
// one import with its claims, and the lease that tells a running import from
// one whose process is gone.

#include "store/records/claimrecords.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

inline constexpr std::string_view kImportInterrupted = "Import interrupted before it finished";

// Claims stored under one import.
std::int64_t countImportClaims(Store& store, std::string_view workspaceId, std::string_view importId);
// Whether the workspace holds any claim at all.
bool workspaceHasClaims(Store& store, std::string_view workspaceId);
// Claims of one import whose claim ID another import of the workspace stored too.
std::int64_t countRepeatedClaims(Store& store, std::string_view workspaceId, std::string_view importId);

// The workspace's import records, newest first.
std::vector<ClaimsImport> listClaimImports(Store& store, std::string_view workspaceId);

struct RemovedImport {
    enum class Outcome { Removed, NotFound, StillRunning };
    Outcome outcome = Outcome::NotFound;
    ClaimsImport import;
    std::int64_t claimsDeleted = 0;
};
// Deletes one import's claims and its record in one transaction, with a
// CLAIMS_IMPORT_REMOVED audit entry. Nothing changes when the workspace has no
// such import or the import is still running.
RemovedImport removeClaimImport(Store& store, std::string_view workspaceId, std::string_view importId);
// Whether an import is running now, in this process or another.
bool isImportRunning(const Store& store, std::string_view importId);

// Held by a running import for as long as it runs: an exclusive lock on a
// small file beside the store, which the system releases when the process
// ends in any way (a crash or kill -9 included). Another connection, in this
// process or another, can thus tell a live import from an interrupted one.
class ImportLease {
public:
    // Throws StoreError (Io) when the lock file cannot be made.
    ImportLease(const Store& store, std::string_view importId);
    ~ImportLease();
    ImportLease(const ImportLease&) = delete;
    ImportLease& operator=(const ImportLease&) = delete;

private:
    std::string m_path;
    int m_fd = -1;
};

// Import records still "pending" whose import no longer runs become "error"
// with kImportInterrupted and the number of claims they stored. Run when a
// store opens; returns the ids of the records changed.
std::vector<std::string> recoverInterruptedImports(Store& store);

}  // namespace orvane::store
