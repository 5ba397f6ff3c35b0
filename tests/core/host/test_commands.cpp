#include "host/commands.h"
#include "host/hostcalls.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace orvane::host;

namespace {

// A save dialog that answers with a fixed choice and remembers what it was shown.
class FakeDialog final : public SaveFileDialog {
public:
    explicit FakeDialog(std::optional<std::filesystem::path> answer) : m_answer(std::move(answer)) {}
    std::optional<std::filesystem::path> chooseSavePath(const std::string& defaultFilename,
                                                        const std::vector<FileFilter>& filters) override {
        ++calls;
        shownName = defaultFilename;
        shownFilters = filters;
        return m_answer;
    }
    int calls = 0;
    std::string shownName;
    std::vector<FileFilter> shownFilters;

private:
    std::optional<std::filesystem::path> m_answer;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(HostCommands, ArgumentsAreCheckedBeforeTheCommandRuns) {
    FakeDialog dialog(std::filesystem::path("/nonexistent/never.xml"));
    struct Case {
        const char* name;
        std::function<orvane::Result<CommandResult>()> call;
        const char* message;
    };
    const Case cases[] = {
        {"validate without xmlContent", [] { return validate_cost_submission_xml({{"xml", "<a/>"}}); },
         "validate_cost_submission_xml: missing argument \"xmlContent\""},
        {"validate with a number", [] { return validate_cost_submission_xml({{"xmlContent", 5}}); },
         "validate_cost_submission_xml: argument \"xmlContent\" must be text"},
        {"validate with a list of arguments", [] { return validate_cost_submission_xml(CommandArgs::array()); },
         "validate_cost_submission_xml: the arguments must be an object"},
        {"export without defaultFilename", [&] { return export_xml_file({{"xmlContent", "<a/>"}}, dialog); },
         "export_xml_file: missing argument \"defaultFilename\""},
        {"export with a null file name",
         [&] { return export_xml_file({{"xmlContent", "<a/>"}, {"defaultFilename", nullptr}}, dialog); },
         "export_xml_file: argument \"defaultFilename\" must be text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = c.call();
        ASSERT_FALSE(r.ok()) << r->dump();
        EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(r.errorKind(), orvane::ErrorKind::InvalidInput);
    }
    EXPECT_EQ(dialog.calls, 0) << "no dialog opens for a call with bad arguments";
    const auto secret = checkCommandArgs("shafafiya_upload_transaction", {{"login", "u"}, {"pwd", 12345}}, {"login", "pwd"});
    ASSERT_FALSE(secret.ok());
    EXPECT_EQ(secret.error(), "shafafiya_upload_transaction: argument \"pwd\" must be text");
}

TEST(HostCommands, ExportXmlFileResults) {
    orvane::testing::TempDir dir;
    const auto target = dir.path() / "out.xml";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>caf\xC3\xA9</a>";

    FakeDialog saving(target);
    const auto saved = export_xml_file({{"xmlContent", xml}, {"defaultFilename", "Cost.Submission_MF1_20240301.xml"}}, saving);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->dump(), R"({"success":true,"path":")" + target.string() + R"(","error":null,"error_code":null})");
    EXPECT_EQ(slurp(target), xml);
    EXPECT_EQ(saving.shownName, "Cost.Submission_MF1_20240301.xml");
    ASSERT_EQ(saving.shownFilters.size(), 2u);
    EXPECT_EQ(saving.shownFilters[0].name, "XML Files");
    EXPECT_EQ(saving.shownFilters[0].extensions, std::vector<std::string>{"xml"});
    EXPECT_EQ(saving.shownFilters[1].name, "All Files");
    EXPECT_EQ(saving.shownFilters[1].extensions, std::vector<std::string>{"*"});

    FakeDialog replacing(target);
    ASSERT_TRUE(export_xml_file({{"xmlContent", "<b/>"}, {"defaultFilename", "x.xml"}}, replacing).ok());
    EXPECT_EQ(slurp(target), "<b/>");

    FakeDialog cancelling(std::nullopt);
    const auto cancelled = export_xml_file({{"xmlContent", xml}, {"defaultFilename", "x.xml"}}, cancelling);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled->dump(), R"({"success":false,"path":null,"error":null,"error_code":"CANCELLED"})");
}

TEST(HostCommands, ExportIntoAFolderWithoutWritePermissionIsAWriteError) {
    orvane::testing::TempDir dir;
    const std::string xml = "<a/>";
    const auto locked = dir.path() / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    if (::access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "running as a user that may write anywhere";
    FakeDialog denied(locked / "out.xml");
    const auto failed = export_xml_file({{"xmlContent", xml}, {"defaultFilename", "x.xml"}}, denied);
    ::chmod(locked.c_str(), 0700);
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ((*failed)["success"], false);
    EXPECT_TRUE((*failed)["path"].is_null());
    EXPECT_EQ((*failed)["error_code"], "WRITE_ERROR");
    EXPECT_EQ((*failed)["error"].get<std::string>().rfind("Failed to write file: ", 0), 0u) << (*failed)["error"];
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

TEST(HostCommands, ExportToAFolderThatIsNotThereIsAWriteError) {
    orvane::testing::TempDir dir;
    FakeDialog dialog(dir.path() / "missing" / "out.xml");
    const auto outcome = exportXmlFile("<a/>", "out.xml", dialog);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.errorCode, "WRITE_ERROR");
    EXPECT_EQ(outcome.error, "Failed to write file: No such file or directory");
    EXPECT_FALSE(outcome.path.has_value());
}

TEST(HostCommands, ValidateXmlWrapper) {
    const std::string threeClaims = "<Cost.Submission><Claim></Claim><Claim></Claim><Claim></Claim></Cost.Submission>";
    const auto report = validateXML({threeClaims, "2.0"});
    EXPECT_FALSE(report.valid);
    EXPECT_EQ(report.recordCount, 3) << "counted whatever the outcome";
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].severity, "critical");
    EXPECT_GT(report.errors[0].line, 0);
    EXPECT_TRUE(report.warnings.empty());

