/*
 * Tests the shared helpers: base-36 fraction digits and generated keys, ISO-8601 UTC stamps in
 * signed milliseconds, money rounding, cents and tolerant comparison, and text trimming, digit
 * grouping, case-insensitive search and splitting. Table tests loop over named cases and stream
 * each name into the failure message, so a failing row is identified. No test shares state with
 * another.
 */
#include "common/keys.h"
#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"

#include <gtest/gtest.h>

#include <regex>

using namespace orvane;

// Each digit is the whole part of the fraction times 36, with 0-9 then a-z: 0.5 * 36 = 18 gives
// 'i' and leaves nothing, so the expansion ends there. The second argument caps the digit count,
// which is why the last row stops at seven.
TEST(Keys, Base36FractionDigits) {
    struct Case {
        const char* name;
        double fraction;
        const char* expected;
    };
    const Case cases[] = {
        {"short expansion stops early", 0.5, "i"},
        {"zero has no digits", 0.0, ""},
        {"a third", 1.0 / 3.0, "c"},
        {"seven digits at most", 0.123456789, "4fzzzxj"},
    };
    for (const auto& c : cases) EXPECT_EQ(keys::base36Fraction(c.fraction, 7), c.expected) << c.name;
}

TEST(Keys, MadeKeysHaveTheirForm) {
    // The required form is the prefix, a dash, exactly 13 decimal digits, a dash and one to seven
    // lowercase base-36 digits; fifty draws give a random tail many chances to break it.
    const std::regex form("ws-[0-9]{13}-[0-9a-z]{1,7}");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(keys::makeKey("ws"), form));
    // Two keys made with the same second argument must still differ, so that argument alone does
    // not decide the key.
    EXPECT_NE(keys::makeKey("ws", 1), keys::makeKey("ws", 1));
}

// Stamps are signed milliseconds since the epoch: -1 must be the last millisecond of 1969, and a
// +04:00 offset is subtracted, so 13:15 there is 09:15 UTC and parses to the same value.
TEST(TimeUtil, IsoStampsRoundTrip) {
    EXPECT_EQ(timeutil::isoUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(timeutil::isoUtc(1709284500123), "2024-03-01T09:15:00.123Z");
    EXPECT_EQ(timeutil::parseIsoUtc("2024-03-01T09:15:00.123Z"), 1709284500123);
    EXPECT_EQ(timeutil::parseIsoUtc("2024-03-01T13:15:00.123+04:00"), 1709284500123);
    EXPECT_EQ(timeutil::isoUtc(-1), "1969-12-31T23:59:59.999Z");
    // Text not in ISO form, or with month 13, must give an empty result rather than a number.
    EXPECT_FALSE(timeutil::parseIsoUtc("01/03/2024 09:15"));
    EXPECT_FALSE(timeutil::parseIsoUtc("2024-13-01"));
}

// Halves round toward positive infinity, so -2.5 becomes -2 as a whole number while 2.5 becomes 3;
// at three decimals 0.0005 rounds up to 0.001.
TEST(Money, RoundingRules) {
    struct Case {
        const char* name;
        double in;
        double three;
        double whole;
    };
    const Case cases[] = {
        {"halves go up", 2.5, 2.5, 3},
        {"negative halves go up too", -2.5, -2.5, -2},
        {"three decimals", 1.23456, 1.235, 1},
        {"third decimal half", 0.0005, 0.001, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(money::roundTo3Decimals(c.in), c.three) << c.name;
        EXPECT_DOUBLE_EQ(money::roundHalfUp(c.in), c.whole) << c.name;
    }
    // 12.345 rounds up to 1235 cents and NaN maps to 0; amountsEqual accepts a 0.009 difference
    // but not 0.02, so its tolerance lies between them.
    EXPECT_EQ(money::toCents(12.345), 1235);
    EXPECT_EQ(money::toCents(std::nan("")), 0);
    EXPECT_TRUE(money::amountsEqual(10.0, 10.009));
    EXPECT_FALSE(money::amountsEqual(10.0, 10.02));
}

TEST(Text, Helpers) {
    EXPECT_EQ(text::trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(text::groupDigits(1234567), "1,234,567");
    EXPECT_EQ(text::groupDigits(-1000), "-1,000");
    EXPECT_EQ(text::groupDigits(999), "999");
    EXPECT_TRUE(text::icontains("Intensive Care", "care"));
    // Adjacent separators keep the empty field between them, so "a,,b" gives three parts.
    EXPECT_EQ(text::split("a,,b", ',').size(), 3u);
}
