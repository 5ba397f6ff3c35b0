#pragma once
// Money rounding. Each rule has exactly one function; call it everywhere the rule applies.

#include <cmath>
#include <cstdint>
#include <string>

namespace orvane::money {

// Rounding to an integer takes halves upwards (towards +infinity), so -2.5 becomes -2.
inline double roundHalfUp(double value) { return std::floor(value + 0.5); }

// Stored GL amounts and encounter cost lines keep three decimals.
// Rounded once, here, so that every stored amount agrees with every total built from it.
inline double roundTo3Decimals(double value) {
    if (!std::isfinite(value)) return value;
    return roundHalfUp(value * 1000.0) / 1000.0;
}

// Allocation works in whole cents; an amount that is not finite becomes 0.
inline std::int64_t toCents(double amount) {
    if (!std::isfinite(amount)) return 0;
    return static_cast<std::int64_t>(roundHalfUp(amount * 100.0));
}
inline double fromCents(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Amounts count as zero, and totals as equal, within 0.01.
inline bool isZeroAmount(double amount) { return std::fabs(amount) <= 0.01; }
inline bool amountsEqual(double a, double b) { return std::fabs(a - b) <= 0.01; }

// Screens show AED amounts through this one function: "AED 1,234" or, with
// decimals, "AED 1,234.50" (digits grouped, halves rounded upwards). The GL
// editor and the costing figures show whole dirhams, other stages cents.
inline constexpr int kAedWhole = 0;
inline constexpr int kAedWithFils = 2;
std::string formatAed(double amount, int decimals);

}  // namespace orvane::money
