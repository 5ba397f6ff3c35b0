#pragma once
// A data folder with one hospital workspace ("Al Noor Hospital") set up for
// 2024 through the tool, for the command tests that start from there.

#include "cli/clirunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace orvane::testing {

class HospitalCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run("workspace create --name \"Al Noor Hospital\" --facility-id MF1234").exitCode, 0);
        ASSERT_EQ(run("setup --year 2024").exitCode, 0);
        const auto ws = runJson("workspace list");
        ASSERT_EQ(ws.size(), 1u);
        m_ws = ws[0]["id"];
    }

    CliRun run(const std::string& args) { return runCli(m_dir.path(), args); }
    // The command's --json output; its exit code is checked.
    nlohmann::json runJson(const std::string& args, int exitCode = 0) {
        const auto r = run("--json " + args);
        EXPECT_EQ(r.exitCode, exitCode) << args << "\n" << r.err;
        return nlohmann::json::parse(r.out, nullptr, false);
    }

    TempDir m_dir;
    std::string m_ws;
};

}  // namespace orvane::testing
