// orvane version

#include "cli/commands.h"

#include "host/hostcalls.h"

namespace orvane::cli {

namespace {

void addVersionCommand(CLI::App& app, Context& ctx) {
    auto* cmd = app.add_subcommand("version", "Show the application version");
    cmd->callback([&ctx] {
        const std::string version = host::getCurrentVersion();
        // The same version string is the JSON value and the whole text output.
        ctx.emit(nlohmann::json{{"version", version}}, version);
    });
}

const CommandRegistration reg("version", &addVersionCommand);

}  // namespace

}  // namespace orvane::cli
