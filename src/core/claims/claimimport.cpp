#include "claims/claimimport.h"

#include "claims/claimstatus.h"
#include "claims/importfailure.h"
#include "claims/importpipeline.h"
#include "common/keys.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/claimimports.h"
#include "store/store.h"
#include "store/storeerror.h"

#include <optional>

namespace orvane::claims {

std::string noClaimsIn(std::string_view document) { return "No claims found in " + std::string(document); }

std::string repeatedClaimsWarning(std::int64_t count) {
    return std::to_string(count) +
           " claim(s) of this run were already imported earlier; encounters use the earliest import of each claim ID.";
}

namespace {

// The files of a run, one after another, with the run's progress snapshot.
class ImportRun {
public:
    ImportRun(store::Store& store, const ImportOptions& options, const std::string& importId, std::int64_t startMs,
              std::int64_t files)
        : m_options(options), m_startMs(startMs),
          m_pipeline(store,
                     {options.workspaceId, importId, options.batchSize ? options.batchSize : kDefaultBatchSize,
                      options.abortSignal},
                     m_progress, [this] { report(); }) {
        m_progress.filesTotal = files;
        for (const auto& type : reference::activityTypes()) m_progress.activityCodesByType[type.code];
    }

    ImportProgress& progress() { return m_progress; }

    void report() {
        m_progress.elapsedMs = timeutil::nowEpochMs() - m_startMs;
        if (m_options.onProgress) m_options.onProgress->report(m_progress);
    }

    void importFile(const ClaimFile& file) {
        checkCancelled();
        auto docs = extractClaimDocuments(file, [&](ImportPhase phase) {
            m_progress.phase = phase;
            report();
        });
        if (!docs) throw ImportFailure(docs.errorValue());
        for (auto& doc : *docs) {
            checkCancelled();
            m_progress.phase = ImportPhase::Parsing;
            report();
            if (m_pipeline.storeDocument(doc) == 0) m_progress.warnings.push_back(noClaimsIn(doc.filename));
            // Release each document as soon as it is stored.
            doc.content = DocumentText();
        }
        // One "storing" report per batch: the report that closes a file is a
        // parsing one ("{n} claims found"), not another batch.
        if (m_progress.phase == ImportPhase::Storing) m_progress.phase = ImportPhase::Parsing;
        ++m_progress.filesProcessed;
        report();
    }

private:
    void checkCancelled() const {
        if (m_options.abortSignal && m_options.abortSignal->requested())
            throw importCancelled();
    }

