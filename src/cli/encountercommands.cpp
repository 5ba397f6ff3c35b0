// orvane encounters generate | list | set | autofill-op | readiness | confirm-review |
//                   add-missing-cost-centers | import-triage | set-triage | reset

#include "cli/commands.h"

#include "claims/encountergeneration.h"
#include "claims/edtriage.h"
#include "claims/encounterreview.h"
#include "costing/encountergeneration.h"
#include "common/text.h"
#include "store/store.h"

#include <charconv>
#include <memory>

namespace orvane::cli {

namespace {

using store::Json;

// The proper/fallback cost-centre counts and the missing buckets are included only when the
// generation completed.
Json generationJson(const claims::GenerationResult& r) {
    Json j{{"encountersCreated", r.encountersCreated},
           {"encountersUpdated", r.encountersUpdated},
           {"claimsProcessed", r.claimsProcessed},
           {"unmappedClinicians", r.unmappedClinicians},
           {"errors", r.errors},
           {"durationMs", r.durationMs}};
    if (r.completed) {
        j["encountersWithProperCC"] = r.encountersWithProperCC;
        j["encountersWithFallbackCC"] = r.encountersWithFallbackCC;
        j["missingBuckets"] = r.missingBuckets;
    }
    return j;
}

// These overloads let runGeneration read the generation result either from a plain generation or
// from the one embedded in an add-missing result.
const costing::GenerationResult& generationOf(const costing::GenerationResult& r) { return r; }
const costing::GenerationResult& generationOf(const costing::AddMissingResult& r) { return r.generation; }

// The headline depends only on whether there were errors. Duration is in whole seconds plus one
// truncated tenth: 12345 ms gives 12 and 345/100 = 3, i.e. "12.3s". At most ten unmapped
// clinicians and five errors are listed; with 13 clinicians, ten names are followed by "...and 3
// more".
std::string generationText(const claims::GenerationResult& r) {
    std::string out = r.errors.empty() ? "Encounters Generated Successfully\n" : "Generation Completed with Warnings\n";
    out += "  Created:          " + text::groupDigits(r.encountersCreated) + "\n";
    out += "  Updated:          " + text::groupDigits(r.encountersUpdated) + "\n";
    out += "  Claims Processed: " + text::groupDigits(r.claimsProcessed) + "\n";
    out += "  Duration:         " + std::to_string(r.durationMs / 1000) + "." + std::to_string((r.durationMs % 1000) / 100) + "s\n";
    if (!r.unmappedClinicians.empty()) {
        out += std::to_string(r.unmappedClinicians.size()) + " unmapped clinician(s) found:";
        for (std::size_t i = 0; i < r.unmappedClinicians.size() && i < 10; ++i) out += " " + r.unmappedClinicians[i];
        if (r.unmappedClinicians.size() > 10) out += " ...and " + std::to_string(r.unmappedClinicians.size() - 10) + " more";
        out += "\n";
    }
    for (std::size_t i = 0; i < r.errors.size() && i < 5; ++i) out += "  " + r.errors[i] + "\n";
    if (r.errors.size() > 5) out += "  ...and " + std::to_string(r.errors.size() - 5) + " more errors\n";
    // The fallback note, and the hint about missing buckets, appear only when at least one
    // encounter used a fallback cost centre.
    if (r.encountersWithFallbackCC > 0) {
        out += text::groupDigits(r.encountersWithFallbackCC) + " encounters used fallback cost center assignment (only " +
               text::groupDigits(r.encountersWithProperCC) + " had proper bucket matching)\n";
        if (!r.missingBuckets.empty())
            out += "Missing buckets: " + text::join(r.missingBuckets, ", ") +
                   " (orvane encounters add-missing-cost-centers adds them)\n";
    }
    return out;
}

// Runs a generation (`run` gets the options, the status line and the Ctrl-C
// token); a generation that created nothing is a failure. Ctrl-C cancels it,
// and the old encounters then stay as they were.
template <class Run>
auto runGeneration(Context& ctx, bool allPeriods, Run&& run) {
    // The status line and the interrupt scope stay alive for the whole run. The status line is
    // finished before any output or error, so the summary is not mixed with progress text.
    StatusLine status(ctx);
    InterruptScope interrupt;
    claims::GenerationOptions options;
    // The CLI flag is the inverse of the option: without --all-periods only active-period claims
    // are used.
    options.activePeriodOnly = !allPeriods;
    auto outcome = run(options, status, interrupt.token());
    status.finish();
    const costing::GenerationResult& r = generationOf(outcome);
    // Cancellation is checked before completion, so a Ctrl-C emits its own JSON and exits with
    // kExitCancelled rather than the generic failure.
    if (r.cancelled) {
        ctx.emit(Json{{"cancelled", true}, {"encountersCreated", 0}},
                 "Encounter generation cancelled by user: the encounters are unchanged.");
        throw CliError(claims::kGenerationCancelledMessage, kExitCancelled);
    }
    // An incomplete run fails with its first error message, or with a generic message if it
    // recorded none.
    if (!r.completed) throw CliError(r.errors.empty() ? "Encounter generation failed" : r.errors.front());
    // The whole outcome is returned, not just the generation part, so add-missing-cost-centers can
    // still read the cost centres it added.
    return outcome;
}

// The stored encounter JSON is extended with the review-table fields: the cost-centre name,
// readiness, and the review flag.
Json encounterJson(const claims::ReviewRow& row) {
    Json j = store::toJson(row.encounter);
    j["costCenterName"] = row.costCenterName;
    j["ready"] = row.ready;
    j["needsReview"] = row.needsReview;
    return j;
}

// Maps the four known encounter types to two-letter codes for the table. Any other value,
// including an empty one, is returned unchanged.
std::string shortType(const std::string& type) {
    if (type == "inpatient") return "IP";
    if (type == "outpatient") return "OP";
    if (type == "emergency") return "ED";
    if (type == "day_case") return "DC";
    return type;
}

Json readinessJson(const claims::ReviewReadiness& r) {
    return Json{{"total", r.total},
                {"readyCount", r.readyCount},
                {"incompleteCount", r.incompleteCount},
                {"missingTypeCount", r.missingTypeCount},
                {"missingCostCenterCount", r.missingCostCenterCount},
                {"missingEdTriageCount", r.missingEdTriageCount},
                {"missingOpAttendanceCount", r.missingOpAttendanceCount},
                {"reviewNeededCount", r.reviewNeededCount},
                {"autoFilledHighConfidenceCount", r.autoFilledHighConfidenceCount},
                {"inpatient", r.inpatientCount},
                {"outpatient", r.outpatientCount},
                {"emergency", r.emergencyCount},
                {"dayCase", r.dayCaseCount}};
}

void addEncounterCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("encounters", "Generate and review the encounters of the workspace's claims");
    group->require_subcommand(1);

