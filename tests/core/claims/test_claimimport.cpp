// Import runs against a real store: batches and progress, the import record's
// life, failures and their kinds, cancellation and the statistics.

#include "claims/claimimport.h"
#include "claims/claimstatistics.h"

#include "store/claimimports.h"
#include "store/clearclaims.h"
#include "store/store.h"
#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane::claims;
using namespace orvane::testing;
namespace store = orvane::store;
using orvane::ErrorKind;

namespace {

// Keeps every progress report in order. onReport lets a test act in the middle of a run, for
// example to request cancellation.
struct Recorder final : orvane::Progress<ImportProgress> {
    std::vector<ImportProgress> reports;
    std::function<void(const ImportProgress&)> onReport;
    void report(const ImportProgress& p) override {
        reports.push_back(p);
        if (onReport) onReport(p);
    }
    std::vector<std::int64_t> storedAfterEachStoringReport() const {
        std::vector<std::int64_t> out;
        for (const auto& r : reports)
            if (r.phase == ImportPhase::Storing) out.push_back(r.claimsPersisted);
        return out;
    }
    std::vector<ImportPhase> phases() const {
        std::vector<ImportPhase> out;
        for (const auto& p : reports)
            if (out.empty() || out.back() != p.phase) out.push_back(p.phase);
        return out;
    }
};

// Each test gets a fresh store in its own temporary directory. options() connects the recorder and
// the cancel token to every run.
class ClaimImport : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<store::Store> db = store::Store::openInDir(dir.path());
    Recorder recorder;
    orvane::AtomicCancelToken cancel;

    ImportOptions options(std::size_t batchSize = 1000) {
        ImportOptions o;
        o.workspaceId = "ws-1";
        o.batchSize = batchSize;
        o.onProgress = &recorder;
        o.abortSignal = &cancel;
        return o;
    }
    orvane::Result<ImportResult> run(std::vector<ClaimFile> files, std::size_t batchSize = 1000) {
        return importClaimFiles(*db, files, options(batchSize));
    }
    // Counts only claims in "ws-1", so runs into other workspaces do not affect it.
    std::int64_t storedClaims() { return db->countWhere<store::Claim>("workspaceId", {store::iv("ws-1")}); }
    std::vector<store::ClaimsImport> imports() {
        return db->queryWhere<store::ClaimsImport>("workspaceId", {store::iv("ws-1")});
    }
};

}  // namespace

TEST_F(ClaimImport, StoresBatchesWithOneReportEach) {
    auto r = run({ClaimFile::fromBytes("big.xml", submissionOf(2500))});
    ASSERT_TRUE(r.ok()) << r.error();
    // 2500 claims in batches of 1000 give three Storing reports, and the last, partial batch still
    // gets its own report.
    EXPECT_EQ(recorder.storedAfterEachStoringReport(), (std::vector<std::int64_t>{1000, 2000, 2500}));
    EXPECT_EQ(r->claimsImported, 2500);
    EXPECT_EQ(storedClaims(), 2500);
    // After each stored batch the run goes back to Parsing, and it ends with Complete.
    EXPECT_EQ(recorder.phases(), (std::vector<ImportPhase>{ImportPhase::Decompressing, ImportPhase::Parsing,
                                                           ImportPhase::Storing, ImportPhase::Parsing,
                                                           ImportPhase::Complete}));
    EXPECT_EQ(recorder.reports.back().claimsTotal, 2500);
    EXPECT_EQ(recorder.reports.back().claimsProcessed, 2500);
    EXPECT_EQ(recorder.reports.back().filesProcessed, 1);

    const store::ClaimsImport& rec = r->import;
    EXPECT_EQ(rec.status, "processed");
    EXPECT_TRUE(rec.processedAt.has_value());
    EXPECT_EQ(rec.claimCount, 2500);
    EXPECT_EQ(rec.encounterCount, 2500);
    EXPECT_EQ(rec.clinicianIds, (std::vector<std::string>{"D100"}));
    // All six types appear even when none of their codes occurred.
    const std::map<int, std::vector<std::string>> codes{{3, {"99210"}}, {4, {}}, {5, {}},
                                                        {6, {}},        {8, {}}, {9, {}}};
    EXPECT_EQ(rec.activityCodesByType, codes) << "all six tracked types are present";
    // rfind with position 0 checks that the id starts with "cimp-".
    EXPECT_EQ(rec.id.rfind("cimp-", 0), 0u);

    // A stored claim's record id is built from the workspace, the import id and the claim ID.
    const auto claim = db->getRecord<store::Claim>("ws-1-" + rec.id + "-C2500");
    ASSERT_TRUE(claim.has_value());
    EXPECT_EQ(claim->importId, rec.id);
    EXPECT_DOUBLE_EQ(claim->net, 140.5);
    EXPECT_EQ(claim->encounterStart, "01/02/2024 09:30");
    EXPECT_EQ(claim->primaryDiagnosisCode, "J06.9");
}

