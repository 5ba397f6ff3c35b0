/*
 * Sets up a fresh store in a temporary directory with one workspace, then writes claims, final
 * cost centres, clinician mappings and the active period directly as records, so encounter-stage
 * tests can build their input without running an import. The constructor opens the store and
 * inserts the workspace, and every add method relies on that workspace existing. addClaim also
 * rewrites the single import record each time, carrying the clinicians seen so far. encounters()
 * reads back what the stage wrote. EncounterStageTest combines this with a gtest fixture so that
 * each test gets its own store.
 */
#pragma once
// A workspace in a fresh store with claims, cost centres and mappings written
// as records, for the tests of the encounter stage.

#include "claims/clinicianmappings.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

// Input for addClaim. A row left at its defaults gives a claim for patient P1 at the fixed start
// time, with no end, no clinicians and an empty activity list.
struct ClaimRow {
    std::string claimId;
    std::int64_t encounterType = 1;
    std::string start = "05/03/2024 08:00";
    std::optional<std::string> end;
    std::string patientId = "P1";
    std::vector<std::string> clinicians;
    std::vector<int> activityTypes;  // the activity summary's types
    std::string activitiesJson = "[]";
};

// One workspace "ws-1" in its own store.
class EncounterWorkspace {
public:
    // Every record the fixture writes uses this workspace id.
    static constexpr const char* kWs = "ws-1";

    EncounterWorkspace() {
        // m_store is declared after m_dir, so the directory exists before the store opens and the
        // store is destroyed before the directory.
        m_store = store::Store::open(m_dir.path() / "t.sqlite3");
        store::Workspace ws;
        ws.id = kWs;
        ws.name = "Test";
        ws.facilityId = "MF100";
        ws.facilityType = "hospital";
        m_store->insertRecord(ws);
    }

    store::Store& st() { return *m_store; }

    // Claims get ascending record ids in the order they are added, so the first added is the earliest import.
    void addClaim(const ClaimRow& row) {
        store::Claim c;
        char id[32];
        // The counter is zero-padded, so the first two claims get "claim-000001" and
        // "claim-000002", and the ids sort as strings in the order the claims were added.
        std::snprintf(id, sizeof id, "claim-%06d", ++m_claimCount);
        c.id = id;
        c.workspaceId = kWs;
        // All claims share the one import "imp-1".
        c.importId = "imp-1";
        c.claimId = row.claimId;
        c.patientId = row.patientId;
        c.encounterType = row.encounterType;
        c.encounterStart = row.start;
        c.encounterEnd = row.end;
        c.clinicianIds = row.clinicians;
        // Each listed type gets the same summary entry {1, 10.0}. A repeated type writes the same
        // key again, so it still yields one entry.
        for (int t : row.activityTypes) c.activitySummary[t] = {1, 10.0};
        c.activitiesJson = row.activitiesJson;
        m_store->insertRecord(c);
        // Keeps clinician ids unique, in the order they were first seen across all claims added so
        // far.
        for (const auto& cl : row.clinicians)
            if (std::find(m_clinicians.begin(), m_clinicians.end(), cl) == m_clinicians.end()) m_clinicians.push_back(cl);
        store::ClaimsImport imp;
        imp.id = "imp-1";
        imp.workspaceId = kWs;
        imp.filename = "claims.xml";
        imp.clinicianIds = m_clinicians;
        imp.importedAt = "2024-06-01T00:00:00.000Z";
        // putRecord rewrites the one import record after each claim. For example, adding claims
        // with clinicians {D1} and then {D2, D1} leaves clinicianIds as {D1, D2}.
        m_store->putRecord(imp);
    }

    // Returns the id so that a test can pass the call's result straight on. The code is derived as
    // "C-" + id, and the type is always "final".
    std::string addFinal(const std::string& id, const std::string& name, std::optional<std::string> bucket = std::nullopt,
                         std::optional<std::string> clinicalService = std::nullopt) {
        store::CostCenter cc;
        cc.id = id;
        cc.workspaceId = kWs;
        cc.code = "C-" + id;
        cc.name = name;
        cc.type = "final";
        cc.bucket = std::move(bucket);
        cc.clinicalService = std::move(clinicalService);
        m_store->insertRecord(cc);
        return id;
    }

    void setActivePeriod(int year) {
        // Finds or creates the period for the year, then stores its id as the active period in the
        // settings.
        const auto p = store::findOrCreatePeriod(*m_store, kWs, year);
        store::updateSettings(*m_store, store::Json{{"activePeriodId", p.id}});
    }

    void mapClinician(const std::string& id, const std::string& specialty) {
        claims::ClinicianMappingValues v;
        v.clinicianId = id;
        v.specialty = specialty;
        claims::saveClinicianMapping(*m_store, kWs, v);
    }

    // The workspace's encounters keyed by claim ID.
    std::map<std::string, store::Encounter> encounters() {
        std::map<std::string, store::Encounter> out;
        // emplace never overwrites, so if two encounters share an encounterNumber, the first one
        // the query returns is kept.
        for (auto& e : m_store->queryWhere<store::Encounter>("workspaceId", {store::iv(kWs)}))
            out.emplace(e.encounterNumber, std::move(e));
        return out;
    }

    // Relies on the workspace record that the constructor inserted.
    store::Workspace workspace() { return *m_store->getRecord<store::Workspace>(kWs); }

    TempDir m_dir;
    std::unique_ptr<store::Store> m_store;
    int m_claimCount = 0;
    std::vector<std::string> m_clinicians;
};

class EncounterStageTest : public ::testing::Test, public EncounterWorkspace {};

// An activity list with one activity per (type, code).
inline std::string activities(std::initializer_list<std::pair<int, const char*>> items) {
    // With {3,"A"} and {4,"B"} this gives
    // [{"type":3,"code":"A","quantity":1},{"type":4,"code":"B","quantity":1}]. An empty list gives
    // "[]".
    std::string out = "[";
    for (const auto& [type, code] : items) {
        // A comma goes in only once the string holds more than the opening bracket, so no comma
        // comes before the first item.
        if (out.size() > 1) out += ",";
        out += "{\"type\":" + std::to_string(type) + ",\"code\":\"" + code + "\",\"quantity\":1}";
    }
    return out + "]";
}

}  // namespace orvane::testing