    // Parsed values live in shared_ptrs captured by the callbacks because they must outlive
    // addEncounterCommands; the same pattern is used by every subcommand below.
    auto allPeriods = std::make_shared<bool>(false);
    auto* generate = group->add_subcommand("generate", "Generate one encounter per claim ID (active-period claims by default)");
    generate->add_flag("--all-periods", *allPeriods, "Use every claim, not only those overlapping the active period's year");
    generate->callback([&ctx, allPeriods] {
        const std::string ws = ctx.workspaceId();
        // The generic lambda receives the options, the status line and the cancel token from
        // runGeneration, and passes pointers to the last two into the engine.
        const auto r = runGeneration(ctx, *allPeriods, [&](const auto& options, auto& status, const auto& cancel) {
            return costing::generateEncounters(ctx.store(), ws, options, &status, &cancel);
        });
        ctx.emit(generationJson(r), generationText(r));
    });

    struct ListArgs {
        bool needsReview = false;
        std::int64_t limit = 25;
        std::int64_t offset = 0;
        std::string type;
        std::string search;
    };
    auto listArgs = std::make_shared<ListArgs>();
    auto* list = group->add_subcommand("list", "One page of the review table");
    list->add_flag("--needs-review", listArgs->needsReview, "Only encounters flagged for review or not ready");
    // The limit must be 1 to 100000 and the offset non-negative, so the query never asks for an
    // empty or negative page.
    list->add_option("--limit", listArgs->limit, "Rows (default 25)")->check(CLI::Range(1, 100000));
    list->add_option("--offset", listArgs->offset, "Rows to skip")->check(CLI::NonNegativeNumber);
    list->add_option("--type", listArgs->type, "inpatient, outpatient, emergency or day_case")
        ->check(CLI::IsMember({"inpatient", "outpatient", "emergency", "day_case"}));
    list->add_option("--search", listArgs->search, "Part of an encounter ID or patient ID");
    list->callback([&ctx, listArgs] {
        claims::ReviewQuery q;
        q.needsReviewOnly = listArgs->needsReview;
        q.limit = listArgs->limit;
        q.offset = listArgs->offset;
        q.type = listArgs->type;
        q.search = listArgs->search;
        const auto page = claims::queryReviewPage(ctx.store(), ctx.workspaceId(), q);
        Json rows = Json::array();
        std::string out;
        // Each row becomes one tab-separated line. The status column shows "Needs Review" when OP
        // attendance is flagged, even if the row is ready; otherwise it shows Ready or Incomplete.
        for (const auto& row : page.rows) {
            rows.push_back(encounterJson(row));
            const auto& e = row.encounter;
            out += e.encounterNumber + "\t" + shortType(e.type) + "\t" + e.admissionDate + "\t" +
                   (row.costCenterName.empty() ? "Unmapped" : row.costCenterName) + "\t" +
                   (e.edTriageLevel ? "triage " + std::to_string(*e.edTriageLevel) : std::string("-")) + "\t" +
                   e.opAttendanceType.value_or("-") + "\t" +
                   (row.encounter.opAttendanceNeedsReview.value_or(false) ? "Needs Review"
                                                                          : row.ready ? "Ready" : "Incomplete") +
                   "\n";
        }
        // The range is 1-based. For offset 50, 25 rows and a total of 80, this prints "Showing 51
        // to 75 of 80". An empty page starts at 0.
        const std::int64_t shownFrom = page.rows.empty() ? 0 : q.offset + 1;
        out += "Showing " + text::groupDigits(shownFrom) + " to " +
               text::groupDigits(q.offset + static_cast<std::int64_t>(page.rows.size())) + " of " +
               text::groupDigits(page.totalCount) + " encounters";
        ctx.emit(Json{{"encounters", rows}, {"totalCount", page.totalCount}, {"offset", q.offset}}, out);
    });

