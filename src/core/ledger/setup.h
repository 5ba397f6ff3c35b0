#pragma once
// Setup of a workspace: the costing period and the first cost centres from
// the facility template, the wizard's state and rules, and the summary page's
// period management.

#include "common/result.h"
#include "ledger/costcenters.h"
#include "reference/catalogue.h"
#include "store/records/ledgerrecords.h"
#include "store/workspaces.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ledger {

inline constexpr int kMinSetupYear = 2000;
inline constexpr int kMaxSetupYear = 2100;

// Where a wizard suggestion came from: the facility template or the catalogue browser.
enum class SuggestionSource { Suggestion, Catalog };

struct FinalSuggestion {
    std::string code;
    std::string name;
    std::string bucket;
    std::string clinicalService;
    bool selected = true;
    SuggestionSource source = SuggestionSource::Suggestion;
};

struct OverheadSuggestion {
    std::string code;
    std::string name;
    std::vector<std::string> allocationStats;
    bool selected = true;
    SuggestionSource source = SuggestionSource::Suggestion;
};

// A notification for the user: the screen shows it as a toast, the command line prints it.
struct Notice {
    enum class Kind { Success, Warning, Error } kind = Kind::Success;
    std::string title;
    std::string message;
    bool refused = false;  // nothing was changed
    bool ok() const { return kind != Kind::Error && !refused; }
};

// ---------------------------------------------------------------- page

// What the Setup stage shows: a request for a workspace, the wizard for a
// workspace without cost centres, else the summary page.
enum class SetupPage { NoWorkspace, Wizard, Summary };
SetupPage setupPageFor(store::Store& store, const std::optional<store::Workspace>& workspace);

// ---------------------------------------------------------------- wizard

struct WizardState {
    int step = 1;
    int costingYear = 0;
    std::string facilityType;
    std::vector<std::string> selectedServices;
    std::vector<FinalSuggestion> suggestedFinal;
    std::vector<OverheadSuggestion> suggestedOverhead;
    bool showCatalogBrowser = false;
    std::optional<int> bedCount;  // shown only

    // What the suggestions were generated for.
    std::string generatedType;
    std::vector<std::string> generatedServices;
};

// The wizard for a workspace: the previous calendar year, the workspace's
// facility type (hospital when none) and its default services.
WizardState startWizard(const store::Workspace& workspace, int currentYear);
// Ticks the facility type's defaults whenever no service is ticked.
void ensureServices(WizardState& state);
void toggleService(WizardState& state, const std::string& serviceId);
// Takes over a changed workspace facility type with its default services.
void adoptFacilityType(WizardState& state, const std::string& facilityType);
// Fresh suggestions from the template for the type and ticked services.
void regenerateSuggestions(WizardState& state);
// Regenerates when the type or the ticked set changed since the last generation, or both lists are empty.
void refreshSuggestionsIfNeeded(WizardState& state);
void goNext(WizardState& state);  // step 3 is entered with fresh suggestions
void goBack(WizardState& state);  // leaving step 3 backwards empties both lists
// The "Custom year" field: the year, or "Enter a valid year (e.g., 2024)." /
// "Year must be between 2000 and 2100.".
Result<int> parseCustomYear(std::string_view text);

// Step 3's list edits: "Remove" drops a suggestion, the browser's "Add" appends an entry.
void removeFinalSuggestion(WizardState& state, std::string_view code);
void removeOverheadSuggestion(WizardState& state, std::string_view code);
void addFromCatalogue(WizardState& state, const reference::FinalCatalogueEntry& entry);
void addFromCatalogue(WizardState& state, const reference::OverheadCatalogueEntry& entry);
void toggleCatalogBrowser(WizardState& state);
// The catalogue browser: at most 300 final and 50 overhead entries matching the
// query, minus the codes already in the respective list.
inline constexpr CatalogueLimits kWizardCatalogueLimits{300, 50};
CatalogueOffer wizardCatalogue(const WizardState& state, std::string_view query);

struct BucketReviewLine {
    std::string bucket;
    int count = 0;
    std::string names;  // joined with ", "
};
// Final suggestions by bucket in order of first appearance.
std::vector<BucketReviewLine> reviewByBucket(const WizardState& state);

// ---------------------------------------------------------------- completing

// Finds or creates the year's period and makes it active, then inserts one
// cost centre per suggestion (final ones first) in one batch. Returns the
// number of the workspace's cost centres afterwards. The period stays when the
// insertion fails. Fails with NotFound for an unknown workspace, Conflict for a
// submitted one and Io when the store fails.
Result<int> completeSetup(store::AppState& app, std::string_view workspaceId, int costingYear,
                          const std::vector<FinalSuggestion>& finals,
                          const std::vector<OverheadSuggestion>& overheads);

// Deletes every cost centre of the workspace (GL rows, products, statistics and
// periods stay); refused for a submitted workspace.
Notice rerunSetup(store::AppState& app, std::string_view workspaceId);

// The "New year" field of the summary page.
Notice createOrActivatePeriod(store::AppState& app, std::string_view workspaceId, std::string_view yearText);
// The "Active period" choice: a period id, or none to clear it.
Notice selectActivePeriod(store::AppState& app, std::string_view workspaceId, const std::optional<std::string>& periodId);

}  // namespace orvane::ledger
