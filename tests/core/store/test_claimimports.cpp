// Import records as the store keeps them: telling a live import from one whose
// process is gone, closing interrupted ones with what they stored, and
// removing one import with its claims.

#include "store/claimimports.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane::store;
using orvane::testing::TempDir;

namespace {

// Each test gets a fresh directory, a store file in it and a store opened on that file. The
// members are built in the order they are declared, so `file` is computed from `dir` before
// `store` opens it.
class ClaimImports : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = Store::fileIn(dir.path());
    std::unique_ptr<Store> store = Store::open(file);

    // Inserts the import record first, then `claims` claims with claim ids C0, C1, and so on. Each
    // record id joins the claim id and the import id: C0 of cimp-a is "claim-C0-cimp-a" and C0 of
    // cimp-b is "claim-C0-cimp-b". So the same claim id can sit in several imports without a
    // clash. `claimCount` is never set here, so untouched records keep the type's default.
    void addImport(const std::string& id, const std::string& ws, const std::string& status, int claims,
                   const std::string& importedAt = "2024-03-01T10:00:00.000Z") {
        ClaimsImport rec;
        rec.id = id;
        rec.workspaceId = ws;
        rec.filename = id + ".xml";
        rec.status = status;
        rec.importedAt = importedAt;
        store->insertRecord(rec);
        std::vector<Claim> batch;
        for (int i = 0; i < claims; ++i) {
            Claim c;
            c.workspaceId = ws;
            c.importId = id;
            c.claimId = "C" + std::to_string(i);
            c.id = "claim-" + c.claimId + "-" + id;
            batch.push_back(c);
        }
        store->insertRecords(batch);
    }
    ClaimsImport record(const std::string& id) { return *store->getRecord<ClaimsImport>(id); }
    // Destroys the old store before the same file is opened again. The tests rely on the open
    // itself to close interrupted imports.
    void reopen() {
        store.reset();
        store = Store::open(file);
    }
};

// Opening a store marks every pending import without a held lease as an error, in any workspace.
// It also sets `claimCount` and `encounterCount` to the claims that import stored; other statuses
// are left as they are.
TEST_F(ClaimImports, OpeningCloseInterruptedImportsOnly) {
    // A pending import without a lease was cut short; a held lease means it runs.
    addImport("cimp-dead", "ws-1", "pending", 3);
    addImport("cimp-live", "ws-1", "pending", 2);
    addImport("cimp-other-ws", "ws-2", "pending", 4);
    addImport("cimp-done", "ws-1", "processed", 5);
    addImport("cimp-failed", "ws-1", "error", 1);
    store->updateRecord<ClaimsImport>("cimp-failed", {{"errorMessage", "Import cancelled"}});
    // The lease is held in this process across the reopen, so the new store sees cimp-live as
    // running.
    const ImportLease live(*store, "cimp-live");
    reopen();

    struct Case {
        std::string id;
        std::string status;
        std::optional<std::string> message;
        std::int64_t claimCount;
    };
    // Only the two recovered imports get counts (3 and 4, their stored claims). The rest keep 0
    // because addImport never set a count.
    const Case cases[] = {
        {"cimp-dead", "error", std::string(kImportInterrupted), 3},
        {"cimp-other-ws", "error", std::string(kImportInterrupted), 4},
        {"cimp-live", "pending", std::nullopt, 0},
        {"cimp-done", "processed", std::nullopt, 0},
        {"cimp-failed", "error", "Import cancelled", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto r = record(c.id);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.errorMessage, c.message);
        EXPECT_EQ(r.claimCount, c.claimCount);
        // Recovery writes the same number into both counts, so both are checked against
        // `claimCount`.
        EXPECT_EQ(r.encounterCount, c.claimCount);
    }
    // Nothing else of the records or their claims changed.
    EXPECT_EQ(store->countAll<Claim>(), 15);
    EXPECT_EQ(record("cimp-dead").filename, "cimp-dead.xml");
    EXPECT_TRUE(isImportRunning(*store, "cimp-live"));
    EXPECT_FALSE(isImportRunning(*store, "cimp-dead"));
}

// A released lease makes the import count as not running. If the record was finished while the
// lease was held, a later recovery has nothing to do.
TEST_F(ClaimImports, AReleasedLeaseLeavesNoFileAndAFinishedRecordAlone) {
    addImport("cimp-1", "ws-1", "pending", 2);
    {
        const ImportLease lease(*store, "cimp-1");
        EXPECT_TRUE(isImportRunning(*store, "cimp-1"));
        // While the lease is held the pending record is not treated as interrupted, so nothing is
        // returned.
        EXPECT_TRUE(recoverInterruptedImports(*store).empty());
        // Marking the record processed before the lease ends keeps the later recovery from seeing
        // a pending import with no lease.
        store->updateRecord<ClaimsImport>("cimp-1", {{"status", "processed"}, {"claimCount", 2}});
    }
    EXPECT_FALSE(isImportRunning(*store, "cimp-1"));
    EXPECT_TRUE(recoverInterruptedImports(*store).empty());
    EXPECT_EQ(record("cimp-1").status, "processed");
    // After release, no entry in the store's directory has ".lock" in its path.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".lock"), std::string::npos) << entry.path();
}

