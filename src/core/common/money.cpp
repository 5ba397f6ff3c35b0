#include "common/money.h"

#include "common/text.h"

#include <cstdio>

namespace orvane::money {

std::string formatAed(double amount, int decimals) {
    decimals = decimals < 0 ? 0 : (decimals > 6 ? 6 : decimals);
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // Amounts that are not finite count as zero, as they do in allocation.
    const double scaled = std::isfinite(amount) ? roundHalfUp(amount * static_cast<double>(scale)) : 0.0;
    const auto units = static_cast<std::int64_t>(scaled);
    const std::int64_t whole = units / scale;
    std::string out = "AED ";
    if (units < 0 && whole == 0) out += '-';  // -0.50 keeps its sign
    out += text::groupDigits(whole);
    if (decimals > 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%0*lld", decimals,
                      static_cast<long long>(units < 0 ? -(units % scale) : units % scale));
        out += fraction;
    }
    return out;
}

}  // namespace orvane::money
