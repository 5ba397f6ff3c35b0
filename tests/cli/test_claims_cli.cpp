/*
 * Exercises the claims commands through the command-line runner, each test in its own temporary
 * directory with a freshly created workspace. The tests cover importing generated submissions and
 * reading stats in JSON and text, and the messages for unknown, truncated and empty files. They
 * also cover repeated imports, removing one import again, and cancelling an import with SIGINT.
 * The cancellation test spawns the binary itself with posix_spawn instead of going through runCli.
 * That way it can open a named pipe the import reads from and signal the process while the import
 * is blocked on that read.
 */
#include "cli/clirunner.h"
#include "support/claimfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

using orvane::testing::runCli;
using orvane::testing::submissionOf;
using orvane::testing::TempDir;
using orvane::testing::writeBytes;
using Json = nlohmann::json;

// Passed to posix_spawn so the child gets the test's own environment.
extern char** environ;

namespace {

// Whether a signal sent to a process is still waiting to be handled by it.
bool signalPending(pid_t pid, int signal) {
    // Reads the Linux /proc status file of the process. SigPnd holds signals pending for the
    // thread and ShdPnd those pending for the whole process. Both are hexadecimal masks where
    // signal s is bit s - 1, so SIGINT (2) is the value 2. If the process has gone, the file does
    // not open, no line is read and the result is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (signal - 1);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    return false;
}

void createWorkspace(const TempDir& dir) {
    const auto r = runCli(dir.path(), "workspace create --name W --facility-id DOH-1");
    // A failed ASSERT returns only from this helper, not from the calling test.
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

// The same file is imported twice, in JSON and then in text form. Both imports are stored, so
// stats count 3,000 claims. The totals work out to 150.50 gross and 140.50 net per claim.
TEST(ClaimsCli, ImportThenStats) {
    TempDir dir;
    createWorkspace(dir);
    writeBytes(dir.path() / "a.xml", submissionOf(1500));
    const auto r = runCli(dir.path(), "--json claims import '" + (dir.path() / "a.xml").string() + "' --batch-size 500");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = Json::parse(r.out);
    EXPECT_EQ(j["claimsImported"], 1500);
    EXPECT_EQ(j["import"]["status"], "processed");
    EXPECT_EQ(j["clinicianIds"], Json::array({"D100"}));
    // stderr is not a terminal here, so no carriage-return progress line may appear.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line when not on a terminal";

    const auto text = runCli(dir.path(), "claims import '" + (dir.path() / "a.xml").string() + "'");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Import Successful"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Claims Imported:   1,500"), std::string::npos) << text.out;

    const auto stats = runCli(dir.path(), "--json claims stats");
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    const auto s = Json::parse(stats.out);
    EXPECT_EQ(s["total"], 3000);
    EXPECT_EQ(s["byStatus"]["pending"], 3000);
    EXPECT_EQ(s["byEncounterType"], Json({{"1", 3000}}));
    EXPECT_DOUBLE_EQ(s["totalNet"].get<double>(), 421500.0);

    const auto statsText = runCli(dir.path(), "claims stats");
    ASSERT_EQ(statsText.exitCode, 0) << statsText.err;
    // Counts carry thousands separators but the AED totals do not; the comparison is exact, so
    // both forms must stay as they are.
    EXPECT_EQ(statsText.out,
              "3,000 claims in database\n"
              "  pending 3,000, mapped 0, costed 0, error 0\n"
              "By encounter type: 1: 3,000\n"
              "Total Gross: AED 451500.00\n"
              "Total Net:   AED 421500.00\n");
}

TEST(ClaimsCli, FailuresAndClaimErrors) {
    TempDir dir;
    createWorkspace(dir);
    writeBytes(dir.path() / "noise.bin", "not a claim file");
    const auto bad = runCli(dir.path(), "claims import '" + (dir.path() / "noise.bin").string() + "'");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("error: Unknown file format: noise.bin. Please use XML, GZIP, or ZIP files."),
              std::string::npos)
        << bad.err;

    // Two complete claims followed by a claim that never closes. The import reports completion
    // with errors on stdout and exits 1.
    writeBytes(dir.path() / "partly.xml", submissionOf(2) + "<Claim><ID>X</ID>");
    const auto partly = runCli(dir.path(), "claims import '" + (dir.path() / "partly.xml").string() + "'");
    EXPECT_EQ(partly.exitCode, 1);
    EXPECT_NE(partly.out.find("Import Completed with Errors"), std::string::npos) << partly.out;
    EXPECT_NE(partly.out.find("Malformed XML: missing </Claim> after claim index 2"), std::string::npos)
        << partly.out;

    // A missing file argument is a usage error and exits 2.
    const auto usage = runCli(dir.path(), "claims import");
    EXPECT_EQ(usage.exitCode, 2);

    // A fresh empty directory has no workspace, so even a read-only command fails.
    TempDir empty;
    const auto noWorkspace = runCli(empty.path(), "claims stats");
    EXPECT_EQ(noWorkspace.exitCode, 1);
    EXPECT_NE(noWorkspace.err.find("No active workspace"), std::string::npos);
}

