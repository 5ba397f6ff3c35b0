#pragma once
// The endpoint settings of the data folder, for the commands that reach a network service.

#include "cli/commands.h"
#include "host/endpoints.h"

namespace orvane::cli {

// Throws CliError with the reason when endpoints.json cannot be used.
inline host::EndpointSettings endpointSettings(Context& ctx) {
    auto endpoints = host::loadEndpointSettings(ctx.dataDir());
    if (!endpoints) throw CliError(endpoints.error());
    return std::move(*endpoints);
}

}  // namespace orvane::cli
