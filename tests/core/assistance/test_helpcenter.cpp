// The Help Center client against an assistant service on loopback: the
// request that leaves the machine, the answers, the rate limit and retry.

#include "assistance/helpcenter.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace orvane;
using namespace orvane::assistance;
using Json = nlohmann::json;
using orvane::testing::TempDir;
using orvane::testing::TrustedLoopback;

namespace {

// A successful service reply. The first test checks each field of data as it is copied onto the
// assistant message.
const Json kAnswer = {
    {"success", true},
    {"data",
     {{"message", "There are 15 cost buckets.\nWard is one."},
      {"sources", {{{"title", "DOH Costing Standard"}, {"category", "standard"}, {"relevance", 0.87}}}},
      {"suggestedActions", {"Open Cost Centers"}},
      {"reasoningPath",
       {{{"iteration", 1}, {"tool", "search"}, {"query", "cost buckets"}, {"resultsCount", 4}},
        {{"iteration", 2}, {"tool", "lookup"}, {"query", "Ward"}, {"resultsCount", 1}}}},
      {"complexity", "complex"},
      {"iterationsUsed", 2}}}};

// Runs a loopback HTTPS assistant service with its own CA file. The settings point the client at
// that host and CA bundle.
class AssistantServiceTest : public ::testing::Test {
protected:
    // The status and body the stub handler sends back.
    struct Answer {
        int status = 200;
        std::string body;
    };
    void SetUp() override {
        m_service = std::make_unique<TrustedLoopback>(m_dir.path());
        // The handler reads m_answer under the mutex that answer() takes too, so a reply swapped
        // mid-test is not read half-written.
        m_service->server.post("/api/chat/ask", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            res.status = m_answer.status;
            res.set_content(m_answer.body, "application/json");
        });
        m_service->server.start();
        m_settings.assistantServiceHost = m_service->server.hostPort();
        m_settings.caBundle = m_service->caFile.string();
    }
    // Members are destroyed in reverse order, so without this reset the server would outlive
    // m_mutex and m_answer.
    void TearDown() override { m_service.reset(); }  // its handlers use the members below
    void answer(Answer a) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(a);
    }
    // Sends a question through the chat and the service, as the screen does.
    std::optional<std::string> ask(HelpChat& chat, RateLimiter& limiter, const std::string& text, std::int64_t now,
                                   const AskContext& context = {}) {
        // When nothing is sent, sendMessage's error is returned. Otherwise complete() gives
        // nullopt on success or the failure text, which the tests use as the toast.
        auto sent = chat.sendMessage(text, limiter, context, now);
        if (!sent.outgoing) return sent.error;
        return chat.complete(sent.outgoing->assistantId, askAssistant(m_settings, sent.outgoing->request));
    }

    TempDir m_dir;
    std::unique_ptr<TrustedLoopback> m_service;
    host::EndpointSettings m_settings;
    std::mutex m_mutex;
    Answer m_answer{200, kAnswer.dump()};
};

// Two questions. The first has extra spaces and uses the default context. The second has a context
// with a current step.
TEST_F(AssistantServiceTest, OnlyTheQuestionContextAndConversationLeave) {
    HelpChat chat;
    RateLimiter limiter;
    ASSERT_FALSE(ask(chat, limiter, "  List the 15 Cost Buckets  ", 1000));
    ASSERT_FALSE(ask(chat, limiter, "And cost types?", 2000, AskContext{true, std::string("/gl-accounts")}));

    const auto received = m_service->server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].headers.at("Content-Type"), "application/json");
    // The body carries only message, context and conversationHistory. The history holds the
    // earlier trimmed question and its answer but not the current question.
    const Json expected = {{"message", "And cost types?"},
                           {"context", {{"hasGL", true}, {"currentStep", "/gl-accounts"}}},
                           {"conversationHistory",
                            {{{"role", "user"}, {"content", "List the 15 Cost Buckets"}},
                             {{"role", "assistant"}, {"content", "There are 15 cost buckets.\nWard is one."}}}}};
    EXPECT_EQ(Json::parse(received[1].body), expected);
    // With the default context, the first body carried hasGL set true and no currentStep.
    EXPECT_EQ(Json::parse(received[0].body)["context"], Json({{"hasGL", true}}));

    const auto& reply = chat.messages().back();
    EXPECT_EQ(reply.role, "assistant");
    EXPECT_FALSE(reply.isLoading);
    EXPECT_EQ(reply.content, "There are 15 cost buckets.\nWard is one.");
    ASSERT_EQ(reply.sources.size(), 1u);
    EXPECT_EQ(reply.sources[0].title, "DOH Costing Standard");
    EXPECT_DOUBLE_EQ(reply.sources[0].relevance, 0.87);
    EXPECT_EQ(reply.suggestedActions, std::vector<std::string>{"Open Cost Centers"});
    ASSERT_EQ(reply.reasoningPath.size(), 2u);
    EXPECT_EQ(reply.reasoningPath[1].tool, "lookup");
    EXPECT_EQ(reply.reasoningPath[1].resultsCount, 1);
    EXPECT_EQ(reply.complexity, std::string("complex"));
    EXPECT_EQ(reply.iterationsUsed, 2);
    // The reply id starts with "msg-" followed by the time passed to the second ask.
    EXPECT_EQ(reply.id.rfind("msg-2000-", 0), 0u) << reply.id;
}

