#include "common/keys.h"
#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

using namespace orvane;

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
    const std::regex form("ws-[0-9]{13}-[0-9a-z]{1,7}");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(keys::makeKey("ws"), form));
    EXPECT_NE(keys::makeKey("ws", 1), keys::makeKey("ws", 1));
}

TEST(TimeUtil, IsoStampsRoundTrip) {
    EXPECT_EQ(timeutil::isoUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(timeutil::isoUtc(1709284500123), "2024-03-01T09:15:00.123Z");
    EXPECT_EQ(timeutil::isoUtc(-1), "1969-12-31T23:59:59.999Z");
    for (const std::int64_t ms : {std::int64_t(0), std::int64_t(1709284500123), std::int64_t(-1)})
        EXPECT_EQ(timeutil::parseIso8601(timeutil::isoUtc(ms)), ms) << ms;
}

// Reads in a fixed zone four hours ahead of UTC, so that local readings are visible.
class Iso8601 : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) m_savedTz = tz;
        ::setenv("TZ", "GST-4", 1);
        timeutil::reloadTimeZone();
    }
    void TearDown() override {
        if (m_savedTz) ::setenv("TZ", m_savedTz->c_str(), 1); else ::unsetenv("TZ");
        timeutil::reloadTimeZone();
    }
    std::optional<std::string> m_savedTz;
};

TEST_F(Iso8601, ReadsInstantsAndLocalTimes) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {"UTC stamp", "2024-03-01T09:15:00.123Z", 1709284500123},
        {"offset with colon", "2024-03-01T13:15:00.123+04:00", 1709284500123},
        {"offset without colon", "2024-03-01T13:15:00.123+0400", 1709284500123},
        {"negative offset", "2024-03-01T05:15:00.123-04:00", 1709284500123},
        {"blank for the T", "2024-03-01 09:15Z", 1709284500000},
        {"no offset is local time", "2024-03-01T13:15", 1709284500000},
        {"a bare date is local midnight", "2024-03-01", 1709236800000},
        {"leap day", "2024-02-29T00:00:00Z", 1709164800000},
        {"day beyond the month", "2024-02-30", std::nullopt},
        {"no leap day", "2023-02-29", std::nullopt},
        {"month 13", "2024-13-01", std::nullopt},
        {"hour 24", "2024-03-01T24:00Z", std::nullopt},
        {"hour without minutes", "2024-03-01T10", std::nullopt},
        {"point without fraction", "2024-03-01T10:00:00.Z", std::nullopt},
        {"one-digit offset", "2024-03-01T10:00+4", std::nullopt},
        {"text after the offset", "2024-03-01T10:00Z!", std::nullopt},
        {"day first", "01/03/2024 09:15", std::nullopt},
        {"slashes", "2024/03/01", std::nullopt},
        {"five-digit year", "20245-03-01", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(timeutil::parseIso8601(c.text), c.ms) << c.name;
}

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
    EXPECT_EQ(money::toCents(12.345), 1235);
    EXPECT_EQ(money::toCents(std::nan("")), 0);
    EXPECT_TRUE(money::amountsEqual(10.0, 10.009));
    EXPECT_FALSE(money::amountsEqual(10.0, 10.02));
}

TEST(Money, AedTextRoundsHalvesUpwardsAndGroupsDigits) {
    struct Case {
        const char* name;
        double amount;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {"whole dirhams", 1234567.4, money::kAedWhole, "AED 1,234,567"},
        {"half goes up", 2.5, money::kAedWhole, "AED 3"},
        {"negative half goes up too", -2.5, money::kAedWhole, "AED -2"},
        {"negative below half", -0.4, money::kAedWhole, "AED 0"},
        {"negative thousands", -1234.6, money::kAedWhole, "AED -1,235"},
        {"fils", 1234.5, money::kAedWithFils, "AED 1,234.50"},
        {"fils rounded", 30.004, money::kAedWithFils, "AED 30.00"},
        {"negative fils below a dirham", -0.5, money::kAedWithFils, "AED -0.50"},
        {"negative fils", -1000.05, money::kAedWithFils, "AED -1,000.05"},
        {"not a number counts as zero", std::nan(""), money::kAedWithFils, "AED 0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::formatAed(c.amount, c.decimals), c.text) << c.name;
}

TEST(Text, Helpers) {
    EXPECT_EQ(text::trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(text::groupDigits(1234567), "1,234,567");
    EXPECT_EQ(text::groupDigits(-1000), "-1,000");
    EXPECT_EQ(text::groupDigits(999), "999");
    EXPECT_TRUE(text::icontains("Intensive Care", "care"));
    EXPECT_EQ(text::split("a,,b", ',').size(), 3u);
}
