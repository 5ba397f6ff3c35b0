/*
 * Tests the setup wizard's step state and the ledger calls that complete setup and manage costing
 * periods. The wizard tests drive a state from startWizard through goNext, goBack and the
 * suggestion and catalogue calls, with no store involved. The fixture tests run completeSetup,
 * rerunSetup, createOrActivatePeriod and selectActivePeriod against the fixture's app and store,
 * then read the records back. The last test locks the workspace and checks that each changing call
 * is refused.
 */
#include "ledger/products.h"
#include "ledger/setup.h"
#include "ledgerfixture.h"
#include "reference/catalogue.h"
#include "reference/templates.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvane::ledger {
namespace {

using testing::LedgerTest;

TEST(SetupWizard, StartsOnThePreviousYearWithDefaultServices) {
    store::Workspace ws;
    ws.facilityType = "";
    // Started in 2025, the wizard picks 2024, and an empty facility type becomes hospital with its
    // default services.
    auto s = startWizard(ws, 2025);
    EXPECT_EQ(s.costingYear, 2024);
    EXPECT_EQ(s.facilityType, "hospital");
    EXPECT_EQ(s.selectedServices, reference::defaultServicesFor("hospital"));
    // Unticking every service ticks the defaults again.
    for (const auto& id : reference::defaultServicesFor("hospital")) toggleService(s, id);
    EXPECT_EQ(s.selectedServices, reference::defaultServicesFor("hospital"));
}

TEST(SetupWizard, CustomYear) {
    // Surrounding spaces are allowed. Years outside 2000 to 2100 get one message, and anything
    // that is not a whole number gets another.
    EXPECT_EQ(*parseCustomYear("2031"), 2031);
    EXPECT_EQ(*parseCustomYear(" 2000 "), 2000);
    EXPECT_EQ(parseCustomYear("1999").error(), "Year must be between 2000 and 2100.");
    EXPECT_EQ(parseCustomYear("2101").error(), "Year must be between 2000 and 2100.");
    for (const char* bad : {"2024.5", "", "abc", "20x4"})
        EXPECT_EQ(parseCustomYear(bad).error(), "Enter a valid year (e.g., 2024).") << bad;
}

TEST(SetupWizard, StepThreeStartsFromFreshSuggestions) {
    store::Workspace ws;
    ws.facilityType = "hospital";
    auto s = startWizard(ws, 2025);
    // Two steps forward reach step 3, which fills the suggestion lists.
    goNext(s);
    goNext(s);
    ASSERT_EQ(s.step, 3);
    ASSERT_FALSE(s.suggestedFinal.empty());
    const auto first = s.suggestedFinal.front();
    s.suggestedFinal.erase(s.suggestedFinal.begin());
    goNext(s);
    EXPECT_EQ(s.step, 4);
    // The step-4 review is empty exactly when the final suggestions are.
    EXPECT_EQ(reviewByBucket(s).empty(), s.suggestedFinal.empty());
    // Going back to step 3 regenerates the suggestions, so the removed first entry is back at the
    // front.
    goBack(s);
    EXPECT_EQ(s.suggestedFinal.front().code, first.code);
    goBack(s);  // back from step 3 empties both lists
    EXPECT_TRUE(s.suggestedFinal.empty());
    EXPECT_TRUE(s.suggestedOverhead.empty());
    goNext(s);
    // Removing everything brings the suggestions back.
    s.suggestedFinal.clear();
    s.suggestedOverhead.clear();
    refreshSuggestionsIfNeeded(s);
    EXPECT_FALSE(s.suggestedFinal.empty());
}

TEST(SetupWizard, CatalogueBrowserOffersWhatTheListsLack) {
    store::Workspace ws;
    ws.facilityType = "hospital";
    auto s = startWizard(ws, 2025);
    // This fills the suggestion lists without stepping through the wizard.
    regenerateSuggestions(s);
    const auto genmed = s.suggestedFinal.front();
    const auto firstOverhead = s.suggestedOverhead.front();

    // Every suggested overhead is already in the list, and the final list holds its suggestions.
    auto offer = wizardCatalogue(s, "");
    EXPECT_EQ(offer.finals.size(), reference::finalCatalogue().size() - s.suggestedFinal.size());
    EXPECT_TRUE(offer.overheads.empty());
    EXPECT_EQ(emptyCatalogueText("", false), "All overhead cost centers already added");

    // Removing one suggestion from each list makes exactly those entries offered by the catalogue
    // again.
    removeFinalSuggestion(s, genmed.code);
    removeOverheadSuggestion(s, firstOverhead.code);
    EXPECT_TRUE(std::none_of(s.suggestedFinal.begin(), s.suggestedFinal.end(),
                             [&](const auto& x) { return x.code == genmed.code; }));
    offer = wizardCatalogue(s, "");
    ASSERT_EQ(offer.overheads.size(), 1u);
    EXPECT_EQ(offer.overheads.front().code, firstOverhead.code);

    // Adding from the catalogue appends to the matching list with source Catalog, and the entry
    // leaves the offer.
    addFromCatalogue(s, offer.overheads.front());
    EXPECT_EQ(s.suggestedOverhead.back().code, firstOverhead.code);
    EXPECT_EQ(s.suggestedOverhead.back().source, SuggestionSource::Catalog);
    EXPECT_TRUE(wizardCatalogue(s, "").overheads.empty());

    const auto* cardcath = reference::findFinalCatalogueEntry("Cardcath");
    ASSERT_NE(cardcath, nullptr);
    addFromCatalogue(s, *cardcath);
    // A final entry keeps its catalogue bucket. Once it is added, the search for it finds nothing.
    EXPECT_EQ(s.suggestedFinal.back().bucket, "SPS");
    EXPECT_EQ(s.suggestedFinal.back().source, SuggestionSource::Catalog);
    EXPECT_TRUE(wizardCatalogue(s, "cardiac catheter").finals.empty());
    EXPECT_EQ(emptyCatalogueText("cardiac catheter", true), "No matching cost centers found");

    // The browser starts hidden, and toggleCatalogBrowser flips it.
    EXPECT_FALSE(s.showCatalogBrowser);
    toggleCatalogBrowser(s);
    EXPECT_TRUE(s.showCatalogBrowser);
}

TEST_F(LedgerTest, SetupPageFollowsWorkspaceAndRegister) {
    // With no workspace the page is NoWorkspace. A workspace with no centres shows the wizard, and
    // adding a centre switches it to the summary.
    EXPECT_EQ(setupPageFor(*m_store, std::nullopt), SetupPage::NoWorkspace);
    EXPECT_EQ(setupPageFor(*m_store, m_ws), SetupPage::Wizard);
    addCenter("Genward", "final", "Ward");
    EXPECT_EQ(setupPageFor(*m_store, m_ws), SetupPage::Summary);
}

TEST_F(LedgerTest, CompletingCreatesThePeriodAndTheCostCentresWithoutProducts) {
    auto s = startWizard(m_ws, 2025);
    regenerateSuggestions(s);
    // completeSetup returns the number of centres created, here 12 final and 26 overhead, and
    // creates no costing products.
    auto count = completeSetup(*m_app, m_ws.id, 2024, s.suggestedFinal, s.suggestedOverhead);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 38);
    const auto all = centres();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& c) { return c.type == "final"; }), 12);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& c) { return c.type == "overhead"; }), 26);
    EXPECT_EQ(m_store->countAll<store::CostingProduct>(), 0);
    // The batch keys carry each record's position in its list.
    const std::regex finalKey("cc-[0-9]{13}-([0-9]+)-[0-9a-z]{1,7}");
    const std::regex overheadKey("cc-[0-9]{13}-oh-([0-9]+)-[0-9a-z]{1,7}");
    for (const auto& cc : all) {
        EXPECT_TRUE(cc.isActive);
        std::smatch m;
        if (cc.type == "overhead") {
            ASSERT_TRUE(std::regex_match(cc.id, m, overheadKey)) << cc.id;
            EXPECT_EQ(s.suggestedOverhead[std::stoul(m[1])].code, cc.code);
            // Overhead centres get allocation stats, and final centres get a bucket.
            EXPECT_TRUE(cc.allocationStats && !cc.allocationStats->empty());
        } else {
            ASSERT_TRUE(std::regex_match(cc.id, m, finalKey)) << cc.id;
            EXPECT_EQ(s.suggestedFinal[std::stoul(m[1])].code, cc.code);
            EXPECT_TRUE(cc.bucket.has_value()) << cc.code;
        }
    }

    // The period id is built from the workspace id and the year. The period is opened and made
    // active both on the app and in the stored settings.
    const auto period = m_store->getRecord<store::CostingPeriod>("period-" + m_ws.id + "-2024");
    ASSERT_TRUE(period);
    EXPECT_EQ(period->status, "open");
    EXPECT_EQ(m_app->activePeriod()->id, period->id);
    EXPECT_EQ(store::getSettings(*m_store).activePeriodId.value_or(""), period->id);

    // Re-running empties the register only; completing again reuses the period.
    ASSERT_TRUE(rerunSetup(*m_app, m_ws.id).ok());
    EXPECT_TRUE(centres().empty());
    ASSERT_TRUE(completeSetup(*m_app, m_ws.id, 2024, s.suggestedFinal, {}).ok());
    // Completing twice leaves a single period, and only the twelve finals passed the second time
    // exist.
    EXPECT_EQ(store::listPeriods(*m_store, m_ws.id).size(), 1u);
    EXPECT_EQ(centres().size(), 12u);
}