TEST_F(ClaimImport, AnyBatchSizeStoresEveryClaimInOrder) {
    // Batches are committed in groups while later ones are read: small,
    // uneven and large batch sizes must all go through with one report each.
    const std::pair<std::size_t, std::int64_t> cases[] = {{1, 23}, {3000, 13000}, {6000, 25000}, {50000, 12000}};
    for (const auto& [batchSize, claims] : cases) {
        SCOPED_TRACE("batch size " + std::to_string(batchSize));
        // Cleared before each case, because reimporting the same claim IDs into the workspace
        // would otherwise change what is stored and warned about.
        store::clearClaimsData(*db, "ws-1");
        recorder.reports.clear();
        auto r = run({ClaimFile::fromBytes("c.xml", submissionOf(static_cast<int>(claims)))}, batchSize);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->claimsImported, claims);
        EXPECT_EQ(storedClaims(), claims);
        const auto reports = recorder.storedAfterEachStoringReport();
        // Expects one report per batch, so ceil(claims / batchSize) reports. For example, 13000
        // claims in batches of 3000 give 5 reports: 3000, 6000, 9000, 12000 and 13000.
        ASSERT_EQ(reports.size(), static_cast<std::size_t>((claims + static_cast<std::int64_t>(batchSize) - 1) /
                                                            static_cast<std::int64_t>(batchSize)));
        for (std::size_t i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i], std::min<std::int64_t>(claims, static_cast<std::int64_t>((i + 1) * batchSize)));
    }
}

TEST_F(ClaimImport, FailuresEndTheRunWithTheirKind) {
    const std::string gz = gzipBytes(submissionOf(50));
    struct Case {
        ClaimFile file;
        std::string message;  // prefix of the failure
        ErrorKind kind;
    };
    const std::vector<Case> cases = {
        {ClaimFile::fromBytes("noise.dat", "not a claim file"),
         "Unknown file format: noise.dat. Please use XML, GZIP, or ZIP files.", ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("docs.zip", zipBytes(dir.path() / "b.zip", {{"readme.txt", "x"}})),
         "No XML files found in ZIP archive", ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("cut.xml.gz", gz.substr(0, gz.size() / 2)), "Cannot decompress cut.xml.gz",
         ErrorKind::InvalidInput},
        {ClaimFile::fromPath(dir.path() / "nope.xml"), "Cannot read nope.xml: ", ErrorKind::Io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.name);
        recorder.reports.clear();
        auto r = run({c.file});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().substr(0, c.message.size()), c.message);
        EXPECT_EQ(r.errorKind(), c.kind);
        EXPECT_EQ(recorder.reports.back().phase, ImportPhase::Error);
        // The failure text must be the last entry in the final Error report.
        EXPECT_EQ(recorder.reports.back().errors.back(), r.error());
    }
    const auto recs = imports();
    // Even runs that fail before reading any claim leave one import record each, every one with
    // status error.
    ASSERT_EQ(recs.size(), cases.size());
    for (const auto& rec : recs) {
        EXPECT_EQ(rec.status, "error");
        EXPECT_TRUE(rec.errorMessage.has_value());
    }
    EXPECT_EQ(storedClaims(), 0);
}

