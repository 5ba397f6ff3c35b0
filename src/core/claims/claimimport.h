#pragma once
// Import of Shafafiya claim files (plain XML, gzip or ZIP) into the `claims`
// table, with one `claimsImports` record per run.
//
// Claim files are the largest input of the year, so the import streams: each
// document is held as text (a plain file is read as it is scanned), every
// <Claim> element is cut out by string search and read on its own, and the
// claims are stored in bulk batches while the next ones are read on a second
// thread (importpipeline.h).

#include "claims/claimformats.h"
#include "claims/importprogress.h"
#include "common/progress.h"
#include "common/result.h"
#include "store/records/claimrecords.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

inline constexpr std::size_t kDefaultBatchSize = 1000;

// The error of a run that stored no claim, and the warnings of a document
// without claims and of claims that earlier imports stored already.
inline constexpr std::string_view kNoClaimsInRun = "No claims found in the selected files";
std::string noClaimsIn(std::string_view document);
std::string repeatedClaimsWarning(std::int64_t count);

struct ImportOptions {
    std::string workspaceId;
    std::size_t batchSize = kDefaultBatchSize;
    Progress<ImportProgress>* onProgress = nullptr;  // called on the importing thread, with the run's snapshot
    const CancelToken* abortSignal = nullptr;
};

struct ImportResult {
    store::ClaimsImport import;  // the import record as finally written
    std::int64_t claimsImported = 0;
    std::vector<std::string> clinicianIds;
    std::map<int, std::vector<std::string>> activityCodesByType;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::int64_t durationMs = 0;
};

// Runs one import into the store. Claim-level problems are the result's errors
// and warnings. A run that cannot go on (a cancellation, an unreadable file, a
// failed insert) marks the import record "error", keeps the claims stored so
// far, and fails with a kind: Cancelled ("Import cancelled"), Io, InvalidInput
// or Conflict (a claim key stored twice).
Result<ImportResult> importClaimFiles(store::Store& store, const std::vector<ClaimFile>& files,
                                      const ImportOptions& options);

}  // namespace orvane::claims
