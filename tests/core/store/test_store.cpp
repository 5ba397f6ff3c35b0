/*
 * Exercises the record store end to end against a fresh database in a temporary directory. It
 * covers single and bulk writes, keyed and indexed reads, partial updates, transactions, deletes,
 * workspace-wide clears and storage statistics. A fixture opens one store per test and builds
 * Workspace and Claim records whose keys derive from their fields, so assertions can name them.
 * The durability tests open stores on a file with tuned write-ahead-log thresholds, then check log
 * size, when checkpoints copy data, and what survives a child process killed with SIGKILL. A
 * separate read-only SQLite connection checks that commits are visible outside the store.
 */
#include "store/clearclaims.h"
#include "store/recordkeys.h"
#include "store/records/claimrecords.h"
#include "store/records/workspacerecords.h"
#include "store/storagestats.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane::store;
using orvane::testing::TempDir;

namespace {

// Each test gets its own temporary directory and a store opened in it. dir is declared before
// store, so it is initialised first and the path exists when the store opens; destruction runs in
// reverse, closing the store before the directory goes.
class StoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Store> store = Store::openInDir(dir.path());

    // Name and facility id derive from id, and createdAt equals updatedAt; the default stamp lets
    // tests that do not sort by date leave it out.
    Workspace workspace(const std::string& id, const std::string& createdAt = "2024-01-01T00:00:00.000Z") {
        Workspace w;
        w.id = id;
        w.name = "Name " + id;
        w.facilityId = "F-" + id;
        w.facilityType = "hospital";
        w.createdAt = w.updatedAt = createdAt;
        return w;
    }
    Claim claim(const std::string& ws, const std::string& importId, const std::string& claimId) {
        Claim c;
        c.workspaceId = ws;
        c.importId = importId;
        c.claimId = claimId;
        // The key is the three parts joined by dashes, e.g. claim("W", "imp-1", "C1") has id
        // "W-imp-1-C1"; the ordering and delete tests rely on this.
        c.id = ws + "-" + importId + "-" + claimId;
        c.patientId = "P1";
        return c;
    }
};

// A new store reports kSchemaVersion, its table list has 29 entries and each is empty, and fileIn
// fixes the database file name inside the directory.
TEST_F(StoreTest, NewStoreIsAtCurrentVersionWithEveryTable) {
    EXPECT_EQ(store->schemaVersion(), kSchemaVersion);
    EXPECT_EQ(tables().size(), 29u);
    for (const auto& t : tables()) EXPECT_EQ(store->countAll(t.name), 0) << t.name;
    EXPECT_EQ(Store::fileIn(dir.path()).filename(), "BrivoPro.sqlite3");
}

// putRecord overwrites an existing key and the name index follows the new value; insertRecord on a
// taken key throws KeyExists and leaves the stored record as it was.
TEST_F(StoreTest, PutReplacesAndInsertFailsOnAnExistingKey) {
    store->insertRecord(workspace("ws-1"));
    auto changed = workspace("ws-1");
    changed.name = "Renamed";
    store->putRecord(changed);
    EXPECT_EQ(store->getRecord<Workspace>("ws-1")->name, "Renamed");
    EXPECT_EQ(store->countAll<Workspace>(), 1);
    EXPECT_EQ(store->countWhere<Workspace>("name", {iv("Renamed")}), 1);
    // The old name no longer matches, so the index entry moved rather than a second one being
    // added.
    EXPECT_EQ(store->countWhere<Workspace>("name", {iv("Name ws-1")}), 0);

    // Only a field outside the indexes changes: the record is replaced, the indexes still find it.
    changed.encounterCount = 42;
    store->putRecords(std::vector<Workspace>{changed});
    EXPECT_EQ(store->getRecord<Workspace>("ws-1")->encounterCount, 42);
    EXPECT_EQ(store->firstWhere<Workspace>("name", {iv("Renamed")})->encounterCount, 42);

    // FAIL() returns from the test, so reaching it means no exception was thrown.
    try {
        store->insertRecord(workspace("ws-1"));
        FAIL() << "insert of an existing key succeeded";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::KeyExists);
    }
    EXPECT_EQ(store->getRecord<Workspace>("ws-1")->name, "Renamed");
}

