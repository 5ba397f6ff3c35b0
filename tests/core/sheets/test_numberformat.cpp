/*
 * Checks formatNumber against the text spreadsheet programs display for a value under a number
 * format code. The cases cover sections, thousands scaling, quoted literals, currency tags,
 * exponents, and dates and times built from serial day numbers in both the 1900 and 1904 systems.
 * Separate tests check which codes isDateFormat treats as dates.
 */
#include "sheets/numberformat.h"

#include <gtest/gtest.h>

namespace orvane::sheets {
namespace {

struct FormatCase {
    double value;
    const char* code;
    const char* shown;
};

TEST(NumberFormat, ShowsValuesAsSpreadsheetsDo) {
    // In the 1900 system, serial 45366 is 15 March 2024 and the fraction .75 is 18:00. Serial 60
    // shows as 29 February 1900 even though that day never occurred, so 61 is 1 March.
    const FormatCase cases[] = {
        {1234.5, "General", "1234.5"},
        {0.1 + 0.2, "General", "0.3"},
        {-42, "General", "-42"},
        {123456789012.0, "General", "1.23457E+11"},
        {1234.5, "#,##0.00", "1,234.50"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {0.125, "0.00", "0.13"},        // half up on the decimal form, not binary
        {12.345, "0.00", "12.35"},
        {0.12345, "0.00%", "12.35%"},
        {0.25, "0%", "25%"},
        {1234567, "#,##0", "1,234,567"},
        {1234567, "#,##0,", "1,235"},  // a trailing comma scales by a thousand
        {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
        {0, "#,##0;-#,##0;\"zero\"", "zero"},
        {-1234.5, "\"AED \"#,##0.00;[Red]\\(\"AED \"#,##0.00\\)", "(AED 1,234.50)"},
        {5, "[$€-407]#,##0.00", "€5.00"},
        {12345.678, "0.00E+00", "1.23E+04"},
        {7, "000", "007"},
        {0.5, "#.##", ".5"},
        {45366, "yyyy-mm-dd", "2024-03-15"},
        {45366, "m/d/yyyy", "3/15/2024"},
        {45366.75, "dd/mm/yyyy hh:mm", "15/03/2024 18:00"},
        {45366.75, "h:mm AM/PM", "6:00 PM"},
        {45366, "d-mmm-yy", "15-Mar-24"},
        {45366, "dddd, mmmm d", "Friday, March 15"},
        {1.5, "[h]:mm:ss", "36:00:00"},
        {0.999999999, "hh:mm:ss", "00:00:00"},  // rounds up to the next day's midnight
        {60, "yyyy-mm-dd", "1900-02-29"},       // the 1900 system's phantom leap day
        {61, "yyyy-mm-dd", "1900-03-01"},
        {3.5, "@", "3.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.code), c.shown) << c.code << " " << c.value;
}

TEST(NumberFormat, RecognisesDateFormats) {
    EXPECT_TRUE(isDateFormat("yyyy\\-mm\\-dd"));
    EXPECT_TRUE(isDateFormat("[h]:mm"));
    // Built-in format 14 must resolve to a code that counts as a date.
    EXPECT_TRUE(isDateFormat(builtinFormatCode(14)));
    EXPECT_FALSE(isDateFormat("#,##0.00"));
    EXPECT_FALSE(isDateFormat("\"days\" 0"));  // letters inside quotes are text
    EXPECT_FALSE(isDateFormat("[Red]0.00"));
    EXPECT_FALSE(isDateFormat("General"));
}

TEST(NumberFormat, Uses1904DateSystemWhenAsked) {
    // In the 1904 system serial 0 is 1 January 1904, so 43900 lands on 11 March 2024.
    EXPECT_EQ(formatNumber(43900, "yyyy-mm-dd", true), "2024-03-11");
    EXPECT_EQ(formatNumber(0, "yyyy-mm-dd", true), "1904-01-01");
}

}  // namespace
}  // namespace orvane::sheets
