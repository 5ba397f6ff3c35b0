#pragma once
// Import of Shafafiya claim files (plain XML, gzip or ZIP) into the `claims`
// table, with one `claimsImports` record per run.
//
// Claim files are the largest input of the year, so the import streams: each
// document is held as text, every <Claim> element is cut out by string search
// and parsed on its own, and the claims are stored in bulk batches while the
// next batch is parsed on a second thread.

#include "common/progress.h"
#include "common/result.h"
#include "store/records/claimrecords.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

// Activity types whose codes a run collects (CPT, HCPCS, DRUG, DENTAL, SERVICE, DRG).
inline constexpr std::array<int, 6> kTrackedActivityTypes{3, 4, 5, 6, 8, 9};
inline constexpr std::size_t kDefaultBatchSize = 1000;

// ------------------------------------------------------------------ parsed claims

// One activity as it goes into `activitiesJson`. Numbers that could not be read
// are NaN (an integer: nullopt) and are written as JSON null.
template <class S>
struct BasicParsedActivity {
    std::optional<S> id;
    S start;                                  // empty when absent
    std::optional<std::int64_t> type = 0;     // 0 when absent
    S code;
    double quantity = 1;                      // 1 when absent
    double net = 0;                           // 0 when absent
    std::optional<S> clinicianId;
    std::optional<S> orderingClinicianId;     // only when present and different from clinicianId
    std::optional<S> priorAuthId;
};

template <class S>
struct BasicParsedDiagnosis {
    S type;
    S code;
};

template <class S>
struct BasicParsedEncounter {
    S facilityId;
    std::optional<std::int64_t> type = 1;     // 1 when absent; nullopt when unreadable
    S patientId;
    S start;
    std::optional<S> end;
    std::optional<std::int64_t> startType;
    std::optional<std::int64_t> endType;
};

template <class S>
struct BasicParsedClaim {
    S claimId;                                // the claim's ID or a generated "AUTO-" ID
    S providerId;
    double gross = 0;
    double patientShare = 0;
    double net = 0;
    BasicParsedEncounter<S> encounter;
    std::vector<BasicParsedDiagnosis<S>> diagnoses;
    std::vector<BasicParsedActivity<S>> activities;
};

using ParsedActivity = BasicParsedActivity<std::string>;
using ParsedDiagnosis = BasicParsedDiagnosis<std::string>;
using ParsedEncounter = BasicParsedEncounter<std::string>;
using ParsedClaim = BasicParsedClaim<std::string>;

// ------------------------------------------------------------------ progress and results

struct ImportProgress {
    std::string phase;  // "decompressing", "parsing", "storing", "complete" or "error"
    std::int64_t filesTotal = 0;
    std::int64_t filesProcessed = 0;
    std::int64_t claimsTotal = 0;      // claim elements counted so far
    std::int64_t claimsProcessed = 0;  // claims parsed
    std::int64_t claimsPersisted = 0;  // claims stored
    std::vector<std::string> clinicianIds;                        // distinct, first-seen order
    std::map<int, std::vector<std::string>> activityCodesByType;  // tracked type -> distinct codes, first-seen order
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::int64_t elapsedMs = 0;
};

struct ImportResult {
    store::ClaimsImport import;
    std::int64_t claimsImported = 0;
    std::vector<std::string> clinicianIds;
    std::map<int, std::vector<std::string>> activityCodesByType;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::int64_t durationMs = 0;
};

// A file of a run: on disk, or already in memory (dropped files, tests).
struct ClaimFile {
    std::string name;                  // the file's name as shown and matched ("claims.xml.gz")
    std::filesystem::path path;        // read when `data` is absent
    std::optional<std::string> data;

    static ClaimFile fromPath(const std::filesystem::path& path);
    static ClaimFile fromBytes(std::string name, std::string bytes);
    // Size in bytes (0 when the file cannot be read).
    std::uint64_t size() const;
};

