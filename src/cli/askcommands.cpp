// orvane ask "QUESTION": one question to the Help Center's assistant service.

#include "cli/commands.h"

#include "assistance/helpcenter.h"
#include "common/timeutil.h"
#include "cli/endpointsettings.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"

#include <cmath>

namespace orvane::cli {

namespace {

using Json = nlohmann::json;

// The path of the active workspace's next action; none without a store or workspace.
std::optional<std::string> currentStep(Context& ctx) {
    std::error_code ec;
    // The store file is checked before ctx.store() is touched, so a question can be asked with no
    // store present. A filesystem error counts as absent, and the question then goes out without a
    // current step.
    if (!std::filesystem::exists(store::Store::fileIn(ctx.dataDir()), ec)) return std::nullopt;
    auto& s = ctx.store();
    const auto settings = store::getSettings(s);
    if (!settings.activeWorkspaceId || !s.getRecord<store::Workspace>(*settings.activeWorkspaceId)) return std::nullopt;
    std::optional<std::string> period;
    // The active period is passed only if it still exists and belongs to the active workspace.
    // Otherwise the workflow state is refreshed with no period.
    if (settings.activePeriodId)
        if (auto p = s.getRecord<store::CostingPeriod>(*settings.activePeriodId);
            p && p->workspaceId == *settings.activeWorkspaceId)
            period = p->id;
    const auto snapshot = workflow::refreshWorkflowState(s, *settings.activeWorkspaceId, period);
    // If refreshWorkflowState yields nothing, or yields a state with no next action, the question
    // is sent without a current step.
    if (!snapshot || !snapshot->nextAction) return std::nullopt;
    return snapshot->nextAction->stagePath;
}

void addAskCommand(CLI::App& app, Context& ctx) {
    auto* ask = app.add_subcommand("ask", "Ask the Help Center a question about DOH clinical costing");
    // The question lives in a shared_ptr so the option binding and the callback, which runs after
    // parsing, both refer to storage that outlives this function.
    auto question = std::make_shared<std::string>();
    ask->add_option("QUESTION", *question, "The question")->required();
    ask->callback([&ctx, question] {
        const auto endpoints = endpointSettings(ctx);
        // A new HelpChat and RateLimiter are built on each invocation, so no earlier conversation
        // or rate state carries over between runs of the command.
        assistance::HelpChat chat;
        assistance::RateLimiter limiter;
        const assistance::AskContext context{true, currentStep(ctx)};
        auto sent = chat.sendMessage(*question, limiter, context, timeutil::nowEpochMs());
        // With no outgoing request, sendMessage's own error ends the command with the usage exit
        // code. If it gives no error, the empty-question message is used instead.
        if (!sent.outgoing) throw CliError(sent.error.value_or("The question is empty."), kExitUsage);
        // A failure message from complete becomes a CliError with exit code 1. On success the
        // reply is read back as the chat's last message.
        if (auto failure = chat.complete(sent.outgoing->assistantId,
                                         assistance::askAssistant(endpoints, sent.outgoing->request)))
            throw CliError(*failure);

        const auto& a = chat.messages().back();
        Json sources = Json::array();
        std::string text = a.content;
        if (!a.sources.empty()) text += "\n\nSources:";
        for (const auto& s : a.sources) {
            sources.push_back({{"title", s.title}, {"category", s.category}, {"relevance", s.relevance}});
            // Relevance is scaled to a rounded percentage. For example, 0.876 gives lround(87.6) =
            // 88, shown as "relevance 88%".
            text += "\n- " + s.title + " (" + s.category + "), relevance " +
                    std::to_string(static_cast<int>(std::lround(s.relevance * 100))) + "%";
        }
        if (!a.suggestedActions.empty()) text += "\n\nSuggested Actions:";
        for (const auto& s : a.suggestedActions) text += "\n- " + s;
        // JSON output gets the raw content and the structured lists. Text output gets the content
        // followed by the Sources and Suggested Actions sections, each added only when non-empty.
        ctx.emit({{"message", a.content}, {"sources", sources}, {"suggestedActions", a.suggestedActions}}, text);
    });
}

const CommandRegistration reg("ask", &addAskCommand);

}  // namespace

}  // namespace orvane::cli