    const auto command = validate_cost_submission_xml({{"xmlContent", "<Cost.Submission>"}});
    ASSERT_TRUE(command.ok());
    EXPECT_EQ((*command)["valid"], false);
    const auto& e = (*command)["errors"][0];
    EXPECT_EQ(e.size(), 3u);
    EXPECT_TRUE(e["line"].is_number_integer() && e["column"].is_number_integer() && e["message"].is_string()) << e;

    EXPECT_EQ(countClaimElements("<Claim><Claim/><Claim ><Claim>"), 2);
}

TEST(HostCommands, Version) {
    EXPECT_EQ(getCurrentVersion(), "1.0.0");
    const auto r = get_current_version();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->dump(), "\"1.0.0\"");
}

namespace {

// The web service on loopback, answering every upload with `m_answer`.
class UploadCommand : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<orvane::testing::TrustedLoopback>(m_dir.path());
        m_service->server.post("/v3/webservices.asmx", [this](const httplib::Request&, httplib::Response& res) {
            res.status = m_status;
            res.set_content(m_answer, "text/xml; charset=utf-8");
        });
        m_service->server.start();
        m_options.endpoints.shafafiyaStagingHost = m_service->server.hostPort();
        m_options.endpoints.shafafiyaProductionHost = m_service->server.hostPort();
        m_options.endpoints.caBundle = m_service->caFile.string();
    }
    void TearDown() override { m_service.reset(); }

    static CommandArgs args() {
        return {{"environment", "staging"},
                {"login", "facility-login"},
                {"pwd", "pw<&97531"},
                {"fileName", "Cost.Submission_MF1_20240301.xml"},
                {"xmlContent", "<Cost.Submission/>"}};
    }

    orvane::testing::TempDir m_dir;
    std::unique_ptr<orvane::testing::TrustedLoopback> m_service;
    ShafafiyaOptions m_options;
    int m_status = 200;
    std::string m_answer;
};

}  // namespace

TEST_F(UploadCommand, ArgumentsAreCheckedBeforeAnyTraffic) {
    struct Case {
        const char* name;
        const char* key;
        CommandArgs value;  // null: the key is left out
        const char* message;
    };
    const Case cases[] = {
        {"without pwd", "pwd", nullptr, "shafafiya_upload_transaction: missing argument \"pwd\""},
        {"pwd as a number", "pwd", 97531, "shafafiya_upload_transaction: argument \"pwd\" must be text"},
        {"without environment", "environment", nullptr,
         "shafafiya_upload_transaction: missing argument \"environment\""},
        {"fileName as a list", "fileName", CommandArgs::array({"a.xml"}),
         "shafafiya_upload_transaction: argument \"fileName\" must be text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandArgs a = args();
        if (c.value.is_null()) a.erase(c.key);
        else a[c.key] = c.value;
        const auto r = shafafiya_upload_transaction(a, m_options);
        ASSERT_FALSE(r.ok()) << r->dump();
        EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(r.errorKind(), orvane::ErrorKind::InvalidInput);
    }
    EXPECT_EQ(m_service->server.requestCount(), 0u);
}

TEST_F(UploadCommand, AnswersAreResultsAndFailuresKeepTheClientsText) {
    m_answer = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
               "<UploadTransactionResponse xmlns=\"https://www.shafafiya.org/v2/\">"
               "<UploadTransactionResult>-2</UploadTransactionResult><TransactionID>T-9</TransactionID>"
               "<errorMessage>Validation failed</errorMessage></UploadTransactionResponse></soap:Body></soap:Envelope>";
    const auto rejected = shafafiya_upload_transaction(args(), m_options);
    ASSERT_TRUE(rejected.ok()) << rejected.error();
    EXPECT_EQ(*rejected, CommandResult::parse(R"({"return_code":-2,"transaction_id":"T-9",)"
                                              R"("error_message":"Validation failed","error_report_base64":null})"));
    ASSERT_EQ(m_service->server.requestCount(), 1u);
    EXPECT_NE(m_service->server.received()[0].body.find("<pwd>pw&lt;&amp;97531</pwd>"), std::string::npos)
        << "the password travels escaped, inside the envelope only";

    m_status = 500;
    m_answer = "Login pw<&97531 refused";
    const auto failed = shafafiya_upload_transaction(args(), m_options);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Shafafiya HTTP error: 500. Response: Login ******** refused");
    EXPECT_EQ(failed.errorKind(), orvane::ErrorKind::Io);

    CommandArgs production = args();
    production["environment"] = "Production";
    const auto wrongEnvironment = shafafiya_upload_transaction(production, m_options);
    ASSERT_FALSE(wrongEnvironment.ok());
    EXPECT_EQ(wrongEnvironment.error(), "Invalid Shafafiya environment: Production. Expected \"staging\" or \"production\".");
    EXPECT_EQ(m_service->server.requestCount(), 2u);
}
