/*
 * Builds record keys from a prefix, a millisecond time, an optional batch position and seven
 * base-36 digits from a per-thread random generator.
 */
#include "common/keys.h"

#include "common/timeutil.h"

#include <random>

namespace orvane::keys {

std::string base36Fraction(double fraction, int digits) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    double f = fraction;
    // Each step multiplies the remainder by 36 and takes its whole part as the next digit; for
    // example 0.5 gives 18, written 'i', and the remainder 0 then ends the loop early.
    for (int i = 0; i < digits && f > 0.0; ++i) {
        f *= 36.0;
        const int d = static_cast<int>(f);
        // The clamp keeps the index inside the 36 digits.
        out.push_back(kDigits[d < 0 ? 0 : (d > 35 ? 35 : d)]);
        f -= d;
    }
    return out;
}

std::string randomBase36(int digits) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // 53 random bits make a double in [0, 1) with every representable step equally likely.
    const double fraction = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    return base36Fraction(fraction, digits);
}

std::string makeKey(std::string_view prefix, std::int64_t epochMs) { return makeKey(prefix, epochMs, {}); }

std::string makeKey(std::string_view prefix, std::int64_t epochMs, std::string_view position) {
    std::string key(prefix);
    key += '-';
    key += std::to_string(epochMs);
    key += '-';
    // An empty position gives the three-part form.
    if (!position.empty()) {
        key += position;
        key += '-';
    }
    key += randomBase36(7);
    return key;
}

std::string makeKey(std::string_view prefix) { return makeKey(prefix, timeutil::nowEpochMs()); }

}  // namespace orvane::keys
