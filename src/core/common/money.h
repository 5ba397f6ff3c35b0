#pragma once
// Money rounding. Each rule has exactly one function; call it everywhere the rule applies.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// XML amounts are written with three decimals; a value exactly halfway between
// two thousandths rounds away from zero (std::round). Gives the amount in
// thousandths while they are exact in a double (|amount| below 9e12), else none.
inline std::optional<std::int64_t> toXmlThousandths(double amount) {
    const double scaled = amount * 1000.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(std::round(scaled));
}
// Largest-remainder apportionment of whole cents, the only way allocation
// splits money, so that no cent is created or lost: the shares of a split
// always sum to exactly `cents`.
//
// Each share with a positive finite rate gets floor(|cents| x rate); the cents
// still missing go one by one to the largest cut-off fractions, ties to the
// lower `tieOrder`, round the list again when more cents remain than shares.
// Every share takes the sign of `cents`. `out[i]` receives share i's cents (0
// for a share without a positive rate); rates need not sum to 1 exactly.
void apportionCentsInto(std::int64_t cents, std::span<const double> rates, std::span<const std::uint32_t> tieOrder,
                        std::span<std::int64_t> out);

struct CentShare {
    std::string id;
    double rate = 0;
};
struct CentAmount {
    std::string id;
    std::int64_t cents = 0;
};
// The same split by share ids (ties by id in ascending text order); shares
// that get no cent are left out, and nothing comes back for 0 cents.
std::vector<CentAmount> apportionCents(std::int64_t cents, const std::vector<CentShare>& shares);

// Amounts count as zero, and totals as equal, within 0.01.
inline bool isZeroAmount(double amount) { return std::fabs(amount) <= 0.01; }
inline bool amountsEqual(double a, double b) { return std::fabs(a - b) <= 0.01; }

// Screens show AED amounts through this one function: "AED 1,234" or, with
// decimals, "AED 1,234.50" (digits grouped, halves rounded upwards). The GL
// editor and the costing figures show whole dirhams, other stages cents.
inline constexpr int kAedWhole = 0;
inline constexpr int kAedWithFils = 2;
std::string formatAed(double amount, int decimals);
// The same amount without the currency: "1,234.50".
std::string formatAmount(double amount, int decimals);

}  // namespace orvane::money
