#pragma once
// What an import run reports as it goes, and the figures and lines shown from
// it: the CLI's status line and the Import Claims tab both take them from here.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::claims {

enum class ImportPhase {
    Starting,       // nothing reported yet
    Decompressing,  // a file is being read and its documents extracted
    Parsing,
    Storing,
    Complete,
    Error,
};

// A copy of the run's state, handed to the progress callback at each report.
struct ImportProgress {
    ImportPhase phase = ImportPhase::Starting;
    std::int64_t filesTotal = 0;
    std::int64_t filesProcessed = 0;
    std::int64_t claimsTotal = 0;      // claim elements counted so far
    std::int64_t claimsProcessed = 0;  // claims parsed
    std::int64_t claimsPersisted = 0;  // claims stored
    std::vector<std::string> clinicianIds;                        // distinct, first-seen order
    std::map<int, std::vector<std::string>> activityCodesByType;  // tracked type -> distinct codes, first-seen order
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::int64_t elapsedMs = 0;

    // Claims stored of those counted, 0 to 100; 0 while none are counted.
    int percentage() const;
    // Claims stored per second; 0 while no time has passed.
    std::int64_t rate() const;
    // The run has ended, well or not.
    bool finished() const { return phase == ImportPhase::Complete || phase == ImportPhase::Error; }
};

// The status line of a progress snapshot.
std::string describeImportProgress(const ImportProgress& progress);

// A duration as "{seconds}s" with one decimal, halves rounded up: "1.3s".
std::string secondsText(std::int64_t ms);

struct ImportEstimate {
    std::int64_t estimatedSeconds = 0;
    std::int64_t estimatedClaims = 0;
};
// About 2048 bytes per claim and 5000 claims per second.
ImportEstimate estimateImport(std::uint64_t totalBytes);
// "Est. ~{claims} claims • ~{time}"
std::string describeEstimate(const ImportEstimate& estimate);

}  // namespace orvane::claims
