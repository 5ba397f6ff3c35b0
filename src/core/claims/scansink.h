#pragma once
// What scanning a claim document reports, in document order: the number of
// claim elements, then per claim its problems, the clinicians and codes met
// for the first time in the run, and the claim itself.

#include "claims/parsedclaim.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::claims {

class ScanSink {
public:
    virtual void counted(std::int64_t claimElements) = 0;
    virtual void error(std::string message) = 0;
    virtual void warning(std::string message) = 0;
    virtual void newClinician(std::string_view id) = 0;
    virtual void newCode(int type, std::string_view code) = 0;
    // A parsed claim; its views are valid during the call only.
    virtual void claim(const ParsedClaim& claim) = 0;
    // Polled between claims; true ends the scan early.
    virtual bool stopRequested() { return false; }
    virtual ~ScanSink() = default;
};

}  // namespace orvane::claims
