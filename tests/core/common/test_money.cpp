// Largest-remainder apportionment of whole cents.

#include "common/money.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace orvane::money {
namespace {

// One table row: an amount in cents, the shares with their rates, and the expected (id, cents)
// pairs in output order.
struct Case {
    const char* name;
    std::int64_t cents;
    std::vector<CentShare> shares;
    std::vector<std::pair<std::string, std::int64_t>> expected;
};

// Worked rows: 100 cents at 0.124 and 0.876 floor to 12 and 87, and the spare cent goes to the
// larger remainder, so y gets 88. Equal remainders favour the lowest id, so a gets 3334 while
// output stays in input order c, a, b. With rates 0.25 and 0.25, 2 cents each leaves 6 spare,
// handed out until a and b hold 5 each.
TEST(ApportionCents, Cases) {
    const Case cases[] = {
        {"equal fractions: the extra cent to the first id", 10000, {{"c", 1.0 / 3}, {"a", 1.0 / 3}, {"b", 1.0 / 3}},
         {{"c", 3333}, {"a", 3334}, {"b", 3333}}},
        {"largest fraction first", 100, {{"x", 0.124}, {"y", 0.876}}, {{"x", 12}, {"y", 88}}},
        {"negative amounts keep their sign", -10000, {{"a", 1.0 / 3}, {"b", 1.0 / 3}, {"c", 1.0 / 3}},
         {{"a", -3334}, {"b", -3333}, {"c", -3333}}},
        {"shares without a positive rate are dropped", 7, {{"a", 0}, {"b", std::nan("")}, {"c", -1}, {"d", 1}},
         {{"d", 7}}},
        {"shares that get nothing are left out", 1, {{"a", 0.5}, {"b", 0.5}}, {{"a", 1}}},
        {"rates below one go round again", 10, {{"a", 0.25}, {"b", 0.25}}, {{"a", 5}, {"b", 5}}},
        {"zero cents", 0, {{"a", 1}}, {}},
        {"no shares", 500, {}, {}},
    };
    // Results are flattened to (id, cents) pairs so a whole row compares at once, including which
    // shares were left out.
    for (const auto& c : cases) {
        const auto got = apportionCents(c.cents, c.shares);
        std::vector<std::pair<std::string, std::int64_t>> pairs;
        for (const auto& g : got) pairs.emplace_back(g.id, g.cents);
        EXPECT_EQ(pairs, c.expected) << c.name;
    }
}

// Property check with a fixed seed: amounts of either sign up to ten billion cents, split over 1
// to 60 shares, must add back exactly to the amount, so no cent is lost or made.
TEST(ApportionCents, AlwaysSumsToTheAmount) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const std::int64_t cents = std::uniform_int_distribution<std::int64_t>(-10'000'000'000, 10'000'000'000)(rng);
        const int n = std::uniform_int_distribution<int>(1, 60)(rng);
        std::vector<double> values(static_cast<std::size_t>(n));
        for (auto& v : values) v = std::uniform_real_distribution<double>(0.001, 1000)(rng);
        const double sum = std::accumulate(values.begin(), values.end(), 0.0);
        std::vector<CentShare> shares;
        // Each rate is its value over the sum, so the rates add to about one with only
        // floating-point drift.
        for (int i = 0; i < n; ++i) shares.push_back({"s" + std::to_string(i), values[static_cast<std::size_t>(i)] / sum});
        std::int64_t total = 0;
        for (const auto& a : apportionCents(cents, shares)) total += a.cents;
        // ASSERT stops at the first failing round and reports its index.
        ASSERT_EQ(total, cents) << "round " << round;
    }
}

}  // namespace
}  // namespace orvane::money
