// orvane costing runs | export-csv FILE
//
// Registered after the "costing" group (names are added in order) and placed
// inside it.

#include "cli/activeperiod.h"
#include "cli/commands.h"

#include "common/money.h"
#include "costing/productcosting.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <filesystem>

namespace orvane::cli {

namespace {

using store::Json;

// Scans every subcommand, since the filter accepts all of them, for the "costing" group and
// creates it when it is missing. This file's commands therefore join the one group either way.
CLI::App* costingGroup(CLI::App& app) {
    for (auto* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == "costing") return sub;
    auto* group = app.add_subcommand("costing", "Patient and product costing of the active period");
    group->require_subcommand(1);
    return group;
}

// warningCount falls back to the number of stored warnings when it is unset. The approval fields
// become JSON null when they are empty.
Json runJson(const store::ProductCostRun& r) {
    return Json{{"id", r.id},
                {"periodId", r.periodId},
                {"createdAt", r.createdAt},
                {"status", r.status},
                {"recordCount", r.recordCount},
                {"totalCost", r.totalCost},
                {"warningCount", r.warningCount.value_or(static_cast<std::int64_t>(r.warnings.size()))},
                {"approvedAt", r.approvedAt ? Json(*r.approvedAt) : Json(nullptr)},
                {"approvedBy", r.approvedBy ? Json(*r.approvedBy) : Json(nullptr)}};
}

void addProductCostCommands(CLI::App& app, Context& ctx) {
    auto* group = costingGroup(app);

    auto* runs = group->add_subcommand("runs", "List the product cost runs of the active period, newest first");
    runs->callback([&ctx] {
        const std::string workspaceId = ctx.workspaceId();
        const std::string periodId = activePeriodOf(ctx, workspaceId).id;
        const auto list = costing::listProductCostRuns(ctx.store(), workspaceId, periodId);
        Json rows = Json::array();
        std::string text;
        if (list.empty()) {
            text = "No costing run available. Run costing first.";
        } else {
            // The header and each row use the same widths so the columns line up, with numbers
            // right-aligned.
            text = fmt::format("{:<32} {:<24} {:<10} {:>10} {:>20} {:>9}\n", "Run", "Created", "Status", "Records",
                               "Total", "Warnings");
            for (const auto& r : list) {
                rows.push_back(runJson(r));
                text += fmt::format("{:<32} {:<24} {:<10} {:>10} {:>20} {:>9}\n", r.id, r.createdAt, r.status,
                                    r.recordCount, money::formatAed(r.totalCost, money::kAedWithFils),
                                    r.warningCount.value_or(static_cast<std::int64_t>(r.warnings.size())));
            }
            text += fmt::format("{} run(s)", list.size());
        }
        ctx.emit(Json{{"periodId", periodId}, {"runs", rows}}, text);
    });

    auto path = std::make_shared<std::string>();
    auto* exportCsv = group->add_subcommand("export-csv", "Write the latest product cost run's rows to a CSV file");
    exportCsv->add_option("file", *path, "The CSV file to write (replaced when it exists)")->required();
    exportCsv->callback([&ctx, path] {
        const std::string workspaceId = ctx.workspaceId();
        const std::string periodId = activePeriodOf(ctx, workspaceId).id;
        // Only the newest run of the active period is exported.
        const auto run = costing::latestProductCostRun(ctx.store(), workspaceId, periodId);
        if (!run) throw CliError("No costing run available. Run costing first.");
        const std::filesystem::path file(*path);
        std::error_code ec;
        // A path naming a folder is refused. ec absorbs filesystem errors, so a failed check
        // counts as not a folder.
        if (std::filesystem::is_directory(file, ec)) throw CliError(fmt::format("{} is a folder, not a file", *path));
        const auto parent = file.parent_path();
        // A bare file name has an empty parent and is written relative to the working directory.
        // Only a named parent that is not an existing folder is refused.
        if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
            throw CliError(fmt::format("Cannot write {}: the folder {} does not exist", *path, parent.string()));
        // The result holds the number of rows written on success.
        const auto written = costing::exportProductCostsCsv(ctx.store(), run->id, file);
        if (!written) throw CliError(written.error());
        ctx.emit(Json{{"runId", run->id}, {"file", *path}, {"rows", *written}},
                 fmt::format("Wrote {} row(s) of run {} to {}", *written, run->id, *path));
    });
}

const CommandRegistration reg("costing.products", &addProductCostCommands);

}  // namespace

}  // namespace orvane::cli
