/*
 * writeSubmissionFiles reads a workspace's records from the store, turns them into batches and
 * writes each batch as a file into the output directory. It returns each file's name, size and
 * claim count together with the summary. These tests check several things: the files on disk match
 * the reported sizes and pass the schema validator, and unrelated files in the directory survive.
 * They also check that a failure at any stage, including a batch that fails after earlier ones
 * were built, leaves no batch file.
 */
#include "host/xmlvalidator.h"
#include "submission/batchfiles.h"
#include "submissionfixture.h"

#include <fstream>
#include <sstream>

using namespace orvane;
using namespace orvane::submission;
using orvane::submission::testing::Scenario;

namespace {

// Lists only the top level of the directory, sorted, so the list can be compared with an expected
// one. std::filesystem::directory_iterator throws when the directory does not exist.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string slurp(const std::filesystem::path& p) {
    // Read in binary so the string length equals the byte count on disk.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

class SubmissionFiles : public orvane::submission::testing::SubmissionStoreTest {
protected:
    // `n` visits C1..Cn.
    Scenario visits(int n) {
        // Keeps visit()'s mapping of D1 to ENT, which every claim names. Encounter ids are offset
        // by 100000 + i so none of them collide.
        Scenario s = visit();
        s.claims.clear();
        s.encounters.clear();
        for (int i = 1; i <= n; ++i) {
            s.claims.push_back(claim("C" + std::to_string(i)));
            s.encounters.push_back(encounter("C" + std::to_string(i), 100000 + i));
        }
        return s;
    }
    std::filesystem::path outDir() const { return m_dir.path() / "out"; }
};

TEST_F(SubmissionFiles, BatchesAreWrittenUnderTheirNames) {
    save(visits(25));
    std::filesystem::create_directories(outDir());
    // A file that is already in the output directory must survive the run.
    std::ofstream(outDir() / "notes.txt") << "kept";
    // 25 visits with batch size 10 make three files of 10, 10 and 5 claims.
    const auto r = writeSubmissionFiles(*m_store, m_ws.id, {outDir(), "PRODUCTION", 10});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->files.size(), 3u);
    EXPECT_EQ(r->summary.encounterCount, 25);
    std::vector<std::string> expected{"notes.txt"};
    for (const auto& f : r->files) {
        expected.push_back(f.filename);
        const std::string xml = slurp(outDir() / f.filename);
        EXPECT_EQ(static_cast<std::int64_t>(xml.size()), f.bytes);
        EXPECT_EQ(xml.find('\n'), std::string::npos) << "PRODUCTION files are one line";
        const auto v = host::validateCostSubmissionXml(xml);
        ASSERT_TRUE(v.ok() && v->valid) << f.filename;
    }
    std::sort(expected.begin(), expected.end());
    // Only notes.txt and the batch files remain, so whatever was written on the way has been
    // removed.
    EXPECT_EQ(filesIn(outDir()), expected) << "no staging folder is left behind";
    EXPECT_EQ(r->files[2].claims, 5);
}

TEST_F(SubmissionFiles, AFailingBuildWritesNoBatchAtAll) {
    Scenario s = visits(2500);
    // Index 2400 is C2401, the first claim of the third 1000-claim group.
    s.encounters[2400].costs.clear();  // the last batch's encounter fails after two batches were built
    save(s);
    const auto r = writeSubmissionFiles(*m_store, m_ws.id, {outDir(), "TEST"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Encounter C2401: missing imported cost breakdown (Encounter.costs is empty)");
    // The two batches built before the failure must not appear either.
    EXPECT_TRUE(filesIn(outDir()).empty());
}

TEST_F(SubmissionFiles, RefusalsBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        SubmissionFilesOptions options;
        std::string failure;
    };
    const Case cases[] = {
        {"semantic errors", [this] {
             Scenario s = visits(3);
             // The start is moved past the claim's 10:00 end.
             s.claims[1].encounterStart = "05/03/2024 11:00";  // after its end
             save(s);
         }, {outDir(), "TEST"},
         "Submission semantic validation failed with 1 error(s): C2: Encounter end is earlier than encounter start."},
        {"no encounters", [] {}, {outDir(), "TEST"}, "No encounters available for submission"},
        {"every encounter is WIP", [this] {
             Scenario s = visits(2);
             // When every encounter has this category, none is available, and the error matches
             // the empty store.
             for (auto& e : s.encounters) e.wipCategory = 3;
             save(s);
         }, {outDir(), "TEST"}, "No encounters available for submission"},
        {"no facility ID", [this] {
             save(visits(1));
             // A facility ID of only spaces counts as missing.
             m_store->updateRecord<store::Workspace>(m_ws.id, {{"facilityId", "  "}});
         }, {outDir(), "TEST"}, kMissingFacilityIdMessage},
        {"an unknown disposition", [this] { save(visits(1)); }, {outDir(), "FINAL"},
         "Unknown disposition flag: FINAL (expected TEST, PTE_SUBMIT or PRODUCTION)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row resets the claims, encounters, facility ID and output directory. Mappings from
        // earlier rows remain, which does not matter here because every row uses D1.
        m_store->clearTable<store::Claim>();
        m_store->clearTable<store::Encounter>();
        m_store->updateRecord<store::Workspace>(m_ws.id, {{"facilityId", "MF1234"}});
        std::filesystem::remove_all(outDir());
        c.setUp();
        const auto r = writeSubmissionFiles(*m_store, m_ws.id, c.options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.failure);
        // A refusal may leave the directory uncreated, and listing a missing directory would
        // throw.
        if (std::filesystem::exists(outDir())) EXPECT_TRUE(filesIn(outDir()).empty());
    }
}

// Both runs name the file from the same facility and day, so the PRODUCTION file replaces the TEST
// one.
TEST_F(SubmissionFiles, ALaterRunReplacesFilesOfTheSameName) {
    save(visits(1));
    std::filesystem::create_directories(outDir());
    const auto first = writeSubmissionFiles(*m_store, m_ws.id, {outDir(), "TEST"});
    ASSERT_TRUE(first.ok()) << first.error();
    const auto second = writeSubmissionFiles(*m_store, m_ws.id, {outDir(), "PRODUCTION"});
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_EQ(filesIn(outDir()).size(), 1u);
    EXPECT_NE(slurp(outDir() / second->files[0].filename).find("<DispositionFlag>PRODUCTION<"), std::string::npos);
}
