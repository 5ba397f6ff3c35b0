/*
 * Tests how costing-period boundaries are built under several time zones. Then it tests the
 * application state that holds workspaces, the active period, theme, onboarding and user profile
 * over a store, plus audit-entry identity and listing and the facility-type table. ZoneGuard sets
 * TZ for one scope and reloads the zone, so period boundaries are computed in it. WorkspaceTest
 * gives each test a fresh store and an AppState bound to it. One test builds a second AppState
 * over the same store to check what a restart restores from the settings record.
 */
#include "common/platform.h"
#include "common/timeutil.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace orvane::store;
using orvane::testing::TempDir;

namespace {

// Runs a test body under a given TZ and restores the previous zone.
class ZoneGuard {
public:
    // Saves the current TZ, sets the new one and reloads the time library's zone.
    explicit ZoneGuard(const char* tz) : m_old(orvane::platform::env("TZ")) {
        orvane::platform::setEnv("TZ", tz);
        orvane::timeutil::reloadTimeZone();
    }
    ~ZoneGuard() {
        // An empty saved value is treated as TZ having been unset, so the variable is removed
        // rather than set to empty.
        if (m_old.empty()) orvane::platform::unsetEnv("TZ"); else orvane::platform::setEnv("TZ", m_old);
        orvane::timeutil::reloadTimeZone();
    }

private:
    std::string m_old;
};

TEST(CostingPeriods, BoundariesAreLocalInstantsStoredInUtc) {
    struct Case {
        const char* name;
        const char* tz;
        int year;
        const char* start;
        const char* end;
        const char* submission;
        const char* reconciliation;
    };
    // Boundaries are local midnight at the year's start and the last millisecond of the year,
    // stored as UTC; at four hours ahead, 2024-01-01 00:00 local is 2023-12-31T20:00Z. Under
    // EST5EDT, January is UTC-5 (05:00Z), but the 15 July deadline falls in summer time at UTC-4,
    // so 23:59:59.999 local on 2024-07-15 is 03:59:59.999Z on the 16th.
    const Case cases[] = {
        {"UTC", "UTC0", 2024, "2024-01-01T00:00:00.000Z", "2024-12-31T23:59:59.999Z", "2025-07-15T23:59:59.999Z",
         "2025-08-31T23:59:59.999Z"},
        {"four hours ahead of UTC", "<+04>-4", 2024, "2023-12-31T20:00:00.000Z", "2024-12-31T19:59:59.999Z",
         "2025-07-15T19:59:59.999Z", "2025-08-31T19:59:59.999Z"},
        {"behind UTC with summer time", "EST5EDT,M3.2.0,M11.1.0", 2023, "2023-01-01T05:00:00.000Z",
         "2024-01-01T04:59:59.999Z", "2024-07-16T03:59:59.999Z", "2024-09-01T03:59:59.999Z"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each case's zone is restored before the next one is set.
        ZoneGuard zone(c.tz);
        const CostingPeriod p = makePeriod("ws-1", c.year);
        EXPECT_EQ(p.id, "period-ws-1-" + std::to_string(c.year)) << c.name;
        EXPECT_EQ(p.startDate, c.start) << c.name;
        EXPECT_EQ(p.endDate, c.end) << c.name;
        EXPECT_EQ(p.submissionDeadline, c.submission) << c.name;
        EXPECT_EQ(p.reconciliationDeadline, c.reconciliation) << c.name;
        EXPECT_EQ(p.status, "open") << c.name;
    }
}

class WorkspaceTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Store> store = Store::openInDir(dir.path());
    // Declared after store and bound to it, so the store exists first and outlives the state.
    AppState state{*store};
};

// findOrCreatePeriod returns the stored period for a workspace and year already present;
// listPeriods returns the newest year first, so 2024, 2023, 2022.
TEST_F(WorkspaceTest, FindOrCreatePeriodReturnsTheExistingPeriod) {
    const auto first = findOrCreatePeriod(*store, "ws-1", 2024);
    const auto second = findOrCreatePeriod(*store, "ws-1", 2024);
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(store->countAll<CostingPeriod>(), 1);
    findOrCreatePeriod(*store, "ws-1", 2022);
    findOrCreatePeriod(*store, "ws-1", 2023);
    const auto periods = listPeriods(*store, "ws-1");
    ASSERT_EQ(periods.size(), 3u);
    EXPECT_EQ(periods[0].year, 2024);
    EXPECT_EQ(periods[2].year, 2022);
}

// createWorkspace trims the name and facility id, turns a blank facility name into none, and
// starts the workspace as draft with zero encounters. The first workspace becomes active and is
// recorded in settings, with no active period.
TEST_F(WorkspaceTest, FirstWorkspaceBecomesActiveAndNoPeriodIsActive) {
    state.initialize();
    state.loadWorkspaces();
    const auto w = state.createWorkspace("  Al Ain Hospital 2024 ", " ", " DOH-12345 ", "hospital");
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(w->name, "Al Ain Hospital 2024");
    EXPECT_FALSE(w->facilityName);
    EXPECT_EQ(w->facilityId, "DOH-12345");
    EXPECT_EQ(w->status, "draft");
    EXPECT_EQ(w->encounterCount, 0);
    EXPECT_EQ(w->createdAt, w->updatedAt);
    EXPECT_EQ(state.activeWorkspace()->id, w->id);
    EXPECT_EQ(getSettings(*store).activeWorkspaceId, w->id);
    EXPECT_FALSE(state.activePeriod());

    // A second workspace goes first in the list but does not take over.
    const auto second = state.createWorkspace("Second", "", "DOH-2", "primary-care");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(state.workspaces().front().id, second->id);
    EXPECT_EQ(state.activeWorkspace()->id, w->id);
    EXPECT_EQ(getSettings(*store).activeWorkspaceId, w->id);
}

TEST_F(WorkspaceTest, BlankFacilityIdIsRefusedAndNothingIsStored) {
    // A facility id made only of spaces trims to empty, so the call is refused with this message
    // before anything is stored.
    const auto r = state.createWorkspace("Name", "Facility", "   ", "hospital");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "DOH Facility ID is required to create a workspace.");
    EXPECT_EQ(store->countAll<Workspace>(), 0);
}

