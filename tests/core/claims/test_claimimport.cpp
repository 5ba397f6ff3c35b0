// Import runs against a real store: files and formats, batches and progress,
// the import record's life, failures, cancellation and the statistics.

#include "claims/claimimport.h"

#include "claimfixtures.h"
#include "store/clearclaims.h"
#include "store/store.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace orvane::claims;
using namespace orvane::testing;
namespace store = orvane::store;

namespace {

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
            if (r.phase == "storing") out.push_back(r.claimsPersisted);
        return out;
    }
};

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
    std::int64_t storedClaims() { return db->countWhere<store::Claim>("workspaceId", {store::iv("ws-1")}); }
    std::vector<store::ClaimsImport> imports() {
        return db->queryWhere<store::ClaimsImport>("workspaceId", {store::iv("ws-1")});
    }
};

}  // namespace

TEST_F(ClaimImport, StoresBatchesWithOneReportEach) {
    auto r = run({ClaimFile::fromBytes("big.xml", submissionOf(2500))});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(recorder.storedAfterEachStoringReport(), (std::vector<std::int64_t>{1000, 2000, 2500}));
    EXPECT_EQ(r->claimsImported, 2500);
    EXPECT_EQ(storedClaims(), 2500);

    std::vector<std::string> phases;
    for (const auto& p : recorder.reports)
        if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
    EXPECT_EQ(phases, (std::vector<std::string>{"decompressing", "parsing", "storing", "parsing", "complete"}));
    EXPECT_EQ(recorder.reports.back().claimsTotal, 2500);
    EXPECT_EQ(recorder.reports.back().filesProcessed, 1);

    const store::ClaimsImport& rec = r->import;
    EXPECT_EQ(rec.status, "processed");
    EXPECT_TRUE(rec.processedAt.has_value());
    EXPECT_EQ(rec.claimCount, 2500);
    EXPECT_EQ(rec.encounterCount, 2500);
    EXPECT_EQ(rec.clinicianIds, (std::vector<std::string>{"D100"}));
    ASSERT_EQ(rec.activityCodesByType.size(), 6u) << "all six tracked types are present";
    EXPECT_EQ(rec.activityCodesByType.at(3), (std::vector<std::string>{"99210"}));
    EXPECT_TRUE(rec.activityCodesByType.at(9).empty());
    EXPECT_EQ(rec.id.rfind("cimp-", 0), 0u);

    const auto claim = db->getRecord<store::Claim>("ws-1-" + rec.id + "-C2500");
    ASSERT_TRUE(claim.has_value());
    EXPECT_EQ(claim->importId, rec.id);
    EXPECT_DOUBLE_EQ(claim->net, 140.5);
    EXPECT_EQ(claim->encounterStart, "01/02/2024 09:30");
    EXPECT_EQ(claim->primaryDiagnosisCode, "J06.9");
}

TEST_F(ClaimImport, AnyBatchSizeStoresEveryClaimInOrder) {
    // Batches are committed in groups while later ones are parsed: small,
    // uneven and large batch sizes must all go through with one report each.
    const std::pair<std::size_t, std::int64_t> cases[] = {{1, 23}, {3000, 13000}, {6000, 25000}, {50000, 12000}};
    for (const auto& [batchSize, claims] : cases) {
        SCOPED_TRACE("batch size " + std::to_string(batchSize));
        store::clearClaimsData(*db, "ws-1");
        recorder.reports.clear();
        auto r = run({ClaimFile::fromBytes("c.xml", submissionOf(static_cast<int>(claims)))}, batchSize);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->claimsImported, claims);
        EXPECT_EQ(storedClaims(), claims);
        const auto reports = recorder.storedAfterEachStoringReport();
        ASSERT_EQ(reports.size(), static_cast<std::size_t>((claims + static_cast<std::int64_t>(batchSize) - 1) /
                                                            static_cast<std::int64_t>(batchSize)));
        for (std::size_t i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i], std::min<std::int64_t>(claims, static_cast<std::int64_t>((i + 1) * batchSize)));
    }
}

TEST(DocumentText, KeepsWhatWasWrittenThroughGrowthAndTruncation) {
    DocumentText t = DocumentText::withRoom(8);
    std::memcpy(t.data(), "abcdefgh", 8);
    t.grow(20, 5);
    ASSERT_EQ(t.size(), 20u);
    EXPECT_EQ(t.view().substr(0, 5), "abcde");
    std::memcpy(t.data() + 5, "XYZ", 3);
    t.truncate(12);  // most of the room still used: kept in place
    EXPECT_EQ(t.size(), 12u);
    EXPECT_EQ(t.view().substr(0, 8), "abcdeXYZ");
    t.truncate(3);  // most of the room unused: given back
    EXPECT_EQ(t, "abc");
    t.truncate(99);
    EXPECT_EQ(t, "abc") << "truncating never lengthens";

    DocumentText whole(std::string("<Claim/>"));
    EXPECT_EQ(whole, "<Claim/>");
    whole.truncate(6);
    EXPECT_EQ(whole, "<Claim");
    whole.grow(10, 6);
    EXPECT_EQ(whole.view().substr(0, 6), "<Claim");
}

