/*
 * Each test gets its own temporary store. SetUp opens the store, initialises app state, creates
 * the workspace and makes the 2024 period active. Tests then build a Scenario from the makers,
 * adjust fields and write it with save. clearScenario empties those same four tables between table
 * rows and leaves the workspace and period in place. The zone guard is the first member, so it is
 * constructed before the temporary directory and store and destroyed after them. The local zone
 * therefore holds for setup, the whole test and teardown.
 */
#pragma once
// A store with one hospital workspace (facility MF1234) whose active period is
// 2024, in the Abu Dhabi time zone, and makers of the records a submission
// reads: a costed outpatient visit by default.

#include "common/platform.h"
#include "common/timeutil.h"
#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::submission::testing {

// The bucket and cost-type keys in the order the document writes them.
inline const char* const kBucketKeys[] = {"Allied", "Anaesthesia", "ED",       "ICU",        "Imaging",
                                          "Laboratory", "Physician", "OP",     "OR",         "Other",
                                          "Pharmacy",   "Prosthesis", "Supplies", "SPS",     "Ward"};
// Both key arrays hold fifteen entries, and the round-trip test picks cost lines from them at
// random.
inline const char* const kCostTypeKeys[] = {"SWNurs", "SWDoc", "SWAllied", "SWNonClin", "Laboratory",
                                            "Imaging", "Pharmacy", "Prostheses", "MS", "Hotel",
                                            "GS", "Depreciation", "OHF", "OHC", "NABMs"};

// Runs under a given TZ and restores the previous zone.
class ZoneGuard {
public:
    // The previous TZ is read before it is overwritten. Reloading makes timeutil convert with the
    // new zone straight away, not with one cached earlier.
    explicit ZoneGuard(const char* tz) : m_old(platform::env("TZ")) {
        platform::setEnv("TZ", tz);
        timeutil::reloadTimeZone();
    }
    ~ZoneGuard() {
        // An empty saved value is taken to mean TZ was unset, so a TZ set to the empty string
        // comes back unset rather than empty.
        if (m_old.empty()) platform::unsetEnv("TZ"); else platform::setEnv("TZ", m_old);
        timeutil::reloadTimeZone();
    }
    // Copying is disabled so that only one destructor restores the zone.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    // The TZ value from before construction, or empty when there was none.
    std::string m_old;
};

// The records of a workspace that a submission reads.
struct Scenario {
    // save writes these vectors in the order they are declared here.
    std::vector<store::Claim> claims;
    std::vector<store::ClinicianMapping> mappings;
    std::vector<store::EncounterMinutes> minutes;
    std::vector<store::Encounter> encounters;
};

class SubmissionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store lives in the fixture's temporary directory, so every test starts from an empty
        // store.
        m_store = store::Store::openInDir(m_dir.path());
        m_app = std::make_unique<store::AppState>(*m_store);
        m_app->initialize();
        auto ws = m_app->createWorkspace("Al Noor Hospital", "Al Noor", "MF1234", "hospital");
        // An ASSERT in SetUp only returns from SetUp. On failure m_ws stays default-constructed,
        // and the test body still runs and fails later.
        ASSERT_TRUE(ws.ok()) << ws.error();
        m_ws = *ws;
        // Finds or creates the workspace's 2024 period and makes it active. The round-trip test
        // clears it again.
        m_app->setActivePeriod(store::findOrCreatePeriod(*m_store, m_ws.id, 2024));
    }
    store::Claim claim(const std::string& claimId, const std::string& importId = "cimp-1") const {
        store::Claim c;
        c.workspaceId = m_ws.id;
        c.importId = importId;
        c.claimId = claimId;
        // The record id joins workspace, import and claim, so the same claim id under another
        // import gets a different record. For example, with workspace id w1 the default import
        // gives "w1-cimp-1-C1".
        c.id = m_ws.id + "-" + importId + "-" + claimId;
        c.providerId = "PR1";
        c.patientId = "P1";
        c.facilityId = "MF1234";
        c.encounterType = 1;
        // The times are day-first and the visit lasts 09:05 to 10:00. Tests that move the start
        // past 10:00 rely on this end time.
        c.encounterStart = "05/03/2024 09:05";
        c.encounterEnd = "05/03/2024 10:00";
        c.primaryDiagnosisCode = "J06.9";
        c.clinicianIds = {"D1"};
        // One activity of type 3, code 99213, quantity 1, net 100. Type 3 is the type the
        // principal-procedure tests treat as CPT.
        c.activitiesJson = R"([{"start":"05/03/2024 09:05","type":3,"code":"99213","quantity":1,"net":100}])";
        c.createdAt = c.updatedAt = "2024-03-05T06:00:00.000Z";
        return c;
    }

    store::ClinicianMapping mapping(const std::string& clinicianId, const std::string& specialty,
                                    std::optional<std::string> subSpecialty = std::nullopt) const {
        store::ClinicianMapping m;
        // The id comes from the clinician alone, so two mappings for one clinician share an id.
        m.id = "cmap-" + clinicianId;
        m.workspaceId = m_ws.id;
        m.clinicianId = clinicianId;
        m.specialty = specialty;
        m.subSpecialty = std::move(subSpecialty);
        m.createdAt = m.updatedAt = "2024-03-01T00:00:00.000Z";
        return m;
    }

    store::EncounterMinutes minutes(const std::string& claimId) const {
        store::EncounterMinutes m;
        // Keyed as workspace|claim, so there is one minutes record per claim. Every minute count
        // keeps its default until a test sets it.
        m.id = m_ws.id + "|" + claimId;
        m.workspaceId = m_ws.id;
        m.claimId = claimId;
        m.sourceFile = "minutes.csv";
        m.updatedAt = "2024-03-01T00:00:00.000Z";
        return m;
    }

    // This maker is static and does not know its encounter, so encounterId is left empty here and
    // filled in by encounter().
    static store::CostLine line(const std::string& bucket, const std::string& costType, double amount,
                                bool allocated = false) {
        store::CostLine l;
        l.bucket = bucket;
        l.costType = costType;
        l.amount = amount;
        l.isAllocated = allocated;
        l.sourceCostCenterId = "cc-1";
        return l;
    }

    // An outpatient visit with direct Ward SWNurs 100.1234 and allocated Ward OHF 20.
    store::Encounter encounter(const std::string& number, int n = 0) const {
        store::Encounter e;
        // The id comes only from n, not from the encounter number. Two encounters made with the
        // default n share the id "enc-1709600000000-0", so callers that save several pass distinct
        // n.
        e.id = "enc-1709600000000-" + std::to_string(n);
        e.workspaceId = m_ws.id;
        e.encounterNumber = number;
        e.patientId = "P1";
        e.type = "outpatient";
        e.sourceEncounterTypeCode = 1;
        e.admissionDate = "05/03/2024 09:05";
        e.costCenterId = "cc-1";
        e.opAttendanceType = "First Visit";
        e.costs = {line("Ward", "SWNurs", 100.1234), line("Ward", "OHF", 20, true)};
        // Stamps each cost line with the encounter id that line() could not know.
        for (auto& l : e.costs) l.encounterId = e.id;
        return e;
    }

    // One visit C1 by clinician D1, mapped to ENT.
    Scenario visit() const { return Scenario{{claim("C1")}, {mapping("D1", "ENT")}, {}, {encounter("C1")}}; }

    // Empties what a scenario writes, for the next row of a table.
    void clearScenario() {
        // Only the tables a Scenario writes are emptied. Workspaces and periods are kept.
        m_store->clearTable<store::Claim>();
        m_store->clearTable<store::ClinicianMapping>();
        m_store->clearTable<store::EncounterMinutes>();
        m_store->clearTable<store::Encounter>();
    }

    void save(const Scenario& s) {
        m_store->putRecords(s.claims);
        m_store->putRecords(s.mappings);
        m_store->putRecords(s.minutes);
        m_store->putRecords(s.encounters);
    }

    // Declared first so the zone is in force before the directory and store exist and until after
    // they are gone.
    ZoneGuard m_zone{"Asia/Dubai"};
    orvane::testing::TempDir m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<store::AppState> m_app;
    store::Workspace m_ws;
};

}  // namespace orvane::submission::testing
