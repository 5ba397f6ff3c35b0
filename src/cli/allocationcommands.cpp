// orvane allocation readiness | autofill | drivers export|import | override | preview | run | approve | runs | show

#include "cli/activeperiod.h"
#include "cli/commands.h"

#include "allocation/allocationconfig.h"
#include "allocation/autofill.h"
#include "allocation/drivertemplate.h"
#include "allocation/readiness.h"
#include "allocation/readinesstable.h"
#include "allocation/runs.h"
#include "common/money.h"
#include "common/text.h"
#include "reference/vocabulary.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

namespace orvane::cli {

namespace {

using store::Json;
namespace alloc = orvane::allocation;

// The workspace a command works on and its active period, resolved together once at the start of
// every allocation subcommand.
struct Scope {
    store::Workspace workspace;
    store::CostingPeriod period;
};

// The workspace and its active period; the stage works on nothing else.
Scope scopeOf(Context& ctx) {
    const std::string id = ctx.workspaceId();
    auto& s = ctx.store();
    // The workspace record comes from the context's workspace id, and activePeriodOf throws when
    // the active period is unset or belongs to another workspace. A command therefore never
    // reaches its own work without both. The braced list builds the workspace before the period
    // check runs.
    return Scope{*s.getRecord<store::Workspace>(id), activePeriodOf(ctx, id)};
}

// Turns a library Error into a CliError. A cancelled operation exits with kExitCancelled and every
// other kind with kExitFailure, so scripts can tell the two apart. Because it never returns,
// callers can write `if (!r) fail(...)` and then dereference r.
[[noreturn]] void fail(const Error& error) {
    throw CliError(error.message, error.kind == ErrorKind::Cancelled ? kExitCancelled : kExitFailure);
}

// "AED 1,234,567.89"
std::string aed(double amount) {
    // Rounds to whole cents first, so the whole part and the two cent digits come from one
    // integer. The sign is written separately because llabs drops it. For example, -1234.5 becomes
    // -123450 cents, whole 1234 and 50 cents, and prints with a leading "-" before "AED".
    const std::int64_t cents = money::toCents(amount);
    const std::int64_t whole = std::llabs(cents) / 100;
    return fmt::format("{}AED {}.{:02d}", cents < 0 ? "-" : "", text::groupDigits(whole), std::llabs(cents) % 100);
}

// Only the exact value "step_down" shows as Step-Down. Any other stored value, an empty one
// included, is labelled Reciprocal.
std::string methodName(const std::string& method) { return method == "step_down" ? "Step-Down" : "Reciprocal"; }

// Fills the caller's `data` as an out-parameter, so the caller can reuse the loaded cost centres
// (override reads data.overheads()). The saved configuration is then derived from that data, so
// the data must be loaded first.
alloc::StageConfig stageConfig(Context& ctx, const Scope& scope, alloc::AllocationData& data) {
    data = alloc::loadAllocationData(ctx.store(), scope.workspace.id, scope.period.id);
    return alloc::loadStageConfig(ctx.store(), data);
}

// An empty option keeps the saved method. Otherwise parseMethod decides, and the returned value is
// its parsed result rather than the typed text. An unknown name is a usage error (kExitUsage), not
// a failure.
std::string methodOption(const std::string& typed, const alloc::StageConfig& config) {
    if (typed.empty()) return config.method;
    const auto m = alloc::parseMethod(typed);
    if (!m) throw CliError("Unknown method \"" + typed + "\" (expected reciprocal or step-down).", kExitUsage);
    return *m;
}

// Saves method, order and overrides, as the stage does before a preview or a run.
alloc::AllocationRequest savedRequest(Context& ctx, const Scope& scope, const std::string& typedMethod) {
    // Preview and run both go through here, so the saved method changes even for a preview. If
    // saving fails, fail() stops the command before anything is computed. The request is built
    // from the same values that were just saved.
    alloc::AllocationData data;
    auto config = stageConfig(ctx, scope, data);
    config.method = methodOption(typedMethod, config);
    if (auto saved = alloc::saveAllocationConfig(ctx.store(), scope.workspace.id, scope.period.id, config.method,
                                                 config.overheadOrder, config.overrides);
        !saved)
        fail(saved.errorValue());
    return alloc::AllocationRequest{scope.workspace.id, scope.period.id, config.method, config.overheadOrder,
                                    config.overrides};
}

// Expects `runs` newest first, as listAllocationRuns gives them to the runs command, so front() is
// the latest run. An empty list throws even when an id was given. The reference returned points
// into `runs`, which the caller must keep alive while using it.
const store::AllocationRun& runOrLatest(const std::vector<store::AllocationRun>& runs, const std::string& id) {
    if (runs.empty()) throw CliError("No allocation runs yet. Run allocation first.");
    if (id.empty()) return runs.front();
    for (const auto& r : runs)
        if (r.id == id) return r;
    throw CliError("Allocation run not found in the active period: " + id);
}

// ---------------------------------------------------------------- readiness

void readiness(Context& ctx) {
    // The readiness table and the readiness check are built from the same data and overrides, so
    // the rows and the verdict agree.
    const auto scope = scopeOf(ctx);
    alloc::AllocationData data;
    const auto config = stageConfig(ctx, scope, data);
    const auto table = alloc::buildReadinessTable(data, config.overrides);
    const auto check = alloc::checkAllocationReadiness(data, config.overrides);

    Json rows = Json::array();
    std::string out = "Allocation Readiness\n" + table.headline() + "\n";
    out += fmt::format("Data Completeness: {}% (Auto-filled ({}), Manual ({}), Missing ({}))\n",
                       table.completenessPercent, table.autoCount, table.manualCount, table.missingCount);
    // Each overhead row goes both into the JSON array and into a text line such as "[MISSING] CODE
    // - Name: label (3/5 recipients, 2 missing) [fallback driver]".
    for (const auto& r : table.rows) {
        rows.push_back({{"costCenterId", r.costCenterId}, {"name", r.name}, {"statistic", r.statistic.value_or("")},
                        {"ready", r.ready}, {"withValues", r.withValues}, {"totalRecipients", r.totalRecipients},
                        {"missing", r.missing}, {"usesFallback", r.usesFallback}, {"source", r.source}});
        out += fmt::format("  [{}] {} - {}: {} ({}/{} recipients{}){}\n", r.ready ? "READY" : "MISSING", r.code, r.name,
                           r.label, r.withValues, r.totalRecipients,
                           r.missing ? fmt::format(", {} missing", r.missing) : "",
                           r.usesFallback ? " [fallback driver]" : "");
    }
    out += "Pre-allocation Checklist\n";
    for (const auto& g : table.checklist) out += fmt::format("  {}: {}\n", g.ready ? "Ready" : "Missing", g.label);
    // Appends the title only when the list has items, but always returns an array. The JSON
    // therefore always carries "errors" and "warnings" keys, empty when nothing was found.
    auto items = [&](const std::vector<alloc::ReadinessItem>& list, const char* title) {
        Json j = Json::array();
        if (!list.empty()) out += std::string(title) + "\n";
        for (const auto& i : list) {
            j.push_back({{"code", i.code}, {"message", i.message}, {"affectedCostCenters", i.affectedCostCenters}});
            out += fmt::format("  [{}] {}\n", i.code, i.message);
        }
        return j;
    };
    // Named data_ so it does not shadow the AllocationData `data` loaded above.
    Json data_{{"isReady", check.isReady},
               {"readyCount", table.readyCount},
               {"overheadCount", table.rows.size()},
               {"completenessPercent", table.completenessPercent},
               {"rows", rows}};
    // Errors are listed before warnings because items() appends to `out` in the order it is
    // called.
    data_["errors"] = items(check.errors, "Errors:");
    data_["warnings"] = items(check.warnings, "Warnings:");
    out += check.isReady ? "Ready for allocation." : "Not ready for allocation.";
    ctx.emit(data_, out);
    // The report is emitted first and only then does the command fail with the first error's
    // message. The caller gets the full output and still a failing exit when the check is not
    // ready.
    if (!check.isReady) throw CliError(check.firstErrorMessage());
}

// ---------------------------------------------------------------- runs

std::string runLine(const store::AllocationRun& r) {
    // A single summary line per run. " by <name>" appears only when the run has an approver.
    return fmt::format("{}  {}  {}  {}{}  overhead {}  final {}", r.id, r.createdAt, methodName(r.method), r.status,
                       r.approvedBy ? " by " + *r.approvedBy : "", aed(r.totalOverheadCost), aed(r.totalAllocatedCost));
}

std::string checksText(const store::AllocationRun& run) {
    // A run without recorded checks gets this line instead of the check summary.
    if (!run.checks) return "Checks: not recorded (run stored by an older version)\n";
    const auto& c = *run.checks;
    std::string out = fmt::format("Checks: totals conserved {} | overheads emptied {} | received entries balance {}\n",
                                  c.conserved ? "yes" : "NO", c.overheadsCleared ? "yes" : "NO",
                                  c.receivedBalanced ? "yes" : "NO");
    // exactSolved is optional: when absent nothing is printed, when true the largest difference
    // from the exact solution is shown, and when false the "none" line is shown.
    if (c.exactSolved)
        out += *c.exactSolved ? fmt::format("Exact solution: largest difference {:.4f} AED over {} final cost centers\n",
                                            c.maxExactDifference.value_or(0), c.exactComparison.size())
                              : "Exact solution: none (the overheads only serve each other)\n";
    // Each recorded violation is listed indented under the checks line.
    for (const auto& v : c.violations) out += "  " + v + "\n";
    return out;
}

std::string runText(const store::AllocationRun& run) {
    // runTotals supplies the overhead and final counts and the direct and allocated sums, none of
    // which are stored as fields on the run.
    const auto totals = alloc::runTotals(run);
    std::string out = fmt::format("Allocation Results\n{} method{} - {}\n", methodName(run.method),
                                  run.iterations ? fmt::format(" - {} iterations", *run.iterations) : "", run.createdAt);
    out += fmt::format("Run {} ({}{})\n", run.id, run.status,
                       run.approvedAt ? " on " + *run.approvedAt + " by " + run.approvedBy.value_or("") : "");
    out += fmt::format("Total Overhead {} ({} overhead CCs) | Direct Costs {} | Allocated {} | Final Total {} ({} final CCs)\n",
                       aed(run.totalOverheadCost), totals.overheadCount, aed(totals.directCost), aed(totals.allocated),
                       aed(run.totalAllocatedCost), totals.finalCount);
    out += "By bucket:\n";
    for (const auto& b : alloc::summariseByBucket(run.results))
        out += fmt::format("  {:<12} direct {:>20} allocated {:>20} total {:>20} {:6.2f}%\n", b.bucket,
                           aed(b.directCost), aed(b.allocatedCost), aed(b.totalCost), b.allocationPercentage);
    out += "Final cost centers:\n";
    // Every result whose type is not "overhead" counts as final. The "+" column is the amount
    // received, finalCost - originalCost; for example, 100 direct and 130 final show +30.
    for (const auto& r : run.results)
        if (r.costCenterType != "overhead")
            out += fmt::format("  {:<40} {:<12} direct {:>18} +{:>18} final {:>18}\n", r.costCenterName,
                               r.costBucket.empty() ? "-" : r.costBucket, aed(r.originalCost),
                               aed(r.finalCost - r.originalCost), aed(r.finalCost));
    out += "Overhead cost centers (zeroed out):\n";
    // "Allocated out" is printed as the original cost, while "remaining" shows the stored
    // finalCost, so any amount left on an overhead stays visible.
    for (const auto& r : run.results)
        if (r.costCenterType == "overhead")
            out += fmt::format("  {:<40} original {:>18} allocated out -{:>18} remaining {:>12}\n", r.costCenterName,
                               aed(r.originalCost), aed(r.originalCost), aed(r.finalCost));
    out += checksText(run);
    // Only runs that recorded their inputs are recomputed, and this happens each time the run is
    // shown. A mismatch prints the error text instead of failing the command.
    if (run.inputs) {
        const auto again = alloc::reproduceAllocationRun(run);
        out += again ? "Recomputed from its recorded inputs: identical to the cent.\n"
                     : "Recomputed from its recorded inputs: " + again.error() + "\n";
    }
    return out;
}

// Starts from the stored run's JSON and adds the bucket summary. "reproduced" is present only when
// the run has recorded inputs, true when recomputing from them succeeds.
Json runJson(const store::AllocationRun& run) {
    Json j = store::toJson(run);
    j["buckets"] = Json::array();
    for (const auto& b : alloc::summariseByBucket(run.results))
        j["buckets"].push_back({{"bucket", b.bucket}, {"directCost", b.directCost}, {"allocatedCost", b.allocatedCost},
                                {"totalCost", b.totalCost}, {"costCenterCount", b.costCenterCount},
                                {"allocationPercentage", b.allocationPercentage}});
    if (run.inputs) j["reproduced"] = alloc::reproduceAllocationRun(run).ok();
    return j;
}

void addAllocationCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("allocation", "Allocation statistics, preview, runs and approval");
    // The bare "orvane allocation" command is rejected; exactly one subcommand must follow.
    group->require_subcommand(1);

