// orvane workspace | period | settings | audit | store

#include "cli/commands.h"

#include "common/text.h"
#include "sheets/csv.h"
#include "store/records/workspacerecords.h"
#include "store/storagestats.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace orvane::cli {

namespace {

using store::Json;

// JSON shape shared by `workspace create` and `workspace list`: the stored record plus an `active`
// flag that the caller works out by comparing ids with the state's active workspace.
Json workspaceJson(const store::Workspace& w, bool active) {
    Json j = store::toJson(w);
    j["active"] = active;
    return j;
}

// The prefix is "* " or two spaces, so ids stay aligned whether or not the row is active; the
// encounter count gets digit grouping from text::groupDigits.
std::string workspaceLine(const store::Workspace& w, bool active) {
    return std::string(active ? "* " : "  ") + w.id + "  " + w.name + "  [" + w.facilityId + "]  " +
           store::facilityTypeLabel(w.facilityType) + "  " + w.status + "  " + text::groupDigits(w.encounterCount) +
           " encounters";
}

// Accepts only text that, after trimming, is wholly an integer between store::kMinPeriodYear and
// kMaxPeriodYear; any other input raises a CliError that quotes the untrimmed input.
int parseYear(const std::string& s) {
    int year = 0;
    const auto t = text::trim(s);
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), year);
    // from_chars must consume every trimmed character, so " 2024 " passes while "2024x" or "20.24"
    // fails; out-of-range digits give a non-success errc.
    if (ec != std::errc() || p != t.data() + t.size() || year < store::kMinPeriodYear || year > store::kMaxPeriodYear)
        throw CliError("Invalid year: '" + s + "'. Give a four-digit calendar year such as 2024.");
    return year;
}

std::string periodLine(const store::CostingPeriod& p, bool active) {
    return std::string(active ? "* " : "  ") + std::to_string(p.year) + "  " + p.id + "  " + p.startDate + " .. " +
           p.endDate + "  deadline " + p.submissionDeadline;
}

// Loads the application state the way the desktop does at start.
store::AppState loadState(Context& ctx) {
    store::AppState state(ctx.store());
    // Each command calls loadState anew, so every callback reads the store as it is when that
    // callback runs.
    state.initialize();
    state.loadWorkspaces();
    return state;
}

