// The network commands of the orvane tool against services on loopback:
// shafafiya upload, update check, ask and endpoints.

#include "host/endpoints.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

// Declared here so runTool can copy the test process's own environment into the child's
// environment.
extern char** environ;

using namespace orvane;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// exitCode stays -1 when the spawn fails or the child does not exit normally, for example when a
// signal kills it.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool in a new session (so it has no terminal) with `input` on its
// standard input and the given environment variables replaced.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input, const fs::path& scratch,
            const std::map<std::string, std::string>& env = {}) {
    // The three capture files live in the directory the caller passes; the fixture passes its
    // scratch directory, so they stay out of the tree the password test scans.
    const fs::path in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the child opens it.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens run in the child before the tool starts: descriptor 0 reads the input, and 1 and
    // 2 are truncated on every run and created with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID makes the child the leader of a new session with no controlling terminal,
    // which is what makes the terminal password prompt fail in the password test.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    std::vector<std::string> envStrings;
    // Each inherited entry whose name is overridden is dropped and the override is appended
    // afterwards, so every overridden name appears exactly once; an inherited HOME is replaced
    // rather than duplicated.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name is the text before the first '='; an entry without '=' is compared whole,
        // because find returns npos.
        if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // These pointers point into envStrings and all, which must not change size after this point or
    // the pointers would dangle.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // argv[0] is the tool path itself, followed by the caller's arguments in order.
    std::vector<std::string> all{ORVANE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    ToolRun run;
    pid_t pid = 0;
    // If the spawn fails there is nothing to wait for, and the run reports -1 along with whatever
    // the capture files hold.
    if (posix_spawn(&pid, ORVANE_CLI_PATH, &actions, &attr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The output is read only after waitpid returns, and the files are then removed so the scratch
    // directory holds no leftovers between runs.
    run.out = slurp(out);
    run.err = slurp(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return run;
}

// Builds a SOAP envelope around the given result elements, in the shape of an upload transaction
// response.
std::string soapAnswer(const std::string& inner) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<UploadTransactionResponse xmlns=\"https://www.shafafiya.org/v2/\">" +
           inner + "</UploadTransactionResponse></soap:Body></soap:Envelope>";
}

class NetworkCliTest : public ::testing::Test {
protected:
    // The tool gets separate data, temp and home directories, all under m_written, so the password
    // test can scan every file it could have written.
    void SetUp() override {
        // Everything the tool may write goes under `written`; the scratch files of the test do not.
        m_data = m_written.path() / "data";
        m_tmp = m_written.path() / "tmp";
        m_home = m_written.path() / "home";
        for (const auto& d : {m_data, m_tmp, m_home}) fs::create_directories(d);
        // The loopback service keeps its own files, including caFile, under scratch, so they never
        // show up in the scan of m_written.
        m_service = std::make_unique<orvane::testing::TrustedLoopback>(m_scratch.path());
        // Every upload request increments m_uploads, and the fileName element in the body picks
        // one of three answers: an echo error, a rejection or a success.
        m_service->server.post("/v3/webservices.asmx", [this](const httplib::Request& req, httplib::Response& res) {
            ++m_uploads;
            if (req.body.find("<fileName>echo.xml</fileName>") != std::string::npos) {
                // The echoed body starts at the login element, so it carries the login and
                // password; this lets a test check that the tool masks them in its error text.
                res.status = 500;  // an error page that echoes the request
                res.set_content(req.body.substr(req.body.find("<login>")), "text/plain");
            } else if (req.body.find("<fileName>bad.xml</fileName>") != std::string::npos) {
                // A result of -2 with an error message is the rejection case; the branch below
                // answers with result 0 and transaction T-1.
                res.set_content(soapAnswer("<UploadTransactionResult>-2</UploadTransactionResult><TransactionID>T-9"
                                           "</TransactionID><errorMessage>Claim 1: bad</errorMessage>"),
                                "text/xml");
            } else {
                res.set_content(soapAnswer("<UploadTransactionResult>0</UploadTransactionResult><TransactionID>T-1"
                                           "</TransactionID>"),
                                "text/xml");
            }
        });
        // Without a current_version query parameter the answer is 204 with no body; with it, the
        // answer is a mandatory 1.1.0 release.
        m_service->server.get("/api/apps/orvane-costing/releases/latest",
                              [](const httplib::Request& req, httplib::Response& res) {
                                  if (!req.has_param("current_version")) {
                                      res.status = 204;
                                      return;
                                  }
                                  res.set_content(R"({"version":"1.1.0","notes":"Faster.","_meta":{"isMandatory":true}})",
                                                  "application/json");
                              });
        // A fixed answer with one source whose relevance is 0.9, which the ask test expects to be
        // printed as 90%.
        m_service->server.post("/api/chat/ask", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"success":true,"data":{"message":"Fifteen buckets.","sources":[{"title":"DOH Standard","category":"standard","relevance":0.9}]}})",
                            "application/json");
        });
        m_service->server.start();
        // All three service hosts point at the one loopback server, and the CA bundle is its
        // certificate, so the tool can verify the loopback TLS connection.
        host::EndpointSettings endpoints;
        endpoints.shafafiyaStagingHost = m_service->server.hostPort();
        endpoints.releaseServiceHost = m_service->server.hostPort();
        endpoints.assistantServiceHost = m_service->server.hostPort();
        endpoints.caBundle = m_service->caFile.string();
        // This also creates the endpoints file under the data directory, which is why the password
        // test can always find at least one file there.
        ASSERT_TRUE(host::saveEndpointSettings(m_data, endpoints).ok());
        // The batch that every upload command sends; its content does not affect which answer the
        // handler chooses.
        std::ofstream(m_scratch.path() / "batch.xml") << "<Claim.Submission><Claim>1</Claim></Claim.Submission>";
    }

    // Members are destroyed in reverse order, so m_uploads would go before m_service; resetting
    // first stops the handlers that touch it.
    void TearDown() override { m_service.reset(); }  // its handlers use the members below

    // Every run gets --data-dir first and has its temp, home and XDG directories pointed inside
    // m_written.
    ToolRun tool(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data-dir", m_data.string()});
        return runTool(args, input, m_scratch.path(),
                       {{"TMPDIR", m_tmp.string()}, {"HOME", m_home.string()}, {"XDG_DATA_HOME", m_home.string()},
                        {"XDG_CACHE_HOME", m_home.string()}, {"XDG_CONFIG_HOME", m_home.string()}});
    }

    // The login is fixed, the password goes to standard input followed by a newline, and fileName
    // selects the handler branch.
    ToolRun upload(const std::string& fileName, const std::string& password) {
        return tool({"shafafiya", "upload", (m_scratch.path() / "batch.xml").string(), "--environment", "staging",
                     "--login", "facility-7", "--password-stdin", "--file-name", fileName},
                    password + "\n");
    }

    // m_written holds everything the tool may write, and m_scratch holds the test's own inputs,
    // captures and service files.
    orvane::testing::TempDir m_written, m_scratch;
    fs::path m_data, m_tmp, m_home;
    std::unique_ptr<orvane::testing::TrustedLoopback> m_service;
    // Atomic because the server's handler thread increments it while the test thread reads it.
    std::atomic<int> m_uploads{0};
};

