// orvane wip import FILE [--acknowledge] | list

#include "cli/activeperiod.h"
#include "cli/commands.h"

#include "common/money.h"
#include "costing/wipprioryear.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

namespace orvane::cli {

namespace {

using store::Json;

// priorYearAmount is computed from the record, not read from a field. A missing acknowledgment
// flag is written as false.
Json recordJson(const store::WipPriorYearCost& r) {
    return Json{{"claimId", r.claimId},
                {"priorPeriodYear", r.priorPeriodYear ? Json(*r.priorPeriodYear) : Json(nullptr)},
                {"mode", r.mode},
                {"priorYearAmount", costing::priorYearAmount(r)},
                {"isApproximated", r.isApproximated},
                {"acknowledgedApproximation", r.acknowledgedApproximation.value_or(false)},
                {"sourceFile", r.sourceFile},
                {"importedAt", r.importedAt}};
}

void addWipCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("wip", "Prior-year costs of work in progress (WIP category 1)");
    group->require_subcommand(1);

    auto path = std::make_shared<std::string>();
    auto acknowledge = std::make_shared<bool>(false);
    auto* import = group->add_subcommand("import", "Import prior-year costs by claim from a CSV, XLSX or XLS file");
    import->add_option("file", *path, "Claim list with ClaimID and cost columns")->required();
    import->add_flag("--acknowledge", *acknowledge, "I acknowledge approximations when only totals are provided");
    import->callback([&ctx, path, acknowledge] {
        const std::string workspaceId = ctx.workspaceId();
        // Imports and listings always apply to the workspace's active period.
        const std::string periodId = activePeriodOf(ctx, workspaceId).id;
        const auto r = costing::importWipPriorYearCosts(ctx.store(), workspaceId, periodId, *path, *acknowledge);
        if (!r) {
            // An empty error gets a generic message. An error that mentions the acknowledgment box
            // also names the flag that plays that role here.
            std::string message = r.error().empty() ? std::string("WIP prior-year import failed") : r.error();
            if (message.find("acknowledgment box") != std::string::npos) message += " (here: --acknowledge)";
            throw CliError(message);
        }
        ctx.emit(Json{{"recordCount", r->recordCount}, {"approximatedCount", r->approximatedCount}, {"sourceFile", *path}},
                 std::string(costing::kWipImportTitle) + ": " + r->message);
    });

    auto* list = group->add_subcommand("list", "List the active period's prior-year costs");
    list->callback([&ctx] {
        const std::string workspaceId = ctx.workspaceId();
        const std::string periodId = activePeriodOf(ctx, workspaceId).id;
        const auto records = costing::listWipPriorYearCosts(ctx.store(), workspaceId, periodId);
        Json rows = Json::array();
        // The header and the rows use the same widths, so the columns line up. Wider values push
        // the later columns right.
        std::string text = fmt::format("{:<24} {:>6} {:<13} {:>16}  {}\n", "Claim", "Year", "Mode", "Amount", "Approximation");
        double total = 0;
        for (const auto& r : records) {
            rows.push_back(recordJson(r));
            const double amount = costing::priorYearAmount(r);
            total += amount;
            // There are three states: "-" for an exact record, and for an approximated one,
            // whether it was acknowledged.
            const char* approx = !r.isApproximated ? "-" : r.acknowledgedApproximation.value_or(false) ? "acknowledged" : "not acknowledged";
            text += fmt::format("{:<24} {:>6} {:<13} {:>16}  {}\n", r.claimId,
                                r.priorPeriodYear ? std::to_string(*r.priorPeriodYear) : "", r.mode,
                                money::formatAed(amount, money::kAedWithFils), approx);
        }
        // The total is the sum of the computed amounts, kept as a double and formatted in AED with
        // fils.
        text += fmt::format("{} record(s), {}", records.size(), money::formatAed(total, money::kAedWithFils));
        ctx.emit(Json{{"records", rows}, {"count", records.size()}, {"total", total}}, text);
    });
}

const CommandRegistration reg("wip", &addWipCommands);

}  // namespace

}  // namespace orvane::cli
