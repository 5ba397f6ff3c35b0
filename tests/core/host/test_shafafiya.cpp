// The Shafafiya upload client against a real HTTPS server on loopback that
// plays the web service: its answers, faults, HTTP errors and slow answers.

#include "common/log.h"
#include "host/base64.h"
#include "host/shafafiya.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace orvane;
using namespace orvane::host;
using orvane::testing::TempDir;
using orvane::testing::TrustedLoopback;

namespace {

// The path the fake service answers on; the client's default path must equal it, since the tests
// only set shafafiyaPath when they switch to "/echo" and back.
constexpr const char* kPath = "/v3/webservices.asmx";

// Wraps the given elements in a SOAP 1.1 envelope with an UploadTransactionResponse in the v2
// namespace. The inner text is inserted as is, so the caller controls entities and element
// prefixes.
std::string soapAnswer(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<UploadTransactionResponse xmlns=\"https://www.shafafiya.org/v2/\">" +
           inner + "</UploadTransactionResponse></soap:Body></soap:Envelope>";
}

// Builds a soap:Fault whose faultstring is the raw text given. Entities in it reach the client
// still encoded, so the client has to decode them itself.
std::string soapFault(const std::string& text) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
           "<faultcode>soap:Server</faultcode><faultstring>" +
           text + "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
}

// The service's answer for the next request.
struct Answer {
    // HTTP status to send, the body, and how long to wait before answering.
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
};

// Fixture running a loopback HTTPS server trusted through its own CA file. Staging and production
// both point at it, so the environment check runs without any real traffic.
class ShafafiyaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<TrustedLoopback>(m_dir.path());
        // The handler runs on a server thread, so it copies the current answer under the mutex
        // while the test thread may be calling answer().
        m_service->server.post(kPath, [this](const httplib::Request&, httplib::Response& res) {
            Answer a;
            {
                std::lock_guard lock(m_mutex);
                a = m_answer;
            }
            // The sleep happens after the lock is released, so a slow answer does not block
            // answer() on the test thread.
            if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
            res.status = a.status;
            res.set_content(a.body, "text/xml; charset=utf-8");
        });
        m_service->server.start();
        // Both environments resolve to the same loopback host and port.
        m_options.endpoints.shafafiyaStagingHost = m_service->server.hostPort();
        m_options.endpoints.shafafiyaProductionHost = m_service->server.hostPort();
        // Only this CA is trusted, which is what the impostor test relies on.
        m_options.endpoints.caBundle = m_service->caFile.string();
    }

    // The server's handlers use the members below, so it stops first.
    void TearDown() override { m_service.reset(); }

    // Replaces the answer for every following request until it is called again.
    void answer(Answer a) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(a);
    }

    // Aggregate order is environment, login, password, file name, XML. The password holds '<' and
    // '&' so that escaping inside the envelope is exercised.
    static UploadTransactionRequest request(std::string xml = "<Claim.Submission/>") {
        return {"staging", "facility-login", "s3cret<&pw", "batch-001.xml", std::move(xml)};
    }

    TempDir m_dir;
    std::unique_ptr<TrustedLoopback> m_service;
    ShafafiyaOptions m_options;
    std::mutex m_mutex;
    Answer m_answer;
};