TEST_F(NetworkCliTest, UploadsAndPrintsTheAnswer) {
    const auto ok = upload("good.xml", "pw");
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "good.xml: Success\nReturn code: 0\nTransaction ID: T-1\n");

    // A rejected upload exits with 1, and the service's error message appears in the tool's error
    // line.
    const auto rejected = upload("bad.xml", "pw");
    EXPECT_EQ(rejected.exitCode, 1);
    EXPECT_EQ(rejected.err, "error: Shafafiya rejected bad.xml: Validation failed with errors - Claim 1: bad\n");

    // --json comes before the subcommand; without --file-name the body names neither bad.xml nor
    // echo.xml, so the handler answers with success.
    const auto json = tool({"--json", "shafafiya", "upload", (m_scratch.path() / "batch.xml").string(),
                            "--environment", "staging", "--login", "l", "--password-stdin"},
                           "pw\n");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(Json::parse(json.out)["transaction_id"], "T-1");

    // The environment name is matched exactly, so a capitalised value fails with 1 before anything
    // is sent.
    const auto environment = tool({"shafafiya", "upload", (m_scratch.path() / "batch.xml").string(), "--environment",
                                   "Production", "--login", "l", "--password-stdin"},
                                  "pw\n");
    EXPECT_EQ(environment.exitCode, 1);
    EXPECT_EQ(environment.err,
              "error: Invalid Shafafiya environment: Production. Expected \"staging\" or \"production\".\n");
}

TEST_F(NetworkCliTest, ThePasswordComesOnlyFromTheTerminalOrStandardInput) {
    // Without --password-stdin the password is read from the terminal, and this run has none.
    const auto noTerminal = tool({"shafafiya", "upload", (m_scratch.path() / "batch.xml").string(), "--environment",
                                  "staging", "--login", "l"},
                                 "pw\n");
    // Exit code 2 marks input problems here, while 1 marks failures reported by the service.
    EXPECT_EQ(noTerminal.exitCode, 2);
    EXPECT_NE(noTerminal.err.find("No terminal to read the Shafafiya password from"), std::string::npos)
        << noTerminal.err;
    const auto empty = upload("good.xml", "");
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "error: The Shafafiya password is empty.\n");
    // A password given as an argument is refused with 2.
    const auto asArgument = tool({"shafafiya", "upload", (m_scratch.path() / "batch.xml").string(), "--environment",
                                  "staging", "--login", "l", "--password", "pw"});
    EXPECT_EQ(asArgument.exitCode, 2);
    // None of the three refused runs sent a request to the service.
    EXPECT_EQ(m_uploads.load(), 0);
}