TEST_F(ClaimImport, ClaimErrorsEndTheRunWithStatusErrorButKeepClaims) {
    // C2 has mismatched tags and C4 is never closed. Both are reported as errors, while C1 and C3
    // are stored.
    const std::string doc = submission(claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>" + claimXml("C3") +
                                       "<Claim><ID>C4</ID><Net>1</Net>");
    auto r = run({ClaimFile::fromBytes("a.xml", doc)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->claimsImported, 2);
    EXPECT_EQ(r->errors, (std::vector<std::string>{"Claim parse error at index 2: Start-end tags mismatch",
                                                   "Malformed XML: missing </Claim> after claim index 3"}));
    EXPECT_EQ(r->import.status, "error");
    // errorMessage joins the errors with "; ", and processedAt stays unset on an error status.
    EXPECT_EQ(r->import.errorMessage, r->errors[0] + "; " + r->errors[1]);
    EXPECT_FALSE(r->import.processedAt.has_value());
    EXPECT_EQ(storedClaims(), 2);
}

TEST_F(ClaimImport, WarningsDoNotChangeTheStatus) {
    // A claim without an ID and a claim without an encounter each give a warning. Only one claim
    // is stored, and the status stays processed.
    const std::string doc = submission(claimXml("") + "<Claim><ID>C9</ID></Claim>");
    auto r = run({ClaimFile::fromBytes("a.xml", doc)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->import.status, "processed");
    ASSERT_EQ(r->warnings.size(), 2u);
    EXPECT_EQ(r->warnings[1], "Claim C9: No encounter found");
    EXPECT_EQ(r->claimsImported, 1);
}

TEST_F(ClaimImport, DuplicateClaimIdsEndTheRunAndKeepEarlierBatches) {
    const std::string doc = submission(claimXml("C1") + claimXml("C2") + claimXml("C3") + claimXml("C1"));
    // With a batch size of 2, C1 and C2 are committed first. The second batch, C3 and C1, meets
    // the duplicate, and none of it is stored, so C3 is lost too.
    auto r = run({ClaimFile::fromBytes("dup.xml", doc)}, 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errorKind(), ErrorKind::Conflict);
    EXPECT_NE(r.error().find("C1"), std::string::npos) << r.error();
    EXPECT_EQ(storedClaims(), 2);
    const auto recs = imports();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].status, "error");
    EXPECT_EQ(recs[0].errorMessage, r.error());
    EXPECT_EQ(recs[0].claimCount, 2);
}

TEST_F(ClaimImport, CancellationStopsBeforeTheNextBatch) {
    // Cancellation is requested on the first Storing report. The 1000 claims already committed
    // stay, and no later batch or file is stored.
    recorder.onReport = [&](const ImportProgress& p) {
        if (p.phase == ImportPhase::Storing) cancel.request();
    };
    auto r = run({ClaimFile::fromBytes("a.xml", submissionOf(2500)), ClaimFile::fromBytes("b.xml", submissionOf(10, 5000))});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(r.error(), "Import cancelled");
    EXPECT_EQ(storedClaims(), 1000);
    const auto recs = imports();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].status, "error");
    EXPECT_EQ(recs[0].errorMessage, "Import cancelled");
    EXPECT_EQ(recs[0].claimCount, 1000);
    EXPECT_EQ(recorder.reports.back().phase, ImportPhase::Error);
    EXPECT_EQ(recorder.reports.back().claimsPersisted, 1000);
    // The final Error report still carries the clinicians collected before the stop.
    EXPECT_EQ(recorder.reports.back().clinicianIds, (std::vector<std::string>{"D100"}));

    // Cancelled before anything starts.
    recorder.onReport = nullptr;
    auto again = run({ClaimFile::fromBytes("a.xml", submissionOf(5))});
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.cancelled());
    EXPECT_EQ(again.error(), "Import cancelled");
}

TEST_F(ClaimImport, SeveralFilesInOneRun) {
    auto r = run({ClaimFile::fromBytes("a.xml", submissionOf(3)),
                  ClaimFile::fromBytes("b.xml.gz", gzipBytes(submissionOf(2, 100)))});
    ASSERT_TRUE(r.ok());
    // The import record's filename joins every file name in the run with ", ".
    EXPECT_EQ(r->import.filename, "a.xml, b.xml.gz");
    EXPECT_EQ(r->claimsImported, 5);
    EXPECT_EQ(recorder.reports.back().filesProcessed, 2);
    EXPECT_EQ(recorder.reports.back().filesTotal, 2);
}

TEST_F(ClaimImport, FilesOnDisk) {
    // The second file's claim IDs start at 10, so the two imports into one workspace do not repeat
    // IDs and 8 claims are stored in all.
    const std::pair<const char*, std::string> cases[] = {
        {"claims.xml.gz", gzipBytes(submissionOf(4))},
        {"claims.xml", submissionOf(4, 10)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeBytes(dir.path() / name, bytes);
        auto r = run({ClaimFile::fromPath(dir.path() / name)});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->claimsImported, 4);
    }
    EXPECT_EQ(storedClaims(), 8);
}

