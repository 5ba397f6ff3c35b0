/*
 * Test fixture for allocation code. SetUp opens a store in a temporary folder, initializes the app
 * state, creates a hospital workspace and finds or creates its 2024 period, which it makes active.
 * The helpers then write records straight into the store, skipping the app's own flows, so each
 * test can set up exactly the cost centres, GL balances, statistic values and encounters it needs.
 * m_ws and m_period are set in SetUp and used by every helper, so a helper must not be called
 * before SetUp has run. stats() and stat() read back what Auto-fill or a helper stored.
 */
#pragma once
// A store in a temporary folder with one hospital workspace and its 2024
// period, and helpers that write cost centres, GL rows, statistic values and
// encounters directly.

#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::allocation::testing {

class AllocationTest : public ::testing::Test {
public:  // the helpers are called from tables of cases too
    void SetUp() override {
        // The store must exist before AppState, which is built on it, and initialize runs before
        // the workspace is created.
        m_store = store::Store::openInDir(m_dir.path());
        m_app = std::make_unique<store::AppState>(*m_store);
        m_app->initialize();
        auto ws = m_app->createWorkspace("Al Noor Hospital", "Al Noor", "MF1234", "hospital");
        // A failed ASSERT ends SetUp early, and googletest then skips the test body.
        ASSERT_TRUE(ws.ok()) << ws.error();
        m_ws = ws->id;
        const auto period = store::findOrCreatePeriod(*m_store, m_ws, 2024);
        m_period = period.id;
        // Making the period active is needed because the app refuses period-bound work without an
        // active period.
        m_app->setActivePeriod(period);
    }

    store::CostCenter addCenter(const std::string& id, const std::string& type,
                                std::vector<std::string> stats = {}, std::optional<std::string> bucket = std::nullopt) {
        store::CostCenter cc;
        cc.id = id;
        cc.workspaceId = m_ws;
        cc.code = "ZZ-" + id;  // not in the DoH catalogue: candidates come from `stats` only
        cc.name = id + " centre";
        cc.type = type;
        cc.isActive = true;
        // An empty list leaves allocationStats at its default instead of setting it to an empty
        // vector.
        if (!stats.empty()) cc.allocationStats = std::move(stats);
        // A final centre with no bucket given gets "OP". Other types keep whatever bucket was
        // passed, which may be none.
        cc.bucket = type == "final" && !bucket ? std::optional<std::string>("OP") : bucket;
        m_store->insertRecord(cc);
        return cc;
    }

    void addGl(const std::string& cc, const std::string& costType, double amount, bool included = true) {
        store::GlAccount gl;
        // The id depends only on workspace, centre and cost type, and putRecord is used, so a
        // second call for the same pair reuses the id. The repeat test relies on this: OHF 25
        // becomes 125, and ward's total moves from 175 to 275.
        gl.id = "gl-" + m_ws + "-" + cc + "-" + costType;
        gl.workspaceId = m_ws;
        gl.code = cc + "-" + costType;
        gl.name = cc + " - " + costType;
        gl.costType = costType;
        gl.costCenterId = cc;
        gl.balance = amount;
        // An excluded row keeps its balance but has an adjusted balance of 0, so it must not count
        // toward Auto-fill totals.
        gl.adjustedBalance = included ? amount : 0;
        gl.isIncluded = included;
        m_store->putRecord(gl);
    }

    store::AllocationStatValue addStat(const std::string& cc, const std::string& statistic, double value,
                                       const std::string& source = "manual",
                                       std::optional<bool> applicable = std::nullopt, bool workspaceWide = false) {
        store::AllocationStatValue v;
        // The id is keyed on centre, statistic and scope, so repeated calls replace one record. A
        // workspace-wide value gets "-all" and no periodId.
        v.id = "stat-" + cc + "-" + statistic + (workspaceWide ? "-all" : "");  // one record per key
        v.workspaceId = m_ws;
        if (!workspaceWide) v.periodId = m_period;
        v.costCenterId = cc;
        v.statistic = statistic;
        v.value = value;
        v.source = source;
        v.isApplicable = applicable;
        v.updatedAt = "2024-01-01T00:00:00.000Z";
        m_store->putRecord(v);
        return v;
    }

    void addEncounter(const std::string& cc, const std::string& type, const std::string& admission,
                      std::optional<std::string> discharge = std::nullopt) {
        store::Encounter e;
        // The pre-increment gives ids, claim numbers and patients starting at 1, each unique
        // within a test.
        e.id = "enc-1-" + std::to_string(++m_counter);
        e.workspaceId = m_ws;
        e.encounterNumber = "CLM-" + std::to_string(m_counter);
        e.patientId = "P" + std::to_string(m_counter);
        e.type = type;
        // Inpatients get source code 3 and every other type gets 1.
        e.sourceEncounterTypeCode = type == "inpatient" ? 3 : 1;
        e.admissionDate = admission;
        e.dischargeDate = std::move(discharge);
        e.costCenterId = cc;
        m_store->insertRecord(e);
    }

    std::vector<store::AllocationStatValue> stats() {
        return m_store->queryWhere<store::AllocationStatValue>("workspaceId", {store::iv(m_ws)});
    }
    // Only values for the fixture's period are matched, so workspace-wide values (no periodId) are
    // never returned here.
    std::optional<store::AllocationStatValue> stat(const std::string& cc, const std::string& statistic) {
        for (auto& s : stats())
            if (s.costCenterId == cc && s.statistic == statistic && s.periodId == m_period) return s;
        return std::nullopt;
    }

    // A "submitted" status locks the workspace; Auto-fill then refuses with a Conflict error.
    void lockWorkspace() { m_store->updateRecord<store::Workspace>(m_ws, {{"status", "submitted"}}); }

    orvane::testing::TempDir m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<store::AppState> m_app;
    std::string m_ws;
    std::string m_period;
    int m_counter = 0;
};

}  // namespace orvane::allocation::testing