struct ImportOptions {
    std::string workspaceId;
    std::size_t batchSize = kDefaultBatchSize;
    Progress<ImportProgress>* onProgress = nullptr;  // called on the importing thread, with the run's snapshot
    const CancelToken* abortSignal = nullptr;
};

// The text of a document held in memory: handed over whole, or written into
// room that is not filled first, so that a decompressor touches each page of a
// large text once.
class DocumentText {
public:
    DocumentText() = default;
    DocumentText(std::string text) : m_text(std::move(text)) {}
    // Room for `size` characters that the caller writes before anything reads them.
    static DocumentText withRoom(std::size_t size);

    char* data() { return m_room ? m_room.get() : m_text.data(); }
    const char* data() const { return m_room ? m_room.get() : m_text.data(); }
    std::size_t size() const { return m_room ? m_size : m_text.size(); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    friend bool operator==(const DocumentText& a, std::string_view b) { return a.view() == b; }

    // Room for `size` characters, keeping the first `keep` as they are.
    void grow(std::size_t size, std::size_t keep);
    // Keeps the first `size` characters (no more than there are); the room is
    // given back when most of it would stand unused.
    void truncate(std::size_t size);

private:
    std::string m_text;
    std::unique_ptr<char[]> m_room;
    std::size_t m_size = 0;
};

struct ClaimDocument {
    std::string filename;
    DocumentText content;
    // Set for a plain file on disk: the document is that file's text, read in
    // chunks while it is scanned instead of being loaded first (content stays empty).
    std::filesystem::path file;
};

struct ImportEstimate {
    std::int64_t estimatedSeconds = 0;
    std::int64_t estimatedClaims = 0;
};

struct ClaimStatistics {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> byStatus;  // "pending", "mapped", "costed", "error" always present
    std::map<std::int64_t, std::int64_t> byEncounterType;
    double totalGross = 0;
    double totalNet = 0;
};

// ------------------------------------------------------------------ operations

// Runs one import into the store. On failure (cancellation, an unreadable file,
// a failed insert) the import record is marked "error", the claims stored so far
// stay, and the message is returned.
Result<ImportResult> importClaimFiles(store::Store& store, const std::vector<ClaimFile>& files,
                                      const ImportOptions& options);

// "xml", "gzip", "zip" or "unknown", from the lower-cased file name.
std::string detectClaimFileFormat(std::string_view fileName);

// The text documents of a file; `onPhase` hears "decompressing" first.
Result<std::vector<ClaimDocument>> extractClaimDocuments(const ClaimFile& file,
                                                         const std::function<void(const std::string&)>& onPhase = {});

// Number of claim start tags in a text.
std::int64_t countClaimElements(std::string_view text);

// Cuts and parses every claim of a document, adding to `progress` (claimsTotal,
// claimsProcessed, errors, warnings, clinicians and codes) and handing over
// batches of at most `batchSize` claims.
void scanClaims(std::string_view text, std::size_t batchSize, ImportProgress& progress,
                const std::function<void(std::vector<ParsedClaim>&&)>& onBatch);

// Parses the text of one cut claim element. Fails with the XML parser's message;
// an empty optional is a claim that is dropped (no encounter, with a warning).
Result<std::optional<ParsedClaim>> parseClaim(std::string_view claimXml, ImportProgress& progress);

store::Claim toClaimRecord(std::string_view workspaceId, std::string_view importId, const ParsedClaim& claim);

// The activity list of a claim as stored in `activitiesJson`.
std::string activitiesToJson(const std::vector<ParsedActivity>& activities);

// "AUTO-" followed by the name-based (SHA-1) UUID of the claim's content.
std::string generateClaimId(const ParsedClaim& claim);

ImportEstimate estimateImport(std::uint64_t totalBytes);
// "Est. ~{claims} claims • ~{time}"
std::string describeEstimate(const ImportEstimate& estimate);

// The status line of a progress snapshot.
std::string describeImportProgress(const ImportProgress& progress);

ClaimStatistics getClaimStatistics(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::claims