// Pins the exact envelope text, including its indentation and the lack of a trailing newline,
// together with both required headers.
TEST_F(ShafafiyaTest, SendsTheEnvelopeLineByLineWithItsHeaders) {
    answer({200, soapAnswer("<UploadTransactionResult>0</UploadTransactionResult><TransactionID>77</TransactionID>")});
    // The XML carries raw UTF-8 bytes (é); these travel inside base64 in fileContent, so the
    // envelope text stays ASCII.
    auto req = request("<Claim.Submission>\xc3\xa9</Claim.Submission>");
    // The file name holds all five XML special characters; each must come out as its named entity.
    req.fileName = "a&b\"<c>'.xml";
    const auto result = shafafiya_upload_transaction(req, m_options);
    ASSERT_TRUE(result.ok()) << result.error();

    const auto received = m_service->server.received();
    ASSERT_EQ(received.size(), 1u);
    // Exactly one request is expected, because the client makes no retry on success.
    const auto& r = received[0];
    EXPECT_EQ(r.path, kPath);
    EXPECT_EQ(r.headers.at("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.headers.at("SOAPAction"), "https://www.shafafiya.org/v2/UploadTransaction");
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "               xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
        "               xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
        "  <soap:Body>\n"
        "    <UploadTransaction xmlns=\"https://www.shafafiya.org/v2/\">\n"
        "      <login>facility-login</login>\n"
        "      <pwd>s3cret&lt;&amp;pw</pwd>\n"
        "      <fileContent>" + base64Encode(req.xmlContent) + "</fileContent>\n"
        "      <fileName>a&amp;b&quot;&lt;c&gt;&apos;.xml</fileName>\n"
        "    </UploadTransaction>\n"
        "  </soap:Body>\n"
        "</soap:Envelope>";
    EXPECT_EQ(r.body, expected);
}

// Parsing rules shown by the cases: blanks around the code are trimmed, namespace prefixes are
// ignored, empty or blank elements count as absent, entities and CDATA are decoded, a later
// element overrides an earlier one, and any 2xx status is read as an answer.
TEST_F(ShafafiyaTest, ReadsTheServiceAnswers) {
    struct Case {
        const char* name;
        Answer answer;
        int code;
        std::optional<std::string> transactionId, errorMessage, errorReport;
    };
    const Case cases[] = {
        {"accepted", {200, soapAnswer("<UploadTransactionResult>0</UploadTransactionResult><TransactionID>T-1</TransactionID>")},
         0, "T-1", std::nullopt, std::nullopt},
        {"blanks around a negative code",
         {200, soapAnswer("<UploadTransactionResult> -2 </UploadTransactionResult><TransactionID>T-2</TransactionID>"
                          "<errorMessage>Validation failed</errorMessage><errorReport>UEsDBA==</errorReport>")},
         -2, "T-2", "Validation failed", "UEsDBA=="},
        {"prefixed result element",
         {200, "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<a:UploadTransactionResponse xmlns:a=\"https://www.shafafiya.org/v2/\">"
               "<a:UploadTransactionResult>1</a:UploadTransactionResult><a:TransactionID>T-3</a:TransactionID>"
               "</a:UploadTransactionResponse></s:Body></s:Envelope>"},
         1, "T-3", std::nullopt, std::nullopt},
        {"no TransactionID", {200, soapAnswer("<UploadTransactionResult>-1</UploadTransactionResult>")}, -1,
         std::nullopt, std::nullopt, std::nullopt},
        {"empty elements are absent",
         {200, soapAnswer("<UploadTransactionResult>-3</UploadTransactionResult><TransactionID/><errorMessage>  </errorMessage>")},
         -3, std::nullopt, std::nullopt, std::nullopt},
        {"entities and CDATA decoded",
         {200, soapAnswer("<UploadTransactionResult>-4</UploadTransactionResult>"
                          "<errorMessage>a &amp; b &#233; <![CDATA[<raw&>]]></errorMessage>")},
         -4, std::nullopt, "a & b \xc3\xa9 <raw&>", std::nullopt},
        {"a later element replaces an earlier one",
         {200, soapAnswer("<UploadTransactionResult>5</UploadTransactionResult><UploadTransactionResult>-6</UploadTransactionResult>")},
         -6, std::nullopt, std::nullopt, std::nullopt},
        {"a 2xx status other than 200", {202, soapAnswer("<UploadTransactionResult>0</UploadTransactionResult>")}, 0,
         std::nullopt, std::nullopt, std::nullopt},
    };
    // The same fixture answers every case in turn, so answer() must be called before each upload.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answer);
        const auto result = shafafiya_upload_transaction(request(), m_options);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->return_code, c.code);
        EXPECT_EQ(result->transaction_id, c.transactionId);
        EXPECT_EQ(result->error_message, c.errorMessage);
        EXPECT_EQ(result->error_report_base64, c.errorReport);
    }
}