TEST_F(ClaimImport, FileFormatsAndDocumentNames) {
    const std::string doc = submissionOf(3);
    const std::string gz = gzipBytes(doc);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> documents;
    };
    const std::vector<Case> cases = {
        {"claims.xml", doc, {"claims.xml"}},
        {"claims.XML.GZ", gz, {"claims.XML"}},
        {"claims.gzip", gz, {"claims.gzip"}},
        {"export.dat", gz, {"export.dat"}},
        {"export.dat", doc, {"export.dat"}},
        {"bundle.zip",
         zipBytes(dir.path() / "a.zip", {{"a.xml", doc}, {"docs/b.XML", doc}, {"readme.txt", doc}, {"x.xml/", ""}}),
         {"a.xml", "docs/b.XML"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto docs = extractClaimDocuments(ClaimFile::fromBytes(c.name, c.bytes));
        ASSERT_TRUE(docs.ok()) << docs.error();
        std::vector<std::string> names;
        for (const auto& d : *docs) {
            names.push_back(d.filename);
            EXPECT_EQ(d.content, doc);
        }
        EXPECT_EQ(names, c.documents);
    }
    EXPECT_EQ(detectClaimFileFormat("A.Xml"), "xml");
    EXPECT_EQ(detectClaimFileFormat("a.tar"), "unknown");
}

TEST_F(ClaimImport, UnreadableFilesFailTheRun) {
    std::mt19937 rng(7);
    std::string random(4096, '\0');
    for (auto& ch : random) ch = static_cast<char>(rng());
    const std::string gz = gzipBytes(submissionOf(50));
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;  // prefix of the failure
    };
    const std::vector<Case> cases = {
        {"noise.dat", random, "Unknown file format: noise.dat. Please use XML, GZIP, or ZIP files."},
        {"empty.bin", "", "Unknown file format: empty.bin. Please use XML, GZIP, or ZIP files."},
        {"docs.zip", zipBytes(dir.path() / "b.zip", {{"readme.txt", "x"}}), "No XML files found in ZIP archive"},
        {"cut.xml.gz", gz.substr(0, gz.size() / 2), "Cannot decompress cut.xml.gz"},
        {"noise.gz", random, "Cannot decompress noise.gz"},
        {"noise.zip", random, "Cannot read ZIP archive noise.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reports.clear();
        auto r = run({ClaimFile::fromBytes(c.name, c.bytes)});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << r.error();
        EXPECT_EQ(recorder.reports.back().phase, "error");
        EXPECT_EQ(recorder.reports.back().errors.back(), r.error());
    }
    for (const auto& rec : imports()) {
        EXPECT_EQ(rec.status, "error");
        EXPECT_TRUE(rec.errorMessage.has_value());
    }
    EXPECT_EQ(storedClaims(), 0);
}

TEST_F(ClaimImport, CorruptZipEntryFailsTheRun) {
    std::string zip = zipBytes(dir.path() / "c.zip", {{"a.xml", submissionOf(200)}});
    // Damage the compressed data of the entry (after its 30-byte header and name).
    for (std::size_t i = 60; i < 200 && i < zip.size(); ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5a);
    auto r = run({ClaimFile::fromBytes("c.zip", zip)});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Cannot read ZIP archive c.zip", 0), 0u) << r.error();
}

TEST_F(ClaimImport, ClaimErrorsEndTheRunWithStatusErrorButKeepClaims) {
    const std::string doc = submission(claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>" + claimXml("C3") +
                                       "<Claim><ID>C4</ID><Net>1</Net>");
    auto r = run({ClaimFile::fromBytes("a.xml", doc)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->claimsImported, 2);
    ASSERT_EQ(r->errors.size(), 2u);
    EXPECT_EQ(r->errors[1], "Malformed XML: missing </Claim> after claim index 3");
    EXPECT_EQ(r->import.status, "error");
    EXPECT_EQ(r->import.errorMessage, r->errors[0] + "; " + r->errors[1]);
    EXPECT_FALSE(r->import.processedAt.has_value());
    EXPECT_EQ(storedClaims(), 2);
}

TEST_F(ClaimImport, WarningsDoNotChangeTheStatus) {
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
    auto r = run({ClaimFile::fromBytes("dup.xml", doc)}, 2);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("C1"), std::string::npos) << r.error();
    EXPECT_EQ(storedClaims(), 2);
    const auto recs = imports();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].status, "error");
    EXPECT_EQ(recs[0].errorMessage, r.error());
    EXPECT_EQ(recs[0].claimCount, 2);
}

