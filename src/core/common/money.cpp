/*
 * Splits a cent total among shares by rate with a largest-remainder rule, and formats amounts with
 * grouped whole digits. apportionCents ranks shares by id for tie-breaking and hands rates and
 * ranks to apportionCentsInto, which floors each share, then adds or takes back single cents by
 * remainder and restores the sign at the end.
 */
#include "common/money.h"

#include "common/text.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace orvane::money {

namespace {

struct Remainder {
    double fraction;
    std::uint32_t tie;
    std::uint32_t index;
};

}  // namespace

void apportionCentsInto(std::int64_t cents, std::span<const double> rates, std::span<const std::uint32_t> tieOrder,
                        std::span<std::int64_t> out) {
    std::fill(out.begin(), out.end(), 0);
    if (cents == 0) return;
    const bool negative = cents < 0;
    // The magnitude is unsigned so that the most negative value negates without overflow.
    const std::uint64_t total = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const double magnitude = static_cast<double>(total);

    // Reused per thread to avoid allocating on each call; shares with a non-finite or non-positive
    // rate are left out and stay 0.
    thread_local std::vector<Remainder> shares;
    shares.clear();
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const double rate = rates[i];
        if (!std::isfinite(rate) || rate <= 0) continue;
        const double exact = magnitude * rate;
        const double floored = std::floor(exact);
        out[i] = static_cast<std::int64_t>(floored);
        given += static_cast<std::uint64_t>(floored);
        // For example, 100 cents at three rates of 1/3 floor to 33 each with equal fractions near
        // 0.33, one cent short.
        shares.push_back({exact - floored, tieOrder[i], static_cast<std::uint32_t>(i)});
    }
    if (shares.empty()) return;

    const auto largestFirst = [](const Remainder& a, const Remainder& b) {
        return a.fraction != b.fraction ? a.fraction > b.fraction : a.tie < b.tie;
    };
    // The whole total is handed out even when rates sum below 1: whole rounds go to every share,
    // then one cent each to the largest fractions.
    if (given < total) {
        const std::uint64_t missing = total - given;
        const std::uint64_t rounds = missing / shares.size();
        const std::size_t extra = static_cast<std::size_t>(missing % shares.size());
        if (rounds)
            for (const auto& s : shares) out[s.index] += static_cast<std::int64_t>(rounds);
        if (extra) {
            // In the example one cent remains, and with equal fractions it goes to the lowest tie
            // rank, the smallest id.
            std::partial_sort(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(extra), shares.end(),
                              largestFirst);
            for (std::size_t k = 0; k < extra; ++k) out[shares[k].index] += 1;
        }
    } else if (given > total) {
        // Rates summing above 1 overshoot; the smallest fractions give cents back.
        std::sort(shares.begin(), shares.end(), largestFirst);
        // Cents come back one per share per pass, smallest fraction first, skipping shares already
        // at zero.
        std::uint64_t surplus = given - total;
        while (surplus > 0) {
            bool took = false;
            for (auto it = shares.rbegin(); it != shares.rend() && surplus > 0; ++it) {
                if (out[it->index] <= 0) continue;
                out[it->index] -= 1;
                --surplus;
                took = true;
            }
            // A pass that takes nothing means every share is at zero, so the loop stops with the
            // surplus left.
            if (!took) break;
        }
    }
    if (negative)
        for (const auto& s : shares) out[s.index] = -out[s.index];
}

std::vector<CentAmount> apportionCents(std::int64_t cents, const std::vector<CentShare>& shares) {
    std::vector<CentAmount> result;
    if (cents == 0 || shares.empty()) return result;
    std::vector<std::uint32_t> byId(shares.size());
    std::iota(byId.begin(), byId.end(), 0u);
    std::stable_sort(byId.begin(), byId.end(), [&](std::uint32_t a, std::uint32_t b) { return shares[a].id < shares[b].id; });
    std::vector<std::uint32_t> tieOrder(shares.size());
    // tieOrder[i] is share i's rank by id; the stable sort keeps equal ids in input order.
    for (std::uint32_t rank = 0; rank < byId.size(); ++rank) tieOrder[byId[rank]] = rank;
    std::vector<double> rates(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) rates[i] = shares[i].rate;
    std::vector<std::int64_t> out(shares.size());
    apportionCentsInto(cents, rates, tieOrder, out);
    for (std::size_t i = 0; i < shares.size(); ++i)
        if (out[i] != 0) result.push_back({shares[i].id, out[i]});
    return result;
}

std::string formatAed(double amount, int decimals) { return "AED " + formatAmount(amount, decimals); }

std::string formatAmount(double amount, int decimals) {
    // Decimals are clamped to 0 to 6, keeping the scale within a million and the fraction buffer.
    decimals = decimals < 0 ? 0 : (decimals > 6 ? 6 : decimals);
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // Amounts that are not finite count as zero, as they do in allocation.
    const double scaled = std::isfinite(amount) ? roundHalfUp(amount * static_cast<double>(scale)) : 0.0;
    const auto units = static_cast<std::int64_t>(scaled);
    const std::int64_t whole = units / scale;
    std::string out;
    if (units < 0 && whole == 0) out += '-';  // -0.50 keeps its sign
    out += text::groupDigits(whole);
    if (decimals > 0) {
        char fraction[16];
        // For example, 1234.5 with 2 decimals is 123450 units: whole 1234 and fraction ".50"; a
        // negative remainder is negated so the fraction carries no sign.
        std::snprintf(fraction, sizeof fraction, ".%0*lld", decimals,
                      static_cast<long long>(units < 0 ? -(units % scale) : units % scale));
        out += fraction;
    }
    return out;
}

}  // namespace orvane::money
