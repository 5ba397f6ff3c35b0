/*
 * Test fixture that opens a store in a temporary folder, initializes the app state and creates one
 * hospital workspace before each test. Its helpers add cost centres to that workspace, submit it,
 * or list its centres.
 */
#pragma once
// A store in a temporary folder with one hospital workspace.

#include "ledger/costcenters.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane::ledger::testing {

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = store::Store::openInDir(m_dir.path());
        m_app = std::make_unique<store::AppState>(*m_store);
        m_app->initialize();
        auto ws = m_app->createWorkspace("Al Noor Hospital", "Al Noor", "MF1234", "hospital");
        ASSERT_TRUE(ws.ok()) << ws.error();
        m_ws = *ws;
    }

    store::CostCenter addCenter(const std::string& code, const std::string& type,
                                std::optional<std::string> bucket = std::nullopt, std::string name = "") {
        store::CostCenter cc;
        // The counter starts at 100 and is incremented first, so ids begin at cc-101. Two centres
        // with the same code still get distinct ids, for example cc-101-Genward and
        // cc-102-Genward.
        cc.id = "cc-" + std::to_string(++m_counter) + "-" + code;
        cc.workspaceId = m_ws.id;
        cc.code = code;
        cc.name = name.empty() ? code + " centre" : name;
        cc.type = type;
        cc.bucket = std::move(bucket);
        cc.isActive = true;
        m_store->insertRecord(cc);
        return cc;
    }

    void lockWorkspace() {
        // Tests treat a workspace with status submitted as locked.
        m_store->updateRecord<store::Workspace>(m_ws.id, {{"status", "submitted"}});
    }

    std::vector<store::CostCenter> centres() { return listCostCenters(*m_store, m_ws.id); }

    // Declared before the store and app state, so it is destroyed after them and the folder
    // outlives both.
    orvane::testing::TempDir m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<store::AppState> m_app;
    store::Workspace m_ws;
    int m_counter = 100;
};

}  // namespace orvane::ledger::testing