TEST(ClaimsCli, InterruptCancelsTheImport) {
    TempDir dir;
    createWorkspace(dir);
    // A pipe as the claim file holds the import at its first read until the
    // interrupt has been delivered.
    const auto fifo = dir.path() / "claims.xml";
    // Opening a FIFO for writing blocks until a reader opens it, and the import's first read then
    // blocks until data arrives. Together these pin the import at a known point.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto outFile = dir.path() / "out.txt";
    const std::string dataDir = dir.path().string();
    const std::string file = fifo.string();
    const char* argv[] = {ORVANE_CLI_PATH, "--data-dir", dataDir.c_str(), "claims", "import", file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout goes to a file so the cancellation message can be compared exactly; stderr is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn takes char* const*, hence the cast on the array of string literals.
    ASSERT_EQ(posix_spawn(&pid, ORVANE_CLI_PATH, &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const int fd = ::open(fifo.c_str(), O_WRONLY);  // returns once the import has opened the file
    ASSERT_GE(fd, 0);
    ::kill(pid, SIGINT);
    // The claims are written only once the import has taken the interrupt.
    for (int i = 0; i < 1000 && signalPending(pid, SIGINT); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop waits at most 1000 × 5 ms for the import to take the signal. If the signal were
    // still pending, the claims written next could be stored before the interrupt was seen.
    ASSERT_FALSE(signalPending(pid, SIGINT));
    const std::string text = submissionOf(50);
    // Closing the write end gives the import end of file after the 50 claims.
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus SIGINT's number 2, and the output reports that nothing was stored.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    std::ifstream in(outFile);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(out, "Import cancelled by user: 0 claims stored, 0 clinicians met.\n");

    const auto stats = runCli(dir.path(), "--json claims stats");
    EXPECT_EQ(Json::parse(stats.out)["total"], 0);
}

// a.xml is imported twice and the empty file once, which makes three imports. Removing the second
// a.xml import brings the stats back to what they were after the first import.
TEST(ClaimsCli, RepeatedAndEmptyImportsAndTakingAnImportBack) {
    TempDir dir;
    createWorkspace(dir);
    const std::string file = (dir.path() / "a.xml").string();
    writeBytes(file, submissionOf(40));
    writeBytes(dir.path() / "empty.xml", "");
    ASSERT_EQ(runCli(dir.path(), "claims import '" + file + "'").exitCode, 0);
    const auto statsBefore = Json::parse(runCli(dir.path(), "--json claims stats").out);

    // The repeat still succeeds, and the report notes that all 40 claim IDs were seen in an
    // earlier import.
    const auto again = runCli(dir.path(), "claims import '" + file + "'");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("40 claim(s) of this run were already imported earlier; encounters use the earliest "
                             "import of each claim ID."),
              std::string::npos)
        << again.out;

    // An empty file counts as a failed import but is still recorded. It shows up in the list and
    // its message appears in the text listing.
    const auto empty = runCli(dir.path(), "claims import '" + (dir.path() / "empty.xml").string() + "'");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.out.find("Import Completed with Errors"), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find("No claims found in the selected files"), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find("No claims found in empty.xml"), std::string::npos) << empty.out;

    const auto listed = Json::parse(runCli(dir.path(), "--json claims imports").out)["imports"];
    ASSERT_EQ(listed.size(), 3u);
    std::string secondId;
    for (const auto& i : listed)
        if (i["status"] == "processed" && secondId.empty()) secondId = i["id"];  // newest first
    ASSERT_FALSE(secondId.empty());
    EXPECT_NE(runCli(dir.path(), "claims imports").out.find("No claims found in the selected files"), std::string::npos);

    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    // The confirmation word must be exactly DELETE. An unknown ID is refused. A successful removal
    // names the count and the file, and removing the same import again fails because it is gone.
    const Case cases[] = {
        {"claims remove-import " + secondId + " --confirm yes", 1, "Type DELETE exactly"},
        {"claims remove-import cimp-nope --confirm DELETE", 1, "No claim import cimp-nope in this workspace."},
        {"claims remove-import " + secondId + " --confirm DELETE", 0, "40 claims deleted (a.xml)"},
        {"claims remove-import " + secondId + " --confirm DELETE", 1, "No claim import"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = runCli(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    }
    // Stats equal to the snapshot show that the removal deleted only the repeat's 40 claims.
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json claims stats").out), statsBefore);
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json claims imports").out)["imports"].size(), 2u);
    const auto audit = runCli(dir.path(), "audit list");
    // The removal is recorded in the audit log.
    EXPECT_NE(audit.out.find("CLAIMS_IMPORT_REMOVED"), std::string::npos) << audit.out;
}