TEST_F(ClaimImport, GeneratedIdsAreStableAcrossImports) {
    // A claim with an empty ID gets a generated claimId. The same content gets the same ID on the
    // second import, and the two copies are kept under separate imports.
    const ClaimFile file = ClaimFile::fromBytes("a.xml", submission(claimXml(ClaimSpec{.id = "", .activities = 3})));
    auto first = run({file});
    auto second = run({file});
    ASSERT_TRUE(first.ok() && second.ok());
    const auto claims = db->queryWhere<store::Claim>("workspaceId", {store::iv("ws-1")});
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0].claimId, claims[1].claimId);
    EXPECT_NE(claims[0].importId, claims[1].importId);
}

TEST_F(ClaimImport, StatisticsOverTheWorkspace) {
    ASSERT_TRUE(run({ClaimFile::fromBytes("a.xml", submissionOf(3))}).ok());
    auto other = options();
    other.workspaceId = "ws-2";
    ASSERT_TRUE(importClaimFiles(*db, {ClaimFile::fromBytes("b.xml", submissionOf(2))}, other).ok());
    // Claims imported into ws-2 must not appear in ws-1's statistics.
    const ClaimStatistics s = getClaimStatistics(*db, "ws-1");
    EXPECT_EQ(s.total, 3);
    // Every status is listed, even at zero.
    EXPECT_EQ(s.byStatus, (std::map<std::string, std::int64_t, std::less<>>{
                              {"costed", 0}, {"error", 0}, {"mapped", 0}, {"pending", 3}}));
    EXPECT_EQ(s.withStatus("pending"), 3);
    EXPECT_EQ(s.byEncounterType, (std::map<std::int64_t, std::int64_t>{{1, 3}}));
    EXPECT_DOUBLE_EQ(s.totalGross, 451.5);
    EXPECT_DOUBLE_EQ(s.totalNet, 421.5);
}

namespace {

bool sameStatistics(const ClaimStatistics& a, const ClaimStatistics& b) {
    // Sums are compared exactly, so taking an import back must restore the totals to the same
    // doubles.
    return a.total == b.total && a.byStatus == b.byStatus && a.byEncounterType == b.byEncounterType &&
           a.totalGross == b.totalGross && a.totalNet == b.totalNet;
}

}  // namespace

TEST_F(ClaimImport, DocumentsWithoutClaimsAreWarnedAboutAndARunThatStoresNothingFails) {
    std::mt19937 rng(11);
    std::string random(4096, '\0');
    for (auto& ch : random) ch = static_cast<char>(rng());
    struct Case {
        std::vector<ClaimFile> files;
        std::vector<std::string> warnings;
        std::int64_t stored;  // 0: the run ends with status error
    };
    // Empty, random, NUL-only and header-only documents yield no claims. So does a doubly gzipped
    // file: only the outer layer is removed, and its document is named "double.xml". The last case
    // shows that one good file is enough for the run to succeed.
    const std::vector<Case> cases = {
        {{ClaimFile::fromBytes("empty.xml", "")}, {"No claims found in empty.xml"}, 0},
        {{ClaimFile::fromBytes("noise.xml", random)}, {"No claims found in noise.xml"}, 0},
        {{ClaimFile::fromBytes("nul.xml", std::string(2000, '\0'))}, {"No claims found in nul.xml"}, 0},
        {{ClaimFile::fromBytes("header.xml", submission(""))}, {"No claims found in header.xml"}, 0},
        {{ClaimFile::fromBytes("double.xml.gz", gzipBytes(gzipBytes(submissionOf(2))))},
         {"No claims found in double.xml"},
         0},
        {{ClaimFile::fromBytes("empty.xml", ""), ClaimFile::fromBytes("a.xml", submissionOf(2))},
         {"No claims found in empty.xml"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.front().name);
        store::clearClaimsData(*db, "ws-1");
        auto r = run(c.files);
        // A run that stores nothing still returns ok. The failure shows up as kNoClaimsInRun in
        // errors and as the record's error status.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->warnings, c.warnings);
        EXPECT_EQ(r->claimsImported, c.stored);
        EXPECT_EQ(storedClaims(), c.stored);
        const auto recs = imports();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].claimCount, c.stored);
        if (c.stored == 0) {
            EXPECT_EQ(r->errors, (std::vector<std::string>{std::string(kNoClaimsInRun)}));
            EXPECT_EQ(recs[0].status, "error");
            EXPECT_EQ(recs[0].errorMessage, std::string(kNoClaimsInRun));
        } else {
            EXPECT_TRUE(r->errors.empty());
            EXPECT_EQ(recs[0].status, "processed");
        }
    }
}