    group->add_subcommand("readiness", "Per overhead cost center: the statistic it needs and its coverage; exit 1 unless ready")
        ->callback([&ctx] { readiness(ctx); });

    group->add_subcommand("autofill", "Derive statistics from the GL and the encounters (manual and imported values are kept)")
        ->callback([&ctx] {
            const auto scope = scopeOf(ctx);
            StatusLine status(ctx);
            const auto r = alloc::deriveAllocationStatistics(ctx.store(), scope.workspace.id, scope.period.id, &status);
            status.finish();
            if (!r) fail(r.errorValue());
            ctx.emit(Json{{"updated", r->updated}, {"skippedManual", r->skippedManual}},
                     fmt::format("Auto-fill complete: {} values updated, {} manual or imported values kept.", r->updated,
                                 r->skippedManual));
        });

    auto* drivers = group->add_subcommand("drivers", "The Allocation Drivers template");
    drivers->require_subcommand(1);
    // The option storage sits behind a shared_ptr because CLI11 binds the option to it now but
    // runs the callback later, after this function has returned. The lambda's copy of the pointer
    // keeps it alive. ctx is captured by reference and must outlive the app.
    auto exportPath = std::make_shared<std::string>();
    auto* exportCmd = drivers->add_subcommand("export", "Write the template (a folder gets the proposed file name)");
    exportCmd->add_option("file", *exportPath, "XLSX file or folder")->required();
    exportCmd->callback([&ctx, exportPath] {
        const auto scope = scopeOf(ctx);
        alloc::AllocationData data;
        const auto config = stageConfig(ctx, scope, data);
        std::filesystem::path file = *exportPath;
        // When the path given is an existing folder, the proposed file name, built from the
        // workspace name and period year, is appended.
        if (std::filesystem::is_directory(file))
            file /= alloc::driverTemplateFileName(scope.workspace.name, scope.period.year);
        // The current overrides are passed so that the exported template reflects the statistics
        // chosen per overhead.
        const auto rows = alloc::exportDriverTemplate(ctx.store(), scope.workspace.id, scope.period.id, config.overrides, file);
        if (!rows) fail(rows.errorValue());
        ctx.emit(Json{{"file", file.string()}, {"rows", *rows}},
                 fmt::format("Driver template exported: {} rows.\n{}", *rows, file.string()));
    });
    auto importPath = std::make_shared<std::string>();
    auto* importCmd = drivers->add_subcommand("import", "Read a filled template (XLSX, XLS or CSV); every row is checked first");
    importCmd->add_option("file", *importPath, "Template file")->required();
    importCmd->callback([&ctx, importPath] {
        const auto scope = scopeOf(ctx);
        const auto r = alloc::importDriverTemplate(ctx.store(), scope.workspace.id, scope.period.id, *importPath);
        if (!r) fail(r.errorValue());
        ctx.emit(Json{{"updated", *r}}, fmt::format("Driver template imported: {} rows updated.", *r));
    });