TEST_F(ClaimImports, ALeaseHeldByAKilledProcessIsReleased) {
    // The parent closes its store before forking, so the child opens its own rather than sharing
    // the parent's.
    store.reset();
    // The pipe lets the parent wait until the child holds the lease and has written the record and
    // its claims.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child signals with one byte and then waits in `pause` until it is killed. `_exit` is
    // never reached in the normal course, and if reached it skips the test framework's exit
    // handling.
    if (child == 0) {
        // As an import does: the lease first, then the record and its claims.
        store = Store::open(file);
        const ImportLease lease(*store, "cimp-k");
        addImport("cimp-k", "ws-1", "pending", 2);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    // Blocks until the child has written its byte.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Opening now runs recovery while the child still holds the lease, so the record stays
    // pending.
    store = Store::open(file);  // the child's import is alive: left alone
    EXPECT_EQ(record("cimp-k").status, "pending");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Once the child is killed and reaped its lease no longer holds, so this open marks the import
    // as an error. It also counts the two claims the child stored.
    reopen();
    EXPECT_EQ(record("cimp-k").status, "error");
    EXPECT_EQ(record("cimp-k").claimCount, 2);
}

// Removing an import refuses other workspaces' imports, unknown ids and running imports. A
// successful removal deletes only that import's record and claims and writes one audit entry.
TEST_F(ClaimImports, RemovingAnImportTakesItsClaimsAndRecordOnly) {
    addImport("cimp-a", "ws-1", "processed", 3, "2024-03-01T10:00:00.000Z");
    addImport("cimp-b", "ws-1", "processed", 3, "2024-03-02T10:00:00.000Z");
    addImport("cimp-c", "ws-2", "processed", 2);
    addImport("cimp-run", "ws-1", "pending", 1);
    // Each of cimp-b's claims C0, C1 and C2 also appears in cimp-a of the same workspace, so all 3
    // count as repeated.
    EXPECT_EQ(countRepeatedClaims(*store, "ws-1", "cimp-b"), 3);
    // cimp-c is the only import in ws-2; the ws-1 imports with the same claim ids are not
    // compared.
    EXPECT_EQ(countRepeatedClaims(*store, "ws-2", "cimp-c"), 0);  // other workspaces do not count

    using Outcome = RemovedImport::Outcome;
    struct Case {
        std::string ws, id;
        Outcome outcome;
        std::int64_t deleted;
        std::int64_t claimsLeft;
    };
    // Holding this lease is what makes the removal of cimp-run report StillRunning.
    const ImportLease running(*store, "cimp-run");
    // The cases run in order on one store. Claims start at 3 + 3 + 2 + 1 = 9 and drop to 6 only at
    // the last case, which deletes cimp-b's 3.
    const Case cases[] = {
        {"ws-2", "cimp-a", Outcome::NotFound, 0, 9},     // another workspace's import
        {"ws-1", "cimp-zzz", Outcome::NotFound, 0, 9},
        {"ws-1", "cimp-run", Outcome::StillRunning, 0, 9},
        {"ws-1", "cimp-b", Outcome::Removed, 3, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto removed = removeClaimImport(*store, c.ws, c.id);
        EXPECT_EQ(removed.outcome, c.outcome);
        EXPECT_EQ(removed.claimsDeleted, c.deleted);
        EXPECT_EQ(store->countAll<Claim>(), c.claimsLeft);
    }
    EXPECT_FALSE(store->getRecord<ClaimsImport>("cimp-b").has_value());
    EXPECT_EQ(countImportClaims(*store, "ws-1", "cimp-a"), 3);
    // With cimp-b gone, only C0 of cimp-a is shared, with cimp-run. C1 and C2 are no longer
    // repeated.
    EXPECT_EQ(countRepeatedClaims(*store, "ws-1", "cimp-a"), 1);  // C0, which the running import holds too
    std::vector<std::string> left;
    for (const auto& i : listClaimImports(*store, "ws-1")) left.push_back(i.id);
    // cimp-b is gone and cimp-c belongs to ws-2, so only these two are listed for ws-1.
    EXPECT_EQ(left, (std::vector<std::string>{"cimp-a", "cimp-run"}));

    const auto audit = listAuditEntries(*store, "ws-1", std::nullopt);
    // The three refused removals wrote no audit entry; only the successful one did.
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, "CLAIMS_IMPORT_REMOVED");
    EXPECT_EQ(audit[0].entityId, "cimp-b");
    // The entry's after value carries the number of claims deleted.
    EXPECT_EQ((*audit[0].afterValue)["claimsDeleted"], 3);
}

}  // namespace
