// orvane costing engine

#include "cli/commands.h"

#include "common/money.h"
#include "costing/costingengine.h"
#include "store/store.h"

#include <fmt/format.h>

namespace orvane::cli {

namespace {

using store::Json;

void addCostingCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("costing", "Patient costing of the active period");
    group->require_subcommand(1);

    auto* engine = group->add_subcommand("engine", "Cost every encounter of the active period by bucket and cost type");
    engine->callback([&ctx] {
        const std::string workspaceId = ctx.workspaceId();
        StatusLine status(ctx);
        const auto r = costing::runPatientCosting(ctx.store(), workspaceId, &status);
        status.finish();
        if (!r) throw CliError(r.error(), r.errorValue().kind == ErrorKind::Cancelled ? kExitCancelled : kExitFailure);
        Json buckets = Json::object();
        std::string text = fmt::format("Costed {} encounter(s) of {} period claim(s).\n", r->updatedEncounters, r->periodClaims);
        text += fmt::format("{:<12} {:>18} {:>18} {:>16} {:>16}\n", "Bucket", "Pool", "Lines", "Unassigned", "Not spread");
        for (const auto& [bucket, c] : r->buckets) {
            buckets[bucket] = Json{{"pool", c.pool}, {"lines", c.lines}, {"unassigned", c.unassigned},
                                   {"unspread", c.unspread}, {"lineCount", c.lineCount}};
            text += fmt::format("{:<12} {:>18} {:>18} {:>16} {:>16}\n", bucket, money::formatAed(c.pool, money::kAedWithFils),
                                money::formatAed(c.lines, money::kAedWithFils),
                                money::formatAed(c.unassigned, money::kAedWithFils),
                                money::formatAed(c.unspread, money::kAedWithFils));
        }
        if (r->priorYearAmount > 0)
            text += fmt::format("Prior-year costs merged: {}\n", money::formatAed(r->priorYearAmount, money::kAedWithFils));
        for (const auto& w : r->warnings) text += "Warning: " + w + "\n";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        ctx.emit(Json{{"updatedEncounters", r->updatedEncounters},
                      {"costedClaims", r->costedClaims},
                      {"periodClaims", r->periodClaims},
                      {"claimsWithoutEncounter", r->claimsWithoutEncounter},
                      {"unassignedAmount", r->unassignedAmount},
                      {"priorYearAmount", r->priorYearAmount},
                      {"buckets", buckets},
                      {"warnings", r->warnings}},
                 text);
    });
}

const CommandRegistration reg("costing", &addCostingCommands);

}  // namespace

}  // namespace orvane::cli
