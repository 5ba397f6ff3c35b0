/*
 * Opening a store file brings its schema up to kSchemaVersion. Each test creates a file at an
 * older version through the first field of OpenOptions, writes records, and reopens it with the
 * default options. It then checks that the earlier records are kept and that later tables and
 * indexes exist. Indexes that later versions drop or replace must be gone and no longer answer
 * queries. Two tests edit the file directly through sqlite3: one gives it an older index layout at
 * the current version, the other a version newer than the build, which opening must refuse.
 */
#include "store/records/claimrecords.h"
#include "store/records/costingrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/qarecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

using namespace orvane::store;
using orvane::testing::TempDir;

namespace {

TEST(StoreUpgrade, OlderStoreOpensAtCurrentVersionWithItsRecords) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    {
        // Creates the file at schema version 1.
        auto v1 = Store::open(file, OpenOptions{1, false});
        EXPECT_EQ(v1->schemaVersion(), 1);
        // The claims table is not there at version 1, so counting it throws StoreError.
        EXPECT_THROW(v1->countAll("claims"), StoreError);  // not there before version 4
        // Written as raw JSON at version 1, before the dohOverheadType index exists.
        v1->putJson("costCenters",
                    {{"id", "cc-1"}, {"workspaceId", "W"}, {"code", "OH1"}, {"dohOverheadType", "Finance"}});
        Workspace w;
        w.id = "ws-1";
        w.name = "Old";
        w.facilityId = "F";
        w.createdAt = "2020-01-01T00:00:00.000Z";
        v1->insertRecord(w);
    }
    {
        // With 0 as the version field, the file opens at the version it already has, 1, without
        // being upgraded.
        auto v6 = Store::open(file, OpenOptions{0, false});
        EXPECT_EQ(v6->schemaVersion(), 1);
    }
    // Default options upgrade the file to the current version.
    auto upgraded = Store::open(file);
    EXPECT_EQ(upgraded->schemaVersion(), kSchemaVersion);
    EXPECT_EQ(upgraded->getRecord<Workspace>("ws-1")->name, "Old");
    // The index added later finds the record written before it existed.
    const IndexKey finance{iv("Finance")};
    // rawCount looks the field up by index, and the index made during the upgrade covers the
    // version 1 row.
    EXPECT_EQ(upgraded->rawCount("costCenters", "dohOverheadType", &finance), 1);
    // Every table this build knows exists after the upgrade.
    for (const auto& t : tables()) EXPECT_NO_THROW(upgraded->countAll(t.name)) << t.name;
    const auto names = upgraded->physicalIndexNames("costingRunManifests");
    EXPECT_FALSE(names.empty());
}

TEST(StoreUpgrade, CompoundIndexOfStatisticsIsRebuiltAtVersionSeven) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    {
        // At version 6 the statistics index has three columns, without periodId.
        auto v6 = Store::open(file, OpenOptions{6, false});
        const auto names = v6->physicalIndexNames("allocationStatData");
        EXPECT_NE(std::find(names.begin(), names.end(), "ix_allocationStatData_workspaceId_costCenterId_statistic"),
                  names.end());
        v6->putJson("allocationStatData", {{"id", "stat-1"},
                                           {"workspaceId", "W"},
                                           {"periodId", "P"},
                                           {"costCenterId", "cc"},
                                           {"statistic", "FTE"}});
    }
    // Opening replaces the three-column index with one that adds periodId.
    auto s = Store::open(file);
    const auto names = s->physicalIndexNames("allocationStatData");
    EXPECT_EQ(std::find(names.begin(), names.end(), "ix_allocationStatData_workspaceId_costCenterId_statistic"),
              names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "ix_allocationStatData_workspaceId_periodId_costCenterId_statistic"),
              names.end());
    const IndexKey key{iv("W"), iv("P"), iv("cc"), iv("FTE")};
    // The four-part key is looked up through the new index and finds the row written at version 6.
    EXPECT_EQ(s->rawCount("allocationStatData", "workspaceId+periodId+costCenterId+statistic", &key), 1);
}

// A store of the current version made with an older index layout (here the
// claims' wide [workspaceId+patientId] index instead of patientId alone) gets
// this build's indexes when it is opened, and keeps its records.
TEST(StoreUpgrade, CurrentStoreWithAnOlderIndexLayoutIsBroughtUpToDate) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    {
        auto s = Store::open(file);
        Claim c;
        c.id = "W-i-C1";
        c.workspaceId = "W";
        c.patientId = "P1";
        s->insertRecord(c);
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
        // Swaps the patientId index for the wide one without touching the stored version, so the
        // store stays at the current version with an outdated layout.
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP INDEX ix_claims_patientId;"
                               "CREATE INDEX ix_claims_workspaceId_patientId ON claims (workspaceId, patientId);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto s = Store::open(file);
    const auto names = s->physicalIndexNames("claims");
    // Opening creates the missing index and drops the extra one, each exactly once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ix_claims_patientId"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ix_claims_workspaceId_patientId"), 0);
    // Both lookups still find the claim after the layout is brought up to date.
    EXPECT_EQ(s->countWhere<Claim>("[workspaceId+patientId]", {iv("W"), iv("P1")}), 1);
    EXPECT_EQ(s->countWhere<Claim>("patientId", {iv("P1")}), 1);
}