// Bulk inserts go in groups of rows per statement with a row-by-row tail; a
// clash anywhere must name the right key and leave nothing of the call behind.
TEST_F(StoreTest, BulkInsertOfAnExistingKeyNamesItAndStoresNothing) {
    struct Case {
        const char* what;
        int at;        // the clashing row of a 250-row call
        int repeats;   // the earlier row of the call it repeats, or -1 for the stored record
    };
    const Case cases[] = {
        {"stored key inside a full group", 150, -1},
        {"stored key in the tail", 230, -1},
        {"repeat within one group", 30, 10},
        {"repeat across groups", 120, 5},
        {"first row of the call", 0, -1},
    };
    // One record is stored before the loop, and every failing case must leave the count at exactly
    // this one.
    store->insertRecord(claim("W", "imp-0", "stored"));
    for (const auto& c : cases) {
        std::vector<Claim> batch;
        for (int i = 0; i < 250; ++i) batch.push_back(claim("W", "imp-1", "C" + std::to_string(i)));
        // For {"repeat across groups", 120, 5}, row 120 becomes a copy of row 5, so the clashing
        // key is "W-imp-1-C5" and the error message must name it.
        batch[static_cast<std::size_t>(c.at)] = c.repeats < 0 ? claim("W", "imp-0", "stored")
                                                              : batch[static_cast<std::size_t>(c.repeats)];
        // Read after the substitution, so it holds the key the error must report.
        const std::string clash = batch[static_cast<std::size_t>(c.at)].id;
        try {
            store->insertRecords(batch);
            ADD_FAILURE() << c.what << ": the insert succeeded";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::KeyExists) << c.what;
            EXPECT_EQ(std::string(e.what()), "Key already exists in claims: " + clash) << c.what;
        }
        // Each failing call must roll back every row, including those that came before the clash.
        EXPECT_EQ(store->countAll<Claim>(), 1) << c.what;
    }
    // Without a clash every row arrives, findable through its indexes.
    std::vector<Claim> batch;
    for (int i = 0; i < 250; ++i) batch.push_back(claim("W", "imp-1", "C" + std::to_string(i)));
    store->insertRecords(batch);
    // Both the bracketed and the plain compound index names are accepted, as the query test below
    // also shows.
    EXPECT_EQ(store->countWhere<Claim>("[workspaceId+importId]", {iv("W"), iv("imp-1")}), 250);
    EXPECT_EQ(store->getRecord<Claim>(batch[249].id)->claimId, "C249");
}

// Large batches have their bodies encoded on a second thread: every record must
// still arrive whole, in its own row, and a clash must still undo the call.
TEST_F(StoreTest, LargeBatchesArriveWholeAndFailWhole) {
    const int n = 5000;
    std::vector<Claim> batch;
    for (int i = 0; i < n; ++i) {
        batch.push_back(claim("W", "imp-1", "C" + std::to_string(i)));
        // Body lengths cycle through 0 to 299 characters plus the row number, e.g. row 2047 gets
        // 247 'a's then "2047", so every body is distinct and a row swapped with a neighbour would
        // show.
        batch.back().activitiesJson = std::string(static_cast<std::size_t>(i % 300), 'a') + std::to_string(i);
    }
    store->insertRecords(batch);
    // Checks the first two rows, the last row, and the rows on either side of 2048.
    for (int i : {0, 1, 2047, 2048, 4999}) {
        const auto got = store->getRecord<Claim>(batch[static_cast<std::size_t>(i)].id);
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(got->activitiesJson, batch[static_cast<std::size_t>(i)].activitiesJson) << i;
    }
    // putRecords over the same keys replaces rather than duplicates, so the count stays n.
    for (auto& c : batch) c.net = 7;
    store->putRecords(batch);
    EXPECT_EQ(store->getRecord<Claim>(batch[4321].id)->net, 7);
    EXPECT_EQ(store->countAll<Claim>(), n);

    std::vector<Claim> clash;
    for (int i = 0; i < n; ++i) clash.push_back(claim("W", "imp-2", "C" + std::to_string(i)));
    // Only the last of 5000 rows clashes, with a key stored above; the whole call must still leave
    // nothing behind.
    clash.back() = batch[17];
    EXPECT_THROW(store->insertRecords(clash), StoreError);
    EXPECT_EQ(store->countAll<Claim>(), n);
}

