#pragma once
// A scan sink that keeps what a scan or a claim read reports, with each
// parsed claim's record built as the import builds it.

#include "claims/claimreader.h"
#include "claims/claimrecord.h"
#include "claims/claimscanner.h"
#include "claims/runsets.h"
#include "claims/scansink.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

struct ScanRecorder : claims::ScanSink {
    std::int64_t total = 0;  // claim start tags counted
    std::vector<std::string> events;  // "claim {id}", "error: ...", "warning: ..." in order
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> clinicians;
    std::map<int, std::vector<std::string>> codes;
    std::vector<std::string> claimIds;
    std::vector<store::Claim> records;

    void counted(std::int64_t n) override { total += n; }
    void error(std::string m) override {
        events.push_back("error: " + m);
        errors.push_back(std::move(m));
    }
    void warning(std::string m) override {
        events.push_back("warning: " + m);
        warnings.push_back(std::move(m));
    }
    void newClinician(std::string_view id) override { clinicians.emplace_back(id); }
    void newCode(int type, std::string_view code) override { codes[type].emplace_back(code); }
    void claim(const claims::ParsedClaim& c) override {
        events.push_back("claim " + std::string(c.claimId));
        claimIds.emplace_back(c.claimId);
        claims::buildClaimRecord("ws", "imp", c, "2024-01-01T00:00:00.000Z", records.emplace_back());
    }
};

// Scans a whole document held in memory, as the import scans a decompressed one.
inline ScanRecorder scanText(std::string_view text) {
    claims::DocumentWindow window(text);
    claims::ClaimReader reader;
    claims::RunSets sets;
    ScanRecorder sink;
    claims::scanDocument(window, reader, sets, sink);
    return sink;
}

}  // namespace orvane::testing