TEST_F(ClaimImport, CancellationStopsBeforeTheNextBatch) {
    recorder.onReport = [&](const ImportProgress& p) {
        if (p.phase == "storing") cancel.request();
    };
    auto r = run({ClaimFile::fromBytes("a.xml", submissionOf(2500)), ClaimFile::fromBytes("b.xml", submissionOf(10, 5000))});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Import cancelled");
    EXPECT_EQ(storedClaims(), 1000);
    const auto recs = imports();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].status, "error");
    EXPECT_EQ(recs[0].errorMessage, "Import cancelled");
    EXPECT_EQ(recorder.reports.back().phase, "error");
    EXPECT_EQ(recorder.reports.back().claimsPersisted, 1000);
    EXPECT_EQ(recorder.reports.back().clinicianIds, (std::vector<std::string>{"D100"}));

    // Cancelled before anything starts.
    recorder.onReport = nullptr;
    auto again = run({ClaimFile::fromBytes("a.xml", submissionOf(5))});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Import cancelled");
}

TEST_F(ClaimImport, SeveralFilesInOneRun) {
    auto r = run({ClaimFile::fromBytes("a.xml", submissionOf(3)),
                  ClaimFile::fromBytes("b.xml.gz", gzipBytes(submissionOf(2, 100)))});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->import.filename, "a.xml, b.xml.gz");
    EXPECT_EQ(r->claimsImported, 5);
    EXPECT_EQ(recorder.reports.back().filesProcessed, 2);
    EXPECT_EQ(recorder.reports.back().filesTotal, 2);
}

TEST_F(ClaimImport, FilesOnDisk) {
    const auto path = dir.path() / "claims.xml.gz";
    writeBytes(path, gzipBytes(submissionOf(4)));
    auto r = run({ClaimFile::fromPath(path)});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->claimsImported, 4);
    auto missing = run({ClaimFile::fromPath(dir.path() / "nope.xml")});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Cannot read nope.xml", 0), 0u) << missing.error();
}

TEST_F(ClaimImport, GeneratedIdsAreStableAcrossImports) {
    const ClaimFile file = ClaimFile::fromBytes("a.xml", submission(claimXml("", 3)));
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
    const ClaimStatistics s = getClaimStatistics(*db, "ws-1");
    EXPECT_EQ(s.total, 3);
    EXPECT_EQ(s.byStatus.at("pending"), 3);
    EXPECT_EQ(s.byStatus.at("costed"), 0);
    EXPECT_EQ(s.byEncounterType.at(1), 3);
    EXPECT_DOUBLE_EQ(s.totalGross, 451.5);
    EXPECT_DOUBLE_EQ(s.totalNet, 421.5);
}

TEST(ClaimImportText, EstimateAndProgressLines) {
    const auto e = estimateImport(51'200'000);
    EXPECT_EQ(e.estimatedClaims, 25'000);
    EXPECT_EQ(e.estimatedSeconds, 5);
    EXPECT_EQ(describeEstimate(e), "Est. ~25,000 claims \u2022 ~5s");
    EXPECT_EQ(describeEstimate(estimateImport(2048ull * 5000 * 90)), "Est. ~450,000 claims \u2022 ~2m");

    ImportProgress p;
    p.claimsTotal = 2500;
    p.claimsProcessed = 1234;
    p.claimsPersisted = 2000;
    p.elapsedMs = 1250;
    const std::pair<const char*, const char*> cases[] = {
        {"decompressing", "Decompressing file..."},
        {"parsing", "Parsing: 1,234 claims found"},
        {"storing", "Storing: 2,000 / 2,500 (80%) - 1,600 claims/sec"},
        {"complete", "Complete: 2,000 claims imported in 1.3s"},
        {"error", "Error: Unknown error"},
        {"", "Processing..."},
    };
    for (const auto& [phase, line] : cases) {
        p.phase = phase;
        EXPECT_EQ(describeImportProgress(p), line);
    }
    p.phase = "error";
    p.errors = {"first", "second"};
    EXPECT_EQ(describeImportProgress(p), "Error: first");
    p.phase = "storing";
    p.claimsTotal = 0;
    p.elapsedMs = 0;
    EXPECT_EQ(describeImportProgress(p), "Storing: 2,000 / 0 (0%) - 0 claims/sec");
}
