/*
 * Holds the shared command-line machinery. A registry of command adders is filled by static
 * CommandRegistration objects and replayed into the CLI11 app by addAllCommands. Context opens the
 * store lazily from the data directory, resolves the workspace to act on, and routes each result
 * either to text or to indented JSON. StatusLine draws a throttled progress line on standard
 * error. InterruptScope swaps the SIGINT action for one that sets a shared cancel token, restoring
 * the saved action when it is destroyed.
 */
#include "cli/commands.h"

#include "common/platform.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <csignal>
#include <cstdio>
#include <map>

namespace orvane::cli {

namespace {
// A function-local static is built on first use, so registrations made from other files' static
// objects before main() never find an uninitialised map.
std::map<std::string, CommandAdder>& registry() {
    static std::map<std::string, CommandAdder> r;
    return r;
}
}  // namespace

CommandRegistration::CommandRegistration(const char* name, CommandAdder adder) {
    // emplace keeps the first adder if a name is registered twice.
    registry().emplace(name, std::move(adder));
}

void addAllCommands(CLI::App& app, Context& ctx) {
    for (auto& [name, adder] : registry()) adder(app, ctx);
}

std::filesystem::path Context::dataDir() const {
    if (!m_options.dataDir.empty()) return m_options.dataDir;
    return platform::defaultDataDir();
}

store::Store& Context::store() {
    if (!m_store) m_store = store::Store::openInDir(dataDir());
    return *m_store;
}

std::string Context::workspaceId() {
    auto& s = store();
    // --workspace takes precedence over the stored active workspace. Either one must name an
    // existing workspace, or a CliError stops the command.
    if (!m_options.workspace.empty()) {
        if (!s.getRecord<store::Workspace>(m_options.workspace))
            throw CliError("Workspace not found: " + m_options.workspace);
        return m_options.workspace;
    }
    const auto settings = store::getSettings(s);
    if (!settings.activeWorkspaceId || !s.getRecord<store::Workspace>(*settings.activeWorkspaceId))
        throw CliError("No active workspace. Create one with 'orvane workspace create' or pass --workspace ID.");
    return *settings.activeWorkspaceId;
}

void Context::print(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A newline is added unless the text already ends with one, so an empty text still prints a
    // blank line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
}

void Context::printJson(const nlohmann::json& data) const { print(data.dump(2)); }

void Context::emit(const nlohmann::json& data, const std::string& text) const {
    if (json()) printJson(data); else print(text);
}

StatusLine::StatusLine(const Context& ctx)
    : m_enabled(!ctx.json() && platform::isTerminal(platform::Stream::Err)) {}

void StatusLine::report(const ProgressSnapshot& p) {
    if (!m_enabled) return;
    const std::int64_t now = timeutil::nowEpochMs();
    // The first report always draws. Later ones within 100 ms of the last drawing are dropped.
    if (m_drawn && now - m_drawnAt < 100) return;
    m_drawnAt = now;
    m_drawn = true;
    std::string line = p.message;
    // The "done / total" counter is appended only when a positive total is known.
    if (p.total > 0) line += "  " + text::groupDigits(p.done) + " / " + text::groupDigits(p.total);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void StatusLine::finish() {
    if (!m_drawn) return;
    // The drawn line is erased rather than ended, so the next output starts on a clean line.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_drawn = false;
}

namespace {
// Set from the signal handler; an atomic flag is safe to set there.
AtomicCancelToken g_interrupted;
extern "C" void onInterrupt(int) { g_interrupted.request(); }
}  // namespace

struct InterruptScope::Saved {
    struct sigaction previous {};
};

InterruptScope::InterruptScope() : m_saved(std::make_unique<Saved>()) {
    // The flag is cleared on entry so a Ctrl-C from an earlier scope does not cancel this action.
    g_interrupted.reset();
    struct sigaction sa {};
    sa.sa_handler = &onInterrupt;
    sa.sa_flags = SA_RESTART;  // a read in progress goes on; the action stops at its next check
    sigemptyset(&sa.sa_mask);
    // The previous SIGINT action is saved into m_saved so the destructor can put it back.
    sigaction(SIGINT, &sa, &m_saved->previous);
}

InterruptScope::~InterruptScope() { sigaction(SIGINT, &m_saved->previous, nullptr); }

const CancelToken& InterruptScope::token() const { return g_interrupted; }

}  // namespace orvane::cli
