/*
 * Talks to the help assistant service and keeps the chat conversation. askAssistant serialises an
 * AskRequest with toJson, POSTs it over HTTPS and reads the reply with readAnswer, which accepts
 * missing or mistyped JSON fields by using defaults. HelpChat holds the messages. sendMessage
 * appends the question and a loading assistant placeholder and returns the request for the caller
 * to send, and complete fills that placeholder by id once the answer arrives. RateLimiter is
 * consulted on every send and can fail the placeholder at once.
 */
#include "assistance/helpcenter.h"

#include "common/keys.h"
#include "common/text.h"
#include "host/https.h"

#include <algorithm>

namespace orvane::assistance {

namespace {

using Json = nlohmann::json;

// A missing or non-string field gives an empty string.
std::string str(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The number is read as a double and truncated toward zero, so 2.9 gives 2. A missing or
// non-number field gives 0.
std::int64_t integer(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? static_cast<std::int64_t>(it->get<double>()) : 0;
}

// The pointer refers into j and is valid only while j lives.
const Json* array(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_array() ? &*it : nullptr;
}

AskAnswer readData(const Json& data) {
    AskAnswer a;
    a.message = str(data, "message");
    if (const Json* sources = array(data, "sources"))
        for (const auto& s : *sources) {
            if (!s.is_object()) continue;
            // Relevance defaults to 0, and a given value is clamped to 0..1, so 1.7 becomes 1.
            Source src{str(s, "title"), str(s, "category"), 0};
            if (s.contains("relevance") && s["relevance"].is_number())
                src.relevance = std::clamp(s["relevance"].get<double>(), 0.0, 1.0);
            a.sources.push_back(std::move(src));
        }
    if (const Json* actions = array(data, "suggestedActions"))
        for (const auto& s : *actions)
            if (s.is_string()) a.suggestedActions.push_back(s.get<std::string>());
    if (const Json* path = array(data, "reasoningPath"))
        for (const auto& s : *path)
            if (s.is_object())
                a.reasoningPath.push_back({integer(s, "iteration"), str(s, "tool"), str(s, "query"),
                                           integer(s, "resultsCount")});
    // complexity and iterationsUsed keep their defaults when they are absent or of the wrong type.
    if (data.contains("complexity") && data["complexity"].is_string()) a.complexity = data["complexity"].get<std::string>();
    if (data.contains("iterationsUsed") && data["iterationsUsed"].is_number())
        a.iterationsUsed = integer(data, "iterationsUsed");
    return a;
}

ChatMessage newMessage(const char* role, std::int64_t nowMs) {
    ChatMessage m;
    m.id = keys::makeKey("msg", nowMs);
    m.role = role;
    m.timestamp = nowMs;
    return m;
}

}  // namespace

Json toJson(const AskRequest& request) {
    Json context = {{"hasGL", request.context.hasGL}};
    if (request.context.currentStep) context["currentStep"] = *request.context.currentStep;
    Json history = Json::array();
    for (const auto& h : request.conversationHistory) history.push_back({{"role", h.role}, {"content", h.content}});
    return {{"message", request.message}, {"context", context}, {"conversationHistory", history}};
}

Result<AskAnswer> readAnswer(long status, std::string_view body) {
    using R = Result<AskAnswer>;
    // Parsing with exceptions off turns an invalid body into a discarded value instead of
    // throwing.
    const auto json = Json::parse(body, nullptr, false);
    const bool object = !json.is_discarded() && json.is_object();
    // success must be the JSON boolean true; a string "true" counts as failure.
    const bool success = object && json.contains("success") && json["success"].is_boolean() && json["success"].get<bool>();
    if (!host::isHttpSuccess(status) || !success) {
        std::string message;
        if (object && json.contains("error") && json["error"].is_object()) message = str(json["error"], "message");
        // The error's own message wins. Failing that, a 2xx status with a non-object body is
        // reported as not JSON, and anything else as the status. For example, 200 with
        // {"success":false} gives "HTTP 200".
        if (message.empty()) message = host::isHttpSuccess(status) && !object
                                           ? std::string("The assistant service sent an answer that is not JSON")
                                           : "HTTP " + std::to_string(status);
        return R::failure(message, ErrorKind::Io);
    }
    if (!json.contains("data") || !json["data"].is_object())
        return R::failure("The assistant service sent an answer without data", ErrorKind::Io);
    return readData(json["data"]);
}

Result<AskAnswer> askAssistant(const host::EndpointSettings& settings, const AskRequest& request,
                               std::chrono::milliseconds timeout, const CancelToken& cancel) {
    using R = Result<AskAnswer>;
    // Without a host, this fails as Conflict and sends nothing.
    if (settings.assistantServiceHost.empty())
        return R::failure("No assistant service is configured (endpoint setting assistantServiceHost).",
                          ErrorKind::Conflict);
    const std::string body = toJson(request).dump();
    host::HttpsRequest http;
    http.method = "POST";
    http.url = "https://" + settings.assistantServiceHost + "/api/chat/ask";
    http.headers = {"Content-Type: application/json", "Accept: application/json"};
    http.body = body;
    http.timeout = timeout;
    const auto exchange = host::httpsExchange(host::httpsSettings(settings), http, nullptr, &cancel);
    if (exchange.failure) return R::failure("Cannot reach the assistant service: " + *exchange.failure, ErrorKind::Io);
    return readAnswer(exchange.status, exchange.body);
}

Status RateLimiter::admit(std::int64_t nowMs) {
    auto refuse = [&] {
        // The wait is rounded up to whole seconds, so 1001 ms remaining gives 2.
        const std::int64_t seconds = (m_blockedUntil - nowMs + 999) / 1000;
        return Status::failure("Too many requests. Please wait " + std::to_string(seconds) + " seconds.",
                               ErrorKind::Conflict);
    };
    // While blocked, requests are refused without being recorded.
    if (nowMs < m_blockedUntil) return refuse();
    while (!m_times.empty() && nowMs - m_times.front() > kWindowMs) m_times.pop_front();
    // Reaching the cap starts a block of kBlockMs, and the refused request is not recorded.
    if (m_times.size() >= kMaxInWindow) {
        m_blockedUntil = nowMs + kBlockMs;
        return refuse();
    }
    m_times.push_back(nowMs);
    return Status::success();
}

bool HelpChat::pending() const {
    // At most one answer can be awaited at a time, and sendMessage and retryLastMessage refuse
    // while one is.
    return std::any_of(m_messages.begin(), m_messages.end(), [](const ChatMessage& m) { return m.isLoading; });
}

HelpChat::Sent HelpChat::sendMessage(std::string_view text, RateLimiter& limiter, const AskContext& context,
                                     std::int64_t nowMs) {
    const std::string question = text::trim(text);
    // Blank text or a pending answer gives an empty Sent, with neither a request nor an error.
    if (question.empty() || pending()) return {};
    AskRequest request{question, context, {}};
    // History is built before the new question is appended, so it leaves the question out, along
    // with any loading or failed messages.
    for (const auto& m : m_messages)
        if (!m.isLoading && !m.error) request.conversationHistory.push_back({m.role, m.content});

    auto user = newMessage("user", nowMs);
    user.content = question;
    m_messages.push_back(std::move(user));
    auto answer = newMessage("assistant", nowMs);
    answer.isLoading = true;
    const std::string id = answer.id;
    m_messages.push_back(std::move(answer));

    // The limiter is asked after both messages are appended, so a refused question stays in the
    // conversation and its placeholder is marked failed, which retryLastMessage can later resend.
    if (auto admitted = limiter.admit(nowMs); !admitted) {
        complete(id, Result<AskAnswer>::failure(admitted.error(), admitted.errorKind()));
        return {std::nullopt, admitted.error()};
    }
    return {Outgoing{id, std::move(request)}, std::nullopt};
}

std::optional<std::string> HelpChat::complete(const std::string& assistantId, const Result<AskAnswer>& answer) {
    const auto it = std::find_if(m_messages.begin(), m_messages.end(),
                                 [&](const ChatMessage& m) { return m.id == assistantId; });
    // The conversation was cleared while the answer was on its way.
    if (it == m_messages.end()) return std::nullopt;
    it->isLoading = false;
    if (!answer) {
        // An empty error text is replaced by kFailedToGetResponse.
        it->error = answer.error().empty() ? std::string(kFailedToGetResponse) : answer.error();
        // The error is returned as well as stored on the message.
        return it->error;
    }
    it->content = answer->message;
    it->sources = answer->sources;
    it->suggestedActions = answer->suggestedActions;
    it->reasoningPath = answer->reasoningPath;
    it->complexity = answer->complexity;
    it->iterationsUsed = answer->iterationsUsed;
    return std::nullopt;
}

HelpChat::Sent HelpChat::retryLastMessage(RateLimiter& limiter, const AskContext& context, std::int64_t nowMs) {
    if (pending()) return {};
    // This finds the first failed message in the list, which is not necessarily the latest.
    const auto failed = std::find_if(m_messages.begin(), m_messages.end(),
                                     [](const ChatMessage& m) { return m.error.has_value(); });
    if (failed == m_messages.end()) return {};
    std::optional<std::string> questionId, question;
    // It walks back from the failure to the nearest earlier user message.
    for (auto it = failed; it != m_messages.begin();) {
        --it;
        if (it->role == "user") {
            questionId = it->id;
            question = it->content;
            break;
        }
    }
    if (!question) return {};
    // The question is asked again below; its unanswered copy would repeat it.
    std::erase_if(m_messages, [&](const ChatMessage& m) { return m.error.has_value() || m.id == *questionId; });
    return sendMessage(*question, limiter, context, nowMs);
}

// Once cleared, a later complete() for an answer still on its way finds no message and does
// nothing.
void HelpChat::clearConversation() { m_messages.clear(); }

}  // namespace orvane::assistance
