/*
 * Turns a progress snapshot into its figures and status line, and an input size into a rough
 * estimate. percentage and rate both derive from claimsPersisted. describeImportProgress picks its
 * line by phase and, in the Storing phase, uses those two figures. The estimate functions depend
 * only on the byte count, not on any snapshot.
 */
#include "claims/importprogress.h"

#include "common/money.h"
#include "common/text.h"

#include <algorithm>

namespace orvane::claims {

int ImportProgress::percentage() const {
    if (claimsTotal <= 0) return 0;
    // Half-up rounding, capped at 100 because claimsTotal can lag behind what is stored. For
    // example, 2 of 3 stored gives 66.67, which becomes 67.
    const double share = static_cast<double>(claimsPersisted) / static_cast<double>(claimsTotal) * 100.0;
    return static_cast<int>(std::min(100.0, money::roundHalfUp(share)));
}

std::int64_t ImportProgress::rate() const {
    // For example, 1500 claims stored in 600 ms gives 2500 per second.
    if (elapsedMs <= 0) return 0;
    return static_cast<std::int64_t>(
        money::roundHalfUp(static_cast<double>(claimsPersisted) / static_cast<double>(elapsedMs) * 1000.0));
}

std::string secondsText(std::int64_t ms) {
    // Negative durations count as 0, and adding 50 rounds to the nearest tenth with halves up. For
    // example, 1250 ms gives 13 tenths, which is "1.3s".
    const std::int64_t tenths = (std::max<std::int64_t>(ms, 0) + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "s";
}

std::string describeImportProgress(const ImportProgress& p) {
    switch (p.phase) {
        case ImportPhase::Decompressing: return "Decompressing file...";
        case ImportPhase::Parsing: return "Parsing: " + text::groupDigits(p.claimsProcessed) + " claims found";
        case ImportPhase::Storing:
            return "Storing: " + text::groupDigits(p.claimsPersisted) + " / " + text::groupDigits(p.claimsTotal) +
                   " (" + std::to_string(p.percentage()) + "%) - " + text::groupDigits(p.rate()) + " claims/sec";
        case ImportPhase::Complete:
            return "Complete: " + text::groupDigits(p.claimsPersisted) + " claims imported in " +
                   secondsText(p.elapsedMs);
        case ImportPhase::Error:
            return "Error: " + (p.errors.empty() ? std::string("Unknown error") : p.errors.front());
        // Starting, and any value outside the listed phases, gets the generic line below.
        case ImportPhase::Starting: break;
    }
    return "Processing...";
}

ImportEstimate estimateImport(std::uint64_t totalBytes) {
    ImportEstimate e;
    // For example, 10,240,000 bytes gives 5000 claims, which gives 1 second.
    e.estimatedClaims = static_cast<std::int64_t>(money::roundHalfUp(static_cast<double>(totalBytes) / 2048.0));
    e.estimatedSeconds =
        static_cast<std::int64_t>(money::roundHalfUp(static_cast<double>(e.estimatedClaims) / 5000.0));
    return e;
}

std::string describeEstimate(const ImportEstimate& e) {
    const std::int64_t s = e.estimatedSeconds;
    // Under a minute shows seconds; otherwise minutes are rounded half up, so 90 s gives 1.5,
    // which shows as "2m".
    const std::string time =
        s < 60 ? std::to_string(s) + "s"
               : std::to_string(static_cast<std::int64_t>(money::roundHalfUp(static_cast<double>(s) / 60.0))) + "m";
    return "Est. ~" + text::groupDigits(e.estimatedClaims) + " claims \u2022 ~" + time;
}

}  // namespace orvane::claims