    // Argument storage for the override subcommand, shared with its callback in the same way as
    // the paths above.
    struct OverrideArgs {
        std::string costCenter, statistic;
        bool clear = false;
    };
    auto ov = std::make_shared<OverrideArgs>();
    auto* overrideCmd = group->add_subcommand("override", "Choose the statistic of an overhead cost center (or --clear it)");
    overrideCmd->add_option("costCenter", ov->costCenter, "Overhead cost center id or code")->required();
    overrideCmd->add_option("statistic", ov->statistic, "Statistic code");
    overrideCmd->add_flag("--clear", ov->clear, "Remove the choice (back to the DOH order)");
    overrideCmd->callback([&ctx, ov] {
        const auto scope = scopeOf(ctx);
        alloc::AllocationData data;
        auto config = stageConfig(ctx, scope, data);
        const store::CostCenter* cc = nullptr;
        // Matches an active overhead by exact id or case-insensitive code. The loop does not stop
        // at a match, so if several overheads match, the last one wins.
        for (const auto* o : data.overheads())
            if (o->id == ov->costCenter || text::iequals(o->code, ov->costCenter)) cc = o;
        if (!cc) throw CliError("No active overhead cost center \"" + ov->costCenter + "\".");
        // Exactly one of a statistic or --clear must be given. Both together, or neither, is a
        // usage error.
        if (ov->clear == !ov->statistic.empty())
            throw CliError("Give a statistic or --clear.", kExitUsage);
        std::string message;
        if (ov->clear) {
            // Clearing a cost centre that has no override leaves the map unchanged and still saves
            // and reports success.
            config.overrides.erase(cc->id);
            message = cc->name + ": statistic choice removed.";
        } else {
            // The typed code is mapped to its canonical form, and that form, not the typed text,
            // is what gets stored and labelled.
            const auto canonical = reference::canonicalStatistic(ov->statistic);
            if (!canonical) throw CliError("Unknown statistic \"" + ov->statistic + "\".");
            config.overrides[cc->id] = std::string(*canonical);
            message = fmt::format("{} -> {}", cc->name, reference::statisticLabel(*canonical));
        }
        // The method and overhead order are saved exactly as loaded; only the overrides change.
        if (auto saved = alloc::saveAllocationConfig(ctx.store(), scope.workspace.id, scope.period.id, config.method,
                                                     config.overheadOrder, config.overrides);
            !saved)
            fail(saved.errorValue());
        ctx.emit(Json{{"costCenterId", cc->id}, {"overrides", config.overrides}}, message);
    });

