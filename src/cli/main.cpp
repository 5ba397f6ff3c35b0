/*
 * Builds the command-line app, registers the global options and hands a shared Context to every
 * command group through addAllCommands. Parsing then runs the chosen subcommand's callback. Each
 * error type is mapped to an exit code and printed to stderr.
 */
#include "cli/commands.h"

#include "store/store.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace orvane::cli;
    GlobalOptions options;
    CLI::App app{"orvane - Orvane Costing command-line tool", "orvane"};
    // Exactly one subcommand is required, so a bare invocation fails as a parse error.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show help for every command");
    app.add_option("--data-dir", options.dataDir, "Folder of the record store (default: ORVANE_DATA_DIR or the per-user data folder)");
    app.add_option("--workspace", options.workspace, "Workspace ID (default: the active workspace)");
    app.add_flag("--json", options.json, "Machine-readable JSON output");
    // The global options are also taken after a subcommand ("orvane claims stats --json").
    app.fallthrough();

    Context ctx(options);
    addAllCommands(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the parse message. A zero result, as for --help, becomes
        // kExitOk and anything else becomes kExitUsage.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    } catch (const CliError& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return e.exitCode;
    } catch (const orvane::store::StoreError& e) {
        std::fprintf(stderr, "error: store: %s\n", e.what());
        return kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return kExitFailure;
    }
    return kExitOk;
}
