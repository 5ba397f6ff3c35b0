/*
 * Checks that saving encounter minutes returns how many records were written, replaces a claim's
 * whole stored record on each write, and keeps zero minutes as no value at all. Each test opens
 * its own SQLite store in a fresh temporary directory.
 */
#include "claims/encounterminutes.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;

namespace {

class EncounterMinutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run's random seed and the test name keep the directories of separate tests and runs
        // apart; removing first clears whatever an interrupted run left behind.
        m_dir = std::filesystem::temp_directory_path() /
                ("orvane-minutes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_store = store::Store::open(m_dir / "t.sqlite3");
    }
    void TearDown() override {
        // The store is released before the directory is removed, so its database file is closed
        // when it is deleted.
        m_store.reset();
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
    std::unique_ptr<store::Store> m_store;
};

store::EncounterMinutes minutes(const char* claimId, std::optional<std::int64_t> icu) {
    store::EncounterMinutes m;
    m.claimId = claimId;
    m.icuMinutes = icu;
    m.sourceFile = "/tmp/feed.csv";
    return m;
}

}  // namespace

TEST_F(EncounterMinutesTest, AWriteReplacesTheClaimsWholeRecordAndDropsNonPositiveMinutes) {
    EXPECT_EQ(claims::saveEncounterMinutes(*m_store, "ws-1", {}), 0);

    auto first = minutes("C1", 120);
    first.procedureMinutes = 45;
    // C2's zero ICU minutes still count as a written record, so the result is 2, yet the record
    // reads back with no ICU value.
    EXPECT_EQ(claims::saveEncounterMinutes(*m_store, "ws-1", {first, minutes("C2", 0)}), 2);

    // The second write of C1 carries no procedure minutes: the earlier value must not survive.
    EXPECT_EQ(claims::saveEncounterMinutes(*m_store, "ws-1", {minutes("C1", 30)}), 1);

    auto c1 = m_store->getRecord<store::EncounterMinutes>("ws-1|C1");
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->icuMinutes, 30);
    EXPECT_FALSE(c1->procedureMinutes);
    EXPECT_TRUE(c1->importedAt);
    auto c2 = m_store->getRecord<store::EncounterMinutes>("ws-1|C2");
    ASSERT_TRUE(c2);
    EXPECT_FALSE(c2->icuMinutes);
    EXPECT_EQ(m_store->countAll("encounterMinutes"), 2);
}
