#pragma once
// A small hospital ready for a costing run: the active period of 2025, final
// cost centres of a few buckets with GL rows, an approved allocation run,
// claims with CPT activities and their encounters, and a linked, mapped
// product per bucket.

#include "reference/vocabulary.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"

#include "costingfixture.h"

#include <fmt/format.h>

#include <stdexcept>

namespace orvane::costing::testing {

class CostingRunTest : public CostingTest {
protected:
    void SetUp() override {
        CostingTest::SetUp();
        m_period = store::findOrCreatePeriod(*m_store, m_ws.id, 2025);
        m_app->setActivePeriod(m_period);
    }

    // A five-digit CPT code that falls into the bucket.
    static std::string cptOf(std::string_view bucket) {
        for (int n = 10000; n < 100000; ++n) {
            const auto code = std::to_string(n);
            if (reference::cptRangeBucket(code) == bucket) return code;
        }
        throw std::logic_error("no CPT code for bucket");
    }

    // A GL row of the cost centre; one left out of costing keeps its balance but adjusts to 0.
    void addGl(const std::string& ccId, const std::string& type, double amount, bool included = true) {
        store::GlAccount g;
        g.id = "gl-" + ccId + "-" + type;
        g.workspaceId = m_ws.id;
        g.costCenterId = ccId;
        g.costType = type;
        g.balance = amount;
        g.adjustedBalance = included ? amount : 0;
        g.isIncluded = included;
        m_store->putRecord(g);
    }

    // A final cost centre of the bucket with GL and a linked product mapped to CPT.
    void bucketWithProduct(const std::string& bucket, double amount, bool product = true) {
        const auto cc = addCenter(bucket + "-CC", bucket);
        addGl(cc.id, "SWNurs", amount);
        if (product) save(this->product("P-" + bucket, bucket, {3}, {}, cc.id));
    }

    void approvedAllocation() {
        store::AllocationRun run;
        run.id = "run-alloc-1";
        run.workspaceId = m_ws.id;
        run.periodId = m_period.id;
        run.method = "step_down";
        run.status = "approved";
        run.createdAt = "2026-01-01T00:00:00.000Z";
        run.approvedAt = "2026-01-02T00:00:00.000Z";
        store::AllocationResult r;
        r.costCenterId = "cc-x";
        r.costCenterType = "final";
        r.costBucket = "Other";
        run.results = {r};
        m_store->putRecord(run);
    }

    // A claim of the period (an outpatient visit by default) with its encounter.
    void visit(const std::string& claimId, const std::vector<std::string>& cptCodes, int type = 1,
               const std::string& encounterType = "outpatient", const std::string& start = "10/03/2025 09:00",
               bool encounter = true, const std::string& patient = "") {
        store::Claim c;
        c.id = fmt::format("claim-{:05}", ++m_counter);
        c.workspaceId = m_ws.id;
        c.importId = "imp-1";
        c.claimId = claimId;
        c.patientId = patient.empty() ? "PAT-" + claimId : patient;
        c.encounterType = type;
        c.encounterStart = start;
        c.encounterEnd = start;
        std::string json = "[";
        for (std::size_t i = 0; i < cptCodes.size(); ++i)
            json += fmt::format("{}{{\"type\":3,\"code\":\"{}\",\"quantity\":1}}", i ? "," : "", cptCodes[i]);
        c.activitiesJson = json + "]";
        m_store->putRecord(c);
        if (!encounter) return;
        store::Encounter e;
        e.id = "enc-" + claimId;
        e.workspaceId = m_ws.id;
        e.encounterNumber = claimId;
        e.patientId = c.patientId;
        e.type = encounterType;
        e.sourceEncounterTypeCode = type;
        e.admissionDate = start;
        e.dischargeDate = start;
        e.costCenterId = "cc-src";
        if (encounterType == "outpatient") e.opAttendanceType = "First Visit";
        if (encounterType == "emergency") e.edTriageLevel = 3;
        m_store->putRecord(e);
    }

    void openIssue(const std::string& code) {
        store::ProductMappingIssue issue;
        issue.id = "issue-" + code;
        issue.workspaceId = m_ws.id;
        issue.activityType = 3;
        issue.activityCode = code;
        issue.volume = 1;
        issue.status = "open";
        m_store->putRecord(issue);
    }

    std::vector<store::AuditEntry> audits(const std::string& action) {
        std::vector<store::AuditEntry> out;
        for (auto& e : store::listAuditEntries(*m_store, m_ws.id, m_period.id))
            if (e.action == action) out.push_back(e);
        return out;
    }

    store::CostingPeriod m_period;
};

}  // namespace orvane::costing::testing
