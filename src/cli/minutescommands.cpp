// orvane minutes import

#include "cli/commands.h"

#include "allocation/minutesfeed.h"
#include "store/store.h"
#include "store/workspaces.h"

namespace orvane::cli {

namespace {

using store::Json;

void addMinutesCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("minutes", "The optional ICU / ventilation / OR minutes feed");
    group->require_subcommand(1);
    // The path lives in a shared_ptr so the callback, which runs during parsing after this
    // function has returned, still reaches the string CLI11 fills.
    auto path = std::make_shared<std::string>();
    auto* import = group->add_subcommand("import", "Import ClaimID-keyed minutes (CSV, XLSX or XLS); every row is checked first");
    import->add_option("file", *path, "Minutes file")->required();
    import->callback([&ctx, path] {
        const std::string workspaceId = ctx.workspaceId();
        // Minutes belong to the workspace; the audit entry names the active period when it is the workspace's.
        std::optional<std::string> periodId = store::getSettings(ctx.store()).activePeriodId;
        // An active period whose record is missing or belongs to another workspace is dropped, so
        // the import goes ahead with no period.
        if (periodId)
            if (const auto p = ctx.store().getRecord<store::CostingPeriod>(*periodId); !p || p->workspaceId != workspaceId)
                periodId.reset();
        StatusLine status(ctx);
        const auto r = allocation::importMinutesFeed(ctx.store(), workspaceId, periodId, *path, &status);
        // The status line is finished before any error is thrown, so its output is closed before
        // the error message is printed.
        status.finish();
        if (!r) throw CliError(r.error());
        ctx.emit(Json{{"recordCount", r->recordCount}, {"rowsRead", r->rowsRead}, {"sourceFile", *path}}, r->message);
    });
}

const CommandRegistration reg("minutes", &addMinutesCommands);

}  // namespace

}  // namespace orvane::cli