// Registers `workspace` with create, list, switch and show; require_subcommand(1) makes a bare
// `orvane workspace` an error.
void addWorkspaceCommands(CLI::App& app, Context& ctx) {
    auto* ws = app.add_subcommand("workspace", "Create, list and switch workspaces");
    ws->require_subcommand(1);

    struct CreateArgs {
        std::string name, facilityId, facilityName, type = "hospital";
    };
    // CLI11 writes parsed values into these bound references during parsing, after this function
    // has returned, so the option storage lives in a shared_ptr that the callback also captures.
    // ctx is captured by reference and must outlive the app.
    auto args = std::make_shared<CreateArgs>();
    auto* create = ws->add_subcommand("create", "Create a workspace for a healthcare facility");
    create->add_option("--name", args->name, "Workspace name")->required();
    create->add_option("--facility-id", args->facilityId, "DOH facility ID")->required();
    create->add_option("--facility-name", args->facilityName, "Facility name");
    create->add_option("--type", args->type, "Facility type key (default hospital)");
    create->callback([&ctx, args] {
        if (text::trim(args->name).empty()) throw CliError("Workspace name is required.");
        // The type is checked against the keys of store::facilityTypes(), so the error can list
        // every valid key.
        if (!store::isFacilityType(text::trim(args->type))) {
            std::vector<std::string> keys;
            for (const auto& t : store::facilityTypes()) keys.emplace_back(t.key);
            throw CliError("Unknown facility type '" + args->type + "'. Use one of: " + text::join(keys, ", "));
        }
        // State is loaded only after the argument checks pass, so bad input never reaches the
        // store.
        auto state = loadState(ctx);
        auto created = state.createWorkspace(args->name, args->facilityName, args->facilityId, args->type);
        // The error text from createWorkspace is shown to the user unchanged.
        if (!created) throw CliError(created.error());
        // Whether the new workspace became active is decided inside createWorkspace; the message
        // adds ", now active" only when the reloaded state says so.
        const bool active = state.activeWorkspace() && state.activeWorkspace()->id == created->id;
        ctx.emit(workspaceJson(*created, active), "Created workspace " + created->id + " (" + created->name + ")" +
                                                      (active ? ", now active" : ""));
    });

    // Rows come in the order state.workspaces() returns them.
    ws->add_subcommand("list", "List the workspaces, newest first")->callback([&ctx] {
        auto state = loadState(ctx);
        Json list = Json::array();
        std::string out;
        for (const auto& w : state.workspaces()) {
            const bool active = state.activeWorkspace() && state.activeWorkspace()->id == w.id;
            list.push_back(workspaceJson(w, active));
            out += workspaceLine(w, active) + "\n";
        }
        // With no workspaces the JSON stays an empty array while the text output becomes a hint.
        if (state.workspaces().empty()) out = "No workspaces. Create one with 'orvane workspace create'.";
        ctx.emit(list, out);
    });

    auto switchId = std::make_shared<std::string>();
    auto* sw = ws->add_subcommand("switch", "Make a workspace the active one");
    sw->add_option("ID", *switchId, "Workspace ID")->required();
    sw->callback([&ctx, switchId] {
        auto state = loadState(ctx);
        // Errors from switchWorkspace propagate as CliError; on success the reported period is
        // whatever the state now holds as active, emitted as JSON null when there is none.
        const auto r = state.switchWorkspace(*switchId);
        if (!r) throw CliError(r.error());
        const auto& p = state.activePeriod();
        ctx.emit(Json{{"activeWorkspaceId", *switchId},
                      {"activePeriodId", p ? Json(p->id) : Json(nullptr)}},
                 "Active workspace: " + *switchId + (p ? ", period " + std::to_string(p->year) : ", no period"));
    });

    ws->add_subcommand("show", "Show the workspace (--workspace ID, else the active one)")->callback([&ctx] {
        // ctx.workspaceId() yields the --workspace value, else the active workspace, per the help
        // text.
        const auto id = ctx.workspaceId();
        auto& s = ctx.store();
        const auto w = s.getRecord<store::Workspace>(id);
        auto state = loadState(ctx);
        const auto periods = store::listPeriods(s, id);
        Json j = store::toJson(*w);
        j["facilityTypeLabel"] = store::facilityTypeLabel(w->facilityType);
        j["periods"] = Json::array();
        for (const auto& p : periods) j["periods"].push_back(store::toJson(p));
        // "Periods: none" is printed only for an empty list; otherwise each period follows on its
        // own indented line, marked when it is the state's active period.
        std::string out = "Workspace " + w->id + "\n  Name: " + w->name +
                          "\n  Facility: " + w->facilityName.value_or("-") + " [" + w->facilityId + "]" +
                          "\n  Type: " + store::facilityTypeLabel(w->facilityType) + "\n  Status: " + w->status +
                          "\n  Encounters: " + text::groupDigits(w->encounterCount) + "\n  Created: " + w->createdAt +
                          "\n  Periods: " + (periods.empty() ? "none" : "");
        for (const auto& p : periods) {
            const bool active = state.activePeriod() && state.activePeriod()->id == p.id;
            out += "\n  " + periodLine(p, active);
        }
        ctx.emit(j, out);
    });
}