TEST(StoreUpgrade, NewerStoreIsRefused) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    { auto s = Store::open(file); }
    // A store written by a later release.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
        // Sets SQLite's user_version, where the store's version is read from, beyond
        // kSchemaVersion.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Opening must throw StoreError, and its message must name the newer version, 99.
    try {
        Store::open(file);
        FAIL() << "a store of version 99 was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer version (99)"), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// Version 17 adds the table of QA acknowledgements; manifests written before
// carry no QA checks or acknowledgements and read with none.
TEST(StoreUpgrade, VersionSeventeenAddsQaAcknowledgementsAndKeepsManifests) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    {
        // At version 16 the acknowledgements table does not exist yet.
        auto v16 = Store::open(file, OpenOptions{16, false});
        EXPECT_THROW(v16->countAll("costingQaAcknowledgements"), StoreError);
        v16->putJson("costingRunManifests", {{"id", "crm-pcrun-1"},
                                             {"workspaceId", "W"},
                                             {"periodId", "P"},
                                             {"runId", "pcrun-1"},
                                             {"majorFindingCount", 1},
                                             {"createdAt", "2026-01-01T00:00:00.000Z"}});
    }
    auto s = Store::open(file);
    EXPECT_EQ(s->schemaVersion(), kSchemaVersion);
    const auto m = s->getRecord<CostingRunManifest>("crm-pcrun-1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->majorFindingCount, 1);
    // A manifest written before version 17 reads with no QA checks and an empty acknowledgement
    // list.
    EXPECT_FALSE(m->qaChecks);
    EXPECT_TRUE(m->qaAcknowledgements.empty());
    CostingQaAcknowledgement a;
    a.id = "qaack-W-P-emergency_frequent_user";
    a.workspaceId = "W";
    a.periodId = "P";
    a.checkId = "emergency_frequent_user";
    // The new table accepts records, and its workspaceId+periodId lookup finds the one written.
    s->putRecord(a);
    EXPECT_EQ(s->countWhere<CostingQaAcknowledgement>("workspaceId+periodId", {iv("W"), iv("P")}), 1);
}

}  // namespace

namespace {

// Version 18 drops the encounter indexes of admission, discharge and WIP
// category; the records and the rewrites of an upgraded store are unchanged.
TEST(StoreUpgrade, VersionEighteenDropsUnusedEncounterIndexes) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    Encounter e;
    e.id = "enc-1";
    e.workspaceId = "W";
    e.encounterNumber = "C1";
    e.patientId = "P1";
    e.type = "inpatient";
    e.admissionDate = "05/03/2024 08:00";
    e.dischargeDate = "06/03/2024 08:00";
    e.costCenterId = "cc-1";
    e.wipCategory = 2;
    {
        // At version 17 the admission date index still exists.
        auto v17 = Store::open(file, OpenOptions{17, false});
        v17->insertRecord(e);
        const auto names = v17->physicalIndexNames("encounters");
        EXPECT_EQ(std::count(names.begin(), names.end(), "ix_encounters_admissionDate"), 1);
    }
    auto s = Store::open(file);
    // After the upgrade none of the three dropped indexes remains.
    for (const char* gone : {"ix_encounters_admissionDate", "ix_encounters_dischargeDate", "ix_encounters_wipCategory"}) {
        const auto names = s->physicalIndexNames("encounters");
        EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << gone;
    }
    // Clearing one optional field and changing another shows that putRecord replaces the stored
    // record under the same id.
    e.dischargeDate.reset();
    e.wipCategory = 3;
    s->putRecord(e);
    const auto back = s->getRecord<Encounter>("enc-1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->admissionDate, "05/03/2024 08:00");
    EXPECT_FALSE(back->dischargeDate);
    EXPECT_EQ(back->wipCategory, 3);
    // The encounterNumber index survives the upgrade.
    EXPECT_EQ(s->countWhere<Encounter>("encounterNumber", {iv("C1")}), 1);
}

// Version 18 drops the product cost indexes that no query reads; rows written
// before are still found by run and by workspace and period.
TEST(StoreUpgrade, VersionEighteenKeepsOnlyTheProductCostIndexesThatAreRead) {
    TempDir dir;
    const auto file = Store::fileIn(dir.path());
    {
        auto v17 = Store::open(file, OpenOptions{17, false});
        const auto names = v17->physicalIndexNames("productCosts");
        // At version 17 productCosts still has a claimId index.
        EXPECT_NE(std::find(names.begin(), names.end(), "ix_productCosts_claimId"), names.end());
        v17->putJson("productCosts", {{"id", "pcrun-1|C1|Ward|p1"},
                                      {"runId", "pcrun-1"},
                                      {"workspaceId", "W"},
                                      {"periodId", "P"},
                                      {"claimId", "C1"},
                                      {"productId", "p1"},
                                      {"costBucket", "Ward"}});
    }
    auto s = Store::open(file);
    auto names = s->physicalIndexNames("productCosts");
    // Sorted so the check does not depend on the order physicalIndexNames returns.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ix_productCosts_runId_claimId", "ix_productCosts_workspaceId_periodId"}));
    // The row written at version 17 is found through both remaining indexes.
    EXPECT_EQ(s->countWhere<ProductCost>("runId", {iv("pcrun-1")}), 1);
    EXPECT_EQ(s->countWhere<ProductCost>("workspaceId+periodId", {iv("W"), iv("P")}), 1);
    // With its index gone, a claimId lookup throws StoreError rather than scanning.
    EXPECT_THROW(s->countWhere<ProductCost>("claimId", {iv("C1")}), StoreError);
}

}  // namespace
