// The figures and lines shown from an import's progress, and the estimate.

#include "claims/importprogress.h"

#include <gtest/gtest.h>

using namespace orvane::claims;

TEST(ImportProgressText, EstimateLine) {
    // The expected figures fit 2048 bytes and 5000 claims per second: 51,200,000 / 2048 = 25,000
    // claims in 5 s. The second size gives 450,000 claims in 90 s, shown as ~2m.
    const auto e = estimateImport(51'200'000);
    EXPECT_EQ(e.estimatedClaims, 25'000);
    EXPECT_EQ(e.estimatedSeconds, 5);
    EXPECT_EQ(describeEstimate(e), "Est. ~25,000 claims \u2022 ~5s");
    EXPECT_EQ(describeEstimate(estimateImport(2048ull * 5000 * 90)), "Est. ~450,000 claims \u2022 ~2m");
}

TEST(ImportProgressText, LinePerPhase) {
    ImportProgress p;
    p.claimsTotal = 2500;
    p.claimsProcessed = 1234;
    p.claimsPersisted = 2000;
    p.elapsedMs = 1250;
    // Storing shows 2,000 of 2,500 as 80%, and 2,000 claims over 1.25 s as 1,600 a second.
    // Complete shows 1,250 ms as 1.3s. Error with no messages says Unknown error, and Starting
    // falls back to Processing....
    const std::pair<ImportPhase, const char*> cases[] = {
        {ImportPhase::Decompressing, "Decompressing file..."},
        {ImportPhase::Parsing, "Parsing: 1,234 claims found"},
        {ImportPhase::Storing, "Storing: 2,000 / 2,500 (80%) - 1,600 claims/sec"},
        {ImportPhase::Complete, "Complete: 2,000 claims imported in 1.3s"},
        {ImportPhase::Error, "Error: Unknown error"},
        {ImportPhase::Starting, "Processing..."},
    };
    for (const auto& [phase, line] : cases) {
        p.phase = phase;
        EXPECT_EQ(describeImportProgress(p), line);
    }
    // With messages present, the error line shows only the first.
    p.phase = ImportPhase::Error;
    p.errors = {"first", "second"};
    EXPECT_EQ(describeImportProgress(p), "Error: first");
}

TEST(ImportProgressText, PercentageRateAndSeconds) {
    struct Case {
        const char* what;
        std::int64_t total, persisted, elapsedMs;
        int percentage;
        std::int64_t rate;
        const char* seconds;
    };
    // 1 of 8 is 12.5%, rounded up to 13, and 11 of 10 is capped at 100. 999 of 1000 rounds to 100
    // while 4 of 1000 rounds to 0. The rate is persisted claims per elapsed second, 0 with no
    // time.
    const Case cases[] = {
        {"nothing counted or timed yet", 0, 0, 0, 0, 0, "0.0s"},
        {"stored without a count", 0, 2000, 0, 0, 0, "0.0s"},
        {"halves round up", 8, 1, 1000, 13, 1, "1.0s"},
        {"never above 100", 10, 11, 999, 100, 11, "1.0s"},
        {"a tenth of a second, halves up", 1000, 999, 1250, 100, 799, "1.3s"},
        {"just below a half", 1000, 4, 1249, 0, 3, "1.2s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportProgress p;
        p.claimsTotal = c.total;
        p.claimsPersisted = c.persisted;
        p.elapsedMs = c.elapsedMs;
        EXPECT_EQ(p.percentage(), c.percentage);
        EXPECT_EQ(p.rate(), c.rate);
        EXPECT_EQ(secondsText(c.elapsedMs), c.seconds);
    }
    // A negative elapsed time is shown as zero.
    EXPECT_EQ(secondsText(-20), "0.0s");
}
