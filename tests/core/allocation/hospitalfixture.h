/*
 * Builds a full hospital workspace on top of AllocationTest. It runs the setup wizard for the 2024
 * costing year, completes setup with the suggested final and overhead centres, and reads the
 * created centres back. It then loops over those centres, writing GL rows for each and, for
 * finals, twenty encounters. It queues the analyst statistics and writes them in one upsert before
 * running Auto-fill over the period. A fixed random seed makes every run produce the same amounts,
 * so tests can rely on stable figures. m_finals and m_overheads count the centres of each type for
 * the tests' checks.
 */
#pragma once
// A hospital-sized workspace: the hospital template's 12 final and 26
// overhead cost centres with a year of GL, encounters and the statistics an
// analyst would enter (staff, floor space, assets; patient statistics marked
// not applicable on overheads), then Auto-fill.

#include "allocation/autofill.h"
#include "allocation/statvalues.h"
#include "allocationfixture.h"
#include "ledger/costcenters.h"
#include "ledger/setup.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::allocation::testing {

class HospitalTest : public AllocationTest {
protected:
    void SetUp() override {
        AllocationTest::SetUp();
        const auto ws = *m_store->getRecord<store::Workspace>(m_ws);
        auto wizard = ledger::startWizard(ws, 2025);
        // The costing year is set before suggestions are regenerated, so the suggestions are made
        // for 2024 and match the fixture's period.
        wizard.costingYear = 2024;
        ledger::regenerateSuggestions(wizard);
        ASSERT_TRUE(ledger::completeSetup(*m_app, m_ws, 2024, wizard.suggestedFinal, wizard.suggestedOverhead).ok());
        m_centres = ledger::listCostCenters(*m_store, m_ws);

        // A fixed seed makes the random GL amounts and statistics the same on every run.
        std::mt19937 rng(20240101);
        auto between = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
        // Money is rounded to three decimals; for example, 1234567.89049 becomes 1234567.89.
        auto money = [&](double lo, double hi) { return std::round(between(lo, hi) * 1000) / 1000; };
        std::vector<StatisticEntry> entries;
        auto put = [&](const std::string& cc, const char* statistic, double value, bool applicable = true) {
            StatisticEntry e;
            e.workspaceId = m_ws;
            e.periodId = m_period;
            e.costCenterId = cc;
            e.statistic = statistic;
            // Values are rounded to two decimals, and a statistic marked not applicable is stored
            // as 0 whatever value was passed.
            e.value = applicable ? std::round(value * 100) / 100 : 0;
            e.source = "imported";
            e.provenance = "imported";
            e.isApplicable = applicable;
            entries.push_back(e);
        };
        int finalIndex = 0;
        for (const auto& cc : m_centres) {
            const bool overhead = cc.type == "overhead";
            if (overhead) {
                ++m_overheads;
                addGl(cc.id, "SWNonClin", money(400'000, 6'000'000));
                addGl(cc.id, "OHF", money(50'000, 2'500'000));
            } else {
                ++m_finals;
                addGl(cc.id, "SWDoc", money(1'000'000, 9'000'000));
                addGl(cc.id, "SWNurs", money(800'000, 12'000'000));
                addGl(cc.id, "SWAllied", money(100'000, 2'000'000));
                addGl(cc.id, "MS", money(200'000, 8'000'000));
                // Encounters: inpatients (one still in hospital) and outpatients for every final.
                for (int k = 0; k < 20; ++k) {
                    // day stays within 1..27 and month within 1..12, so every date is valid. For
                    // example, the first final (index 0) with k = 1 gives day 8, month 2 and an
                    // admission of "08/02/2024 07:13".
                    const int day = 1 + (k * 7 + finalIndex) % 27, month = 1 + (k + finalIndex) % 12;
                    char adm[32], dis[32];
                    std::snprintf(adm, sizeof adm, "%02d/%02d/2024 %02d:%02d", day, month, 6 + k % 12, (k * 13) % 60);
                    // Discharge is at most day 28, so no discharge date falls past the end of
                    // February.
                    std::snprintf(dis, sizeof dis, "%02d/%02d/2024 %02d:00", std::min(day + 1 + k % 5, 28), month, 10);
                    // k = 0 is an inpatient admitted in 2023 with no discharge. k = 3, 6, … 18 are
                    // discharged inpatients, and the rest alternate between outpatient (k % 3 ==
                    // 1) and day_case (k % 3 == 2), all without a discharge.
                    if (k == 0) addEncounter(cc.id, "inpatient", "20/12/2023 10:00");
                    else if (k % 3 == 0) addEncounter(cc.id, "inpatient", adm, std::string(dis));
                    else addEncounter(cc.id, k % 3 == 1 ? "outpatient" : "day_case", adm);
                }
                ++finalIndex;
            }
            put(cc.id, "AllFTE", between(4, 160));
            put(cc.id, "Floor", between(60, 2500));
            put(cc.id, "Computers", between(2, 90));
            put(cc.id, "Phones", between(2, 60));
            put(cc.id, "TotAss", between(20'000, 9'000'000));
            // These clinical statistics are applicable only on finals; on overheads they are
            // stored as 0 and marked not applicable.
            put(cc.id, "MedAss", between(5'000, 4'000'000), !overhead);
            put(cc.id, "AssetCosts", between(1'000, 600'000));
            put(cc.id, "Roster", between(2'000, 150'000));
            put(cc.id, "MedFTE", between(1, 40), !overhead);
            put(cc.id, "NurseFTE", between(1, 90), !overhead);
            put(cc.id, "AlliedFTE", between(1, 25), !overhead);
            put(cc.id, "ActualPatUnits", between(500, 90'000), !overhead);
            for (const char* patient : {"AllPats", "InpatAll", "OBD", "OutpatOcc"})
                if (overhead) put(cc.id, patient, 0, false);
            // Overheads pay no clinical salaries: those statistics do not apply to them.
            for (const char* salary : {"ExpSalwageMed", "ExpSalwageNurse", "ExpSalwageAH"})
                if (overhead) put(cc.id, salary, 0, false);
        }
        // All the queued entries go in one upsert, and Auto-fill must run after it so the imported
        // values are already there when it decides what to keep.
        upsertAllocationStatistics(*m_store, entries);
        const auto derived = deriveAllocationStatistics(*m_store, m_ws, m_period);
        ASSERT_TRUE(derived.ok()) << derived.error();
    }

    std::vector<store::CostCenter> m_centres;
    int m_finals = 0;
    int m_overheads = 0;
};

}  // namespace orvane::allocation::testing
