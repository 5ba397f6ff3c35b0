/*
 * Drives the Setup stage: it picks the page to show, steps a WizardState through services and
 * suggested cost centres, and writes the result to the store. The wizard functions only change the
 * WizardState. regenerateSuggestions rebuilds both suggestion lists from the reference templates
 * and records the type and services it used, and refreshSuggestionsIfNeeded compares against that
 * record. completeSetup, rerunSetup and the period functions act on the store and on the
 * AppState's active period, and each of them refuses a submitted workspace. completeSetup and
 * createOrActivatePeriod turn store exceptions into a failed Result or an error Notice.
 */
#include "ledger/setup.h"

#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "ledger/costcenters.h"
#include "reference/templates.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane::ledger {

using store::CostCenter;

using store::isSubmitted;

// ---------------------------------------------------------------- page

SetupPage setupPageFor(store::Store& store, const std::optional<store::Workspace>& workspace) {
    if (!workspace) return SetupPage::NoWorkspace;
    // Any cost centre at all, final or overhead, switches to the summary; zero keeps the wizard.
    return countCostCenters(store, workspace->id) > 0 ? SetupPage::Summary : SetupPage::Wizard;
}

// ---------------------------------------------------------------- wizard

WizardState startWizard(const store::Workspace& workspace, int currentYear) {
    WizardState s;
    // The wizard proposes the year before the current year it is given.
    s.costingYear = currentYear - 1;
    // An empty facility type falls back to "hospital", the same default adoptFacilityType uses.
    s.facilityType = workspace.facilityType.empty() ? "hospital" : workspace.facilityType;
    ensureServices(s);
    return s;
}

void ensureServices(WizardState& state) {
    // Only an empty list is refilled; a non-empty one is left alone even if it holds no defaults.
    // When the type's defaults are empty too, the list stays empty.
    if (state.selectedServices.empty()) state.selectedServices = reference::defaultServicesFor(state.facilityType);
}

void toggleService(WizardState& state, const std::string& serviceId) {
    auto it = std::find(state.selectedServices.begin(), state.selectedServices.end(), serviceId);
    // A ticked service is removed and an unticked one is appended, so the list keeps the order in
    // which services were ticked.
    if (it != state.selectedServices.end()) state.selectedServices.erase(it);
    else state.selectedServices.push_back(serviceId);
    // Unticking the last service empties the list, which ensureServices refills with the type's
    // defaults, so the ticked set cannot be emptied while the type has defaults.
    ensureServices(state);
}

void adoptFacilityType(WizardState& state, const std::string& facilityType) {
    const std::string type = facilityType.empty() ? "hospital" : facilityType;
    // Adopting the current type again returns early and keeps the user's ticked services; only a
    // real change replaces them.
    if (type == state.facilityType) return;
    state.facilityType = type;
    state.selectedServices = reference::defaultServicesFor(type);
    ensureServices(state);
}

void regenerateSuggestions(WizardState& state) {
    // Both lists are cleared first, so every regeneration discards removals and catalogue
    // additions made on step 3.
    state.suggestedFinal.clear();
    state.suggestedOverhead.clear();
    for (const auto& s : reference::suggestFinalCostCenters(state.facilityType, state.selectedServices))
        state.suggestedFinal.push_back({s.code, s.name, s.bucket, s.clinicalService, true, SuggestionSource::Suggestion});
    for (const auto& s : reference::suggestOverheadCostCenters(state.facilityType))
        state.suggestedOverhead.push_back({s.code, s.name, s.allocationStats, true, SuggestionSource::Suggestion});
    // This record of what the lists were built from is what refreshSuggestionsIfNeeded checks for
    // staleness.
    state.generatedType = state.facilityType;
    state.generatedServices = state.selectedServices;
}

void refreshSuggestionsIfNeeded(WizardState& state) {
    // Takes its vector by value, so sorting never reorders the state's own lists.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The services are compared as sorted copies, so order is ignored: generated {a, b} and
    // selected {b, a} count as unchanged, while an extra duplicate on one side counts as a change.
    const bool changed = state.generatedType != state.facilityType ||
                         sorted(state.generatedServices) != sorted(state.selectedServices);
    if (changed || (state.suggestedFinal.empty() && state.suggestedOverhead.empty())) regenerateSuggestions(state);
}

void goNext(WizardState& state) {
    // Step 4 is the last step; calls there do nothing.
    if (state.step >= 4) return;
    ++state.step;
    // Only entering step 3 regenerates; moving on from 3 to 4 keeps the edited lists.
    if (state.step == 3) regenerateSuggestions(state);
}