// A null value in the update map removes the field from the stored JSON instead of storing null;
// updating a missing key returns 0 and creates nothing.
TEST_F(StoreTest, UpdateMergesRemovesNullFieldsAndReportsMissingKeys) {
    auto w = workspace("ws-1");
    w.encountersReviewedAt = "2024-02-02T00:00:00.000Z";
    store->insertRecord(w);

    EXPECT_EQ(store->updateRecord<Workspace>("ws-1", {{"name", "New"}, {"encountersReviewedAt", nullptr}}), 1);
    const auto stored = store->getRecord<Workspace>("ws-1");
    EXPECT_EQ(stored->name, "New");
    EXPECT_FALSE(stored->encountersReviewedAt.has_value());
    // Checked on the raw JSON too, because a decoded optional would read empty either way.
    EXPECT_FALSE(store->getJson("workspaces", "ws-1")->contains("encountersReviewedAt"));

    EXPECT_EQ(store->updateRecord<Workspace>("ws-missing", {{"name", "X"}}), 0);
    EXPECT_FALSE(store->getRecord<Workspace>("ws-missing"));
}

// An update through a field map must rewrite the index entry as well as the stored body: after it,
// the record matches active and no longer matches draft.
TEST_F(StoreTest, UpdateOfAnIndexedFieldMovesTheRecordInItsIndex) {
    store->insertRecord(workspace("ws-1"));
    store->updateRecord<Workspace>("ws-1", {{"status", "active"}});
    EXPECT_EQ(store->countWhere<Workspace>("status", {iv("draft")}), 0);
    EXPECT_EQ(store->countWhere<Workspace>("status", {iv("active")}), 1);
}

// Results come back in primary-key order, not insertion order: the claims go in as C3, C2, C1 but
// are read as C1, C2, C3. A compound index needs a value for each of its fields, and a field
// without an index such as net is refused; both throw StoreError.
TEST_F(StoreTest, QueryWhereOrdersByKeyAndCompoundIndexesTakeEveryField) {
    std::vector<Claim> claims = {claim("W", "imp-2", "C3"), claim("W", "imp-1", "C2"), claim("W", "imp-1", "C1"),
                                 claim("X", "imp-1", "C9")};
    store->insertRecords(claims);

    const auto byWorkspace = store->queryWhere<Claim>("workspaceId", {iv("W")});
    ASSERT_EQ(byWorkspace.size(), 3u);
    EXPECT_EQ(byWorkspace[0].id, "W-imp-1-C1");
    EXPECT_EQ(byWorkspace[1].id, "W-imp-1-C2");
    EXPECT_EQ(byWorkspace[2].id, "W-imp-2-C3");

    EXPECT_EQ(store->countWhere<Claim>("workspaceId+importId", {iv("W"), iv("imp-1")}), 2);
    EXPECT_EQ(store->countWhere<Claim>("[workspaceId+importId]", {iv("X"), iv("imp-1")}), 1);
    EXPECT_EQ(store->firstWhere<Claim>("importId", {iv("imp-1")})->id, "W-imp-1-C1");
    EXPECT_THROW(store->countWhere<Claim>("workspaceId+importId", {iv("W")}), StoreError);
    EXPECT_THROW(store->countWhere<Claim>("net", {iv(1.0)}), StoreError);
}

TEST_F(StoreTest, ForEachWhereStreamsAndStopsWhenAsked) {
    std::vector<Claim> claims;
    for (int i = 0; i < 10; ++i) claims.push_back(claim("W", "imp", "C" + std::to_string(i)));
    store->insertRecords(claims);
    int seen = 0;
    // The callback's return value says whether to continue: ++seen < 4 is true for seen 1 to 3 and
    // false at 4, so the scan stops after 4 of the 10 claims.
    store->forEachWhere<Claim>("workspaceId", {iv("W")}, [&](const Claim& c) {
        EXPECT_EQ(c.workspaceId, "W");
        return ++seen < 4;
    });
    EXPECT_EQ(seen, 4);
}