void addPeriodCommands(CLI::App& app, Context& ctx) {
    auto* period = app.add_subcommand("period", "Costing periods of the workspace");
    period->require_subcommand(1);

    auto year = std::make_shared<std::string>();
    auto* create = period->add_subcommand("create", "Find or create the period of a year and make it active");
    create->add_option("--year", *year, "Calendar year")->required();
    create->callback([&ctx, year] {
        // The year is parsed before any store access, so a bad year fails without touching the
        // store.
        const int y = parseYear(*year);
        const auto ws = ctx.workspaceId();
        auto& s = ctx.store();
        const auto w = s.getRecord<store::Workspace>(ws);
        // A submitted workspace is locked, so no period is created or activated for it; when the
        // workspace record is missing this check does not apply.
        if (w && store::isSubmitted(*w))
            throw CliError("Workspace is locked. Create a new workspace to change periods.");
        // Running `period create --year 2024` twice finds the same period rather than adding a
        // second one.
        const auto p = store::findOrCreatePeriod(s, ws, y);
        // A bare AppState without initialize or loadWorkspaces is used just to record the active
        // period.
        store::AppState state(s);
        state.setActivePeriod(p);
        ctx.emit(store::toJson(p), "Active period " + std::to_string(p.year) + " (" + p.id + ")");
    });

    period->add_subcommand("list", "List the workspace's periods, latest year first")->callback([&ctx] {
        const auto ws = ctx.workspaceId();
        const auto settings = store::getSettings(ctx.store());
        Json list = Json::array();
        std::string out;
        for (const auto& p : store::listPeriods(ctx.store(), ws)) {
            // The active marker comes from settings.activePeriodId, so listing needs no full state
            // load.
            const bool active = settings.activePeriodId == p.id;
            Json j = store::toJson(p);
            j["active"] = active;
            list.push_back(j);
            out += periodLine(p, active) + "\n";
        }
        if (list.empty()) out = "No periods. Create one with 'orvane period create --year YYYY'.";
        ctx.emit(list, out);
    });

    auto which = std::make_shared<std::string>();
    auto* activate = period->add_subcommand("activate", "Make an existing period active (by year or ID)");
    activate->add_option("YEAR_OR_ID", *which, "Year or period ID")->required();
    activate->callback([&ctx, which] {
        const auto ws = ctx.workspaceId();
        auto& s = ctx.store();
        std::optional<store::CostingPeriod> p;
        // An argument starting with "period-" is taken as an id; anything else must parse as a
        // year, and the id is built with store::periodId(ws, year). A non-numeric argument without
        // that prefix therefore fails with the year message.
        if (which->rfind("period-", 0) == 0) {
            p = s.getRecord<store::CostingPeriod>(*which);
            // An id that belongs to another workspace is treated as not found instead of being
            // activated.
            if (p && p->workspaceId != ws) p.reset();
        } else {
            p = s.getRecord<store::CostingPeriod>(store::periodId(ws, parseYear(*which)));
        }
        if (!p) throw CliError("Period not found in workspace " + ws + ": " + *which);
        store::AppState state(s);
        state.setActivePeriod(p);
        ctx.emit(store::toJson(*p), "Active period " + std::to_string(p->year) + " (" + p->id + ")");
    });
}

void addSettingsCommands(CLI::App& app, Context& ctx) {
    auto* settings = app.add_subcommand("settings", "Show or change the settings");
    settings->require_subcommand(1);
    settings->add_subcommand("show", "Show the settings record")->callback([&ctx] {
        const auto s = store::getSettings(ctx.store());
        const auto id = store::getUserIdentity(ctx.store());
        Json j = store::toJson(s);
        // Unset optional settings print defaults: theme "system", onboarding "no", the others "-".
        // The audit identity is read from getUserIdentity, apart from the settings record.
        std::string out = "Theme: " + s.theme.value_or("system") +
                          "\nOnboarding completed: " + (s.onboardingCompleted.value_or(false) ? "yes" : "no") +
                          "\nUser name: " + s.userName.value_or("-") + "\nUser e-mail: " + s.userEmail.value_or("-") +
                          "\nUser role: " + s.userRole.value_or("-") +
                          "\nActive workspace: " + s.activeWorkspaceId.value_or("-") +
                          "\nActive period: " + s.activePeriodId.value_or("-") + "\nAudit identity: " + id.userName +
                          " <" + id.userId + ">";
        ctx.emit(j, out);
    });

    auto key = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    auto* set = settings->add_subcommand("set", "Set userName, userEmail, userRole, theme or onboardingCompleted");
    set->add_option("KEY", *key)->required();
    set->add_option("VALUE", *value)->required();
    set->callback([&ctx, key, value] {
        // change holds only the one key, so updateSettings receives a partial object; every value
        // is trimmed first.
        Json change;
        const std::string v = text::trim(*value);
        if (*key == "theme") {
            if (v != "system" && v != "light" && v != "dark")
                throw CliError("Theme must be one of: system, light, dark.");
            change[*key] = v;
        } else if (*key == "onboardingCompleted") {
            if (v != "true" && v != "false") throw CliError("onboardingCompleted must be true or false.");
            // Stored as a JSON boolean rather than the text "true" or "false".
            change[*key] = v == "true";
        } else if (*key == "userName") {
            // userName must not be blank, unlike userEmail and userRole, which clear to null when
            // blank.
            if (v.empty()) throw CliError("The display name must not be blank.");
            change[*key] = v;
        } else if (*key == "userEmail" || *key == "userRole") {
            change[*key] = v.empty() ? Json(nullptr) : Json(v);  // blank is stored as absent
        } else {
            throw CliError("Unknown setting '" + *key +
                           "'. Settable: userName, userEmail, userRole, theme, onboardingCompleted.");
        }
        store::updateSettings(ctx.store(), change);
        // Settings are read back after the update, so the JSON shows what the store now holds.
        ctx.emit(store::toJson(store::getSettings(ctx.store())), "Set " + *key);
    });
}

