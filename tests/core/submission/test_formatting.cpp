/*
 * These tables cover the text helpers a submission document uses. Amounts are written with three
 * decimals, rounded half away from zero and without a negative zero. Dates are written in the
 * day-first DoH form in local time, with out-of-range hours and days carried forward. XML text is
 * escaped. The principal procedure is taken from a claim's activity JSON, where a malformed
 * document yields no code at all.
 */
#include "submission/formatting.h"
#include "submission/principalprocedure.h"
#include "submissionfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane::submission;

// Each row traces a value to its text. For example, 9.9996 rounds to 10.000 with the carry into
// the units, and -0.0004 rounds to zero and loses its sign.
TEST(SubmissionFormatting, Amounts) {
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"four decimals are cut to three", 100.1234, "100.123"},
        {"a whole number", 20, "20.000"},
        {"zero", 0, "0.000"},
        {"a negative half thousandth stays", -0.005, "-0.005"},
        {"a half rounds away from zero", 1.0005, "1.001"},
        {"a negative half rounds away from zero", -1.0005, "-1.001"},
        {"just below a half", 2.00049, "2.000"},
        {"a negative amount that rounds to zero has no sign", -0.0004, "0.000"},
        {"negative zero", -0.0, "0.000"},
        {"no digit grouping", 1234567.891, "1234567.891"},
        {"carry into the units", 9.9996, "10.000"},
        {"beyond exact thousandths", 1.5e13, "15000000000000.000"},
        {"not a number is refused by the schema", std::nan(""), "NaN"},
        {"infinity", -inf, "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatAmount(c.value), c.text);
    }
    // An absent optional amount is written as zero.
    EXPECT_EQ(formatAmount(std::optional<double>()), "0.000") << "a missing amount";
}

TEST(SubmissionFormatting, DohDateTimes) {
    // The zone is pinned because ISO times in UTC are converted to local time. At UTC+4, 21:30Z
    // becomes 01:30 on the next day.
    const orvane::submission::testing::ZoneGuard zone("Asia/Dubai");
    struct Case {
        const char* name;
        const char* text;
        const char* written;  // nullptr: fails
    };
    const Case cases[] = {
        {"the DoH form is kept", "05/03/2024 09:05", "05/03/2024 09:05"},
        {"a one-digit hour is kept", "05/03/2024 9:05", "05/03/2024 9:05"},
        {"a date without a time", "5/3/2024", "05/03/2024 00:00"},
        {"29 February of a leap year is kept", "29/02/2024 23:59", "29/02/2024 23:59"},
        {"an hour past 23 carries into the next day", "05/03/2024 25:10", "06/03/2024 01:10"},
        {"a day past the month's end carries into the next month", "29/02/2023 10:00", "01/03/2023 10:00"},
        {"one-digit day and month with time", "5/3/2024 7:05", "05/03/2024 07:05"},
        {"an ISO time in UTC is local", "2024-03-05T21:30:00Z", "06/03/2024 01:30"},
        {"an ISO time without offset is local", "2024-03-05T21:30", "05/03/2024 21:30"},
        {"an ISO date", "2024-12-31", "31/12/2024 00:00"},
        {"a DoH date with seconds is not a DoH date", "05/03/2024 09:05:59", nullptr},
        {"text", "soon", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = formatDohDateTime(c.text);
        if (c.written == nullptr) {
            ASSERT_FALSE(r.ok());
            // A failure quotes the input after "Invalid date: ", which for empty input leaves just
            // the prefix.
            EXPECT_EQ(r.error(), std::string("Invalid date: ") + c.text);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.written);
        }
    }
    // 1709629500000 ms is 09:05 UTC on 5 March 2024, which is 13:05 at UTC+4.
    EXPECT_EQ(formatDohDateTime(std::int64_t{1709629500000}), "05/03/2024 13:05");
}

TEST(SubmissionFormatting, EscapedText) {
    EXPECT_EQ(escapeXmlText("A&B <c> \"d\" 'e'"), "A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos;");
    // An input that is already escaped gets escaped again.
    EXPECT_EQ(escapeXmlText("&amp;"), "&amp;amp;") << "an ampersand is escaped first, once";
    EXPECT_EQ(escapeXmlText("Dr. M\xC3\xBCller"), "Dr. M\xC3\xBCller") << "UTF-8 passes unchanged";
}

// A code in the OR or SPS range wins wherever it appears. Otherwise the first trimmed, non-blank
// code of type 3 is taken. A type must be the number 3, and 3.0 counts, but the text "3" does not.
// The whole text must be a valid JSON array, or no code is returned.
TEST(PrincipalProcedure, Table) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"an OR-range code wins over an earlier one", R"([{"type":3,"code":"99213"},{"type":3,"code":"45378"}])", "45378"},
        {"an SPS-range code counts as theatre", R"([{"type":3,"code":"99213"},{"type":3,"code":"93458"}])", "93458"},
        {"else the first CPT code", R"([{"type":3,"code":"99213"},{"type":3,"code":"71020"}])", "99213"},
        {"codes are trimmed; blank ones dropped", R"([{"type":3,"code":"  "},{"type":3,"code":" 71020 "}])", "71020"},
        {"other activity types are passed over", R"([{"type":5,"code":"45378"},{"type":8,"code":"45378"}])", std::nullopt},
        {"a type written 3.0 is CPT", R"([{"type":3.0,"code":"71020"}])", "71020"},
        {"a type written as text is not", R"([{"type":"3","code":"71020"}])", std::nullopt},
        {"a later duplicate key wins", R"([{"type":3,"code":"99213","code":"45378"}])", "45378"},
        {"an escaped code goes through the full reader", R"([{"type":3,"code":"4537\u0038"}])", "45378"},
        {"non-ASCII text elsewhere", R"([{"type":3,"code":"71020","note":"caf\u00e9 \u00e9"}])", "71020"},
        {"nested values are stepped over", R"([{"obs":[{"type":3,"code":"45378"}],"type":3,"code":"99213"}, 7, null])",
         "99213"},
        {"no activities", "[]", std::nullopt},
        {"not a list", R"({"type":3,"code":"45378"})", std::nullopt},
        {"cut short", R"([{"type":3,"code":"45378"})", std::nullopt},
        {"trailing text", R"([{"type":3,"code":"45378"}] x)", std::nullopt},
        {"a trailing comma", R"([{"type":3,"code":"45378"},])", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The string_view overload is called, so the rows test raw JSON text rather than stored
        // claims.
        EXPECT_EQ(principalProcedureCode(std::string_view(c.json)), c.code);
    }
}
