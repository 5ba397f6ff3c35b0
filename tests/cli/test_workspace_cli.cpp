/*
 * Tests the workspace, period, settings, audit and store commands end to end through runCli in a
 * temporary folder, with each command a separate process sharing that folder's store.
 * createWorkspace runs a JSON create and returns the new id, so later commands can target a
 * workspace or rely on the active one. The tests check listing order and active flags, switching
 * and per-command override, period find-or-create and activation. They also check that refused
 * input changes no records, and which data survive store clear-all.
 */
#include "cli/clirunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

using orvane::testing::runCli;
using orvane::testing::TempDir;
using Json = nlohmann::json;

namespace {

// Runs a JSON create with a fixed facility id and returns the generated id. The name is
// single-quoted so names with spaces stay one argument.
std::string createWorkspace(const TempDir& dir, const std::string& name) {
    const auto r = runCli(dir.path(), "--json workspace create --name '" + name + "' --facility-id DOH-1");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Json::parse(r.out)["id"].get<std::string>();
}

TEST(WorkspaceCli, CreateListSwitchAndShow) {
    TempDir dir;
    const auto first = createWorkspace(dir, "Al Ain 2024");
    const auto second = createWorkspace(dir, "Second");

    auto list = runCli(dir.path(), "--json workspace list");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto j = Json::parse(list.out);
    ASSERT_EQ(j.size(), 2u);
    // The list is newest first, and the older first workspace (j[1]) is the one marked active.
    EXPECT_EQ(j[0]["id"], second);  // newest first
    EXPECT_EQ(j[1]["active"], true);

    // Switching changes the active workspace that a later command without --workspace uses.
    EXPECT_EQ(runCli(dir.path(), "workspace switch " + second).exitCode, 0);
    const auto shown = runCli(dir.path(), "--json workspace show");
    EXPECT_EQ(Json::parse(shown.out)["id"], second);
    // --workspace selects a workspace for this one command; the active workspace set by switch
    // above stays as it was.
    const auto other = runCli(dir.path(), "--json --workspace " + first + " workspace show");
    EXPECT_EQ(Json::parse(other.out)["name"], "Al Ain 2024");
}

TEST(WorkspaceCli, PeriodsAreFoundOrCreatedAndActivated) {
    TempDir dir;
    createWorkspace(dir, "W");
    EXPECT_EQ(runCli(dir.path(), "period create --year 2023").exitCode, 0);
    EXPECT_EQ(runCli(dir.path(), "period create --year 2024").exitCode, 0);
    // Creating 2024 a second time finds the existing period instead of adding one, so the list
    // holds two periods.
    EXPECT_EQ(runCli(dir.path(), "period create --year 2024").exitCode, 0);
    auto list = Json::parse(runCli(dir.path(), "--json period list").out);
    ASSERT_EQ(list.size(), 2u);
    // The newest year comes first, and the last created period is the active one.
    EXPECT_EQ(list[0]["year"], 2024);
    EXPECT_EQ(list[0]["active"], true);
    EXPECT_EQ(runCli(dir.path(), "period activate 2023").exitCode, 0);
    list = Json::parse(runCli(dir.path(), "--json period list").out);
    // After activating 2023, the second entry (2023) is the active one.
    EXPECT_EQ(list[1]["active"], true);
}

TEST(WorkspaceCli, BadInputIsRefusedAndChangesNothing) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* args;
        const char* message;
    };
    // These cases run before any workspace exists; none of them may create a workspace or period.
    const Case beforeWorkspace[] = {
        {"blank facility id", "workspace create --name X --facility-id '  '",
         "DOH Facility ID is required to create a workspace."},
        {"unknown facility type", "workspace create --name X --facility-id F --type spaceport", "Unknown facility type"},
        {"no workspace yet", "period create --year 2024", "No active workspace"},
    };
    for (const auto& c : beforeWorkspace) {
        const auto r = runCli(dir.path(), c.args);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
    // Zero workspaces here shows that the failed create and period commands wrote nothing.
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json workspace list").out).size(), 0u);

    createWorkspace(dir, "W");
    // Each case fails with a non-zero exit and a message found anywhere in stderr; the year checks
    // cover a non-number and a five-digit year.
    const Case afterWorkspace[] = {
        {"unknown workspace", "--workspace ws-nope workspace show", "Workspace not found: ws-nope"},
        {"switch to unknown workspace", "workspace switch ws-nope", "Workspace not found: ws-nope"},
        {"bad year", "period create --year 20x4", "Invalid year"},
        {"year out of range", "period create --year 99999", "Invalid year"},
        {"unknown period", "period activate 1999", "Period not found"},
        {"unknown table", "store export nothing", "Unknown table 'nothing'"},
        {"unknown setting", "settings set colour blue", "Unknown setting"},
        {"bad theme", "settings set theme pink", "Theme must be one of"},
        {"clear-all without DELETE", "store clear-all --confirm delete", "Type DELETE exactly"},
    };
    for (const auto& c : afterWorkspace) {
        const auto r = runCli(dir.path(), c.args);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
    // One workspace and no periods: the refused commands left the store unchanged.
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json workspace list").out).size(), 1u);
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json period list").out).size(), 0u);
    // An unknown command is a usage error with exit code 2.
    EXPECT_EQ(runCli(dir.path(), "no-such-command").exitCode, 2);
}

TEST(WorkspaceCli, SettingsAuditExportAndClearAll) {
    TempDir dir;
    const auto ws = createWorkspace(dir, "W");
    EXPECT_EQ(runCli(dir.path(), "settings set userName 'Amal K'").exitCode, 0);
    EXPECT_EQ(runCli(dir.path(), "settings set theme dark").exitCode, 0);
    EXPECT_EQ(runCli(dir.path(), "settings set onboardingCompleted true").exitCode, 0);
    auto settings = Json::parse(runCli(dir.path(), "--json settings show").out);
    EXPECT_EQ(settings["userName"], "Amal K");
    EXPECT_EQ(settings["theme"], "dark");

    runCli(dir.path(), "period create --year 2024");
    // Export returns the raw stored records as JSON, including fields such as workspaceId and
    // submissionDeadline.
    const auto exported = runCli(dir.path(), "store export costingPeriods");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto periods = Json::parse(exported.out);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0]["workspaceId"], ws);
    EXPECT_TRUE(periods[0].contains("submissionDeadline"));
    // In CSV form the header starts with id and has a facilityId column. Exactly two newlines
    // means the header plus one row for the single workspace.
    const auto csv = runCli(dir.path(), "store export workspaces --format csv");
    EXPECT_EQ(csv.out.rfind("id,", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find(",facilityId,"), std::string::npos) << csv.out;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;

    // None of the commands run so far writes an audit entry.
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json audit list").out).size(), 0u);

    const auto stats = Json::parse(runCli(dir.path(), "--json store stats").out);
    EXPECT_EQ(stats["periods"], 1);

    // The confirmation must be exactly DELETE. The command removes the workspaces, keeps the
    // userName setting and drops activeWorkspaceId, because no workspace is left to point at.
    EXPECT_EQ(runCli(dir.path(), "store clear-all --confirm DELETE").exitCode, 0);
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json workspace list").out).size(), 0u);
    settings = Json::parse(runCli(dir.path(), "--json settings show").out);
    EXPECT_EQ(settings["userName"], "Amal K");
    EXPECT_FALSE(settings.contains("activeWorkspaceId"));
}

}  // namespace