void addAuditCommands(CLI::App& app, Context& ctx) {
    auto* audit = app.add_subcommand("audit", "The audit log");
    audit->require_subcommand(1);
    auto period = std::make_shared<std::string>();
    auto* list = audit->add_subcommand("list", "The workspace's audit entries, newest first");
    list->add_option("--period", *period, "Only this period's entries and those without a period");
    list->callback([&ctx, period] {
        const auto ws = ctx.workspaceId();
        const auto entries = store::listAuditEntries(
            ctx.store(), ws, period->empty() ? std::nullopt : std::optional<std::string>(*period));
        Json j = Json::array();
        std::string out;
        for (const auto& e : entries) {
            j.push_back(store::toJson(e));
            // The period id is appended only for entries that carry one.
            out += e.timestamp + "  " + e.action + "  " + e.entityType + "/" + e.entityId + "  " + e.userName +
                   (e.periodId ? "  " + *e.periodId : "") + "\n";
        }
        if (entries.empty()) out = "No audit entries.";
        ctx.emit(j, out);
    });
}

// CSV of exported records: `id`, then the union of the other top-level fields;
// lists and objects are written as JSON text, numbers as numbers.
std::string csvField(const Json& v) {
    // Null becomes an empty cell and numbers are dumped unquoted, so 12.5 stays 12.5; booleans are
    // dumped too, so true becomes the text "true" before sheets::csvField applies CSV quoting.
    if (v.is_null()) return {};
    if (v.is_number()) return v.dump();
    return sheets::csvField(v.is_string() ? v.get<std::string>() : v.dump());
}