    auto previewMethod = std::make_shared<std::string>();
    auto* preview = group->add_subcommand("preview", "Save the configuration and show each overhead's distribution");
    preview->add_option("--method", *previewMethod, "reciprocal or step-down (default: the saved method)");
    preview->callback([&ctx, previewMethod] {
        const auto scope = scopeOf(ctx);
        // savedRequest persists the configuration before the preview is computed, so a preview
        // with --method also changes the saved method.
        const auto request = savedRequest(ctx, scope, *previewMethod);
        const auto p = alloc::previewAllocation(ctx.store(), request);
        if (!p) fail(p.errorValue());
        Json j{{"method", p->method},
               {"canProceed", p->canProceed},
               {"summary", {{"totalCost", p->summary.totalCost}, {"overheadCost", p->summary.overheadCost},
                            {"finalCost", p->summary.finalCost},
                            {"overheadCostCenterCount", p->summary.overheadCostCenterCount},
                            {"finalCostCenterCount", p->summary.finalCostCenterCount},
                            {"overheadPercentage", p->summary.overheadPercentage}}}};
        std::string out = fmt::format("Allocation Preview ({})\n{}\n", methodName(p->method),
                                      p->canProceed ? "Ready to run allocation" : "Fix errors first");
        out += fmt::format("Total Cost {} | Overhead {} ({:.1f}% of total) | Final CCs {} | {} overhead CCs\n",
                           aed(p->summary.totalCost), aed(p->summary.overheadCost), p->summary.overheadPercentage,
                           p->summary.finalCostCenterCount, p->summary.overheadCostCenterCount);
        j["warnings"] = Json::array();
        for (const auto& w : p->warnings) {
            j["warnings"].push_back({{"type", w.type}, {"severity", w.severity}, {"costCenterId", w.costCenterId},
                                     {"message", w.message}, {"suggestion", w.suggestion}});
            out += fmt::format("  [{}] {} - {}\n", w.severity, w.message, w.suggestion);
        }
        j["overheadPreviews"] = Json::array();
        for (const auto& o : p->overheadPreviews) {
            Json d = Json::array();
            for (const auto& s : o.distribution)
                d.push_back({{"toCostCenterId", s.toCostCenterId}, {"statisticValue", s.statisticValue},
                             {"percentage", s.percentage}, {"amount", s.amount}});
            j["overheadPreviews"].push_back({{"costCenterId", o.costCenterId}, {"costCenterName", o.costCenterName},
                                             {"originalCost", o.originalCost}, {"selectedStatistic", o.selectedStatistic},
                                             {"availableStatistics", o.availableStatistics}, {"distribution", d}});
            out += fmt::format("{} - Using: {} - {} to allocate\n", o.costCenterName,
                               reference::statisticLabel(o.selectedStatistic), aed(o.originalCost));
            // Only the first five recipients appear in the text, while the JSON keeps all of them.
            // For example, 8 recipients print 5 lines and then "+3 more cost centers".
            for (std::size_t i = 0; i < o.distribution.size() && i < 5; ++i)
                out += fmt::format("    {:<40} {:5.1f}% {:>18}\n", o.distribution[i].toCostCenterName,
                                   o.distribution[i].percentage, aed(o.distribution[i].amount));
            if (o.distribution.size() > 5) out += fmt::format("    +{} more cost centers\n", o.distribution.size() - 5);
        }
        ctx.emit(j, out);
    });

