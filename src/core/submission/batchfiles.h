#pragma once
// The submission of a workspace written as batch files into a folder, all or
// nothing: a build that fails on any encounter, claim or batch leaves the
// folder as it was.

#include "common/progress.h"
#include "common/result.h"
#include "store/store.h"
#include "submission/batches.h"
#include "submission/submissionmodel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::submission {

inline constexpr const char* kMissingFacilityIdMessage =
    "Missing DOH Facility ID on the active workspace. Set it before generating XML or submitting to Shafafiya.";
inline constexpr const char* kNoSubmissionEncountersMessage = "No encounters available for submission";

struct SubmissionFilesOptions {
    std::filesystem::path outDir;  // created when missing
    std::string dispositionFlag = std::string(DispositionFlag::Test);
    std::size_t batchSize = kDefaultBatchSize;
    std::size_t maxBytes = kMaxBatchBytes;
};

struct SubmissionFile {
    std::string filename;
    std::int64_t bytes = 0;
    std::int64_t claims = 0;
};

struct SubmissionFilesResult {
    std::vector<SubmissionFile> files;  // in batch order
    SubmissionSummary summary;          // of all batches
    std::int64_t warningCount = 0;      // semantic warnings (logged)
    std::optional<std::int64_t> periodYear;  // the active period the encounters were chosen by, if any
};

// Builds the workspace's submission claims (one at a time), checks their
// semantics and writes the batches named as the portal expects. The batches go
// into a hidden folder inside `outDir` first and are moved into `outDir`,
// replacing files of the same names, only once everything has succeeded.
// Progress: "Reading claims", "Building claims" (encounters read of all), "Saving files".
Result<SubmissionFilesResult> writeSubmissionFiles(store::Store& store, std::string_view workspaceId,
                                                   const SubmissionFilesOptions& options,
                                                   Progress<ProgressSnapshot>* progress = nullptr);

}  // namespace orvane::submission
