// orvane clinicians list | map | unmap | apply-prefixes | import-roster

#include "cli/commands.h"

#include "claims/clinicianmappings.h"
#include "common/text.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <map>
#include <memory>

namespace orvane::cli {

namespace {

using store::Json;

// Mapping fields are added only when a mapping exists. An absent sub-specialty or source becomes
// JSON null rather than a missing key, so every row with a mapping has the same keys.
Json knownJson(const claims::KnownClinician& k) {
    Json j{{"clinicianId", k.clinicianId}, {"mapped", k.mapped}};
    if (k.mapping) {
        j["specialty"] = k.mapping->specialty;
        j["subSpecialty"] = k.mapping->subSpecialty ? Json(*k.mapping->subSpecialty) : Json(nullptr);
        j["source"] = k.mapping->source ? Json(*k.mapping->source) : Json(nullptr);
        j["mappingId"] = k.mapping->id;
    }
    return j;
}

// The clinician ID as the workspace knows it (without regard to case), else upper-cased.
std::string knownSpelling(store::Store& store, const std::string& workspaceId, const std::string& typed) {
    // The input is trimmed, then the first known clinician equal to it without regard to case
    // supplies the stored spelling. For example, " ab12 " returns a known "AB12" or "Ab12" as
    // stored.
    const std::string trimmed = text::trim(typed);
    for (const auto& k : claims::listKnownClinicians(store, workspaceId))
        if (text::iequals(k.clinicianId, trimmed)) return k.clinicianId;
    // An unknown ID falls back to its upper-cased form. A blank input yields an empty string,
    // which the map command rejects.
    return text::toUpper(trimmed);
}

// The active period is returned only if it still exists and belongs to this workspace. Otherwise
// the roster import gets no period.
std::optional<std::string> stagePeriodId(store::Store& store, const std::string& workspaceId) {
    auto periodId = store::getSettings(store).activePeriodId;
    if (periodId)
        if (const auto p = store.getRecord<store::CostingPeriod>(*periodId); !p || p->workspaceId != workspaceId)
            periodId.reset();
    return periodId;
}

// Each command that changes mappings calls this first. A missing workspace fails as NotFound and a
// submitted one as Conflict, so nothing is written after submission.
Status requireUnlocked(store::Store& store, const std::string& workspaceId) {
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return Status::failure("Workspace not found", ErrorKind::NotFound);
    if (store::isSubmitted(*ws))
        return Status::failure("Workspace is submitted - mappings are locked", ErrorKind::Conflict);
    return Status::success();
}

void addClinicianCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("clinicians", "Clinician licence IDs and their specialty mappings");
    group->require_subcommand(1);

    auto unmappedOnly = std::make_shared<bool>(false);
    auto* list = group->add_subcommand("list", "Known clinicians of the imports and their mappings (unmapped first)");
    list->add_flag("--unmapped", *unmappedOnly, "Only clinicians without a specialty");
    list->callback([&ctx, unmappedOnly] {
        auto known = claims::listKnownClinicians(ctx.store(), ctx.workspaceId());
        // stable_partition moves unmapped clinicians to the front while keeping the order
        // listKnownClinicians gave within each group.
        std::stable_partition(known.begin(), known.end(), [](const claims::KnownClinician& k) { return !k.mapped; });
        Json rows = Json::array();
        std::string out;
        std::int64_t unmapped = 0;
        for (const auto& k : known) {
            // The unmapped count is taken before the --unmapped filter, and the total counts all
            // known clinicians, so the footer line is the same with or without the flag.
            if (!k.mapped) ++unmapped;
            if (*unmappedOnly && k.mapped) continue;
            rows.push_back(knownJson(k));
            out += k.clinicianId + "\t" + (k.mapped ? "Mapped" : "Unmapped");
            // The specialty is shown only when non-empty. A sub-specialty follows it after " / ".
            if (k.mapping && !k.mapping->specialty.empty()) out += "\t" + k.mapping->specialty;
            if (k.mapping && k.mapping->subSpecialty) out += " / " + *k.mapping->subSpecialty;
            out += "\n";
        }
        out += text::groupDigits(static_cast<std::int64_t>(known.size())) + " clinicians, " +
               text::groupDigits(unmapped) + " unmapped";
        ctx.emit(Json{{"clinicians", rows}, {"total", known.size()}, {"unmapped", unmapped}}, out);
    });

    struct MapArgs {
        std::string id, specialty, sub;
    };
    auto mapArgs = std::make_shared<MapArgs>();
    auto* map = group->add_subcommand("map", "Map one clinician to a DoH specialty");
    map->add_option("id", mapArgs->id, "Clinician licence ID")->required();
    map->add_option("--specialty", mapArgs->specialty, "DoH specialty")->required();
    map->add_option("--sub", mapArgs->sub, "Sub-specialty of the specialty");
    map->callback([&ctx, mapArgs] {
        const std::string ws = ctx.workspaceId();
        if (auto st = requireUnlocked(ctx.store(), ws); !st) throw CliError(st.error());
        const std::string id = knownSpelling(ctx.store(), ws, mapArgs->id);
        // An empty ID here means the typed value was blank after trimming.
        if (id.empty()) throw CliError("Please enter a clinician ID");
        // An empty --sub is passed as no sub-specialty rather than as an empty string.
        const auto r = claims::mapClinicianManually(
            ctx.store(), ws, id, mapArgs->specialty,
            mapArgs->sub.empty() ? std::nullopt : std::optional<std::string_view>(mapArgs->sub));
        if (!r) throw CliError(r.error());
        // The mapping is read back after saving to show the specialty as stored. If no mapping is
        // found, the output carries an empty specialty.
        const auto m = claims::findClinicianMapping(ctx.store(), ws, id);
        ctx.emit(Json{{"clinicianId", id}, {"mappingId", *r}, {"specialty", m ? m->specialty : ""}},
                 "Mapped " + id + " to " + (m ? m->specialty : std::string()) +
                     (m && m->subSpecialty ? " / " + *m->subSpecialty : std::string()));
    });