TEST_F(ShafafiyaTest, FailsWithTheTextOfEachFault) {
    // Two spaces, 600 'x', two spaces: 604 characters. The first 500 are two spaces and 498 'x',
    // and trimming leaves 498 'x'.
    const std::string longBody = "  " + std::string(600, 'x') + "  ";
    struct Case {
        const char* name;
        Answer answer;
        std::string error;  // exact
    };
    // A non-2xx status gives the HTTP text even when the body is a fault. A fault inside a 200 is
    // decoded into the message. The code must fit a signed 32-bit int, and 2147483648 is one past
    // the largest.
    const Case cases[] = {
        {"HTTP 500 with a fault body gives the HTTP text", {500, soapFault("Server was unable to process request.")},
         "Shafafiya HTTP error: 500. Response: " + soapFault("Server was unable to process request.")},
        {"HTTP error text is the first 500 characters, trimmed", {503, longBody},
         "Shafafiya HTTP error: 503. Response: " + std::string(498, 'x')},
        {"fault in a 200 answer", {200, soapFault("Login &amp; password required")},
         "Shafafiya SOAP Fault: Login & password required"},
        {"not XML", {200, "Service Unavailable"}, ""},
        {"unknown entity", {200, soapAnswer("<UploadTransactionResult>0</UploadTransactionResult><errorMessage>&nbsp;</errorMessage>")},
         "Failed to decode SOAP response text: unknown entity &nbsp;"},
        {"result is not a number", {200, soapAnswer("<UploadTransactionResult>OK</UploadTransactionResult>")},
         "Invalid UploadTransactionResult value: OK"},
        {"result beyond 32 bits", {200, soapAnswer("<UploadTransactionResult>2147483648</UploadTransactionResult>")},
         "Invalid UploadTransactionResult value: 2147483648"},
        {"no result", {200, soapAnswer("<TransactionID>9</TransactionID>")},
         "Missing UploadTransactionResult in SOAP response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answer);
        const auto result = shafafiya_upload_transaction(request(), m_options);
        ASSERT_FALSE(result.ok());
        // An empty expected error means only the prefix is checked, because the rest is the XML
        // parser's own text.
        if (c.error.empty()) EXPECT_EQ(result.error().rfind("Failed to parse SOAP response XML: ", 0), 0u) << result.error();
        else EXPECT_EQ(result.error(), c.error);
    }
}

// Input checks must fail as InvalidInput before any connection is made, which the zero request
// count afterwards confirms.
TEST_F(ShafafiyaTest, RefusesBeforeAnyNetworkTraffic) {
    struct Case {
        const char* name;
        UploadTransactionRequest request;
        std::string error;
    };
    auto production = request();
    production.environment = "Production";
    // The environment match is case-sensitive, and the size limit is 5,000,000 bytes, so 5,000,001
    // is refused.
    const Case cases[] = {
        {"environment with a capital", production,
         "Invalid Shafafiya environment: Production. Expected \"staging\" or \"production\"."},
        {"one byte over the limit", request(std::string(5'000'001, 'a')),
         "XML file exceeds 5MB limit (5000001 bytes). Generate batches and submit them individually."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = shafafiya_upload_transaction(c.request, m_options);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(result.errorKind(), ErrorKind::InvalidInput);
    }
    EXPECT_EQ(m_service->server.requestCount(), 0u);

    // Exactly 5,000,000 bytes with lowercase "production" is accepted and sent whole, so the limit
    // is inclusive.
    answer({200, soapAnswer("<UploadTransactionResult>0</UploadTransactionResult>")});
    auto atLimit = request(std::string(5'000'000, 'a'));
    atLimit.environment = "production";
    const auto result = shafafiya_upload_transaction(atLimit, m_options);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(m_service->server.requestCount(), 1u);
    EXPECT_NE(m_service->server.received()[0].body.find(base64Encode(atLimit.xmlContent)), std::string::npos);
}

TEST_F(ShafafiyaTest, ASlowAnswerTimesOut) {
    // The answer waits 1500 ms while the client waits 300 ms, so the call must fail with a timeout
    // inside the call-failure text.
    answer({200, soapAnswer("<UploadTransactionResult>0</UploadTransactionResult>"), std::chrono::milliseconds(1500)});
    m_options.timeout = std::chrono::milliseconds(300);
    const auto result = shafafiya_upload_transaction(request(), m_options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Failed to call Shafafiya service: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
}

// A server whose certificate comes from a CA that is not in the bundle. The TLS handshake fails,
// so its handler never sees a request. Only the staging host is redirected, because request() uses
// staging.
TEST_F(ShafafiyaTest, AServerWithoutATrustedCertificateIsRefused) {
    orvane::testing::TestPki stranger("Someone Else's CA");
    orvane::testing::LoopbackHttpsServer impostor(stranger.issueServer());
    impostor.post(kPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(soapAnswer("<UploadTransactionResult>0</UploadTransactionResult>"), "text/xml");
    });
    impostor.start();
    m_options.endpoints.shafafiyaStagingHost = impostor.hostPort();
    const auto result = shafafiya_upload_transaction(request(), m_options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Failed to call Shafafiya service: ", 0), 0u) << result.error();
    EXPECT_EQ(impostor.requestCount(), 0u);
}

TEST_F(ShafafiyaTest, CredentialsReachNeitherTheLogNorAnErrorText) {
    std::vector<std::string> logged;
    std::mutex logMutex;
    // Collects every log line for the scan at the end; the mutex guards the vector in case a line
    // arrives from another thread.
    log::setSink([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        logged.push_back(line);
    });
    // A service that echoes the request in its error page.
    m_service->server.post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 500;
        res.set_content(req.body.substr(req.body.find("<soap:Body>")), "text/plain");
    });
    m_options.endpoints.shafafiyaPath = "/echo";
    const auto req = request();
    const auto echoed = shafafiya_upload_transaction(req, m_options);
    ASSERT_FALSE(echoed.ok());
    // Both elements must appear masked as eight asterisks, while the rest of the echo is kept.
    EXPECT_NE(echoed.error().find("<pwd>********</pwd>"), std::string::npos) << echoed.error();
    EXPECT_NE(echoed.error().find("<login>********</login>"), std::string::npos) << echoed.error();

    m_options.endpoints.shafafiyaPath = kPath;
    // The service repeats the login in errorMessage. The upload still succeeds, but the stored
    // message must have the login masked.
    answer({200, soapAnswer("<UploadTransactionResult>-1</UploadTransactionResult><errorMessage>Login failed for "
                            "facility-login</errorMessage>")});
    const auto rejected = shafafiya_upload_transaction(req, m_options);
    ASSERT_TRUE(rejected.ok()) << rejected.error();
    EXPECT_EQ(rejected->error_message, "Login failed for ********");

    // A short login is removed where it stands alone, not from inside words.
    auto shortLogin = req;
    // With login "l", the 'l' in "Could" and "log" stays and only the standalone final "l" is
    // masked.
    shortLogin.login = "l";
    answer({200, soapFault("Could not log in l")});
    const auto fault = shafafiya_upload_transaction(shortLogin, m_options);
    ASSERT_FALSE(fault.ok());
    EXPECT_EQ(fault.error(), "Shafafiya SOAP Fault: Could not log in ********");

    // The sink is removed before scanning, so no line can be appended during the loop.
    log::setSink(nullptr);
    // Neither the password nor the login may appear in any logged line from the three uploads.
    for (const auto& line : logged) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("facility-login"), std::string::npos) << line;
    }
}