// Switching to a workspace selects its latest period, 2023 out of B's 2022 and 2023, and saves it
// in settings. A workspace with no periods clears the active period, and an unknown id fails and
// leaves the active workspace as it was.
TEST_F(WorkspaceTest, SwitchingRestoresThatWorkspacesLatestPeriod) {
    state.loadWorkspaces();
    const auto a = *state.createWorkspace("A", "", "F-A", "hospital");
    const auto b = *state.createWorkspace("B", "", "F-B", "hospital");
    state.setActivePeriod(findOrCreatePeriod(*store, a.id, 2024));
    findOrCreatePeriod(*store, b.id, 2022);
    findOrCreatePeriod(*store, b.id, 2023);

    ASSERT_TRUE(state.switchWorkspace(b.id).ok());
    ASSERT_TRUE(state.activePeriod());
    EXPECT_EQ(state.activePeriod()->id, periodId(b.id, 2023));
    EXPECT_EQ(getSettings(*store).activePeriodId, periodId(b.id, 2023));

    // Back to A: its stored period no longer is the active one, so its latest is taken.
    ASSERT_TRUE(state.switchWorkspace(a.id).ok());
    EXPECT_EQ(state.activePeriod()->id, periodId(a.id, 2024));

    const auto c = *state.createWorkspace("C", "", "F-C", "hospital");
    ASSERT_TRUE(state.switchWorkspace(c.id).ok());
    EXPECT_FALSE(state.activePeriod());
    EXPECT_FALSE(getSettings(*store).activePeriodId);

    const auto unknown = state.switchWorkspace("ws-nope");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Workspace not found: ws-nope");
    EXPECT_EQ(state.activeWorkspace()->id, c.id);
}

TEST_F(WorkspaceTest, RestartRestoresWorkspaceAndPeriod) {
    state.loadWorkspaces();
    const auto a = *state.createWorkspace("A", "", "F-A", "hospital");
    state.setActivePeriod(findOrCreatePeriod(*store, a.id, 2024));
    state.setTheme("dark");
    state.setUserProfile({"Amal", std::nullopt, std::string("Analyst")});

    // A second AppState over the same store, after initialize and loadWorkspaces, restores theme,
    // user name, active workspace and period from what the first saved, and is no longer loading.
    AppState restarted(*store);
    restarted.initialize();
    restarted.loadWorkspaces();
    EXPECT_EQ(restarted.theme(), "dark");
    EXPECT_EQ(restarted.getUserName(), "Amal");
    EXPECT_EQ(restarted.activeWorkspace()->id, a.id);
    EXPECT_EQ(restarted.stagePeriod()->year, 2024);
    EXPECT_FALSE(restarted.loading());
}

TEST_F(WorkspaceTest, StagesIgnoreAnActivePeriodOfAnotherWorkspace) {
    state.loadWorkspaces();
    const auto a = *state.createWorkspace("A", "", "F-A", "hospital");
    // The active period belongs to a workspace other than the active one, so it is kept as
    // activePeriod but stagePeriod yields nothing.
    state.setActivePeriod(findOrCreatePeriod(*store, "ws-other", 2024));
    EXPECT_TRUE(state.activePeriod());
    EXPECT_FALSE(state.stagePeriod());
    (void)a;
}

// initialize creates the default settings record with theme system; if that record is then
// deleted, completeOnboarding still leaves a settings record with onboardingCompleted set.
TEST_F(WorkspaceTest, InitializeStartsWithDefaultsAndRecreatesSettings) {
    state.initialize();
    EXPECT_EQ(state.theme(), "system");
    EXPECT_FALSE(state.onboardingCompleted());
    EXPECT_FALSE(state.userProfile());
    EXPECT_EQ(store->countAll<Settings>(), 1);
    store->deleteRecord<Settings>("default");
    state.completeOnboarding();
    EXPECT_EQ(getSettings(*store).onboardingCompleted, true);
}

