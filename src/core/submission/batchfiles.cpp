/*
 * Writes a workspace's submission into outDir as all-or-nothing batch files. The facility id and
 * disposition flag are checked first, and then a hidden staging folder is created inside outDir.
 * Claims from forEachSubmissionClaim are passed to a DocumentThread, which on its own thread
 * counts their semantics and feeds a SubmissionBatcher; that batcher's sink saves each batch into
 * the staging folder. Only after every claim is built, the semantics verdict passes and all
 * batches are saved are the files renamed into outDir. The StagingFolder removes itself and
 * anything left in it whenever writeSubmissionFiles returns.
 */
#include "submission/batchfiles.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "host/fileaccess.h"
#include "store/records/workspacerecords.h"
#include "submission/semantics.h"
#include "submission/submissionclaims.h"
#include "submission/submissioninputs.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace orvane::submission {

namespace {

namespace fs = std::filesystem;

// A hidden folder beside the files it will hold, so that moving them in is a rename.
class StagingFolder {
public:
    // The output folder itself is created first, because the staging folder is made inside it.
    static Result<StagingFolder> create(const fs::path& outDir) {
        std::error_code ec;
        fs::create_directories(outDir, ec);
        if (ec) return Result<StagingFolder>::failure(outDir.string() + ": " + ec.message(), ErrorKind::Io);
        std::random_device random;
        // The name combines the current milliseconds with a random number below 1,000,000.
        // create_directory reports false for an existing path, which is treated as a failure so a
        // folder already there is never reused.
        const fs::path dir = outDir / (".orvane-submission-" + std::to_string(timeutil::nowEpochMs()) + "-" +
                                       std::to_string(random() % 1000000));
        if (!fs::create_directory(dir, ec) || ec)
            return Result<StagingFolder>::failure(dir.string() + ": " + (ec ? ec.message() : "already exists"),
                                                  ErrorKind::Io);
        return StagingFolder(dir);
    }
    // The moved-from object is left with an empty path, so only one destructor removes the folder.
    StagingFolder(StagingFolder&& other) noexcept : m_dir(std::exchange(other.m_dir, fs::path())) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        if (m_dir.empty()) return;
        std::error_code ec;
        // Removal errors are ignored; the destructor reports nothing.
        fs::remove_all(m_dir, ec);
    }
    const fs::path& path() const { return m_dir; }

private:
    explicit StagingFolder(fs::path dir) : m_dir(std::move(dir)) {}
    fs::path m_dir;
};

// Checks the semantics of the claims and writes and saves the documents on a
// second thread while the calling thread builds the claims: groups of claims
// go across, at most two waiting, so the two processors share the work and
// memory stays at a few groups.
class DocumentThread {
public:
    DocumentThread(BatchOptions options, BatchSink sink)
        : m_groupSize(options.batchSize ? options.batchSize : kDefaultBatchSize),
          m_batcher(std::move(options), std::move(sink)) {
        m_group.reserve(m_groupSize);
        // The thread starts only in the constructor body, after every member it uses has been
        // initialised.
        m_thread = std::thread([this] { run(); });
    }
    ~DocumentThread() {
        {
            std::lock_guard lock(m_mutex);
            // m_stop makes run() leave without finishing the batcher. This covers returns that
            // happen before finish(), such as a failed claim build.
            m_closed = true;
            m_stop = true;
        }
        m_changed.notify_all();
        // After finish() has joined, the thread is no longer joinable, so there is no second join.
        // Joining here keeps the members alive until the thread has stopped using them.
        if (m_thread.joinable()) m_thread.join();
    }
    DocumentThread(const DocumentThread&) = delete;
    DocumentThread& operator=(const DocumentThread&) = delete;

    // A failure of the document thread comes back here and stops the build.
    Status add(SubmissionClaim&& claim) {
        // m_group is touched only by the calling thread, so it is filled without the lock.
        m_group.push_back(std::move(claim));
        if (m_group.size() < m_groupSize) return Status::success();
        return handOver();
    }

    // Hands over the last group and waits for every document to be saved.
    Status finish() {
        // The last group may be empty; handOver queues it only when it is not, and an empty group
        // produces no batch.
        if (auto ok = handOver(); !ok) return ok;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
        // Once the thread has been joined, it writes m_failure no more, so the value returned here
        // is final.
        return m_failure;
    }

    // Read once finish() has returned.
    const SubmissionBatcher& batcher() const { return m_batcher; }
    const SemanticTally& semantics() const { return m_semantics; }

private:
    static constexpr std::size_t kWaitingGroups = 2;

    Status handOver() {
        std::unique_lock lock(m_mutex);
        // The producer blocks while two groups are waiting, which bounds memory. A failure wakes
        // it, so it stops instead of waiting forever.
        m_changed.wait(lock, [&] { return m_waiting.size() < kWaitingGroups || !m_failure.ok(); });
        if (!m_failure.ok()) return m_failure;
        if (!m_group.empty()) m_waiting.push_back(std::move(m_group));
        // The moved-from vector is reset and given fresh capacity for the next group.
        m_group = {};
        m_group.reserve(m_groupSize);
        lock.unlock();
        m_changed.notify_all();
        return Status::success();
    }

