#pragma once
// The Help Center: questions to the maker's assistant service and the chat
// that shows its answers.
//
// Only the question, a small context (that the ledger exists and the path of
// the current next action) and the conversation so far leave the machine;
// no costing data, patient data or file does.

#include "common/progress.h"
#include "common/result.h"
#include "host/endpoints.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::assistance {

struct Source {
    std::string title;
    std::string category;
    double relevance = 0;  // 0 to 1
};

struct ReasoningStep {
    std::int64_t iteration = 0;
    std::string tool;
    std::string query;
    std::int64_t resultsCount = 0;
};

struct ChatMessage {
    std::string id;    // msg-{epochMs}-{rand7}
    std::string role;  // "user" or "assistant"
    std::string content;
    std::int64_t timestamp = 0;  // epoch ms
    bool isLoading = false;
    std::optional<std::string> error;
    std::vector<Source> sources;
    std::vector<std::string> suggestedActions;
    std::vector<ReasoningStep> reasoningPath;
    std::optional<std::string> complexity;
    std::optional<std::int64_t> iterationsUsed;
};

struct AskContext {
    bool hasGL = true;
    std::optional<std::string> currentStep;  // the path of the current next action
};

struct HistoryEntry {
    std::string role;
    std::string content;
};

struct AskRequest {
    std::string message;  // trimmed
    AskContext context;
    std::vector<HistoryEntry> conversationHistory;
};

struct AskAnswer {
    std::string message;
    std::vector<Source> sources;
    std::vector<std::string> suggestedActions;
    std::vector<ReasoningStep> reasoningPath;
    std::optional<std::string> complexity;
    std::optional<std::int64_t> iterationsUsed;
};

nlohmann::json toJson(const AskRequest& request);
// An answer with its HTTP status: a non-success status or `success` false
// fails with the `message` of its `error`, else "HTTP {status}".
Result<AskAnswer> readAnswer(long status, std::string_view body);

// POST {assistant service}/api/chat/ask. Waits for the network: run it on a
// worker; the cancel token ends the wait early (the window closes).
Result<AskAnswer> askAssistant(const host::EndpointSettings& settings, const AskRequest& request,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60),
                               const CancelToken& cancel = NeverCancel{});

// At most 20 questions in any 60 seconds, per application run; the 21st
// blocks every question for 120 seconds.
class RateLimiter {
public:
    // Admits a question asked at `nowMs`, or fails with
    // "Too many requests. Please wait {s} seconds." (s rounded up).
    Status admit(std::int64_t nowMs);

    static constexpr std::int64_t kWindowMs = 60'000;
    static constexpr std::size_t kMaxInWindow = 20;
    static constexpr std::int64_t kBlockMs = 120'000;

private:
    std::deque<std::int64_t> m_times;
    std::int64_t m_blockedUntil = 0;
};

// The conversation of the Help Center screen (in memory only).
class HelpChat {
public:
    // A question on its way: the request to send and the assistant message it fills.
    struct Outgoing {
        std::string assistantId;
        AskRequest request;
    };
    struct Sent {
        std::optional<Outgoing> outgoing;  // to send; none when ignored or refused
        std::optional<std::string> error;  // refused at once (rate limit): shown as the failed answer and a toast
    };

    // Ignored (nothing at all) when the text is blank or an answer is pending.
    // Otherwise appends the question and a loading answer; when the rate
    // limit refuses, the answer fails at once and nothing is to be sent.
    Sent sendMessage(std::string_view text, RateLimiter& limiter, const AskContext& context, std::int64_t nowMs);
    // Fills the answer of a question; returns the error text to show in a toast on failure.
    std::optional<std::string> complete(const std::string& assistantId, const Result<AskAnswer>& answer);
    // Sends again the last question before the first failed answer; the failed
    // answers and that question's earlier copy are removed first.
    Sent retryLastMessage(RateLimiter& limiter, const AskContext& context, std::int64_t nowMs);
    void clearConversation();

    const std::vector<ChatMessage>& messages() const { return m_messages; }
    bool pending() const;

private:
    std::vector<ChatMessage> m_messages;
};

inline constexpr const char* kFailedToGetResponse = "Failed to get response";

}  // namespace orvane::assistance
