/*
 * Base fixture for costing tests. SetUp opens a store in the fixture's temporary directory, wraps
 * it in an AppState, initializes it and creates one workspace, failing the test if creation
 * returns an error. The builders tag every record with that workspace's id, so they are only
 * usable after SetUp. One counter starting at 100 numbers both cost centres and claims, so the
 * first centre added is cc-101-<code>. product() only builds a record; save() writes it.
 */
#pragma once
// A store in a temporary folder with one hospital workspace, and small
// builders for cost centres, products and claims.

#include "store/records/claimrecords.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::costing::testing {

class CostingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = store::Store::openInDir(m_dir.path());
        m_app = std::make_unique<store::AppState>(*m_store);
        m_app->initialize();
        auto ws = m_app->createWorkspace("Al Noor Hospital", "Al Noor", "MF1234", "hospital");
        ASSERT_TRUE(ws.ok()) << ws.error();
        m_ws = *ws;
    }

    // Without a name the centre is called "<code> centre" and the type defaults to final; a
    // nullopt bucket stores a centre with no bucket.
    store::CostCenter addCenter(const std::string& code, std::optional<std::string> bucket, std::string name = "",
                                const std::string& type = "final") {
        store::CostCenter cc;
        // Pre-increment makes the first id cc-101-<code>; tests match that exact id.
        cc.id = "cc-" + std::to_string(++m_counter) + "-" + code;
        cc.workspaceId = m_ws.id;
        cc.code = code;
        cc.name = name.empty() ? code + " centre" : name;
        cc.type = type;
        cc.bucket = std::move(bucket);
        m_store->insertRecord(cc);
        return cc;
    }

    // An active patient product of the bucket, linked to the cost centre when one is given.
    store::CostingProduct product(const std::string& code, const std::string& bucket,
                                  std::vector<std::int64_t> types = {}, std::vector<std::string> codes = {},
                                  const std::string& costCenterId = "") const {
        store::CostingProduct p;
        p.id = "prod-" + code;
        p.workspaceId = m_ws.id;
        p.code = code;
        p.name = code + " product";
        p.category = "Other";
        p.costBucket = bucket;
        p.primaryCostDriver = "Count";
        p.activityTypes = std::move(types);
        p.activityCodes = std::move(codes);
        // Only a product given a cost centre gets its id and a single binding to it; otherwise
        // both stay unset.
        if (!costCenterId.empty()) {
            p.costCenterId = costCenterId;
            p.bindings = {{costCenterId, true}};
        }
        return p;
    }

    // The product is taken by value and returned, so a caller can build, save and keep the copy in
    // one expression.
    store::CostingProduct save(store::CostingProduct p) {
        m_store->insertRecord(p);
        return p;
    }

    // A claim row whose activities are (type, code, quantity) triples.
    struct Act {
        int type;
        std::string code;
        double quantity = 1;
    };
    void addClaim(const std::string& claimId, const std::vector<Act>& acts) {
        store::Claim c;
        c.id = "claim-" + std::to_string(++m_counter);
        c.workspaceId = m_ws.id;
        c.importId = "cimp-1";
        c.claimId = claimId;
        c.encounterStart = "2024-03-01T08:00:00Z";
        // The JSON is built by hand: each element has an empty start, the type, the code, the
        // quantity as std::to_string writes it (six decimals) and a net of 0.
        c.activitiesJson = "[";
        for (std::size_t i = 0; i < acts.size(); ++i) {
            if (i) c.activitiesJson += ',';
            c.activitiesJson += "{\"start\":\"\",\"type\":" + std::to_string(acts[i].type) + ",\"code\":\"" +
                                acts[i].code + "\",\"quantity\":" + std::to_string(acts[i].quantity) + ",\"net\":0}";
            // The summary counts activities per type and ignores quantity, so two type-3
            // activities give a count of 2.
            ++c.activitySummary[acts[i].type].count;
        }
        c.activitiesJson += "]";
        m_store->insertRecord(c);
    }

    orvane::testing::TempDir m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<store::AppState> m_app;
    store::Workspace m_ws;
    // Shared by centres and claims, so ids follow the order of all additions, not of each kind.
    int m_counter = 100;
};

}  // namespace orvane::costing::testing