// The service's error message is preferred. Without one, the text falls back to "HTTP" and the
// status, even when the status is 200 with success false.
TEST_F(AssistantServiceTest, FailedAnswersCarryTheServiceMessage) {
    struct Case {
        const char* name;
        Answer answer;
        std::string error;
    };
    const Case cases[] = {
        {"success false with a message", {200, R"({"success":false,"error":{"code":"LIMIT","message":"Quota used up"}})"},
         "Quota used up"},
        {"HTTP error with a message", {429, R"({"success":false,"error":{"message":"Slow down"}})"}, "Slow down"},
        {"HTTP error without JSON", {502, "<html>Bad gateway</html>"}, "HTTP 502"},
        {"success false without a message", {200, R"({"success":false})"}, "HTTP 200"},
    };
    // Each case gets a fresh chat and limiter so earlier cases do not count toward the rate limit.
    // The service reply is swapped per case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answer);
        HelpChat chat;
        RateLimiter limiter;
        const auto toast = ask(chat, limiter, "Explain Step-Down Allocation", 1000);
        EXPECT_EQ(toast, c.error);
        ASSERT_EQ(chat.messages().size(), 2u);
        EXPECT_EQ(chat.messages()[1].error, c.error);
        EXPECT_FALSE(chat.messages()[1].isLoading);
    }
}

TEST_F(AssistantServiceTest, TheTwentyFirstQuestionWithinAMinuteIsNotSent) {
    HelpChat chat;
    RateLimiter limiter;
    // Twenty questions one second apart, all within one minute and all sent.
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(ask(chat, limiter, "Question " + std::to_string(i), 1000 + i * 1000));
    // The 21st, at 30 s, is refused and blocks for 120 s. The refusal is still recorded on the
    // last message but never reaches the service.
    const auto refused = ask(chat, limiter, "One more", 30'000);
    EXPECT_EQ(refused, std::string("Too many requests. Please wait 120 seconds."));
    EXPECT_EQ(chat.messages().back().error, refused);
    EXPECT_EQ(m_service->server.requestCount(), 20u);

    // While blocked every question is refused with the time that is left.
    EXPECT_EQ(ask(chat, limiter, "Still there?", 30'000 + 30'500), std::string("Too many requests. Please wait 90 seconds."));
    // At 120 s after the refusal the block has ended, and the question is sent as the 21st
    // request.
    EXPECT_FALSE(ask(chat, limiter, "Now?", 30'000 + 120'000));
    EXPECT_EQ(m_service->server.requestCount(), 21u);
}

TEST_F(AssistantServiceTest, RetryResendsTheQuestionBeforeTheFailure) {
    HelpChat chat;
    RateLimiter limiter;
    ASSERT_FALSE(ask(chat, limiter, "First", 1000));
    // The second question fails with HTTP 500, leaving four messages: two questions and two
    // answers.
    answer({500, "{}"});
    ASSERT_TRUE(ask(chat, limiter, "How do I map Cost Buckets?", 2000));
    ASSERT_EQ(chat.messages().size(), 4u);

    answer({200, kAnswer.dump()});
    // Retry resends the last question from the message list at a new time.
    auto sent = chat.retryLastMessage(limiter, {}, 3000);
    ASSERT_TRUE(sent.outgoing);
    EXPECT_EQ(sent.outgoing->request.message, "How do I map Cost Buckets?");
    // The failed answer is gone and the question is not asked twice.
    ASSERT_EQ(sent.outgoing->request.conversationHistory.size(), 2u);
    EXPECT_EQ(sent.outgoing->request.conversationHistory[0].content, "First");
    // Completing the retry fills the existing assistant slot, so the count stays at four and the
    // error is cleared.
    EXPECT_FALSE(chat.complete(sent.outgoing->assistantId, askAssistant(m_settings, sent.outgoing->request)));
    ASSERT_EQ(chat.messages().size(), 4u);
    EXPECT_EQ(chat.messages()[2].content, "How do I map Cost Buckets?");
    EXPECT_FALSE(chat.messages()[3].error);
    EXPECT_FALSE(chat.retryLastMessage(limiter, {}, 4000).outgoing);  // nothing failed any more
}

TEST(HelpChat, IgnoresBlankQuestionsAndQuestionsWhileWaiting) {
    HelpChat chat;
    RateLimiter limiter;
    // A question of only whitespace is neither sent nor added.
    EXPECT_FALSE(chat.sendMessage("   \n\t ", limiter, {}, 1000).outgoing);
    EXPECT_TRUE(chat.messages().empty());

    const auto first = chat.sendMessage("List the 14 Cost Types", limiter, {}, 1000);
    ASSERT_TRUE(first.outgoing);
    EXPECT_TRUE(chat.pending());
    // While the first answer is pending, a new question is refused and adds nothing: only the
    // question and its loading answer exist.
    EXPECT_FALSE(chat.sendMessage("Another", limiter, {}, 1100).outgoing);
    EXPECT_EQ(chat.messages().size(), 2u);

    // An answer that arrives after the conversation was cleared is dropped.
    chat.clearConversation();
    // Completing an id from the cleared conversation returns nullopt and adds nothing.
    EXPECT_FALSE(chat.complete(first.outgoing->assistantId, Result<AskAnswer>::failure("late")));
    EXPECT_TRUE(chat.messages().empty());
}

TEST(HelpChat, AFailureWithoutATextSaysSo) {
    HelpChat chat;
    RateLimiter limiter;
    const auto sent = chat.sendMessage("What are the submission deadlines?", limiter, {}, 1000);
    ASSERT_TRUE(sent.outgoing);
    // A failure with empty text is shown as kFailedToGetResponse.
    EXPECT_EQ(chat.complete(sent.outgoing->assistantId, Result<AskAnswer>::failure("")), std::string(kFailedToGetResponse));
}

TEST(HelpCenterSettings, NoServiceConfigured) {
    host::EndpointSettings settings;
    settings.assistantServiceHost.clear();
    // With no host configured, the call fails with a Conflict error kind.
    const auto result = askAssistant(settings, AskRequest{"q", {}, {}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.errorKind(), ErrorKind::Conflict);
}

}  // namespace
