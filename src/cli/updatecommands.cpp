// orvane update check

#include "cli/commands.h"

#include "cli/endpointsettings.h"
#include "host/updatecheck.h"
#include "host/hostcalls.h"

namespace orvane::cli {

namespace {

using Json = nlohmann::json;

// Maps an absent optional string to JSON null.
Json optional(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

void addUpdateCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("update", "Check the release service for a newer version");
    group->require_subcommand(1);
    group->add_subcommand("check", "Print whether an update is offered, and its details")->callback([&ctx] {
        const auto endpoints = endpointSettings(ctx);
        const std::string current = host::getCurrentVersion();
        const auto decision = host::checkForUpdate(endpoints, current);
        // "No update" is only an answer when the release service gave one.
        if (!decision.shouldUpdate && decision.updaterFailure && !decision.detailsAnswered)
            throw CliError("Could not check for updates: " + *decision.updaterFailure);
        Json data = {{"shouldUpdate", decision.shouldUpdate}, {"currentVersion", current}};
        std::string text;
        // An update flagged without its info is reported as no update.
        if (!decision.shouldUpdate || !decision.info) {
            text = "No update available. Orvane Costing " + current + " is current.";
            if (endpoints.releaseServiceHost.empty()) text += " (No release service is configured.)";
        } else {
            const auto& i = *decision.info;
            data["updateInfo"] = {{"available", i.available},       {"currentVersion", i.currentVersion},
                                  {"latestVersion", i.latestVersion}, {"isMandatory", i.isMandatory},
                                  {"isBlocked", i.isBlocked},         {"minSupportedVersion", optional(i.minSupportedVersion)},
                                  {"releaseNotes", optional(i.releaseNotes)}};
            // package is the download URL, or null when no package came back.
            data["package"] = decision.update ? Json(decision.update->url) : Json(nullptr);
            text = "Update available: version " + i.latestVersion + " (this is " + i.currentVersion + ")";
            // A blocked version takes precedence over the mandatory note, so only one of the two
            // lines is printed.
            if (i.isBlocked) text += "\nThis version is no longer supported: the update is required.";
            else if (i.isMandatory) text += "\nThe update is mandatory.";
            if (i.minSupportedVersion) text += "\nLowest supported version: " + *i.minSupportedVersion;
            if (decision.update) text += "\nPackage: " + decision.update->url;
            if (i.releaseNotes) text += "\nRelease notes:\n" + *i.releaseNotes;
        }
        ctx.emit(data, text);
    });
}

const CommandRegistration reg("update", &addUpdateCommands);

}  // namespace

}  // namespace orvane::cli