TEST_F(WorkspaceTest, UpdateWorkspaceStampsAndReportsUnknownIds) {
    state.loadWorkspaces();
    const auto a = *state.createWorkspace("A", "", "F-A", "hospital");
    // The update shows in both the active workspace and its entry in the list; an unknown id is
    // reported as a failure.
    ASSERT_TRUE(state.updateWorkspace(a.id, {{"status", "active"}, {"encounterCount", 12}}).ok());
    EXPECT_EQ(state.activeWorkspace()->status, "active");
    EXPECT_EQ(state.workspaces().front().encounterCount, 12);
    EXPECT_FALSE(state.updateWorkspace("ws-nope", {{"status", "active"}}).ok());
}

TEST_F(WorkspaceTest, AuditIdentityFallsBack) {
    struct Case {
        const char* name;
        std::optional<std::string> userName, userEmail;
        const char* expectedId;
        const char* expectedName;
    };
    // A missing user id is filled from the e-mail, then the name, then "Unknown User"; a missing
    // user name is filled from the name or "Unknown User". Stored ids start with "audit-", and an
    // entry that already carries a user keeps it.
    const Case cases[] = {
        {"no profile", std::nullopt, std::nullopt, "Unknown User", "Unknown User"},
        {"only an e-mail", std::nullopt, std::string("a@b.ae"), "a@b.ae", "Unknown User"},
        {"name only", std::string("Amal"), std::nullopt, "Amal", "Amal"},
        {"name and e-mail", std::string("Amal"), std::string("a@b.ae"), "a@b.ae", "Amal"},
    };
    for (const auto& c : cases) {
        // A null JSON value clears the field, so each case starts from only the fields it sets.
        updateSettings(*store, {{"userName", c.userName ? Json(*c.userName) : Json(nullptr)},
                                {"userEmail", c.userEmail ? Json(*c.userEmail) : Json(nullptr)}});
        AuditEntry e;
        e.action = "GL_EDIT";
        e.entityType = "glAccounts";
        e.entityId = "gl-1";
        e.workspaceId = "ws-1";
        const auto stored = addAuditEntry(*store, e);
        EXPECT_EQ(stored.userId, c.expectedId) << c.name;
        EXPECT_EQ(stored.userName, c.expectedName) << c.name;
        EXPECT_EQ(stored.id.rfind("audit-", 0), 0u) << c.name;
        EXPECT_EQ(store->getRecord<AuditEntry>(stored.id)->userName, c.expectedName) << c.name;
    }
    AuditEntry given;
    given.userId = "u1";
    given.userName = "Given";
    given.workspaceId = "ws-1";
    EXPECT_EQ(addAuditEntry(*store, given).userName, "Given");
}

TEST_F(WorkspaceTest, AuditEntriesOfAPeriodIncludeThoseWithoutAPeriodNewestFirst) {
    auto put = [&](const char* id, const char* ts, std::optional<std::string> period, const char* ws = "W") {
        AuditEntry e;
        e.id = id;
        e.timestamp = ts;
        e.workspaceId = ws;
        e.periodId = std::move(period);
        store->insertRecord(e);
    };
    put("audit-1", "2024-01-01T00:00:00.000Z", std::string("P"));
    put("audit-2", "2024-01-03T00:00:00.000Z", std::nullopt);
    put("audit-3", "2024-01-02T00:00:00.000Z", std::string("Q"));
    put("audit-4", "2024-01-04T00:00:00.000Z", std::string("P"));
    put("audit-5", "2024-01-05T00:00:00.000Z", std::string("P"), "OTHER");

    // Listing by period returns W's entries of that period plus those with no period, newest
    // first: audit-4 (4 Jan), audit-2 (3 Jan, no period), audit-1. Q's audit-3 and OTHER's audit-5
    // are left out; with no period given, all four of W's entries come back.
    const auto ofP = listAuditEntries(*store, "W", std::string("P"));
    ASSERT_EQ(ofP.size(), 3u);
    EXPECT_EQ(ofP[0].id, "audit-4");
    EXPECT_EQ(ofP[1].id, "audit-2");
    EXPECT_EQ(ofP[2].id, "audit-1");
    EXPECT_EQ(listAuditEntries(*store, "W", std::nullopt).size(), 4u);
}

TEST(FacilityTypes, LabelsInOrderAndUnknownKeysShowThemselves) {
    // The table has ten entries starting with hospital, and an unknown key is shown as its own
    // label.
    ASSERT_EQ(facilityTypes().size(), 10u);
    EXPECT_STREQ(facilityTypes().front().key, "hospital");
    EXPECT_EQ(facilityTypeLabel("home-healthcare"), "Home Healthcare (HITH)");
    EXPECT_EQ(facilityTypeLabel("space-station"), "space-station");
}

}  // namespace
