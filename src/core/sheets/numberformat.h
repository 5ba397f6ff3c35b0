#pragma once
// The displayed text of a numeric spreadsheet cell under its number format
// code, as spreadsheet programs show it in the en-US locale.

#include <string>
#include <string_view>

namespace orvane::sheets {

// The format code of a built-in format id; empty for an id without one.
std::string_view builtinFormatCode(int id);

// Whether a format code shows a date or time (y, m, d, h or s outside quoted
// text and brackets, or an elapsed-time bracket such as [h]).
bool isDateFormat(std::string_view code);

// The "General" format: integers as they are, other values with up to eleven
// significant digits, very large or small magnitudes in exponent form.
std::string formatGeneral(double value);

// The value under a format code (sections for positive;negative;zero;text,
// digit placeholders, grouping, percent, exponent, quoted and escaped text,
// currency brackets, dates and times). Serial day numbers count from 1900, or
// from 1904 for workbooks in that date system.
std::string formatNumber(double value, std::string_view code, bool date1904 = false);

}  // namespace orvane::sheets