void goBack(WizardState& state) {
    if (state.step <= 1) return;
    // The emptied lists also make the next refreshSuggestionsIfNeeded call rebuild, even if
    // neither the type nor the services changed.
    if (state.step == 3) {
        state.suggestedFinal.clear();
        state.suggestedOverhead.clear();
    }
    --state.step;
    // Going back from step 4 lands on step 3 and rebuilds the lists from the template, so edits
    // made on step 3 are replaced.
    if (state.step == 3) regenerateSuggestions(state);
}

Result<int> parseCustomYear(std::string_view text) {
    const std::string t = text::trim(text);
    long long v = 0;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // Skips one leading plus sign, which std::from_chars would otherwise reject; a lone "+" still
    // fails because nothing is left to parse.
    if (begin != end && *begin == '+') ++begin;
    const auto [p, ec] = std::from_chars(begin, end, v);
    // Empty text, text that is not an integer, and trailing characters such as a decimal part all
    // give the format message.
    if (t.empty() || ec != std::errc() || p != end) return Result<int>::failure("Enter a valid year (e.g., 2024).");
    // The bounds are inclusive. Negative numbers parse, so they fail here with the range message
    // rather than the format message.
    if (v < kMinSetupYear || v > kMaxSetupYear) return Result<int>::failure("Year must be between 2000 and 2100.");
    return static_cast<int>(v);
}

void removeFinalSuggestion(WizardState& state, std::string_view code) {
    // Every suggestion with the code goes, so duplicates added from the catalogue are removed
    // together.
    std::erase_if(state.suggestedFinal, [&](const FinalSuggestion& s) { return s.code == code; });
}

void removeOverheadSuggestion(WizardState& state, std::string_view code) {
    std::erase_if(state.suggestedOverhead, [&](const OverheadSuggestion& s) { return s.code == code; });
}

void addFromCatalogue(WizardState& state, const reference::FinalCatalogueEntry& e) {
    // Catalogue additions are appended selected and tagged Catalog; wizardCatalogue keeps codes
    // already in a list out of the offer.
    state.suggestedFinal.push_back({e.code, e.name, e.bucket, e.clinicalService, true, SuggestionSource::Catalog});
}

void addFromCatalogue(WizardState& state, const reference::OverheadCatalogueEntry& e) {
    state.suggestedOverhead.push_back({e.code, e.name, e.allocationStats, true, SuggestionSource::Catalog});
}

void toggleCatalogBrowser(WizardState& state) { state.showCatalogBrowser = !state.showCatalogBrowser; }

CatalogueOffer wizardCatalogue(const WizardState& state, std::string_view query) {
    std::vector<std::string> finals, overheads;
    for (const auto& s : state.suggestedFinal) finals.push_back(s.code);
    for (const auto& s : state.suggestedOverhead) overheads.push_back(s.code);
    // The codes in both lists are passed so that the offer leaves them out; once a suggestion is
    // removed, its entry is offered again.
    return catalogueOffer(query, finals, overheads, kWizardCatalogueLimits);
}

std::vector<BucketReviewLine> reviewByBucket(const WizardState& state) {
    std::vector<BucketReviewLine> lines;
    for (const auto& s : state.suggestedFinal) {
        // A linear search over the lines built so far keeps buckets in order of first appearance:
        // buckets ED, Ward, ED give line ED with count 2, then Ward with count 1.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.bucket == s.bucket; });
        if (it == lines.end()) {
            lines.push_back({s.bucket, 0, {}});
            it = std::prev(lines.end());
        }
        ++it->count;
        // The separator goes in before every name except the first, so two ED names A and C give
        // "A, C".
        if (!it->names.empty()) it->names += ", ";
        it->names += s.name;
    }
    return lines;
}

// ---------------------------------------------------------------- completing