    const ImportOptions& m_options;
    std::int64_t m_startMs;
    ImportProgress m_progress;
    ImportPipeline m_pipeline;
};

// The record's counts and lists from the snapshot; all tracked types are keys.
store::Json listsJson(const ImportProgress& p) {
    store::Json codes = store::Json::object();
    for (const auto& type : reference::activityTypes()) {
        const auto it = p.activityCodesByType.find(type.code);
        codes[std::to_string(type.code)] =
            it == p.activityCodesByType.end() ? std::vector<std::string>{} : it->second;
    }
    return store::Json{{"claimCount", p.claimsPersisted},
                       {"encounterCount", p.claimsPersisted},
                       {"clinicianIds", p.clinicianIds},
                       {"activityCodesByType", std::move(codes)}};
}

// The kind of the failure that ended a run; called inside a catch block.
ErrorKind kindOfFailure() {
    try {
        throw;
    } catch (const ImportFailure& e) {
        return e.kind();
    } catch (const store::StoreError& e) {
        return e.kind() == store::StoreError::Kind::KeyExists ? ErrorKind::Conflict : ErrorKind::Io;
    } catch (...) {
        return ErrorKind::Io;
    }
}

ImportResult finishRun(store::Store& store, const store::ClaimsImport& record, ImportRun& run, std::int64_t startMs,
                       bool earlierClaims) {
    ImportProgress& progress = run.progress();
    // A run that stored nothing has failed, whatever its files held.
    if (progress.claimsPersisted == 0) progress.errors.emplace_back(kNoClaimsInRun);
    // Claims imported before are stored again (encounter generation takes the
    // earliest import of each claim ID); the user is told how many.
    if (earlierClaims && progress.claimsPersisted > 0) {
        if (const auto repeated = store::countRepeatedClaims(store, record.workspaceId, record.id); repeated > 0)
            progress.warnings.insert(progress.warnings.begin(), repeatedClaimsWarning(repeated));
    }
    store::Json changes = listsJson(progress);
    if (!progress.errors.empty()) {
        changes["status"] = ImportStatus::Error;
        changes["errorMessage"] = text::join(progress.errors, "; ");
    } else {
        changes["status"] = ImportStatus::Processed;
        changes["processedAt"] = timeutil::isoUtcNow();
    }
    store.updateRecord<store::ClaimsImport>(record.id, changes);
    progress.phase = ImportPhase::Complete;
    run.report();

    ImportResult result;
    result.import = store.getRecord<store::ClaimsImport>(record.id).value_or(record);
    result.claimsImported = progress.claimsPersisted;
    result.clinicianIds = progress.clinicianIds;
    result.activityCodesByType = progress.activityCodesByType;
    result.errors = progress.errors;
    result.warnings = progress.warnings;
    result.durationMs = timeutil::nowEpochMs() - startMs;
    return result;
}

// The claims stored before the failure stay; the record says how many.
void failRun(store::Store& store, const store::ClaimsImport& record, ImportRun& run, const std::string& message) {
    ImportProgress& progress = run.progress();
    progress.phase = ImportPhase::Error;
    progress.errors.push_back(message);
    try {
        run.report();
    } catch (const std::exception& e) {
        log::write("ClaimImport", std::string("Progress report failed: ") + e.what());
    }
    try {
        store::Json changes = listsJson(progress);
        // The record counts what is stored: a commit that failed took its batches back with it.
        const std::int64_t stored = store::countImportClaims(store, record.workspaceId, record.id);
        changes["claimCount"] = stored;
        changes["encounterCount"] = stored;
        changes["status"] = ImportStatus::Error;
        changes["errorMessage"] = message;
        store.updateRecord<store::ClaimsImport>(record.id, changes);
    } catch (const std::exception& e) {
        log::write("ClaimImport", std::string("Failed to mark import ") + record.id + " as failed: " + e.what());
    }
}

}  // namespace

Result<ImportResult> importClaimFiles(store::Store& store, const std::vector<ClaimFile>& files,
                                      const ImportOptions& options) {
    const std::int64_t startMs = timeutil::nowEpochMs();
    store::ClaimsImport record;
    record.id = keys::makeKey("cimp", startMs);
    record.workspaceId = options.workspaceId;
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& f : files) names.push_back(f.name);
    record.filename = text::join(names, ", ");
    record.status = ImportStatus::Pending;
    record.importedAt = timeutil::isoUtc(startMs);
    // Held until the record is final: a store opened meanwhile (another
    // process, another connection) sees that this import still runs.
    std::optional<store::ImportLease> lease;
    bool earlierClaims = false;
    try {
        lease.emplace(store, record.id);
        earlierClaims = store::workspaceHasClaims(store, record.workspaceId);
        store.insertRecord(record);
    } catch (const std::exception& e) {
        return Result<ImportResult>::failure(e.what(), kindOfFailure());
    }

    // The log is copied into the database once the claims are in: their index
    // pages change with every batch, and would otherwise be copied again and
    // again while the import competes with the copying for the machine.
    const store::Store::CheckpointHold holdCopies(store);
    ImportRun run(store, options, record.id, startMs, static_cast<std::int64_t>(files.size()));
    try {
        for (const auto& file : files) run.importFile(file);
        return finishRun(store, record, run, startMs, earlierClaims);
    } catch (const std::exception& e) {
        const ErrorKind kind = kindOfFailure();
        failRun(store, record, run, e.what());
        return Result<ImportResult>::failure(e.what(), kind);
    }
}

}  // namespace orvane::claims