TEST_F(ClaimImport, AUtf16FileStoresWhatItsUtf8FormStores) {
    const std::string doc = submissionOf(3);
    writeBytes(dir.path() / "claims16.xml", utf16Bytes(doc, false));
    // The second file's claim IDs start at 10, so no repeated-import warning is expected between
    // the two UTF-16 files.
    auto r = run({ClaimFile::fromPath(dir.path() / "claims16.xml"), ClaimFile::fromBytes("be.xml", utf16Bytes(submissionOf(2, 10), true))});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->warnings.empty());
    EXPECT_EQ(r->claimsImported, 5);
    EXPECT_EQ(r->import.status, "processed");
}

TEST_F(ClaimImport, RepeatedImportsAreWarnedAboutAndCanBeTakenBack) {
    // Each step imports a file; claims another import stored before are counted.
    struct Step {
        ClaimFile file;
        std::string workspace;
        std::vector<std::string> warnings;
    };
    // Builds the single warning expected when n claims of the run were already stored by an
    // earlier import.
    const auto repeated = [](int n) { return std::vector<std::string>{repeatedClaimsWarning(n)}; };
    const std::vector<Step> steps = {
        {ClaimFile::fromBytes("jan.xml", submissionOf(3)), "ws-1", {}},
        {ClaimFile::fromBytes("jan.xml", submissionOf(3)), "ws-1", repeated(3)},
        {ClaimFile::fromBytes("feb.xml", submissionOf(4, 2)), "ws-1", repeated(2)},  // C2, C3 again
        {ClaimFile::fromBytes("mar.xml", submissionOf(2, 50)), "ws-1", {}},
        {ClaimFile::fromBytes("jan.xml", submissionOf(3)), "ws-2", {}},  // another workspace's first
    };
    EXPECT_EQ(repeatedClaimsWarning(3),
              "3 claim(s) of this run were already imported earlier; encounters use the earliest import of each claim ID.");
    // before[i] holds ws-1's statistics from just before step i ran.
    std::vector<ClaimStatistics> before;  // the statistics before each step
    std::vector<std::string> importIds;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.file.name + " " + s.workspace);
        before.push_back(getClaimStatistics(*db, "ws-1"));
        auto o = options();
        o.workspaceId = s.workspace;
        auto r = importClaimFiles(*db, {s.file}, o);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->warnings, s.warnings);
        EXPECT_EQ(r->import.status, "processed");  // a warning, not an error
        importIds.push_back(r->import.id);
    }
    // Repeated claims are stored again rather than skipped: 3 + 3 + 4 + 2 claims end up in ws-1.
    EXPECT_EQ(storedClaims(), 3 + 3 + 4 + 2);
    // Taking imports back, newest first, returns the statistics to what they were.
    for (std::size_t i = 4; i-- > 1;) {
        SCOPED_TRACE(importIds[i]);
        const auto removed = store::removeClaimImport(*db, "ws-1", importIds[i]);
        ASSERT_EQ(removed.outcome, store::RemovedImport::Outcome::Removed);
        EXPECT_TRUE(sameStatistics(getClaimStatistics(*db, "ws-1"), before[i]));
    }
    // ws-2 is untouched by removals in ws-1.
    EXPECT_EQ(getClaimStatistics(*db, "ws-2").total, 3);
}