TEST_F(NetworkCliTest, NothingWrittenDuringAnUploadHoldsThePassword) {
    // The password contains < and &, so its XML-escaped form differs from the raw text and both
    // forms can be searched for.
    const std::string password = "Pw<&Secret!42";
    // One run per handler branch: success, rejection and the 500 that echoes the request.
    std::vector<ToolRun> runs = {upload("good.xml", password), upload("bad.xml", password), upload("echo.xml", password)};
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exitCode, 1);
    EXPECT_EQ(runs[2].exitCode, 1);
    // The echoed login element comes back masked with asterisks in the tool's error text.
    EXPECT_NE(runs[2].err.find("Shafafiya HTTP error: 500. Response: <login>********</login>"), std::string::npos)
        << runs[2].err;
    // The service did get it, so the search below looks for something that was there.
    const auto received = m_service->server.received();
    ASSERT_EQ(received.size(), 3u);
    // The first request carried the escaped password, so the absence checks below are not
    // trivially true.
    EXPECT_NE(received[0].body.find("<pwd>Pw&lt;&amp;Secret!42</pwd>"), std::string::npos);

    // The raw password, its escaped form, a tail of it that would catch partial leaks, and the
    // login name.
    const std::vector<std::string> forms = {password, "Pw&lt;&amp;Secret!42", "Secret!42", "facility-7"};
    for (const auto& run : runs)
        for (const auto& form : forms) {
            EXPECT_EQ(run.out.find(form), std::string::npos) << form << " in: " << run.out;
            EXPECT_EQ(run.err.find(form), std::string::npos) << form << " in: " << run.err;
        }
    std::size_t files = 0;
    // Walks the data, temp and home directories of every run, checking only regular files.
    for (const auto& entry : fs::recursive_directory_iterator(m_written.path())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string content = slurp(entry.path());
        for (const auto& form : forms)
            EXPECT_EQ(content.find(form), std::string::npos) << form << " in " << entry.path();
    }
    EXPECT_GE(files, 1u);  // endpoints.json at least
}

TEST_F(NetworkCliTest, UpdateCheckAndAskPrintWhatTheServicesSaid) {
    const auto check = tool({"update", "check"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out,
              "Update available: version 1.1.0 (this is 1.0.0)\nThe update is mandatory.\nRelease notes:\nFaster.\n");
    const auto json = tool({"--json", "update", "check"});
    // The isMandatory flag from the release answer's _meta object appears under updateInfo in the
    // JSON output.
    EXPECT_EQ(Json::parse(json.out)["updateInfo"]["isMandatory"], true);

    const auto ask = tool({"ask", "List the 15 Cost Buckets"});
    EXPECT_EQ(ask.exitCode, 0) << ask.err;
    // Relevance 0.9 is printed as 90%, with the category in parentheses.
    EXPECT_EQ(ask.out, "Fifteen buckets.\n\nSources:\n- DOH Standard (standard), relevance 90%\n");
    // A question made only of spaces counts as an input error, exit 2.
    const auto blank = tool({"ask", "   "});
    EXPECT_EQ(blank.exitCode, 2);

    // A release service that cannot be reached is not "no update".
    m_service.reset();
    // With the server gone, the check exits with 1 instead of reporting that no update exists; the
    // TearDown reset on the already empty pointer does nothing.
    const auto unreachable = tool({"update", "check"});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_NE(unreachable.err.find("error: Could not check for updates: "), std::string::npos) << unreachable.err;
}

TEST_F(NetworkCliTest, EndpointSettingsAreCheckedBeforeTheyAreStored) {
    // A proxy URL carrying credentials is refused with 2, and the stored endpoints file still
    // lacks them.
    const auto bad = tool({"endpoints", "set", "proxy", "http://user:pw@proxy:8080"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("cannot carry a user name or password"), std::string::npos) << bad.err;
    EXPECT_EQ(slurp(m_data / host::kEndpointsFileName).find("user:pw"), std::string::npos);

    // A plain host:port is stored as given, and unset leaves the proxy as an empty string.
    EXPECT_EQ(tool({"endpoints", "set", "proxy", "proxy.local:3128"}).exitCode, 0);
    const auto shown = tool({"--json", "endpoints", "show"});
    EXPECT_EQ(Json::parse(shown.out)["proxy"], "proxy.local:3128");
    EXPECT_EQ(tool({"endpoints", "unset", "proxy"}).exitCode, 0);
    EXPECT_EQ(Json::parse(tool({"--json", "endpoints", "show"}).out)["proxy"], "");
}

}  // namespace
