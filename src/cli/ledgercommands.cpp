// orvane setup | cost-centers | gl

#include "cli/commands.h"

#include "common/text.h"
#include "ledger/costcenters.h"
#include "ledger/glentry.h"
#include "ledger/gltemplate.h"
#include "ledger/products.h"
#include "ledger/setup.h"
#include "reference/catalogue.h"
#include "reference/templates.h"
#include "reference/vocabulary.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace orvane::cli {

namespace {

using store::Json;

// Holds what most commands here load first: the current workspace, plus the active costing period
// when that period is valid for it.
struct Loaded {
    store::Workspace workspace;
    std::optional<store::CostingPeriod> period;  // the active period when it belongs to the workspace
};

// Reads the workspace ID from the context and loads that record. The active period comes from the
// store settings and is kept only if its workspaceId matches. A period that is active for another
// workspace therefore leaves period empty.
Loaded loadWorkspace(Context& ctx) {
    const std::string id = ctx.workspaceId();
    auto& s = ctx.store();
    Loaded l;
    l.workspace = *s.getRecord<store::Workspace>(id);
    const auto settings = store::getSettings(s);
    if (settings.activePeriodId)
        if (auto p = s.getRecord<store::CostingPeriod>(*settings.activePeriodId); p && p->workspaceId == id) l.period = *p;
    return l;
}

// The ledger setup calls need an AppState that is initialized and has the workspaces loaded. This
// helper does both steps, in that order.
store::AppState appState(Context& ctx) {
    store::AppState state(ctx.store());
    state.initialize();
    state.loadWorkspaces();
    return state;
}

// Fixed notation with three decimals and no grouping, for example 1234.5 becomes "1234.500".
std::string money(double v) {
    std::ostringstream o;
    o << std::fixed << std::setprecision(3) << v;
    return o.str();
}

// Gives the active period's ID, or nullopt when no period applies, for the ledger calls that take
// an optional period.
std::optional<std::string> periodIdOf(const Loaded& l) {
    return l.period ? std::optional<std::string>(l.period->id) : std::nullopt;
}

// Refuses any change to a submitted workspace. The caller's advice is appended to the fixed
// message.
void requireNotLocked(const store::Workspace& ws, const char* what) {
    if (store::isSubmitted(ws))
        throw CliError(std::string("This workspace is submitted and locked. ") + what);
}

// ---------------------------------------------------------------- setup

void addSetupCommands(CLI::App& app, Context& ctx) {
    // The parsed options live in one shared struct, because CLI11 writes into them at parse time
    // and the callback reads them later.
    struct Args {
        int year = 0;
        std::string services;
        bool rerun = false;
    };
    auto args = std::make_shared<Args>();
    auto* setup = app.add_subcommand(
        "setup", "Create and activate the costing period and the facility template's cost centers");
    setup->add_option("--year", args->year, "Costing year (2000-2100)")->required();
    setup->add_option("--services", args->services,
                      "Comma-separated clinical service ids (default: the facility type's defaults)");
    setup->add_flag("--rerun", args->rerun, "Delete the workspace's cost centers first (Re-run Setup)");
    setup->callback([&ctx, args] {
        const auto loaded = loadWorkspace(ctx);
        const auto& ws = loaded.workspace;
        requireNotLocked(ws, "Create a new workspace to modify setup.");
        // The year range is checked only after the lock check, so a locked workspace reports the
        // lock first.
        if (args->year < ledger::kMinSetupYear || args->year > ledger::kMaxSetupYear)
            throw CliError("Year must be between 2000 and 2100.");
        auto state = appState(ctx);
        auto& s = ctx.store();
        // With --rerun the existing cost centers are deleted first, so the count below can be zero
        // and setup goes ahead.
        if (args->rerun) {
            const auto n = ledger::rerunSetup(state, ws.id);
            if (!n.ok()) throw CliError(n.title + ": " + n.message);
        }
        // Without --rerun, a workspace that already has cost centers is refused, so setup never
        // adds a second set on top of the first.
        const auto existing = ledger::countCostCenters(s, ws.id);
        if (existing > 0)
            throw CliError("Setup is already complete: the workspace has " + std::to_string(existing) +
                           " cost centers. Pass --rerun to delete them and run setup again.");

        // startWizard receives the year after the requested one, and costingYear is then set back
        // to the requested year. For example, --year 2024 passes 2025 and leaves costingYear at
        // 2024.
        auto wizard = ledger::startWizard(ws, args->year + 1);
        wizard.costingYear = args->year;
        // A non-blank --services list replaces the wizard's default services. Blank entries are
        // skipped and repeats are dropped while the first order is kept, so "a, b,,a" yields [a,
        // b].
        if (!text::trim(args->services).empty()) {
            wizard.selectedServices.clear();
            for (const auto& part : text::split(args->services, ',')) {
                const std::string id = text::trim(part);
                if (id.empty()) continue;
                // An unknown ID stops the command and lists every valid clinical service ID.
                if (!reference::findClinicalService(id)) {
                    std::vector<std::string> ids;
                    for (const auto& c : reference::clinicalServices()) ids.emplace_back(c.id);
                    throw CliError("Unknown clinical service '" + id + "'. Use one of: " + text::join(ids, ", "));
                }
                if (std::find(wizard.selectedServices.begin(), wizard.selectedServices.end(), id) ==
                    wizard.selectedServices.end())
                    wizard.selectedServices.push_back(id);
            }
            // Runs only when a custom list was given, before the suggestions are regenerated from
            // it.
            ledger::ensureServices(wizard);
        }
        // The suggestions are rebuilt from the wizard's final year and services, so the cost
        // centers created match the options given.
        ledger::regenerateSuggestions(wizard);
        // completeSetup creates the period and the suggested final and overhead cost centers, and
        // returns how many cost centers exist. A failure carries its reason into the error.
        auto count = ledger::completeSetup(state, ws.id, wizard.costingYear, wizard.suggestedFinal,
                                           wizard.suggestedOverhead);
        if (!count) throw CliError("Setup failed: " + count.error());

        // The period ID is derived from the workspace ID and the costing year with
        // store::periodId, the same pair used for setup.
        Json data{{"workspaceId", ws.id},
                  {"year", wizard.costingYear},
                  {"periodId", store::periodId(ws.id, wizard.costingYear)},
                  {"facilityType", wizard.facilityType},
                  {"services", wizard.selectedServices},
                  {"finalCount", wizard.suggestedFinal.size()},
                  {"overheadCount", wizard.suggestedOverhead.size()},
                  {"costCenterCount", *count}};
        std::string out = "Setup complete for " + ws.name + " (" + store::facilityTypeLabel(wizard.facilityType) +
                          "): period " + std::to_string(wizard.costingYear) + " is active; " +
                          std::to_string(wizard.suggestedFinal.size()) + " final and " +
                          std::to_string(wizard.suggestedOverhead.size()) + " overhead cost centers created.\n";
        // Adds one summary line per bucket, with the count and names of its cost centers.
        for (const auto& line : ledger::reviewByBucket(wizard))
            out += "  " + line.bucket + ": " + std::to_string(line.count) + " cost centers (" + line.names + ")\n";
        ctx.emit(data, out);
    });
}

// ---------------------------------------------------------------- cost centers

std::string costCenterLine(const store::CostCenter& cc) {
    // Final cost centers show their bucket (or a warning when none is set) and any clinical
    // service. Other cost centers show their allocation line instead.
    std::string detail;
    if (ledger::isFinal(cc)) {
        // isUnmapped is checked first, so the bucket is dereferenced only when it is assigned.
        detail = ledger::isUnmapped(cc) ? std::string("No bucket assigned!") : *cc.bucket + " bucket";
        if (cc.clinicalService && !cc.clinicalService->empty()) detail += "  " + *cc.clinicalService;
    } else {
        detail = ledger::allocationLine(cc.allocationStats);
    }
    return cc.id + "  " + cc.code + "  " + cc.name + "  [" + std::string(ledger::typeBadge(cc)) + "]  " + detail +
           "  " + (cc.isActive ? "Enabled" : "Disabled");
}

// Any value other than "final" or "overhead" maps to All. The --type option limits input to these
// three words.
ledger::TypeFilter typeFilterOf(const std::string& option) {
    if (option == "final") return ledger::TypeFilter::Final;
    if (option == "overhead") return ledger::TypeFilter::Overhead;
    return ledger::TypeFilter::All;
}

// A cost center from another workspace gets the same "not found" error as a missing ID. Callers
// can therefore act only on the current workspace's records.
store::CostCenter requireCostCenter(Context& ctx, const std::string& id) {
    const std::string ws = ctx.workspaceId();
    auto cc = ctx.store().getRecord<store::CostCenter>(id);
    if (!cc || cc->workspaceId != ws) throw CliError("Cost center not found: " + id);
    return *cc;
}

void addCostCenterList(CLI::App* cc, Context& ctx) {
    // The list options, shared between CLI11 and the callback; type defaults to "all" and search
    // to empty.
    struct ListArgs {
        std::string type = "all", search;
        bool grouped = false;
    };
    auto list = std::make_shared<ListArgs>();
    auto* ls = cc->add_subcommand("list", "List the cost centers with the register's figures");
    ls->add_option("--type", list->type, "all, final or overhead")->check(CLI::IsMember({"all", "final", "overhead"}));
    ls->add_option("--search", list->search, "Match name, code, clinical service or bucket");
    ls->add_flag("--group-by-bucket", list->grouped, "Group final cost centers by bucket");
    ls->callback([&ctx, list] {
        const auto loaded = loadWorkspace(ctx);
        const auto all = ledger::listCostCenters(ctx.store(), loaded.workspace.id);
        // The filter applies only to the rows shown. The figures come from the whole register, so
        // totals stay the same whatever the search.
        const auto shown = ledger::filterCostCenters(all, typeFilterOf(list->type), list->search);
        const auto f = ledger::registerFigures(all);
        Json data{{"figures",
                   {{"total", f.total}, {"final", f.finalCount}, {"overhead", f.overhead}, {"enabled", f.enabled},
                    {"unmapped", f.unmapped}}},
                  {"costCenters", Json::array()}};
        for (const auto& c : shown) data["costCenters"].push_back(store::toJson(c));
        std::string out;
        // An empty register gets setup advice, whereas a register whose rows are all filtered out
        // gets the "no match" line below.
        if (all.empty()) {
            out = "No cost centers configured. Run 'orvane setup --year YYYY' or add one with 'orvane cost-centers add CODE'.";
        } else {
            out = "Total " + std::to_string(f.total) + "  Final (Direct) " + std::to_string(f.finalCount) +
                  "  Overhead " + std::to_string(f.overhead) + "  Enabled " + std::to_string(f.enabled) +
                  "  Unmapped " + std::to_string(f.unmapped) + "\n";
            if (f.unmapped > 0)
                out += std::to_string(f.unmapped) + " Cost Center" + (f.unmapped > 1 ? "s" : "") +
                       " Missing Bucket Assignment\n";
            if (shown.empty()) out += "No cost centers match your search criteria.\n";
            else if (list->grouped) {
                for (const auto& g : ledger::groupByBucket(shown)) {
                    out += g.title + " (" + std::to_string(g.members.size()) + ")\n";
                    for (const auto& c : g.members) out += "  " + costCenterLine(c) + "\n";
                }
            } else {
                for (const auto& c : shown) out += costCenterLine(c) + "\n";
            }
        }
        ctx.emit(data, out);
    });
}

void addCostCenterCommands(CLI::App& app, Context& ctx) {
    auto* cc = app.add_subcommand("cost-centers", "The workspace's cost-center register");
    cc->require_subcommand(1);
    addCostCenterList(cc, ctx);

    // Shared pointer so the CODE argument outlives this function and the add callback can read it.
    auto code = std::make_shared<std::string>();
    auto* add = cc->add_subcommand("add", "Add a cost center from the DOH catalog by its code");
    add->add_option("CODE", *code, "Catalog code (final or overhead)")->required();
    add->callback([&ctx, code] {
        const auto loaded = loadWorkspace(ctx);
        auto& s = ctx.store();
        const auto existing = ledger::listCostCenters(s, loaded.workspace.id);
        // Codes must be unique within the workspace, and the check is an exact string comparison.
        for (const auto& c : existing)
            if (c.code == *code) throw CliError("The workspace already has cost center " + *code + ".");
        // A placeholder failure, since Result needs a value. Each branch below either replaces it
        // or throws.
        Result<store::CostCenter> created = Result<store::CostCenter>::failure("");
        // The final catalogue is searched before the overhead one, so a code listed in both is
        // added as a final cost center.
        if (const auto* f = reference::findFinalCatalogueEntry(*code)) created = ledger::addCostCenterFromCatalogue(s, loaded.workspace.id, *f);
        else if (const auto* o = reference::findOverheadCatalogueEntryByCode(*code))
            created = ledger::addCostCenterFromCatalogue(s, loaded.workspace.id, *o);
        else throw CliError("No DOH catalog entry has the code '" + *code + "'. Codes are case-sensitive; see 'orvane reference'.");
        if (!created) throw CliError(created.error());
        // The products are read after creation, so the output lists those stored with the new cost
        // center.
        const auto products = ledger::productsOfCostCenter(s, loaded.workspace.id, created->id);
        Json data = store::toJson(*created);
        data["products"] = Json::array();
        for (const auto& p : products) data["products"].push_back(store::toJson(p));
        std::string out = "Added " + costCenterLine(*created);
        for (const auto& p : products)
            out += "\n  with product " + p.code + " (" + p.name + ", " + p.category + ", " + p.primaryCostDriver + ")";
        ctx.emit(data, out);
    });

    // service is optional so that an absent --service can be told apart from an explicit "" that
    // clears it.
    struct EditArgs {
        std::string id, bucket;
        std::optional<std::string> service;
    };
    auto edit = std::make_shared<EditArgs>();
    auto* ed = cc->add_subcommand("edit", "Set a cost center's bucket and clinical service (\"\" clears)");
    ed->add_option("ID", edit->id, "Cost center id")->required();
    ed->add_option("--bucket", edit->bucket, "DOH cost bucket key, or \"\" to clear")->required();
    ed->add_option("--service", edit->service, "Clinical service, or \"\" to clear (default: unchanged)");
    ed->callback([&ctx, edit] {
        const auto before = requireCostCenter(ctx, edit->id);
        // When --service is absent, the current clinical service is passed back and stays
        // unchanged. An explicit "" is passed through and clears it. The bucket is always taken
        // from --bucket.
        auto st = ledger::updateCostCenterMapping(ctx.store(), edit->id, edit->bucket,
                                                  edit->service ? edit->service : before.clinicalService);
        if (!st) throw CliError(st.error());
        // The record is re-read after the update, so the output shows what was stored rather than
        // the inputs.
        const auto after = *ctx.store().getRecord<store::CostCenter>(edit->id);
        ctx.emit(store::toJson(after), "Updated " + costCenterLine(after));
    });

    // One loop body builds both "enable" and "disable". Each pass has its own ID pointer and
    // captures enable by value, so each subcommand keeps its own flag.
    for (const bool enable : {true, false}) {
        auto id = std::make_shared<std::string>();
        auto* sw = cc->add_subcommand(enable ? "enable" : "disable", enable ? "Switch a cost center on" : "Switch a cost center off");
        sw->add_option("ID", *id, "Cost center id")->required();
        sw->callback([&ctx, id, enable] {
            // Called only for its workspace and existence check; its return value is not used.
            requireCostCenter(ctx, *id);
            auto st = ledger::setCostCenterActive(ctx.store(), *id, enable);
            if (!st) throw CliError(st.error());
            const auto after = *ctx.store().getRecord<store::CostCenter>(*id);
            ctx.emit(store::toJson(after), costCenterLine(after));
        });
    }

    struct DeleteArgs {
        std::string id;
        bool yes = false;
    };
    auto del = std::make_shared<DeleteArgs>();
    auto* dl = cc->add_subcommand("delete", "Delete a cost center and its products");
    dl->add_option("ID", del->id, "Cost center id")->required();
    dl->add_flag("--yes", del->yes, "Confirm the deletion");
    dl->callback([&ctx, del] {
        const auto cc = requireCostCenter(ctx, del->id);
        // The products are counted before the confirmation check, so the prompt can say how many
        // will go with the cost center.
        const auto products = ledger::productsOfCostCenter(ctx.store(), cc.workspaceId, cc.id);
        // Without --yes nothing is deleted. The question is returned as the error, with a hint to
        // confirm.
        if (!del->yes) throw CliError(ledger::deleteQuestion(products.size()) + "\nPass --yes to confirm.");
        auto deleted = ledger::deleteCostCenter(ctx.store(), del->id);
        if (!deleted) throw CliError(deleted.error());
        // productsDeleted is the count returned by deleteCostCenter, not the count listed before.
        ctx.emit(Json{{"deleted", cc.id}, {"productsDeleted", *deleted}},
                 "Deleted cost center " + cc.code + " (" + cc.name + ") and " + std::to_string(*deleted) +
                     " associated product(s).");
    });
}

// ---------------------------------------------------------------- GL

ledger::PreflightResult preflight(Context& ctx, const Loaded& l) {
    // Preflight looks at the workspace, the optional active period and the current cost centers.
    // Export and import both need it to be ready.
    return ledger::runGlPreflight(l.workspace, l.period, ledger::listCostCenters(ctx.store(), l.workspace.id));
}

std::string preflightText(const ledger::PreflightResult& r) {
    std::string out = "GL Preflight Checklist\n";
    for (const auto& c : r.checks) {
        // A passing check prints only its message. A failing one is prefixed with its label and
        // followed by its meaning, when given, and the action to take.
        out += std::string(c.passed ? "  [PASS] " : "  [FAIL] ") + (c.passed ? c.message : c.label + ": " + c.message) +
               "  (" + c.guidanceCode + ")\n";
        if (!c.passed) {
            if (!c.meaning.empty()) out += "         Meaning: " + c.meaning + "\n";
            out += "         " + c.actionLabel + ": " + c.actionPath + "\n";
        }
    }
    out += r.ready ? "Ready for GL entry." : "GL entry and template operations are blocked until all mandatory prerequisites pass.";
    return out;
}

Json preflightJson(const ledger::PreflightResult& r) {
    Json checks = Json::array();
    for (const auto& c : r.checks)
        checks.push_back({{"id", c.id}, {"label", c.label}, {"passed", c.passed}, {"message", c.message},
                          {"actionLabel", c.actionLabel}, {"actionPath", c.actionPath},
                          {"guidanceCode", c.guidanceCode}, {"meaning", c.meaning}});
    // failedCount is the number of failed checks, while checks lists every check with its pass
    // state.
    return {{"ready", r.ready}, {"checks", checks}, {"failedCount", r.failedChecks.size()}};
}

// Template rows are built from the current cost centers and GL accounts, with the period ID when a
// period is active.
std::vector<ledger::GlEditorRow> templateRows(Context& ctx, const Loaded& l) {
    auto& s = ctx.store();
    return ledger::buildGlTemplateRows(l.workspace.id, periodIdOf(l), ledger::listCostCenters(s, l.workspace.id),
                                       ledger::listGlAccounts(s, l.workspace.id));
}

void addGlCommands(CLI::App& app, Context& ctx) {
    auto* gl = app.add_subcommand("gl", "GL entry: preflight, template file and the cost ledger");
    gl->require_subcommand(1);

    gl->add_subcommand("preflight", "Run the GL preflight checklist (exit code 1 when it does not pass)")
        ->callback([&ctx] {
            const auto l = loadWorkspace(ctx);
            const auto r = preflight(ctx, l);
            ctx.emit(preflightJson(r), preflightText(r));
            // The checklist is emitted before throwing, so the user sees it and the command exits
            // with kExitFailure.
            if (!r.ready) throw CliError(std::string(ledger::gltext::PreflightFailed), kExitFailure);
        });

    auto* tmpl = gl->add_subcommand("template", "The GL round-trip template");
    tmpl->require_subcommand(1);
    auto out = std::make_shared<std::string>();
    auto* exp = tmpl->add_subcommand("export", "Download Template: write the GL template as XLSX");
    exp->add_option("FILE", *out, "File to write, or a folder for the proposed file name")->required();
    exp->callback([&ctx, out] {
        const auto l = loadWorkspace(ctx);
        // Export is refused unless preflight passes, and then again if no template rows exist.
        if (!preflight(ctx, l).ready)
            throw CliError(std::string(ledger::gltext::PreflightFailed) + ": " +
                           std::string(ledger::gltext::CompleteBeforeDownload));
        const auto rows = templateRows(ctx, l);
        if (rows.empty())
            throw CliError(std::string(ledger::gltext::NoTemplateRows) + ": " + std::string(ledger::gltext::ConfigureFirst));
        std::filesystem::path path = *out;
        std::error_code ec;
        // An existing folder gets the proposed file name appended, with the year only when a
        // period is active. If the check fails, ec is set and the path is used as a file name.
        if (std::filesystem::is_directory(path, ec))
            path /= ledger::glTemplateFileName(l.workspace.name,
                                               l.period ? std::optional<int>(static_cast<int>(l.period->year)) : std::nullopt);
        auto st = ledger::writeGlTemplate(path, rows);
        // An empty error from the writer becomes "Unknown error", so the message always has a
        // reason.
        if (!st) throw CliError(std::string(ledger::gltext::DownloadFailed) + ": " + (st.error().empty() ? "Unknown error" : st.error()));
        ctx.emit(Json{{"file", path.string()}, {"rows", rows.size()}},
                 std::string(ledger::gltext::Downloaded) + ": " + std::string(ledger::gltext::DownloadedText) + " (" +
                     std::to_string(rows.size()) + " rows written to " + path.string() + ")");
    });

    auto in = std::make_shared<std::string>();
    auto* imp = gl->add_subcommand("import", "Upload Template: read a GL template (XLSX, XLS or CSV) and save it");
    imp->add_option("FILE", *in, "Completed GL template")->required();
    imp->callback([&ctx, in] {
        const auto l = loadWorkspace(ctx);
        // The checks run in order: lock, preflight, cost centers, then file parsing. Nothing is
        // saved unless every check and the parse succeed.
        requireNotLocked(l.workspace, "GL changes are disabled after submission. Create a new workspace to make changes.");
        if (!preflight(ctx, l).ready)
            throw CliError(std::string(ledger::gltext::PreflightFailed) + ": " +
                           std::string(ledger::gltext::CompleteBeforeUpload));
        auto& s = ctx.store();
        const auto centres = ledger::listCostCenters(s, l.workspace.id);
        if (centres.empty())
            throw CliError(std::string(ledger::gltext::NoCostCenters) + ": " +
                           std::string(ledger::gltext::ConfigureBeforeImport));
        auto parsed = ledger::importGlTemplateFile(*in, centres);
        if (!parsed)
            throw CliError(std::string(ledger::gltext::UploadFailed) + ": " +
                           (parsed.error().empty() ? "Unknown import error" : parsed.error()));
        // The imported rows are merged over the template rows built from the current data. The
        // merge reports any rows it replaced and the amount involved.
        const auto merge = ledger::mergeImportedRows(templateRows(ctx, l), parsed->rows);
        // Parse warnings come first, then merge warnings, and both go into the text and the JSON.
        std::vector<std::string> warnings = parsed->warnings;
        warnings.insert(warnings.end(), merge.warnings.begin(), merge.warnings.end());
        std::string text = std::string(ledger::gltext::Uploaded) + ": " + std::to_string(parsed->rows.size()) +
                           " row(s) loaded into GL editor.\n";
        if (const auto replaced = ledger::replacedRowsSummary(merge); !replaced.empty()) text += replaced + "\n";
        // Every warning is printed: each one may stand for an amount that is not counted.
        if (!warnings.empty()) {
            text += std::string(ledger::gltext::Warnings) + ":\n";
            for (const auto& w : warnings) text += "  " + w + "\n";
        }
        // Rows are saved to the workspace and, when one is active, to its period.
        auto saved = ledger::saveGlRows(s, l.workspace.id, periodIdOf(l), merge.rows);
        // On a save failure the text built so far is kept in the error, so the load summary and
        // warnings are still shown.
        if (!saved) throw CliError(text + "GL data not saved: " + saved.error());
        text += "GL data saved: " + std::to_string(saved->rowsTotal) + " rows were saved successfully.";
        ctx.emit(Json{{"loaded", parsed->rows.size()},
                      {"warnings", warnings},
                      {"replaced", {{"rows", merge.replacedRows}, {"amount", merge.replacedAmount}}},
                      {"saved",
                       {{"rowsTotal", saved->rowsTotal},
                        {"rowsEntered", saved->rowsEntered},
                        {"rowsIncluded", saved->rowsIncluded},
                        {"rowsExcluded", saved->rowsExcluded},
                        {"rowsPartialOrExcluded", saved->rowsPartialOrExcluded},
                        {"includedTotal", saved->includedTotal}}}},
                 text);
    });

    // Heap flag read by the callback; --ledger switches to the cost-ledger view.
    auto ledgerView = std::make_shared<bool>(false);
    auto* ls = gl->add_subcommand("list", "List the stored GL rows (or the cost ledger with --ledger)");
    ls->add_flag("--ledger", *ledgerView, "Show the cost-ledger view: included amounts by cost center and cost type");
    ls->callback([&ctx, ledgerView] {
        const auto l = loadWorkspace(ctx);
        auto& s = ctx.store();
        const auto accounts = ledger::listGlAccounts(s, l.workspace.id);
        if (*ledgerView) {
            // The ledger view groups included amounts by cost center and cost type, and each line
            // carries the number of rows it sums.
            const auto view = ledger::costLedgerView(accounts, ledger::listCostCenters(s, l.workspace.id));
            Json data{{"lines", Json::array()}, {"total", view.total}};
            std::string out;
            // With no lines the message is printed and the total line is left out.
            if (view.lines.empty()) out = "No cost ledger data yet. Fill in GL data to see the cost ledger view.";
            for (const auto& line : view.lines) {
                data["lines"].push_back({{"costCenterId", line.costCenterId}, {"costCenterName", line.costCenterName},
                                         {"costCenterCode", line.costCenterCode}, {"type", line.costCenterType},
                                         {"bucket", line.bucket}, {"costType", line.costType},
                                         {"amount", line.amount}, {"rows", line.rows}});
                out += line.costCenterCode + "  " + line.costCenterName + "  " + line.costCenterType + "  " +
                       line.bucket + "  " + line.costType + "  " + money(line.amount) + "  (" +
                       std::to_string(line.rows) + ")\n";
            }
            if (!view.lines.empty()) out += "Total  " + money(view.total);
            ctx.emit(data, out);
            // Returns early so the plain GL account listing below is not emitted as well.
            return;
        }
        const auto f = ledger::glFigures(accounts);
        Json data{{"figures", {{"glAccounts", f.accounts}, {"costCentersWithData", f.costCentersWithData}, {"totalAmount", f.totalAmount}}},
                  {"glAccounts", Json::array()}};
        std::string out = "GL Accounts " + std::to_string(f.accounts) + "  Cost Centers with Data " +
                          std::to_string(f.costCentersWithData) + "  Total Amount " + money(f.totalAmount) + "\n";
        for (const auto& a : accounts) {
            data["glAccounts"].push_back(store::toJson(a));
            // With no inclusion method set, an included account shows "full" and any other account
            // shows "exclude".
            out += a.code + "  " + money(a.balance) + "  " + a.inclusionMethod.value_or(a.isIncluded ? "full" : "exclude") +
                   "  included " + money(a.adjustedBalance) +
                   (a.exclusionReasonCode ? "  " + *a.exclusionReasonCode : std::string()) + "\n";
        }
        ctx.emit(data, out);
    });
}

// Three registrations, one for each top-level command in this file, each under its own key.
const CommandRegistration regSetup("setup", &addSetupCommands);
const CommandRegistration regCostCenters("cost-centers", &addCostCenterCommands);
const CommandRegistration regGl("gl", &addGlCommands);

}  // namespace

}  // namespace orvane::cli