    auto runMethod = std::make_shared<std::string>();
    auto* run = group->add_subcommand("run", "Save the configuration, allocate and store the run");
    run->add_option("--method", *runMethod, "reciprocal or step-down (default: the saved method)");
    run->callback([&ctx, runMethod] {
        const auto scope = scopeOf(ctx);
        // The configuration is saved first, then allocation runs and stores the run. The same text
        // and JSON as "show" are produced, including the recomputation check.
        const auto r = alloc::runAllocation(ctx.store(), savedRequest(ctx, scope, *runMethod));
        if (!r) fail(r.errorValue());
        ctx.emit(runJson(*r), runText(*r));
    });

    auto approveId = std::make_shared<std::string>();
    auto* approve = group->add_subcommand("approve", "Approve the latest run of the active period");
    approve->add_option("run", *approveId, "Run id (default: the latest run)");
    approve->callback([&ctx, approveId] {
        const auto scope = scopeOf(ctx);
        const auto runs = alloc::listAllocationRuns(ctx.store(), scope.workspace.id, scope.period.id);
        // With no id, the latest run of the active period is approved. An id from another period
        // is not found, because only this period's runs are listed.
        const auto& target = runOrLatest(runs, *approveId);
        // The approver recorded is the user name from the store's user identity, not a command
        // option.
        const auto r = alloc::approveAllocationRun(ctx.store(), target.id, store::getUserIdentity(ctx.store()).userName);
        if (!r) fail(r.errorValue());
        ctx.emit(store::toJson(*r), fmt::format("Approved {} on {} by {}.", r->id, r->approvedAt.value_or(""),
                                                r->approvedBy.value_or("")));
    });