// Codes -1 to -7 have fixed texts except -5; -5 and any other code get "Unknown return code (N)".
// Only 0 and 1 count as accepted.
TEST(ShafafiyaReturnCodes, NameEveryCodeForTheSubmissionStage) {
    const std::pair<int, const char*> cases[] = {
        {0, "Success"},
        {1, "Validation succeeded with warnings"},
        {-1, "Login failed"},
        {-2, "Validation failed with errors"},
        {-3, "Invalid/missing parameters"},
        {-4, "Unexpected error"},
        {-5, "Unknown return code (-5)"},
        {-6, "File not found"},
        {-7, "Transaction type not supported"},
        {42, "Unknown return code (42)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(returnCodeText(code), text) << code;
    EXPECT_TRUE(isAcceptedReturnCode(0));
    EXPECT_TRUE(isAcceptedReturnCode(1));
    EXPECT_FALSE(isAcceptedReturnCode(-2));

    UploadTransactionResult r;
    r.return_code = -2;
    // With no error message, the rejection is the file name plus the code text.
    EXPECT_EQ(rejectionMessage("b1.xml", r), "Shafafiya rejected b1.xml: Validation failed with errors");
    r.error_message = "Claim 7: bad activity";
    // When an error message is present, it is appended after " - ".
    EXPECT_EQ(rejectionMessage("b1.xml", r),
              "Shafafiya rejected b1.xml: Validation failed with errors - Claim 7: bad activity");
    // The dump lists keys alphabetically and writes unset optionals as null.
    EXPECT_EQ(toJson(r).dump(),
              R"({"error_message":"Claim 7: bad activity","error_report_base64":null,"return_code":-2,"transaction_id":null})");
}

}  // namespace