TEST_F(ClaimImport, AFailedCommitLeavesTheRecordCountingWhatIsStored) {
    // The disk fills up part-way: the file may not grow past a few megabytes.
    // Whatever the run managed to commit, the record ends as "error" with the
    // number of claims actually stored.
    db.reset();
    const auto file = store::Store::fileIn(dir.path());
    // Opens once and drops the store, so the file exists before the child opens it under the size
    // cap.
    store::Store::open(file);
    writeBytes(dir.path() / "big.xml", submissionOf(20000));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the 6 MiB file-size limit fails with an error instead
        // of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{6u << 20, 6u << 20};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        int code = 0;
        try {
            auto s = store::Store::open(file);
            ImportOptions o;
            o.workspaceId = "ws-1";
            auto r = importClaimFiles(*s, {ClaimFile::fromPath(dir.path() / "big.xml")}, o);
            // Exit code 0 means the run failed as intended. Exit code 2 means the whole import fit
            // within the cap.
            code = r.ok() ? 2 : 0;
        } catch (...) {
            code = 0;  // the store itself gave up: the next opening settles the record
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the import went through: the file limit did not bite";
    // Reopened in the parent without a cap, so that what the child committed can be counted.
    db = store::Store::open(file);
    const auto recs = imports();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].status, "error");
    // The record's count must match the claims actually in the store, whichever way the child
    // stopped.
    EXPECT_EQ(recs[0].claimCount, storedClaims());
    EXPECT_LT(storedClaims(), 20000);
}

// A real process killed in the middle of an import (kill -9): the record it
// leaves "pending" is closed when the store is next opened, a store opened
// while the import still ran left it alone, and removing the import returns the
// statistics to what they were before it.
TEST(ClaimImportKilled, TheNextOpeningClosesTheRecordWithWhatWasStored) {
    TempDir dir;
    const auto file = store::Store::fileIn(dir.path());
    // These claim IDs start at 1000, so they do not repeat the three from first.xml.
    writeBytes(dir.path() / "big.xml", submissionOf(30000, 1000));
    ClaimStatistics before;
    {
        auto s = store::Store::open(file);
        ImportOptions o;
        o.workspaceId = "ws-1";
        ASSERT_TRUE(importClaimFiles(*s, {ClaimFile::fromBytes("first.xml", submissionOf(3))}, o).ok());
        before = getClaimStatistics(*s, "ws-1");
    }
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Tells the parent once a group of batches is committed and the next
        // one is under way, then waits to be killed inside its transaction.
        struct Signal final : orvane::Progress<ImportProgress> {
            int fd;
            bool sent = false;
            void report(const ImportProgress& p) override {
                // sent makes the byte go out only once. pause then blocks inside the report until
                // the parent kills the process.
                if (sent || p.claimsPersisted < 13000) return;
                sent = true;
                (void)!::write(fd, "x", 1);
                ::pause();
            }
        } signal;
        signal.fd = pipeFd[1];
        auto s = store::Store::open(file);
        ImportOptions o;
        o.workspaceId = "ws-1";
        o.onProgress = &signal;
        (void)importClaimFiles(*s, {ClaimFile::fromPath(dir.path() / "big.xml")}, o);
        ::_exit(0);
    }
    char ready;
    // Blocks until the child has reached 13000 persisted claims.
    ASSERT_EQ(::read(pipeFd[0], &ready, 1), 1);
    std::string liveId;
    {
        // Opened while the import runs: the record stays pending.
        auto s = store::Store::open(file);
        // Taken while the child is alive, the only pending record in ws-1 is the child's import.
        for (const auto& i : store::listClaimImports(*s, "ws-1"))
            if (i.status == "pending") liveId = i.id;
        ASSERT_FALSE(liveId.empty());
        EXPECT_TRUE(store::isImportRunning(*s, liveId));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);

    // This opening, after the kill, is what closes the record.
    auto s = store::Store::open(file);
    const auto rec = s->getRecord<store::ClaimsImport>(liveId);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->status, "error");
    EXPECT_EQ(rec->errorMessage, std::string(store::kImportInterrupted));
    const std::int64_t stored = store::countImportClaims(*s, "ws-1", liveId);
    EXPECT_GT(stored, 0);
    // The stored count must lie between 0 and 13000, exclusive, and the record's claimCount must
    // equal it.
    EXPECT_LT(stored, 13000);
    EXPECT_EQ(rec->claimCount, stored);
    EXPECT_EQ(getClaimStatistics(*s, "ws-1").total, before.total + stored);

    // Removing the killed import brings ws-1 back to its statistics from after first.xml alone.
    ASSERT_EQ(store::removeClaimImport(*s, "ws-1", liveId).outcome, store::RemovedImport::Outcome::Removed);
    EXPECT_TRUE(sameStatistics(getClaimStatistics(*s, "ws-1"), before));
}