    group->add_subcommand("runs", "The active period's runs, newest first")->callback([&ctx] {
        const auto scope = scopeOf(ctx);
        const auto runs = alloc::listAllocationRuns(ctx.store(), scope.workspace.id, scope.period.id);
        Json j = Json::array();
        // An empty list gives an explanatory line in the text but an empty array in the JSON.
        std::string out = runs.empty() ? "No allocation runs yet." : "";
        for (const auto& r : runs) {
            j.push_back({{"id", r.id}, {"method", r.method}, {"status", r.status}, {"createdAt", r.createdAt},
                         {"approvedAt", r.approvedAt.value_or("")}, {"approvedBy", r.approvedBy.value_or("")},
                         {"totalOverheadCost", r.totalOverheadCost}, {"totalAllocatedCost", r.totalAllocatedCost}});
            out += runLine(r) + "\n";
        }
        ctx.emit(j, out);
    });

    auto showId = std::make_shared<std::string>();
    auto* show = group->add_subcommand("show", "A run's results by bucket and cost center, with its checks");
    show->add_option("run", *showId, "Run id (default: the latest run)");
    show->callback([&ctx, showId] {
        const auto scope = scopeOf(ctx);
        const auto runs = alloc::listAllocationRuns(ctx.store(), scope.workspace.id, scope.period.id);
        // Shows the given run or the latest one. runJson and runText each recompute a run that has
        // recorded inputs.
        const auto& r = runOrLatest(runs, *showId);
        ctx.emit(runJson(r), runText(r));
    });
}

// Registers addAllocationCommands under the name "allocation" when this namespace-scope object is
// constructed.
const CommandRegistration reg("allocation", &addAllocationCommands);

}  // namespace

}  // namespace orvane::cli
