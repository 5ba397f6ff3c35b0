#include "submission/batchfiles.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "host/fileaccess.h"
#include "store/records/workspacerecords.h"
#include "submission/semantics.h"
#include "submission/submissionclaims.h"

#include <random>
#include <system_error>

namespace orvane::submission {

namespace {

namespace fs = std::filesystem;

// A hidden folder beside the files it will hold, so that moving them in is a rename.
class StagingFolder {
public:
    static Result<StagingFolder> create(const fs::path& outDir) {
        std::error_code ec;
        fs::create_directories(outDir, ec);
        if (ec) return Result<StagingFolder>::failure(outDir.string() + ": " + ec.message(), ErrorKind::Io);
        std::random_device random;
        const fs::path dir = outDir / (".orvane-submission-" + std::to_string(timeutil::nowEpochMs()) + "-" +
                                       std::to_string(random() % 1000000));
        if (!fs::create_directory(dir, ec) || ec)
            return Result<StagingFolder>::failure(dir.string() + ": " + (ec ? ec.message() : "already exists"),
                                                  ErrorKind::Io);
        return StagingFolder(dir);
    }
    StagingFolder(StagingFolder&& other) noexcept : m_dir(std::exchange(other.m_dir, fs::path())) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        if (m_dir.empty()) return;
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const fs::path& path() const { return m_dir; }

private:
    explicit StagingFolder(fs::path dir) : m_dir(std::move(dir)) {}
    fs::path m_dir;
};

}  // namespace

Result<SubmissionFilesResult> writeSubmissionFiles(store::Store& store, std::string_view workspaceId,
                                                   const SubmissionFilesOptions& options,
                                                   Progress<ProgressSnapshot>* progress) {
    using R = Result<SubmissionFilesResult>;
    if (!isDispositionFlag(options.dispositionFlag))
        return R::failure("Unknown disposition flag: " + options.dispositionFlag +
                          " (expected TEST, PTE_SUBMIT or PRODUCTION)");
    const auto workspace = store.getRecord<store::Workspace>(workspaceId);
    if (!workspace) return R::failure("Workspace not found: " + std::string(workspaceId), ErrorKind::NotFound);
    const std::string facilityId = text::trim(workspace->facilityId);
    if (facilityId.empty()) return R::failure(kMissingFacilityIdMessage);

    auto staging = StagingFolder::create(options.outDir);
    if (!staging) return staging.errorValue();

    SubmissionFilesResult result;
    SemanticTally semantics;
    std::int64_t claimCount = 0;
    SubmissionBatcher batcher(
        BatchOptions{facilityId, options.batchSize, options.dispositionFlag, options.maxBytes},
        [&](SubmissionBatch&& batch) -> Status {
            const auto& xml = batch.result.xml;
            if (auto ok = host::writeWholeFile(staging->path() / batch.filename, xml); !ok)
                return Status::failure(batch.filename + ": " + ok.error(), ErrorKind::Io);
            result.files.push_back({batch.filename, static_cast<std::int64_t>(xml.size()),
                                    batch.result.summary.encounterCount});
            return Status::success();
        });
    auto built = forEachSubmissionClaim(
        store, workspaceId,
        [&](SubmissionClaim& claim) {
            ++claimCount;
            semantics.add(claim);
            return batcher.add(std::move(claim));
        },
        progress);
    if (!built) return built.errorValue();
    if (claimCount == 0) return R::failure(kNoSubmissionEncountersMessage);
    if (auto ok = semantics.verdict("Submission"); !ok) return ok.errorValue();
    if (auto ok = batcher.finish(); !ok) return ok.errorValue();

    if (progress) progress->report({"Saving files", "", 0, static_cast<std::int64_t>(result.files.size())});
    for (const auto& file : result.files) {
        std::error_code ec;
        fs::rename(staging->path() / file.filename, options.outDir / file.filename, ec);
        if (ec) return R::failure((options.outDir / file.filename).string() + ": " + ec.message(), ErrorKind::Io);
    }
    result.summary = batcher.summary();
    result.warningCount = semantics.warningCount();
    return result;
}

}  // namespace orvane::submission
