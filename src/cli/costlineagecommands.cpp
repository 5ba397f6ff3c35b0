// orvane costing explain CLAIMID
//
// Registered after the "costing" group (names are added in order) and placed
// inside it.

#include "cli/commands.h"

#include "common/money.h"
#include "common/text.h"
#include "costing/costingengine.h"
#include "store/store.h"

#include <fmt/format.h>

#include <cmath>

namespace orvane::cli {

namespace {

using store::Json;

// Looks through the app's existing subcommands for one named "costing" and returns it, so that
// "explain" nests under that group. If none is found, it creates the group itself, requiring
// exactly one subcommand just as a standalone group would.
CLI::App* costingGroup(CLI::App& app) {
    for (auto* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == "costing") return sub;
    auto* group = app.add_subcommand("costing", "Patient and product costing of the active period");
    group->require_subcommand(1);
    return group;
}

// Whole values below 1e15 in magnitude are cast to int64 and passed through text::groupDigits; the
// bound keeps the cast inside int64 range. Anything else prints with four decimals, so 2.5 gives
// "2.5000" and 1200.0 goes to groupDigits as 1200.
std::string number(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e15) return text::groupDigits(static_cast<std::int64_t>(v));
    return fmt::format("{:.4f}", v);
}

// Copies every LineLineage field into JSON. receiverId is added only when non-empty, so ledger
// sources have no such key and overhead sources carry the receiver.
Json lineJson(const costing::LineLineage& l) {
    Json sources = Json::array();
    for (const auto& s : l.sources) {
        Json j{{"costCenterId", s.costCenterId}, {"costCenterName", s.costCenterName}, {"amount", s.amount}};
        if (!s.receiverId.empty()) j["receiverId"] = s.receiverId;
        sources.push_back(std::move(j));
    }
    return Json{{"bucket", l.bucket},         {"costType", l.costType},     {"isAllocated", l.isAllocated},
                {"stored", l.stored},         {"storedAmount", l.storedAmount}, {"computedNow", l.computedNow},
                {"computed", l.computed},     {"pool", l.pool},             {"weight", l.weight},
                {"denominator", l.denominator}, {"countFallback", l.countFallback}, {"share", l.share},
                {"sources", std::move(sources)}};
}

// Builds the human-readable report. The claim header and driver units come first, then one block
// per cost line. A line that the engine would not compute now shows only its stored amount. A
// computed line shows the formula computed = pool x weight / denominator with its share, followed
// by any stored mismatch and its sources.
std::string lineageText(const costing::CostLineage& x) {
    const auto aed = [](double v) { return money::formatAed(v, 3); };
    std::string out = fmt::format("Claim {} (encounter {}), encounter type {}, WIP category {}; {} period claim(s)\n",
                                  x.claimId, x.encounterId, x.encounterType,
                                  x.wipCategory ? std::to_string(*x.wipCategory) : "none", text::groupDigits(x.periodClaims));
    std::vector<std::string> units;
    for (const auto& [bucket, u] : x.driverUnits) units.push_back(bucket + " " + number(u));
    out += "Driver units: " + (units.empty() ? std::string("none") : text::join(units, ", ")) + "\n";
    for (const auto& l : x.lines) {
        out += fmt::format("\n{} {}{}: ", l.bucket, l.costType, l.isAllocated ? " (overhead)" : "");
        if (!l.computedNow) {
            out += fmt::format("{} stored; the engine would not write this line now", aed(l.storedAmount));
            // The prior-year hint is not added for OHF and OHC lines, even when they are stored.
            if (l.stored && l.costType != "OHF" && l.costType != "OHC") out += " (prior-year cost or an older run)";
            out += "\n";
            continue;
        }
        out += fmt::format("{} = pool {} x {} / {}{} (share {:.8f})\n", aed(l.computed), aed(l.pool), number(l.weight),
                           number(l.denominator), l.countFallback ? " claims (count fallback)" : " units", l.share);
        // Differences up to 0.0005 are treated as equal, half of the last of the three decimals
        // shown. For example, stored 10.000 against computed 9.999 differs by 0.001, so a line
        // showing 0.001 is printed.
        if (l.stored && std::fabs(l.storedAmount - l.computed) > 0.0005)
            out += fmt::format("  stored {}: {} from prior-year costs or a run on other inputs\n", aed(l.storedAmount),
                               aed(l.storedAmount - l.computed));
        if (!l.stored) out += "  not stored yet: run costing to write it\n";
        // A source with an empty receiverId is a ledger amount and prints as GL. Otherwise it is
        // overhead passed from the cost centre to that receiver.
        for (const auto& s : l.sources) {
            if (s.receiverId.empty())
                out += fmt::format("  GL {} {}: {}\n", s.costCenterId, s.costCenterName, aed(s.amount));
            else
                out += fmt::format("  overhead {} {} to {}: {}\n", s.costCenterId, s.costCenterName, s.receiverId,
                                   aed(s.amount));
        }
    }
    // Drops the final newline so the text does not end with a blank line break.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void addCostLineageCommand(CLI::App& app, Context& ctx) {
    // The claim ID is held in a shared_ptr because the callback runs after parsing, once this
    // function has returned; CLI11 writes the positional argument into it.
    auto claimId = std::make_shared<std::string>();
    auto* explain = costingGroup(app)->add_subcommand(
        "explain", "Show how each cost line of a claim's encounter came about, from the ledger to the patient");
    explain->add_option("claim", *claimId, "The claim ID")->required();
    explain->callback([&ctx, claimId] {
        const std::string workspaceId = ctx.workspaceId();
        const auto r = costing::explainCostLines(ctx.store(), workspaceId, *claimId);
        // Any failure from explainCostLines becomes a CliError carrying its message.
        if (!r) throw CliError(r.error());
        Json lines = Json::array();
        for (const auto& l : r->lines) lines.push_back(lineJson(l));
        ctx.emit(Json{{"claimId", r->claimId},
                      {"encounterId", r->encounterId},
                      {"encounterType", r->encounterType},
                      {"wipCategory", r->wipCategory ? Json(*r->wipCategory) : Json(nullptr)},
                      {"driverUnits", r->driverUnits},
                      {"periodClaims", r->periodClaims},
                      {"lines", std::move(lines)}},
                 lineageText(*r));
    });
}

// Static registration under the name "costing.lineage", which makes the command available through
// the registry at startup.
const CommandRegistration reg("costing.lineage", &addCostLineageCommand);

}  // namespace

}  // namespace orvane::cli