    // Both changes are optional so that "not given" can be told apart from an empty or "none"
    // value, which removes the field.
    struct SetArgs {
        std::string claimId;
        std::optional<std::string> triage;
        std::optional<std::string> opAttendance;
    };
    auto setArgs = std::make_shared<SetArgs>();
    auto* set = group->add_subcommand("set", "Set the ED triage level and/or OP attendance type of a claim's encounter");
    set->add_option("claimId", setArgs->claimId, "Claim ID (the encounter ID)")->required();
    set->add_option("--triage", setArgs->triage, "ED triage level 1-5; \"none\" removes it");
    set->add_option("--op-attendance", setArgs->opAttendance,
                    "\"First Visit\", \"Follow-up Visit\", \"Other\"; an empty text removes it");
    set->callback([&ctx, setArgs] {
        // At least one of the two changes must be given, otherwise this is a usage error.
        if (!setArgs->triage && !setArgs->opAttendance) throw CliError("Give --triage and/or --op-attendance", kExitUsage);
        claims::EncounterMetadataChanges changes;
        if (setArgs->triage) {
            const std::string t = text::trim(*setArgs->triage);
            // Blank or "none" (any case) assigns an empty optional, the value that removes the
            // level, rather than leaving the field untouched.
            if (t.empty() || text::iequals(t, "none")) {
                changes.edTriageLevel = std::optional<std::int64_t>();
            } else {
                std::int64_t level = 0;
                // from_chars must consume the whole trimmed text and the result must be 1 to 5.
                // "3a" stops at 'a' and is rejected, "+3" does not parse, and "07" parses to 7 and
                // fails the range check.
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), level);
                if (ec != std::errc() || end != t.data() + t.size() || level < 1 || level > 5)
                    throw CliError("ED triage level must be a whole number from 1 to 5, not \"" + t + "\"");
                changes.edTriageLevel = level;
            }
        }
        // The OP attendance text is passed as given, so an empty value reaches the update as the
        // removal the help text describes.
        if (setArgs->opAttendance) changes.opAttendanceType = *setArgs->opAttendance;
        const std::string ws = ctx.workspaceId();
        // The encounter is found by claim ID first, because the update works on the encounter's
        // own id.
        const auto e = claims::findEncounterByClaimId(ctx.store(), ws, setArgs->claimId);
        if (!e) throw CliError("No encounter for claim ID " + setArgs->claimId + " in this workspace");
        const auto r = claims::updateEncounterMetadata(ctx.store(), e->id, changes);
        if (!r) throw CliError(r.error());
        ctx.emit(store::toJson(*r), "Updated encounter " + r->encounterNumber + ": triage " +
                                        (r->edTriageLevel ? std::to_string(*r->edTriageLevel) : std::string("none")) +
                                        ", OP attendance " + r->opAttendanceType.value_or("none"));
    });

    auto* autofill = group->add_subcommand("autofill-op", "Fill missing OP attendance types from CPT codes and chronology");
    autofill->callback([&ctx] {
        StatusLine status(ctx);
        // Progress goes through the status line, which is finished before the result is checked so
        // that an error message is not mixed with progress text.
        const auto r = claims::autoFillOpAttendance(ctx.store(), ctx.workspaceId(), &status);
        status.finish();
        if (!r) throw CliError(r.error());
        ctx.emit(Json{{"updated", r->updated},
                      {"cpt", r->fromCpt},
                      {"chronology", r->fromChronology},
                      {"fallback", r->fromFallback},
                      {"flaggedForReview", r->flaggedForReview}},
                 r->title + ": " + r->message);
    });

    auto* readiness = group->add_subcommand("readiness", "Review readiness counts");
    readiness->callback([&ctx] {
        const auto r = claims::getReviewReadiness(ctx.store(), ctx.workspaceId());
        // The text summary mirrors readinessJson, printing the counts by type first, then
        // readiness, the missing-field counts, and the auto-fill and review counts.
        std::string out = "Total Encounters: " + text::groupDigits(r.total) + " (IP " + text::groupDigits(r.inpatientCount) +
                          ", OP " + text::groupDigits(r.outpatientCount) + ", ED " + text::groupDigits(r.emergencyCount) +
                          ", DC " + text::groupDigits(r.dayCaseCount) + ")\n";
        out += "Ready: " + text::groupDigits(r.readyCount) + " • Incomplete: " + text::groupDigits(r.incompleteCount) + "\n";
        out += "Missing type: " + text::groupDigits(r.missingTypeCount) +
               ", cost center: " + text::groupDigits(r.missingCostCenterCount) +
               ", ED triage: " + text::groupDigits(r.missingEdTriageCount) +
               ", OP attendance: " + text::groupDigits(r.missingOpAttendanceCount) + "\n";
        out += "Auto-filled (High Confidence): " + text::groupDigits(r.autoFilledHighConfidenceCount) +
               "\nNeeds Review: " + text::groupDigits(r.reviewNeededCount);
        ctx.emit(readinessJson(r), out);
    });

    auto* confirm = group->add_subcommand("confirm-review", "Confirm the encounters review (every encounter must be ready)");
    confirm->callback([&ctx] {
        // Success returns the review timestamp, emitted as reviewedAt. Failure carries the message
        // from confirmEncountersReview.
        const auto r = claims::confirmEncountersReview(ctx.store(), ctx.workspaceId());
        if (!r) throw CliError(r.error());
        ctx.emit(Json{{"reviewedAt", *r}}, "Encounters Review Confirmed: you can now proceed to the Allocation step.");
    });

    struct AddArgs {
        std::vector<std::string> buckets;
        bool allPeriods = false;
    };
    auto addArgs = std::make_shared<AddArgs>();
    auto* add = group->add_subcommand("add-missing-cost-centers",
                                      "Add the default final cost centres of missing buckets, then regenerate");
    add->add_option("--bucket", addArgs->buckets, "A missing bucket (default: the buckets of the activity types)");
    add->add_flag("--all-periods", addArgs->allPeriods, "Regenerate from every claim");
    add->callback([&ctx, addArgs] {
        const std::string ws = ctx.workspaceId();
        // This is the same generation flow as generate, including cancellation. Here the engine
        // adds the cost centres and regenerates, and runGeneration checks the embedded generation
        // result.
        const auto r = runGeneration(ctx, addArgs->allPeriods, [&](const auto& options, auto& status, const auto& cancel) {
            return costing::addMissingCostCenters(ctx.store(), ws, addArgs->buckets, options, &status, &cancel);
        });
        // The report lists the added count and any per-bucket add errors ahead of the normal
        // generation summary.
        std::string text = "Added " + std::to_string(r.addedCostCenterIds.size()) + " cost center(s)\n";
        for (const auto& e : r.addErrors) text += "  Could not add a cost center: " + e + "\n";
        ctx.emit(Json{{"addedCostCenterIds", r.addedCostCenterIds},
                      {"addErrors", r.addErrors},
                      {"generation", generationJson(r.generation)}},
                 text + generationText(r.generation));
    });

    auto triageFile = std::make_shared<std::string>();
    auto* importTriage = group->add_subcommand("import-triage", "Import ED triage levels by claim ID (CSV or XLSX); all rows or none");
    importTriage->add_option("file", *triageFile, "File with a claim ID and a triage level column")->required();
    importTriage->callback([&ctx, triageFile] {
        const auto r = claims::importEdTriageLevels(ctx.store(), ctx.workspaceId(), *triageFile);
        if (!r) throw CliError(r.error());
        ctx.emit(Json{{"imported", r->imported}}, r->message);
    });

    // The level has no CLI range check, so it is validated in the callback; the default of 0 is
    // never used because --level is required.
    struct SetTriageArgs {
        std::int64_t level = 0;
        std::string filter = "missing";
        bool overwrite = false;
    };
    auto triageArgs = std::make_shared<SetTriageArgs>();
    auto* setTriage = group->add_subcommand("set-triage", "Set one triage level on many emergency encounters");
    setTriage->add_option("--level", triageArgs->level, "Triage level 1-5")->required();
    setTriage->add_option("--filter", triageArgs->filter,
                          "missing: emergency encounters without a level (default); all-ed: every emergency encounter")
        ->check(CLI::IsMember({"missing", "all-ed"}));
    setTriage->add_flag("--overwrite", triageArgs->overwrite, "With all-ed, replace levels already set");
    setTriage->callback([&ctx, triageArgs] {
        if (triageArgs->level < 1 || triageArgs->level > 5)
            throw CliError("ED triage level must be a whole number from 1 to 5");
        // Overwrite is true only for the all-ed filter combined with --overwrite; with the missing
        // filter, the flag has no effect.
        const bool overwrite = triageArgs->filter == "all-ed" && triageArgs->overwrite;
        const auto r = claims::setEdTriageForEncounters(ctx.store(), ctx.workspaceId(), {}, triageArgs->level, overwrite);
        if (!r) throw CliError(r.error());
        ctx.emit(Json{{"updated", r->updated}, {"level", triageArgs->level}}, r->message);
    });

    auto confirmText = std::make_shared<std::string>();
    auto* reset = group->add_subcommand("reset", "Delete the workspace's claims, clinician mappings and encounters");
    reset->add_option("--confirm", *confirmText, "Type DELETE to confirm")->required();
    reset->callback([&ctx, confirmText] {
        // The confirmation must be exactly "DELETE", case-sensitive; anything else is a usage
        // error and nothing is deleted.
        if (*confirmText != "DELETE") throw CliError("Type --confirm DELETE to reset the encounters data", kExitUsage);
        // The message and counts are those returned by resetEncountersData.
        const auto r = claims::resetEncountersData(ctx.store(), ctx.workspaceId());
        if (!r) throw CliError(r.error());
        ctx.emit(Json{{"claimsDeleted", r->claimsDeleted},
                      {"cliniciansDeleted", r->cliniciansDeleted},
                      {"encountersDeleted", r->encountersDeleted}},
                 "Data Reset Complete: " + r->message);
    });
}

// Static registration of the whole encounters group under the name "encounters".
const CommandRegistration reg("encounters", &addEncounterCommands);

}  // namespace

}  // namespace orvane::cli