    void run() {
        try {
            while (true) {
                std::vector<SubmissionClaim> group;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return !m_waiting.empty() || m_closed; });
                    // A stop ends the thread even with groups still waiting. A plain close first
                    // drains every waiting group.
                    if (m_stop || (m_waiting.empty() && m_closed)) break;
                    group = std::move(m_waiting.front());
                    m_waiting.pop_front();
                }
                // The notify comes after the pop, so a handOver blocked on a full queue can
                // continue while this group is processed outside the lock.
                m_changed.notify_all();
                for (auto& claim : group) {
                    // Semantics are counted before the claim is moved into the batcher, because
                    // the move leaves the claim unusable.
                    m_semantics.add(claim);
                    // A batcher failure ends the thread without finish(), and the stored failure
                    // is what the next add() or finish() returns.
                    if (auto ok = m_batcher.add(std::move(claim)); !ok) return fail(std::move(ok));
                }
            }
            if (!m_stop)
                if (auto ok = m_batcher.finish(); !ok) fail(std::move(ok));
        } catch (const std::exception& e) {
            // Exceptions on this thread become an Io failure rather than escaping the thread.
            fail(Status::failure(std::string("Writing the submission failed: ") + e.what(), ErrorKind::Io));
        }
    }

    void fail(Status failure) {
        {
            std::lock_guard lock(m_mutex);
            // The failure is stored under the lock so that handOver's wait predicate sees it; the
            // notify then wakes a waiting producer.
            m_failure = std::move(failure);
        }
        m_changed.notify_all();
    }

    std::size_t m_groupSize;
    SubmissionBatcher m_batcher;  // used by the document thread only
    SemanticTally m_semantics;    // likewise
    std::vector<SubmissionClaim> m_group;  // filled by the calling thread
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<SubmissionClaim>> m_waiting;
    bool m_closed = false;
    bool m_stop = false;
    Status m_failure;
    std::thread m_thread;
};

}  // namespace

Result<SubmissionFilesResult> writeSubmissionFiles(store::Store& store, std::string_view workspaceId,
                                                   const SubmissionFilesOptions& options,
                                                   Progress<ProgressSnapshot>* progress) {
    using R = Result<SubmissionFilesResult>;
    // Every input check happens before anything touches the disk.
    if (!isDispositionFlag(options.dispositionFlag))
        return R::failure("Unknown disposition flag: " + options.dispositionFlag +
                          " (expected TEST, PTE_SUBMIT or PRODUCTION)");
    const auto workspace = store.getRecord<store::Workspace>(workspaceId);
    if (!workspace) return R::failure("Workspace not found: " + std::string(workspaceId), ErrorKind::NotFound);
    // The trimmed facility id is the sender id used in the headers and the file names.
    const std::string facilityId = text::trim(workspace->facilityId);
    if (facilityId.empty()) return R::failure(kMissingFacilityIdMessage);

    // The staging folder lives until this function returns, so any failure below removes every
    // batch already saved.
    auto staging = StagingFolder::create(options.outDir);
    if (!staging) return staging.errorValue();

    SubmissionFilesResult result;
    std::int64_t claimCount = 0;
    DocumentThread documents(
        BatchOptions{facilityId, options.batchSize, options.dispositionFlag, options.maxBytes},
        [&](SubmissionBatch&& batch) -> Status {
            const auto& xml = batch.result.xml;
            if (auto ok = host::writeWholeFile(staging->path() / batch.filename, xml); !ok)
                return Status::failure(batch.filename + ": " + ok.error(), ErrorKind::Io);
            // The claims count of a file is the encounter count of its batch summary.
            result.files.push_back({batch.filename, static_cast<std::int64_t>(xml.size()),
                                    batch.result.summary.encounterCount});
            return Status::success();
        });
    auto built = forEachSubmissionClaim(
        store, workspaceId,
        [&](SubmissionClaim& claim) {
            ++claimCount;
            // A failure from the document thread returns through this callback to
            // forEachSubmissionClaim.
            return documents.add(std::move(claim));
        },
        progress);
    // On this early return, the DocumentThread destructor stops the thread and the staging folder
    // is removed.
    if (!built) return built.errorValue();
    // With no claims, no batch is written, because the batcher skips empty groups.
    if (claimCount == 0) return R::failure(kNoSubmissionEncountersMessage);
    const auto written = documents.finish();
    // Semantic errors outrank a failed batch: they are what the analyst must fix first.
    if (auto ok = documents.semantics().verdict("Submission"); !ok) return ok.errorValue();
    if (!written) return written.errorValue();

    if (progress) progress->report({"Saving files", "", 0, static_cast<std::int64_t>(result.files.size())});
    for (const auto& file : result.files) {
        std::error_code ec;
        // The staging folder is inside outDir, so each move is a rename within one folder tree,
        // and it replaces a file of the same name.
        fs::rename(staging->path() / file.filename, options.outDir / file.filename, ec);
        if (ec) return R::failure((options.outDir / file.filename).string() + ": " + ec.message(), ErrorKind::Io);
    }
    // The batcher and the tally are read only after finish() has returned.
    result.summary = documents.batcher().summary();
    result.warningCount = documents.semantics().warningCount();
    // The period year is reported only when activePeriodRange finds a range for the workspace.
    if (const auto period = activePeriodRange(store, workspaceId)) result.periodYear = period->year;
    return result;
}

}  // namespace orvane::submission