TEST_F(LedgerTest, PeriodControls) {
    const auto existing = store::findOrCreatePeriod(*m_store, m_ws.id, 2023);
    // An existing year is activated, not duplicated.
    auto n = createOrActivatePeriod(*m_app, m_ws.id, "2023");
    EXPECT_TRUE(n.ok());
    EXPECT_EQ(n.title, "Active period set");
    EXPECT_EQ(n.message, "Now working on 2023.");
    EXPECT_EQ(m_app->activePeriod()->id, existing.id);
    EXPECT_EQ(store::listPeriods(*m_store, m_ws.id).size(), 1u);

    // Years that are out of range, fractional, empty or non-numeric all give the same title and
    // message.
    for (const char* bad : {"1999", "2023.5", "", "next"}) {
        auto r = createOrActivatePeriod(*m_app, m_ws.id, bad);
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.title, "Invalid year");
        EXPECT_EQ(r.message, "Enter a valid calendar year (e.g., 2024).");
    }

    auto foreign = store::findOrCreatePeriod(*m_store, "ws-other", 2022);
    // A period of another workspace is refused, and the active period stays unchanged.
    auto invalid = selectActivePeriod(*m_app, m_ws.id, foreign.id);
    EXPECT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.message, "Selected period does not belong to this workspace.");
    EXPECT_EQ(m_app->activePeriod()->id, existing.id);

    // Passing nullopt clears the active period.
    auto cleared = selectActivePeriod(*m_app, m_ws.id, std::nullopt);
    EXPECT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.title, "Active period cleared");
    EXPECT_FALSE(m_app->activePeriod());

    // Once the workspace is locked, period changes and re-running are refused with their own
    // messages, and completing fails with Conflict. An unknown workspace id gives NotFound.
    lockWorkspace();
    auto locked = createOrActivatePeriod(*m_app, m_ws.id, "2024");
    EXPECT_FALSE(locked.ok());
    EXPECT_EQ(locked.title, "Workspace is locked");
    EXPECT_EQ(locked.message, "Create a new workspace to change periods.");
    auto rerun = rerunSetup(*m_app, m_ws.id);
    EXPECT_FALSE(rerun.ok());
    EXPECT_EQ(rerun.message, "Create a new workspace to modify setup.");
    const auto lockedSetup = completeSetup(*m_app, m_ws.id, 2024, {}, {});
    ASSERT_FALSE(lockedSetup.ok());
    EXPECT_EQ(lockedSetup.errorKind(), ErrorKind::Conflict);
    const auto unknown = completeSetup(*m_app, "ws-nowhere", 2024, {}, {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.errorKind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace orvane::ledger
