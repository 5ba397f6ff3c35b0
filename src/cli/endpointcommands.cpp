// orvane endpoints show | set KEY VALUE | unset KEY: the addresses of the
// Shafafiya, release and assistant services, the release key, CA bundle and proxy.

#include "cli/commands.h"

#include "cli/endpointsettings.h"

namespace orvane::cli {

namespace {

using Json = nlohmann::json;

// Builds the "endpoints" group with show, set and unset. Set and unset each load the stored
// settings, change one key and save the whole set back to the data folder.
void addEndpointCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("endpoints", "Show or change the addresses of Shafafiya, the release and assistant services");
    group->require_subcommand(1);
    group->add_subcommand("show", "Show the endpoint settings")->callback([&ctx] {
        // The key/value list feeds both outputs, so the JSON and the text always show the same
        // keys.
        const auto values = host::endpointSettingValues(endpointSettings(ctx));
        Json data = Json::object();
        std::string text;
        for (const auto& [key, value] : values) {
            data[key] = value;
            // In the text an empty value prints as "(none)", while the JSON keeps the empty
            // string.
            text += key + ": " + (value.empty() ? "(none)" : value) + "\n";
        }
        ctx.emit(data, text);
    });
    auto* set = group->add_subcommand("set", "Set one endpoint setting");
    auto key = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    set->add_option("KEY", *key)->required();
    set->add_option("VALUE", *value)->required();
    set->callback([&ctx, key, value] {
        auto endpoints = endpointSettings(ctx);
        // A rejected key or value exits with kExitUsage because it came from the command line. The
        // settings are saved only after this check passes, so a bad key leaves the file unchanged.
        if (auto ok = host::setEndpointSetting(endpoints, *key, *value); !ok) throw CliError(ok.error(), kExitUsage);
        if (auto ok = host::saveEndpointSettings(ctx.dataDir(), endpoints); !ok) throw CliError(ok.error());
        ctx.print(*key + " set.");
    });
    auto* unset = group->add_subcommand("unset", "Return one endpoint setting to its default");
    auto unsetKey = std::make_shared<std::string>();
    unset->add_option("KEY", *unsetKey)->required();
    unset->callback([&ctx, unsetKey] {
        auto endpoints = endpointSettings(ctx);
        // Default-constructed settings supply the default values, and the loop below picks the one
        // whose key matches the argument.
        const host::EndpointSettings defaults;
        std::string defaultValue;
        for (const auto& [k, v] : host::endpointSettingValues(defaults))
            if (k == *unsetKey) defaultValue = v;
        if (auto ok = host::setEndpointSetting(endpoints, *unsetKey, defaultValue); !ok)
            throw CliError(ok.error(), kExitUsage);
        if (auto ok = host::saveEndpointSettings(ctx.dataDir(), endpoints); !ok) throw CliError(ok.error());
        ctx.print(*unsetKey + " is back to its default.");
    });
}

// Registers addEndpointCommands under the key "endpoints".
const CommandRegistration reg("endpoints", &addEndpointCommands);

}  // namespace

}  // namespace orvane::cli
