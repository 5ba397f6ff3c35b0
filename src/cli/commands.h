#pragma once
// The orvane command-line tool: shared context and the command registry.
//
// Each command file defines its subcommands and registers them with
//   static const CommandRegistration reg("group", &addGroupCommands);
// The registration runs before main(), so a new file needs no edit elsewhere.

#include "common/progress.h"

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::store {
class Store;
}

namespace orvane::cli {

// A failure the user can act on: printed as one line "error: {message}", exit code given.
struct CliError : std::runtime_error {
    explicit CliError(const std::string& message, int exitCode = 1)
        : std::runtime_error(message), exitCode(exitCode) {}
    int exitCode;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;      // the action failed (validation, store, I/O)
inline constexpr int kExitUsage = 2;        // bad command line
inline constexpr int kExitCancelled = 130;  // interrupted by Ctrl-C

struct GlobalOptions {
    std::string dataDir;    // --data-dir
    std::string workspace;  // --workspace
    bool json = false;      // --json
};

class Context {
public:
    explicit Context(GlobalOptions& options) : m_options(options) {}

    const GlobalOptions& options() const { return m_options; }
    bool json() const { return m_options.json; }
    std::filesystem::path dataDir() const;

    // Opens the store on first use.
    store::Store& store();
    // The workspace the command works on: --workspace, else the active one. Throws CliError.
    std::string workspaceId();

    // Output helpers: text mode prints `text`, --json prints `data`.
    void print(const std::string& text) const;
    void printJson(const nlohmann::json& data) const;
    void emit(const nlohmann::json& data, const std::string& text) const;

private:
    GlobalOptions& m_options;
    std::shared_ptr<store::Store> m_store;
};

// A status line on standard error for a long action ("{message} {done} / {total}"),
// redrawn in place at most ten times a second; silent with --json or when
// standard error is not a terminal. The line is ended by finish().
class StatusLine final : public Progress<ProgressSnapshot> {
public:
    explicit StatusLine(const Context& ctx);
    ~StatusLine() override { finish(); }
    void report(const ProgressSnapshot& snapshot) override;
    void finish();

private:
    bool m_enabled;
    bool m_drawn = false;
    std::int64_t m_drawnAt = 0;
};

// While it lives, Ctrl-C requests cancellation through token() instead of
// ending the process; the action stops at its next check. Actions that are
// cancelled this way exit with kExitCancelled.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    const CancelToken& token() const;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

using CommandAdder = std::function<void(CLI::App& app, Context& ctx)>;

struct CommandRegistration {
    CommandRegistration(const char* name, CommandAdder adder);
};

// Every registered adder, in name order (so --help lists groups alphabetically).
void addAllCommands(CLI::App& app, Context& ctx);

}  // namespace orvane::cli