void addStoreCommands(CLI::App& app, Context& ctx) {
    auto* st = app.add_subcommand("store", "The record store");
    st->require_subcommand(1);

    st->add_subcommand("stats", "Record counts and storage used")->callback([&ctx] {
        const auto s = store::getStorageStats(ctx.store());
        Json j{{"costCenters", s.costCenters}, {"glAccounts", s.glAccounts}, {"glStagingRows", s.glStagingRows},
               {"encounters", s.encounters},   {"allocationConfigs", s.allocationConfigs},
               {"periods", s.periods},         {"storageUsed", s.storageUsed}};
        Json tables = Json::object();
        // Besides the summary figures of getStorageStats, every table listed by store::tables() is
        // counted with countAll.
        for (const auto& t : store::tables()) tables[t.name] = ctx.store().countAll(t.name);
        j["tables"] = tables;
        std::string out = "Store: " + ctx.store().file().string() + "\nStorage used: " +
                          text::groupDigits(s.storageUsed) + " bytes\n";
        for (const auto& t : store::tables())
            out += "  " + t.name + ": " + text::groupDigits(tables[t.name].get<std::int64_t>()) + "\n";
        ctx.emit(j, out);
    });

    struct ExportArgs {
        std::string table, period, format = "json";
    };
    auto args = std::make_shared<ExportArgs>();
    auto* exp = st->add_subcommand("export", "Write a table's records (JSON or CSV) to standard output");
    exp->add_option("TABLE", args->table, "Table name")->required();
    exp->add_option("--period", args->period, "Only records of this period ID");
    exp->add_option("--format", args->format, "json or csv")->check(CLI::IsMember({"json", "csv"}));
    exp->callback([&ctx, args] {
        // findTable returns null for an unknown name, and the error then lists every table name.
        const auto* table = store::findTable(args->table);
        if (!table) {
            std::vector<std::string> names;
            for (const auto& t : store::tables()) names.push_back(t.name);
            throw CliError("Unknown table '" + args->table + "'. Tables: " + text::join(names, ", "));
        }
        auto& s = ctx.store();
        // A table counts as workspace-scoped when it has an index on workspaceId; --period is
        // allowed when it has a periodId index, and auditLogs is allowed by name.
        const bool scoped = table->findIndex("workspaceId") != nullptr;
        const bool hasPeriod = table->findIndex("periodId") != nullptr || table->name == "auditLogs";
        if (!args->period.empty() && !hasPeriod)
            throw CliError("Table " + table->name + " has no period; leave out --period.");
        std::string ws;
        // Workspace-scoped tables export the chosen workspace only (--workspace, else the active one).
        if (scoped) ws = ctx.workspaceId();
        std::vector<Json> rows;
        // keep checks workspaceId again on every row, including rows from the index query, and
        // compares periodId as a string, so a row without periodId is dropped whenever --period is
        // given.
        auto keep = [&](const Json& r) {
            if (scoped && r.value("workspaceId", std::string()) != ws) return;
            if (!args->period.empty() && r.value("periodId", std::string()) != args->period) return;
            rows.push_back(r);
        };
        if (scoped) {
            for (auto& r : s.queryJson(table->name, "workspaceId", {store::iv(ws)})) keep(r);
        } else {
            // Unscoped tables are scanned in full; returning true keeps the scan going.
            s.forEachJson(table->name, [&](const Json& r) {
                keep(r);
                return true;
            });
        }
        if (args->format == "json") {
            // Rows are written as one JSON array indented by two spaces; an empty result prints
            // [].
            std::cout << Json(rows).dump(2) << "\n";
            return;
        }
        // Columns are "id" first, then each other key in order of first appearance: rows with keys
        // {id, name} and {id, code, name} give id, name, code.
        std::vector<std::string> columns{"id"};
        for (const auto& r : rows)
            for (auto it = r.begin(); it != r.end(); ++it)
                if (std::find(columns.begin(), columns.end(), it.key()) == columns.end()) columns.push_back(it.key());
        std::string out;
        // Header names go through csvField as JSON strings, so they get the same quoting as
        // values.
        for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + csvField(columns[i]);
        out += "\n";
        for (const auto& r : rows) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i) out += ',';
                const auto it = r.find(columns[i]);
                // A missing key leaves an empty cell, so every line has the same number of commas
                // as the header.
                if (it != r.end()) out += csvField(*it);
            }
            out += "\n";
        }
        std::cout << out;
    });

    auto confirm = std::make_shared<std::string>();
    auto* clear = st->add_subcommand("clear-all", "Delete all workspace data (keeps theme, onboarding and profile)");
    clear->add_option("--confirm", *confirm, "Type DELETE to confirm")->required();
    clear->callback([&ctx, confirm] {
        // Only the exact text "DELETE" is accepted; the comparison is case-sensitive and the value
        // is not trimmed.
        if (*confirm != "DELETE") throw CliError("Type DELETE exactly (--confirm DELETE) to clear all data.");
        ctx.store().clearAllData();
        ctx.emit(Json{{"cleared", true}}, "Data cleared: all workspace data has been deleted.");
    });
}

// These objects are constructed when the program starts, and each passes its add function to
// CommandRegistration under the command's name.
const CommandRegistration workspaceReg("workspace", &addWorkspaceCommands);
const CommandRegistration periodReg("period", &addPeriodCommands);
const CommandRegistration settingsReg("settings", &addSettingsCommands);
const CommandRegistration auditReg("audit", &addAuditCommands);
const CommandRegistration storeReg("store", &addStoreCommands);

}  // namespace

}  // namespace orvane::cli