Result<int> completeSetup(store::AppState& app, std::string_view workspaceId, int costingYear,
                          const std::vector<FinalSuggestion>& finals,
                          const std::vector<OverheadSuggestion>& overheads) {
    store::Store& store = app.store();
    try {
        const auto ws = store.getRecord<store::Workspace>(workspaceId);
        if (!ws) return Result<int>::failure("Workspace not found.", ErrorKind::NotFound);
        // A submitted workspace is refused before anything is written, the period included.
        if (isSubmitted(*ws)) return Result<int>::failure("Workspace is locked", ErrorKind::Conflict);
        const auto period = store::findOrCreatePeriod(store, workspaceId, costingYear);
        // The active period is set before any cost centre is built, and the catch below does not
        // undo it.
        app.setActivePeriod(period);

        // One clock read is shared by every id in the batch.
        const std::int64_t ms = timeutil::nowEpochMs();
        std::vector<CostCenter> records;
        records.reserve(finals.size() + overheads.size());
        for (std::size_t i = 0; i < finals.size(); ++i) {
            const auto& s = finals[i];
            // Both loops pass the same milliseconds and an index that restarts at zero, so a final
            // and an overhead with the same index differ only in the type argument. Every
            // suggestion passed in is inserted; the selected flag is not consulted.
            records.push_back(buildCostCenter(batchCostCenterId(ms, i, kTypeFinal), workspaceId,
                                              {s.code, s.name, kTypeFinal, s.bucket, s.clinicalService, {}}));
        }
        for (std::size_t i = 0; i < overheads.size(); ++i) {
            const auto& s = overheads[i];
            records.push_back(buildCostCenter(batchCostCenterId(ms, i, kTypeOverhead), workspaceId,
                                              {s.code, s.name, kTypeOverhead, {}, {}, s.allocationStats}));
        }
        // All records go in through one insertRecords call inside a transaction on the costCenters
        // table.
        store.runTransaction({"costCenters"}, [&] { store.insertRecords(records); });
        // The count covers every cost centre of the workspace, including any that existed before
        // this call.
        return static_cast<int>(countCostCenters(store, workspaceId));
    } catch (const std::exception& e) {
        log::write("SetupWizard", std::string("Failed to complete setup: ") + e.what());
        return Result<int>::failure(e.what(), ErrorKind::Io);
    }
}

Notice rerunSetup(store::AppState& app, std::string_view workspaceId) {
    store::Store& store = app.store();
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return {Notice::Kind::Error, "Workspace not found", "Select a workspace first."};
    // The locked warning sets refused, so Notice::ok() is false even though the kind is not Error.
    if (isSubmitted(*ws)) return {Notice::Kind::Warning, "Workspace is locked", "Create a new workspace to modify setup.", true};
    // Only cost centres are deleted. The active period is left untouched, and with zero cost
    // centres setupPageFor shows the wizard again.
    store.runTransaction({"costCenters"}, [&] { store.deleteWhere<CostCenter>("workspaceId", {store::iv(workspaceId)}); });
    // The success notice carries an empty title and message.
    return {Notice::Kind::Success, "", ""};
}

Notice createOrActivatePeriod(store::AppState& app, std::string_view workspaceId, std::string_view yearText) {
    store::Store& store = app.store();
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return {Notice::Kind::Error, "Failed to set period", "Workspace not found."};
    if (isSubmitted(*ws)) return {Notice::Kind::Warning, "Workspace is locked", "Create a new workspace to change periods.", true};
    const std::string t = text::trim(yearText);
    long long year = 0;
    // Unlike parseCustomYear, this does not skip a leading plus sign, so "+" followed by digits is
    // rejected here.
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), year);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || year < kMinSetupYear || year > kMaxSetupYear)
        return {Notice::Kind::Error, "Invalid year", "Enter a valid calendar year (e.g., 2024)."};
    try {
        const auto period = store::findOrCreatePeriod(store, workspaceId, static_cast<int>(year));
        // A failure inside findOrCreatePeriod leaves the active period as it was, because
        // setActivePeriod only runs after it returns.
        app.setActivePeriod(period);
        return {Notice::Kind::Success, "Active period set", "Now working on " + std::to_string(year) + "."};
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // An exception with an empty message is reported as "Unknown error".
        return {Notice::Kind::Error, "Failed to set period", what.empty() ? "Unknown error" : what};
    }
}

Notice selectActivePeriod(store::AppState& app, std::string_view workspaceId, const std::optional<std::string>& periodId) {
    store::Store& store = app.store();
    // The lock check applies only when the workspace exists; an unknown workspace id goes on to
    // the period checks.
    if (const auto ws = store.getRecord<store::Workspace>(workspaceId); ws && isSubmitted(*ws))
        return {Notice::Kind::Warning, "Workspace is locked", "Create a new workspace to change periods.", true};
    // A missing id and an empty string both clear the active period. The warning is not marked
    // refused, so ok() is true.
    if (!periodId || periodId->empty()) {
        app.setActivePeriod(std::nullopt);
        return {Notice::Kind::Warning, "Active period cleared", "Select or create a period to continue the workflow."};
    }
    const auto period = store.getRecord<store::CostingPeriod>(*periodId);
    // A period that belongs to another workspace is rejected in the same way as an unknown id.
    if (!period || period->workspaceId != workspaceId)
        return {Notice::Kind::Error, "Invalid period", "Selected period does not belong to this workspace."};
    app.setActivePeriod(*period);
    return {Notice::Kind::Success, "Active period updated", "Now working on " + std::to_string(period->year) + "."};
}

}  // namespace orvane::ledger
