// orvane encounters show CLAIMID
//
// Registered after the "encounters" group (names are added in order) and
// placed inside it.

#include "cli/commands.h"

#include "common/money.h"
#include "store/records/claimrecords.h"
#include "store/store.h"

#include <fmt/format.h>

namespace orvane::cli {

namespace {

using store::Json;

// Scans every subcommand already on the app (the predicate accepts all of them) for one named
// "encounters" and returns it, so this command joins an existing group instead of adding a second
// one. Only when none exists does it create the group, which then demands exactly one subcommand.
CLI::App* encountersGroup(CLI::App& app) {
    for (auto* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == "encounters") return sub;
    auto* group = app.add_subcommand("encounters", "Generate and review the encounters of the workspace's claims");
    group->require_subcommand(1);
    return group;
}

// The claim's encounter: the first in key order, the one costing writes.
std::optional<store::Encounter> encounterOfClaim(store::Store& s, const std::string& workspaceId,
                                                 const std::string& claimId) {
    // The query matches the encounter number against the claim ID across all workspaces, so the
    // workspace check picks the first match that belongs to the current one. It returns nullopt
    // when no row matches, or when only other workspaces' rows match.
    for (auto& e : s.queryWhere<store::Encounter>("encounterNumber", {store::iv(claimId)}))
        if (e.workspaceId == workspaceId) return std::move(e);
    return std::nullopt;
}

std::string encounterText(const store::Encounter& e) {
    const auto line = [](const char* label, const std::string& value) {
        // Each label is left-padded to 20 columns, and an empty value prints as "-" so every row
        // still shows a value.
        return fmt::format("  {:<20} {}\n", label, value.empty() ? "-" : value);
    };
    std::string out = fmt::format("Encounter {} (claim {})\n", e.id, e.encounterNumber);
    out += line("Patient", e.patientId);
    // The source type code is appended only when it is non-zero; otherwise the row shows the type
    // alone.
    out += line("Type", e.type + (e.sourceEncounterTypeCode ? fmt::format(" (code {})", e.sourceEncounterTypeCode) : ""));
    out += line("Admission", e.admissionDate);
    out += line("Discharge", e.dischargeDate.value_or(""));
    out += line("Cost centre", e.costCenterId);
    out += line("ED triage", e.edTriageLevel ? std::to_string(*e.edTriageLevel) : "");
    out += line("OP attendance", e.opAttendanceType.value_or(""));
    out += line("WIP category", e.wipCategory ? std::to_string(*e.wipCategory) : "");
    out += line("Total cost", e.totalCost ? money::formatAed(*e.totalCost, 3) : "");
    // With no cost lines the header fields are still printed, and a hint replaces the table. This
    // string has no trailing newline, like the footer at the end.
    if (e.costs.empty()) return out + "No cost lines: run costing first.";
    out += fmt::format("\n{:<12} {:<11} {:<9} {:>18}  {}\n", "Bucket", "Cost type", "Overhead", "Amount", "Source");
    // The footer total is summed from the cost lines themselves, not taken from totalCost.
    double total = 0;
    for (const auto& l : e.costs) {
        total += l.amount;
        out += fmt::format("{:<12} {:<11} {:<9} {:>18}  {}\n", l.bucket, l.costType, l.isAllocated ? "yes" : "no",
                           money::formatAed(l.amount, 3), l.sourceCostCenterId.value_or("prior year"));
    }
    out += fmt::format("{} line(s), {}", e.costs.size(), money::formatAed(total, 3));
    return out;
}

void addEncounterShowCommand(CLI::App& app, Context& ctx) {
    // The option target sits on the heap because the callback runs after this function returns.
    // CLI11 writes the parsed claim ID into this string, and the lambda holds its own copy of the
    // pointer.
    auto claimId = std::make_shared<std::string>();
    auto* show = encountersGroup(app)->add_subcommand("show", "Show one encounter's fields and its cost lines");
    show->add_option("claim", *claimId, "The claim ID (the encounter number)")->required();
    show->callback([&ctx, claimId] {
        const std::string workspaceId = ctx.workspaceId();
        const auto e = encounterOfClaim(ctx.store(), workspaceId, *claimId);
        // The error names the claim and points the user to generating encounters, since a missing
        // row means none exist yet for this workspace.
        if (!e) throw CliError(fmt::format("No encounter for claim {} in this workspace. Generate encounters first.", *claimId));
        // The same encounter goes out twice: as its JSON record and as the text block built above,
        // and Context chooses which form to print.
        ctx.emit(store::toJson(*e), encounterText(*e));
    });
}

// A namespace-scope object under the key "encounters.show", which hands addEncounterShowCommand to
// the command registry.
const CommandRegistration reg("encounters.show", &addEncounterShowCommand);

}  // namespace

}  // namespace orvane::cli
