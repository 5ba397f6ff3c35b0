// Rewriting a table without its indexes: they come back whole after the
// rewrite, and a rewrite that fails leaves them as they were.

#include "store/indexrebuild.h"
#include "store/records/claimrecords.h"
#include "store/store.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane::store;
using orvane::testing::TempDir;

namespace {

// The patient id is derived from the number, so each encounter built here has its own patient.
Encounter encounter(const std::string& id, const std::string& ws, const std::string& number) {
    Encounter e;
    e.id = id;
    e.workspaceId = ws;
    e.encounterNumber = number;
    e.patientId = "P-" + number;
    e.type = "outpatient";
    return e;
}

// `indexes` is read once when the fixture is built, before a test changes anything, as the set the
// rebuild must restore.
class IndexRebuildTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Store> store = Store::openInDir(dir.path());
    std::vector<std::string> indexes = store->physicalIndexNames("encounters");

    // Looks rows up through the workspaceId field, so it exercises reads both with and without the
    // indexes present.
    std::vector<std::string> numbersOf(const std::string& ws) {
        std::vector<std::string> out;
        for (const auto& e : store->queryWhere<Encounter>("workspaceId", {iv(ws)})) out.push_back(e.encounterNumber);
        return out;
    }
};

TEST_F(IndexRebuildTest, TheIndexesComeBackAndServeTheRewrittenRows) {
    ASSERT_FALSE(indexes.empty());
    store->insertRecord(encounter("e-other", "ws-2", "KEEP"));
    store->insertRecord(encounter("e-old", "ws-1", "OLD"));
    // Constructing IndexRebuild inside the transaction drops the table's indexes; `rebuild()`
    // creates them again over the rows now stored.
    store->runTransaction({"encounters"}, [&] {
        IndexRebuild rebuild(*store, "encounters");
        EXPECT_TRUE(store->physicalIndexNames("encounters").empty());
        store->deleteWhere<Encounter>("workspaceId", {iv("ws-1")});
        store->insertRecords(std::vector<Encounter>{encounter("e-1", "ws-1", "N1"), encounter("e-2", "ws-1", "N2")});
        EXPECT_EQ(numbersOf("ws-1"), (std::vector<std::string>{"N1", "N2"})) << "queries work meanwhile";
        rebuild.rebuild();
    });
    // The same index names, in the same order as before the rewrite.
    EXPECT_EQ(store->physicalIndexNames("encounters"), indexes);
    EXPECT_EQ(numbersOf("ws-1"), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(numbersOf("ws-2"), (std::vector<std::string>{"KEEP"}));
    // The encounterNumber lookup finds the row inserted while the indexes were dropped.
    EXPECT_EQ(store->countWhere<Encounter>("encounterNumber", {iv("N2")}), 1);
}

TEST_F(IndexRebuildTest, AFailedRewriteKeepsRowsAndIndexes) {
    store->insertRecord(encounter("e-old", "ws-1", "OLD"));
    EXPECT_THROW(store->runTransaction({"encounters"},
                                       [&] {
                                           IndexRebuild rebuild(*store, "encounters");
                                           // The table is emptied and then the body throws. The
                                           // transaction's rollback must bring back both the row
                                           // and the dropped indexes.
                                           store->clearTable<Encounter>();
                                           throw std::runtime_error("stopped");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(store->physicalIndexNames("encounters"), indexes);
    EXPECT_EQ(numbersOf("ws-1"), (std::vector<std::string>{"OLD"}));
    // Constructing IndexRebuild outside a transaction throws StoreError.
    EXPECT_THROW(IndexRebuild(*store, "encounters"), StoreError) << "only inside a transaction";
}

}  // namespace