    auto unmapId = std::make_shared<std::string>();
    auto* unmap = group->add_subcommand("unmap", "Remove a clinician's mapping");
    unmap->add_option("id", *unmapId, "Clinician licence ID")->required();
    unmap->callback([&ctx, unmapId] {
        const std::string ws = ctx.workspaceId();
        if (auto st = requireUnlocked(ctx.store(), ws); !st) throw CliError(st.error());
        // The typed ID is resolved the same way as in map, so unmap accepts any letter case of a
        // known ID.
        const std::string id = knownSpelling(ctx.store(), ws, *unmapId);
        const auto m = claims::findClinicianMapping(ctx.store(), ws, id);
        if (!m) throw CliError("No mapping for clinician " + id);
        claims::deleteClinicianMapping(ctx.store(), m->id);
        ctx.emit(Json{{"clinicianId", id}, {"removed", true}}, "Removed the mapping of " + id);
    });

    auto sets = std::make_shared<std::vector<std::string>>();
    auto* apply = group->add_subcommand(
        "apply-prefixes", "Map every unmapped clinician by its licence prefix (suggested specialties unless --set)");
    auto subs = std::make_shared<std::vector<std::string>>();
    apply->add_option("--set", *sets, "PREFIX=SPECIALTY; an empty specialty leaves the prefix alone");
    apply->add_option("--sub", *subs, "PREFIX=SUBSPECIALTY for a prefix's specialty");
    apply->callback([&ctx, sets, subs] {
        const std::string ws = ctx.workspaceId();
        if (auto st = requireUnlocked(ctx.store(), ws); !st) throw CliError(st.error());
        std::vector<std::string> ids;
        for (const auto& k : claims::listKnownClinicians(ctx.store(), ws)) ids.push_back(k.clinicianId);
        std::map<std::string, claims::PrefixChoice> choices;
        // The choices start with the default specialty for every licence prefix among all known
        // clinicians, mapped or not. The --set and --sub options then override these entries.
        for (const auto& g : claims::groupByLicencePrefix(ids))
            choices[g.prefix] = {claims::defaultSpecialtyForPrefix(g.prefix), std::nullopt};
        for (const auto& s : *sets) {
            const auto eq = s.find('=');
            // The "=" must be present and not first. For example, "ab=Cardiology" sets prefix AB
            // and "ab=" sets an empty specialty, while "=x" or "ab" fail.
            if (eq == std::string::npos || eq == 0) throw CliError("--set takes PREFIX=SPECIALTY, not \"" + s + "\"");
            const std::string prefix = text::toUpper(text::trim(s.substr(0, eq)));
            std::string specialty = text::trim(s.substr(eq + 1));
            // A --set for a prefix that no clinician has is still added to the choices. A later
            // --set for the same prefix replaces the earlier one.
            choices[prefix] = {std::move(specialty), std::nullopt};
        }
        for (const auto& s : *subs) {
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0) throw CliError("--sub takes PREFIX=SUBSPECIALTY, not \"" + s + "\"");
            const std::string prefix = text::toUpper(text::trim(s.substr(0, eq)));
            const auto it = choices.find(prefix);
            // --sub applies only to a prefix already among the choices, whether from the
            // clinicians or from a --set. Since all --set options are applied first, their order
            // relative to --sub on the command line does not matter.
            if (it == choices.end()) throw CliError("No clinician has the licence prefix " + prefix);
            it->second.subSpecialty = text::trim(s.substr(eq + 1));
        }
        // applyPrefixMappings receives every choice and returns the number of clinicians it
        // mapped, which is reported after the per-prefix list.
        const auto r = claims::applyPrefixMappings(ctx.store(), ws, choices);
        if (!r) throw CliError(r.error());
        Json chosen = Json::object();
        std::string out;
        for (const auto& [prefix, c] : choices) {
            chosen[prefix] = c.specialty;
            // Prefixes come out in sorted order from the map, each with a trailing "*". An empty
            // specialty shows as "(no specialty)".
            out += prefix + "*\t" + (c.specialty.empty() ? "(no specialty)" : c.specialty) + "\n";
        }
        out += "Mapped " + text::groupDigits(*r) + " clinician(s) by licence prefix";
        ctx.emit(Json{{"mapped", *r}, {"choices", chosen}}, out);
    });

    auto rosterFile = std::make_shared<std::string>();
    auto* roster = group->add_subcommand("import-roster", "Import an HR roster (CSV or XLSX); roster rows replace earlier mappings");
    roster->add_option("file", *rosterFile, "Roster file (.csv or .xlsx)")->required();
    roster->callback([&ctx, rosterFile] {
        const std::string ws = ctx.workspaceId();
        if (auto st = requireUnlocked(ctx.store(), ws); !st) throw CliError(st.error());
        // The roster import is tied to the active period only when that period belongs to this
        // workspace.
        const auto r = claims::importClinicianRoster(ctx.store(), ws, *rosterFile, stagePeriodId(ctx.store(), ws));
        if (!r) throw CliError(r.error());
        std::string out = r->message;
        // Warnings are indented under the result message in text mode, while JSON carries them as
        // a list.
        for (const auto& w : r->warnings) out += "\n  " + w;
        ctx.emit(Json{{"importedCount", r->importedCount}, {"skipped", r->skipped}, {"warnings", r->warnings},
                      {"message", r->message}},
                 out);
    });
}

const CommandRegistration reg("clinicians", &addClinicianCommands);

}  // namespace

}  // namespace orvane::cli