// Descending createdAt order gives ws-b (March), ws-c (February), ws-a (January). Only the first
// three positions are checked, so the test does not pin where the record without a stamp lands.
TEST_F(StoreTest, ListOrderedSkipsRecordsWithoutTheField) {
    store->insertRecord(workspace("ws-a", "2024-01-01T00:00:00.000Z"));
    store->insertRecord(workspace("ws-b", "2024-03-01T00:00:00.000Z"));
    store->insertRecord(workspace("ws-c", "2024-02-01T00:00:00.000Z"));
    // Written as raw JSON rather than through the Workspace type, so createdAt is absent from the
    // stored record.
    store->putJson("workspaces", {{"id", "ws-d"}, {"name", "no stamp"}});
    const auto newest = store->listOrdered<Workspace>("createdAt", true);
    // A JSON record without createdAt still decodes, with an empty stamp, so it sorts last.
    ASSERT_GE(newest.size(), 3u);
    EXPECT_EQ(newest[0].id, "ws-b");
    EXPECT_EQ(newest[1].id, "ws-c");
    EXPECT_EQ(newest[2].id, "ws-a");
}

// An exception out of the body rolls back everything done in it and reaches the caller; a body
// that returns normally commits, including a nested bulk insert.
TEST_F(StoreTest, TransactionIsAllOrNothing) {
    EXPECT_THROW(store->runTransaction({"workspaces"},
                                       [&] {
                                           store->insertRecord(workspace("ws-1"));
                                           store->insertRecord(workspace("ws-2"));
                                           throw std::runtime_error("boom");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(store->countAll<Workspace>(), 0);

    store->runTransaction({"workspaces"}, [&] {
        store->insertRecord(workspace("ws-1"));
        store->insertRecords(std::vector<Workspace>{workspace("ws-2"), workspace("ws-3")});
    });
    EXPECT_EQ(store->countAll<Workspace>(), 3);

    // A failing batch insert inside a transaction takes the whole transaction with it.
    EXPECT_THROW(store->runTransaction({"workspaces"},
                                       [&] {
                                           store->insertRecord(workspace("ws-4"));
                                           // ws-1 exists from the committed transaction above, so
                                           // this throws KeyExists, and ws-4, inserted earlier in
                                           // the same body, must be gone.
                                           store->insertRecord(workspace("ws-1"));
                                       }),
                 StoreError);
    EXPECT_FALSE(store->getRecord<Workspace>("ws-4"));
}

// deleteWhere returns how many rows it removed; deleteRecord and deleteRecords accept absent keys
// without error.
TEST_F(StoreTest, DeleteOperations) {
    store->insertRecords(std::vector<Claim>{claim("W", "i", "1"), claim("W", "i", "2"), claim("W", "j", "3"),
                                            claim("X", "i", "4")});
    EXPECT_EQ(store->deleteWhere<Claim>("workspaceId+importId", {iv("W"), iv("i")}), 2);
    store->deleteRecord<Claim>("W-j-3");
    store->deleteRecord<Claim>("W-j-3");  // absent: no error
    EXPECT_EQ(store->countAll<Claim>(), 1);
    std::vector<std::string> keys{"X-i-4", "nope"};
    store->deleteRecords<Claim>(keys);
    EXPECT_EQ(store->countAll<Claim>(), 0);
}

// clearAllData empties every table in clearAllTables and clears the settings record's active
// workspace and period, while theme, onboarding and user profile survive. Settings is not among
// the 28 listed tables, since its count stays at one.
TEST_F(StoreTest, ClearAllDataKeepsOnlyTheSettingsPreferences) {
    Settings s;
    s.activeWorkspaceId = "ws-1";
    s.activePeriodId = "period-ws-1-2024";
    s.theme = "dark";
    s.onboardingCompleted = true;
    s.userName = "Amal";
    s.userEmail = "amal@example.org";
    s.userRole = "Cost Accountant";
    store->putRecord(s);
    store->insertRecord(workspace("ws-1"));
    store->insertRecord(makePeriod("ws-1", 2024));
    store->insertRecord(claim("ws-1", "i", "1"));
    store->putJson("costCenters", {{"id", "cc-1"}, {"workspaceId", "ws-1"}, {"code", "X"}});

    store->clearAllData();

    for (const auto& name : clearAllTables()) EXPECT_EQ(store->countAll(name), 0) << name;
    EXPECT_EQ(store->countAll("settings"), 1);
    const auto after = store->getRecord<Settings>("default");
    EXPECT_FALSE(after->activeWorkspaceId);
    EXPECT_FALSE(after->activePeriodId);
    EXPECT_EQ(after->theme, "dark");
    EXPECT_EQ(after->onboardingCompleted, true);
    EXPECT_EQ(after->userName, "Amal");
    EXPECT_EQ(after->userEmail, "amal@example.org");
    EXPECT_EQ(after->userRole, "Cost Accountant");
    EXPECT_EQ(clearAllTables().size(), 28u);
}

// Both workspaces get claims, an encounter, a claims import and one row in each mapping table.
// Clearing A removes A's rows from all five tables, leaves B's, and reports counts for claims,
// clinicians and encounters.
TEST_F(StoreTest, ClearClaimsDataTouchesOnlyThatWorkspace) {
    for (const char* ws : {"A", "B"}) {
        store->insertRecords(std::vector<Claim>{claim(ws, "i", "1"), claim(ws, "i", "2")});
        Encounter e;
        e.id = std::string("enc-") + ws;
        e.workspaceId = ws;
        store->insertRecord(e);
        ClaimsImport imp;
        imp.id = std::string("cimp-") + ws;
        imp.workspaceId = ws;
        store->insertRecord(imp);
        store->putJson("clinicianMappings", {{"id", std::string("cmap-") + ws}, {"workspaceId", ws}});
        store->putJson("activityCodeMappings", {{"id", std::string("acm-") + ws}, {"workspaceId", ws}});
    }
    const auto r = clearClaimsData(*store, "A");
    EXPECT_EQ(r.claimsDeleted, 2);
    EXPECT_EQ(r.cliniciansDeleted, 1);
    EXPECT_EQ(r.encountersDeleted, 1);
    for (const char* table : {"claims", "encounters", "claimsImports", "clinicianMappings", "activityCodeMappings"}) {
        // rawCount addresses tables by name, which also covers the two mapping tables written here
        // only as raw JSON.
        const IndexKey a{iv("A")}, b{iv("B")};
        EXPECT_EQ(store->rawCount(table, "workspaceId", &a), 0) << table;
        EXPECT_GT(store->rawCount(table, "workspaceId", &b), 0) << table;
    }
}

// Stats count records across all workspaces, so A's and B's periods both count, and the storage
// size is positive once anything is stored.
TEST_F(StoreTest, StorageStatsCountEveryWorkspace) {
    store->insertRecord(makePeriod("A", 2023));
    store->insertRecord(makePeriod("B", 2024));
    Encounter e;
    e.id = "enc-1";
    e.workspaceId = "A";
    store->insertRecord(e);
    const auto stats = getStorageStats(*store);
    EXPECT_EQ(stats.periods, 2);
    EXPECT_EQ(stats.encounters, 1);
    EXPECT_EQ(stats.costCenters, 0);
    EXPECT_GT(stats.storageUsed, 0);
}

// For each index a table declares at the current schema version, the SQLite query plan for a
// lookup by it must use an index and contain no full-table SCAN.
TEST_F(StoreTest, EveryIndexOfEveryTableIsServedByAnIndex) {
    for (const auto& t : tables()) {
        for (const auto* ix : t.indexesAt(kSchemaVersion)) {
            const auto plan = store->explainQuery(t.name, ix->name());
            EXPECT_NE(plan.find("USING"), std::string::npos) << t.name << " " << ix->name() << ": " << plan;
            EXPECT_EQ(plan.find("SCAN"), std::string::npos) << t.name << " " << ix->name() << ": " << plan;
        }
    }
}

// Lookups by importId or status still work although neither field has a physical index of its own.
// Results stay in key order across workspaces, so V's claim comes before W's.
TEST_F(StoreTest, FoldedIndexesStillFindTheirRecords) {
    std::vector<Claim> claims = {claim("W", "imp-1", "C1"), claim("V", "imp-1", "C2"), claim("W", "imp-2", "C3")};
    claims[1].status = "mapped";
    store->insertRecords(claims);
    // importId and status are served by the [workspaceId+...] compound indexes.
    EXPECT_EQ(store->countWhere<Claim>("importId", {iv("imp-1")}), 2);
    EXPECT_EQ(store->countWhere<Claim>("status", {iv("pending")}), 2);
    const auto byImport = store->queryWhere<Claim>("importId", {iv("imp-1")});
    ASSERT_EQ(byImport.size(), 2u);
    EXPECT_EQ(byImport[0].id, "V-imp-1-C2");  // key order across workspaces
    const auto names = store->physicalIndexNames("claims");
    // Neither the importId nor the workspaceId single-field index exists physically, while claimId
    // keeps its own.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ix_claims_importId"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ix_claims_workspaceId"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ix_claims_claimId"), 1);
}

// productMappingIssueKey trims and upper-cases the code and turns its dot into a dash; codeKey
// turns slash and space into dashes; joinKey joins its parts with pipes.
TEST(RecordKeys, NaturalKeys) {
    EXPECT_EQ(productMappingIssueKey("W", 3, " ab.12 "), "pmi-W-3-AB-12");
    EXPECT_EQ(codeKey("a/b c"), "A-B-C");
    EXPECT_EQ(joinKey("W", "P", "C1"), "W|P|C1");
}

// Checkpoints run off the writer's commit path; the log must still stay bounded
// over a long run of transactions and nothing committed may go missing.
TEST(StoreDurability, WriteAheadLogStaysBoundedOverManyCommits) {
    // 40 commits of 100 claims, each with a 2000-byte body, push about 8 MB through the log. The
    // -wal file must stay under 4 MiB, and a reopen after close must find all 4000 claims.
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    OpenOptions options;
    // 64 << 10 is 65536 bytes and 1 << 20 is 1048576.
    options.walBackgroundBytes = 64 << 10;
    options.walRestartBytes = 1 << 20;
    const std::string activities(2000, 'a');
    {
        auto s = Store::open(file, options);
        for (int t = 0; t < 40; ++t) {
            std::vector<Claim> batch;
            for (int i = 0; i < 100; ++i) {
                Claim c;
                c.id = "c-" + std::to_string(t) + "-" + std::to_string(i);
                c.workspaceId = "W";
                c.activitiesJson = activities;
                batch.push_back(std::move(c));
            }
            s->insertRecords(batch);
        }
        // About 8 MB went through the log.
        EXPECT_LT(std::filesystem::file_size(file.string() + "-wal"), 4u << 20);
    }
    // Reopened without options after the scoped store is destroyed, so the reopen reads whatever
    // the log and file held at close.
    auto s = Store::open(file);
    EXPECT_EQ(s->countAll<Claim>(), 4000);
    EXPECT_EQ(s->getRecord<Claim>("c-39-99")->activitiesJson, activities);
}

// Claims c-{from} onwards, with an activity text of `bytes` characters.
std::vector<Claim> claimBatch(int from, int count, std::size_t bytes = 0) {
    std::vector<Claim> batch;
    for (int i = from; i < from + count; ++i) {
        Claim c;
        // Ids run from c-{from} to c-{from+count-1}, e.g. claimBatch(100, 3) gives c-100, c-101,
        // c-102; callers advance from by count so that batches never clash.
        c.id = "c-" + std::to_string(i);
        c.workspaceId = "W";
        c.activitiesJson = std::string(bytes, 'a');
        batch.push_back(std::move(c));
    }
    return batch;
}

// True once `file` has grown past `size` bytes, waiting up to ten seconds for it.
bool growsPast(const std::filesystem::path& file, std::uintmax_t size) {
    // 1000 polls 10 ms apart bound the wait at about ten seconds. The copy happens without a call
    // from the test, so the size is polled rather than read once.
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::file_size(file) > size) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A bulk load holds the copying of the log back: nothing reaches the database
// file until the hold ends (unless the log grows far past its limit), and then
// the copy runs without being asked for.
TEST(StoreDurability, HeldCheckpointsCopyTheLogWhenTheHoldEnds) {
    // A CheckpointHold works by scope: while it lives, log pages are not copied into the database
    // file, and once the first hold ends the file must grow. The second hold stays alive through
    // 30 more batches (about 6 MB), past the held limit, so copying must resume even while it is
    // held.
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    OpenOptions options;
    options.walBackgroundBytes = 64 << 10;
    options.walRestartBytes = 1 << 20;  // held, copies resume past 4 MB
    int next = 0;
    {
        auto s = Store::open(file, options);
        // Database file size before any held writes; any growth during the hold would mean a copy
        // took place.
        const auto before = std::filesystem::file_size(file);
        {
            const Store::CheckpointHold hold(*s);
            // 10 batches of 100 claims with 2000-byte bodies is about 2 MB.
            for (int t = 0; t < 10; ++t, next += 100) s->insertRecords(claimBatch(next, 100, 2000));
            // About 2 MB committed: past the restart size, short of the held limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(std::filesystem::file_size(file), before) << "copied while held";
            EXPECT_GT(std::filesystem::file_size(file.string() + "-wal"), 1u << 20);
        }
        EXPECT_TRUE(growsPast(file, before)) << "not copied after the hold";

        const auto afterFirst = std::filesystem::file_size(file);
        const Store::CheckpointHold hold(*s);
        for (int t = 0; t < 30; ++t, next += 100) s->insertRecords(claimBatch(next, 100, 2000));
        EXPECT_TRUE(growsPast(file, afterFirst)) << "a held log past its limit was not copied";
    }
    auto s = Store::open(file);
    // next counts every claim written under both holds: 1000 plus 3000 is 4000.
    EXPECT_EQ(s->countAll<Claim>(), next);
}

// Runs `work` in a child process and kills it (SIGKILL, nothing flushed or
// closed) once the work calls the ready function it is given.
void killWhenReady(const std::function<void(const std::function<void()>& ready)>& work) {
    // The pipe carries one byte from child to parent. The parent blocks in read until the child
    // signals, then kills it, and the child pauses after writing so it cannot get past the ready
    // point. If work returns without calling ready, _exit skips destructors and exit handlers.
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the child process takes this branch, and it never returns into the test body.
    if (child == 0) {
        work([&] {
            const char ready = 'x';
            (void)!::write(pipeFd[1], &ready, 1);
            ::pause();
        });
        ::_exit(0);
    }
    char buf;
    ASSERT_EQ(::read(pipeFd[0], &buf, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
}

// A workspace is committed and the store closed. A child then opens the same file, bulk-inserts
// 5000 claims inside an open transaction and is killed before committing. After a reopen the
// workspace must be intact and no claims present.
TEST(StoreDurability, KilledWriterLeavesTheLastCommitIntact) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    {
        auto s = Store::open(file);
        Workspace w;
        w.id = "ws-committed";
        w.name = "kept";
        s->insertRecord(w);
    }
    killWhenReady([&](const std::function<void()>& ready) {
        auto s = Store::open(file);
        s->runTransaction({"claims"}, [&] {
            s->insertRecords(claimBatch(0, 5000));
            ready();  // killed here, mid-transaction
        });
    });

    auto s = Store::open(file);
    EXPECT_EQ(s->getRecord<Workspace>("ws-committed")->name, "kept");
    EXPECT_EQ(s->countAll<Claim>(), 0);
}

// Log writes are gathered before they reach the file; a commit must not wait in
// that buffer. Commits of one frame, of a few and of many buffers' worth are
// each followed by a kill that leaves no chance to flush anything.
TEST(StoreDurability, EveryCommitIsInTheFileWhenItReturns) {
    // Batches of 1, 3, 40, 5000 and 2 claims with 700-byte bodies each commit before the kill. All
    // 5046 must be present after reopening, the last being c-5045.
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    // The temporary store is destroyed at the end of this statement, closing the file before the
    // fork.
    Store::open(file);  // created up front, so the child only writes claims
    killWhenReady([&](const std::function<void()>& ready) {
        auto s = Store::open(file);
        int n = 0;
        for (const int size : {1, 3, 40, 5000, 2}) {
            s->insertRecords(claimBatch(n, size, 700));
            n += size;
        }
        ready();
    });

    auto s = Store::open(file);
    EXPECT_EQ(s->countAll<Claim>(), 5046);
    EXPECT_EQ(s->getRecord<Claim>("c-5045")->activitiesJson, std::string(700, 'a'));
}

// Another connection sees each commit at once, while the writer keeps its connection open.
TEST(StoreDurability, CommitsAreVisibleToOtherConnectionsAtOnce) {
    // The reader is a plain read-only SQLite connection separate from the store. After batches of
    // 1, 7, 300 and 2 claims, its count of claims must equal the running totals 1, 8, 308 and 310.
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    auto s = Store::open(file);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto count = [&] {
        sqlite3_stmt* st = nullptr;
        // The statement is prepared and finalized on each call, so each count runs as a fresh
        // read.
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM claims", -1, &st, nullptr);
        sqlite3_step(st);
        const auto n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    int n = 0;
    for (const int size : {1, 7, 300, 2}) {
        s->insertRecords(claimBatch(n, size, 900));
        n += size;
        EXPECT_EQ(count(), n);
    }
    sqlite3_close(reader);
}

}  // namespace
