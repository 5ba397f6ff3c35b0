/*
 * Shares each encounter's bucket costs over the products that apply to it. The constructor keeps
 * the usable products with a bucket index, a driver kind and an RVU weight, adds synthetic
 * "unmapped" and "overhead" names for each bucket after them, and orders the active activity code
 * mappings by priority. For each claim, split works out minute figures and picks the product set
 * for the cost centre. It routes each activity to a bucket and a best product, both cached by type
 * and code, and then collects weighted candidates bucket by bucket for splitBucket, which shares
 * direct and overhead cost by weight and records conservation. Warnings, statistics, diagnostics
 * and coverage gaps build up over all calls and are read at the end.
 */
#include "costing/productcostsplit.h"

#include "claims/activitylist.h"
#include "claims/clinicianmappings.h"
#include "claims/encounterrules.h"
#include "common/text.h"
#include "costing/costingrules.h"
#include "costing/productrules.h"
#include "reference/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane::costing {

namespace {

// Marks a bucket key that is not among the split buckets.
constexpr std::uint8_t kNoBucket = 0xFF;
// Buckets whose cost is this or less in absolute value are not split, and the Fixed driver only
// counts above it.
constexpr double kSmallestBucketCost = 0.01;
// Residuals of rounding up to this size are left on the rows rather than added to the last one.
constexpr double kResidualThreshold = 0.001;

// Maps bucket keys to indexes in the order of reference::costBuckets(). The constructor throws
// std::logic_error when that list does not have kSplitBuckets entries, and named buckets absent
// from it get kNoBucket.
struct BucketTable {
    std::array<std::string_view, kSplitBuckets> keys{};
    std::uint8_t ward = 0, icu = 0, orRoom = 0, sps = 0, anaesthesia = 0, other = 0;
    BucketTable() {
        const auto all = reference::costBuckets();
        if (all.size() != kSplitBuckets) throw std::logic_error("product costing: unexpected number of cost buckets");
        for (std::size_t i = 0; i < kSplitBuckets; ++i) keys[i] = all[i].key;
        ward = of(reference::bucket::Ward);
        icu = of(reference::bucket::ICU);
        orRoom = of(reference::bucket::OR);
        sps = of(reference::bucket::SPS);
        anaesthesia = of(reference::bucket::Anaesthesia);
        other = of(reference::bucket::Other);
    }
    std::uint8_t of(std::string_view key) const {
        for (std::size_t i = 0; i < kSplitBuckets; ++i)
            if (keys[i] == key) return static_cast<std::uint8_t>(i);
        return kNoBucket;
    }
};

const BucketTable& buckets() {
    // The table is a function-local static, built once on first use; C++ makes that initialisation
    // thread-safe.
    static const BucketTable table;
    return table;
}

// Pattern kinds by the order in which a pattern matches: "*", the code itself, a prefix, a range.
int patternScore(std::string_view pattern, std::string_view code) {
    if (pattern == "*") return 100;
    if (pattern == code) return 400;
    if (pattern.back() == '*' || pattern.back() == '%') return 200;
    return 300;
}

// The cache key for an activity: type 3 and code "A1" give "3|A1".
std::string activityKey(std::int64_t type, std::string_view code) {
    std::string key = std::to_string(type);
    key.push_back('|');
    key.append(code);
    return key;
}

// Whole numbers below 1e15 print without decimals, so 3.0 gives "3", while 3.5 is printed by fmt
// as "3.5".
std::string formatType(double type) {
    if (std::floor(type) == type && std::fabs(type) < 1e15) return std::to_string(static_cast<std::int64_t>(type));
    return fmt::format("{}", type);
}

}  // namespace

void BucketCosts::add(const store::CostLine& line) {
    // A line with an empty bucket goes to Other, and a bucket key outside the table goes to
    // foreign, which is never split.
    const std::uint8_t b = line.bucket.empty() ? buckets().other : buckets().of(line.bucket);
    if (b == kNoBucket) {
        foreign += line.amount;
        return;
    }
    (line.isAllocated ? overhead : direct)[b] += line.amount;
}

// Negative procedure and anaesthesia minutes become 0 here; ICU minutes are left as they are and
// limited in split.
ClaimMinutes claimMinutesOf(const store::EncounterMinutes& m) {
    ClaimMinutes out;
    if (m.icuMinutes) out.icu = static_cast<double>(*m.icuMinutes);
    if (m.procedureMinutes) out.procedure = std::max(0.0, static_cast<double>(*m.procedureMinutes));
    if (m.anaesthesiaMinutes) out.anaesthesia = std::max(0.0, static_cast<double>(*m.anaesthesiaMinutes));
    return out;
}

// ---------------------------------------------------------------- warnings

void WarningLog::add(std::string text) {
    ++m_count;
    // Every warning is counted, but only the first kKept are kept.
    if (m_kept.size() < kKept) m_kept.push_back(std::move(text));
}

std::vector<std::string> WarningLog::finish() const {
    auto out = m_kept;
    // When warnings were dropped, one more line gives the total raised and how many are shown.
    if (m_count > static_cast<std::int64_t>(m_kept.size()))
        out.push_back(fmt::format("Warnings suppressed: {} total; showing first {}.", text::groupDigits(m_count),
                                  text::groupDigits(static_cast<std::int64_t>(m_kept.size()))));
    return out;
}

// ---------------------------------------------------------------- set-up

ProductCostSplitter::ProductCostSplitter(const std::vector<store::CostingProduct>& products,
                                         const std::vector<store::ActivityCodeMapping>& mappings,
                                         std::int64_t periodStartMs, std::int64_t periodEndMs)
    : m_periodStart(periodStartMs), m_periodEnd(periodEndMs) {
    const auto& bt = buckets();
    for (const auto& p : products) {
        // Products rejected by isActivePatientProduct are left out, so indexes into m_products
        // count only the kept ones.
        if (!isActivePatientProduct(p)) continue;
        Product q;
        // A product bucket key outside the table gives kNoBucket; such a product never takes a
        // bucket's cost directly but can still be the best product of an activity.
        q.bucket = bt.of(p.costBucket);
        q.bucketText = p.costBucket;
        q.driverText = primaryDriverOf(p);
        const std::string& d = q.driverText;
        // "Quantity", "Weight" and "RVU" share one driver; any other text, including an empty one,
        // becomes Unsupported.
        q.driver = d == "LOS"                                     ? Driver::Los
                   : d == "Duration"                              ? Driver::Duration
                   : d == "Fixed"                                 ? Driver::Fixed
                   : d == "Count"                                 ? Driver::Count
                   : d == "Quantity" || d == "Weight" || d == "RVU" ? Driver::Quantity
                                                                  : Driver::Unsupported;
        // A weight that is not finite, or is 0 or less, becomes 1, so every kept product has a
        // positive RVU.
        q.rvu = std::isfinite(p.rvuWeight) && p.rvuWeight > 0 ? p.rvuWeight : 1.0;
        q.activityTypes = p.activityTypes;
        q.codes = p.activityCodes;
        q.hasCostCenter = p.costCenterId.has_value();
        q.costCenterId = p.costCenterId.value_or("");
        for (const auto& b : p.bindings) q.bindings.push_back(b.finalCostCenterId);
        m_products.push_back(std::move(q));
        // m_names starts parallel to m_products, so a product index also indexes its name.
        m_names.push_back({p.id, p.code, p.name});
    }
    // Synthetic unmapped entries follow the products, one per bucket in table order, at
    // m_unmappedBase plus the bucket index.
    m_unmappedBase = static_cast<std::uint32_t>(m_names.size());
    for (const auto key : bt.keys)
        m_names.push_back({fmt::format("unmapped-{}", key), fmt::format("UNMAPPED-{}", key),
                           fmt::format("Unmapped activities ({})", key)});
    // Synthetic overhead entries follow the same way, at m_overheadBase plus the bucket index.
    m_overheadBase = static_cast<std::uint32_t>(m_names.size());
    for (const auto key : bt.keys)
        m_names.push_back({fmt::format("overhead-{}", key), fmt::format("OVERHEAD-{}", key),
                           fmt::format("Overhead Allocation ({})", key)});

    std::vector<const store::ActivityCodeMapping*> active;
    for (const auto& m : mappings)
        if (m.isActive) active.push_back(&m);
    // Mappings are ordered by priority, highest first; stable_sort keeps input order among equal
    // priorities, and inferredBucket takes the first that matches.
    std::stable_sort(active.begin(), active.end(), [](const auto* a, const auto* b) { return a->priority > b->priority; });
    for (const auto* m : active) {
        const auto b = bt.of(m->costBucket);
        // A mapping to an unknown bucket sends its activities to Other.
        m_mappings[m->activityType].emplace_back(m->codePattern, b == kNoBucket ? bt.other : b);
    }
}

std::string_view ProductCostSplitter::bucketKey(std::uint8_t bucket) { return buckets().keys[bucket]; }

// With a cost centre, a product applies when its bindings list it. A product without bindings
// applies when its own cost centre matches, or applies everywhere when it has none. Without a cost
// centre every product applies. Each set is built once and cached, per cost centre ID or once for
// the null case.
ProductCostSplitter::Applicable& ProductCostSplitter::applicableFor(const std::string* cc) {
    const auto fill = [&](Applicable& set, const std::string* id) {
        for (std::uint32_t i = 0; i < m_products.size(); ++i) {
            const auto& p = m_products[i];
            bool applies = true;
            if (id) {
                if (!p.bindings.empty()) applies = std::find(p.bindings.begin(), p.bindings.end(), *id) != p.bindings.end();
                else if (p.hasCostCenter) applies = p.costCenterId == *id;
            }
            if (!applies) continue;
            set.products.push_back(i);
            // bucketMask has bit b set when some applicable product is configured for bucket b;
            // split uses it to name coverage gaps.
            if (p.bucket != kNoBucket) set.bucketMask |= 1u << p.bucket;
        }
    };
    if (!cc) {
        if (!m_allReady) {
            fill(m_all, nullptr);
            m_allReady = true;
        }
        return m_all;
    }
    auto [it, added] = m_applicable.try_emplace(*cc);
    if (added) fill(it->second, cc);
    return it->second;
}

// Cached by type and code. The first matching mapping in priority order decides the bucket;
// failing that, the reference default does, and failing that, Other. The result is never
// kNoBucket.
std::uint8_t ProductCostSplitter::inferredBucket(std::int64_t type, std::string_view code) {
    std::string key = activityKey(type, code);
    if (const auto it = m_inferred.find(key); it != m_inferred.end()) return it->second;
    std::uint8_t bucket = kNoBucket;
    if (const auto group = m_mappings.find(type); group != m_mappings.end())
        for (const auto& [pattern, b] : group->second)
            if (claims::matchCodePattern(code, pattern)) {
                bucket = b;
                break;
            }
    if (bucket == kNoBucket) {
        bucket = buckets().of(reference::defaultActivityBucket(static_cast<int>(type), code));
        if (bucket == kNoBucket) bucket = buckets().other;
    }
    m_inferred.emplace(std::move(key), bucket);
    return bucket;
}

// Cached per applicable set. A product must list the activity type. Without codes it scores 10,
// plus 50 when its bucket matches; each matching pattern scores its kind, the same bonus and its
// length up to 20. For example, "99*" in the right bucket scores 200+50+3=253, while "99213" in
// another bucket scores 400+0+5=405. The result is -1 when no product qualifies.
std::int32_t ProductCostSplitter::bestProduct(Applicable& set, std::int64_t type, std::string_view code,
                                              std::uint8_t bucket) {
    std::string key = activityKey(type, code);
    if (const auto it = set.best.find(key); it != set.best.end()) return it->second;
    std::int32_t best = -1;
    int bestScore = 0;
    for (const auto index : set.products) {
        const auto& p = m_products[index];
        if (p.activityTypes.empty() ||
            std::find(p.activityTypes.begin(), p.activityTypes.end(), type) == p.activityTypes.end())
            continue;
        const int bucketBonus = p.bucket == bucket ? 50 : 0;
        if (p.codes.empty()) {
            // The strict comparison keeps the earlier product on a tie.
            if (best < 0 || 10 + bucketBonus > bestScore) {
                best = static_cast<std::int32_t>(index);
                bestScore = 10 + bucketBonus;
            }
            continue;
        }
        for (const auto& pattern : p.codes) {
            if (!claims::matchCodePattern(code, pattern)) continue;
            const int score = patternScore(pattern, code) + bucketBonus + static_cast<int>(std::min<std::size_t>(pattern.size(), 20));
            if (best < 0 || score > bestScore) {
                best = static_cast<std::int32_t>(index);
                bestScore = score;
            }
        }
    }
    set.best.emplace(std::move(key), best);
    return best;
}

// ---------------------------------------------------------------- drivers

ProductCostSplitter::Quantity ProductCostSplitter::driverQuantity(const Product& p, std::uint8_t bucket, bool eligible,
                                                                  double cost, const Minutes& m, double n,
                                                                  double q) const {
    // A bucket the encounter type is not eligible for gives a zero quantity, so no product takes
    // its cost.
    if (!eligible) return {};
    const auto& bt = buckets();
    // Uses the first figure when positive, otherwise the second as an expected proxy, otherwise
    // zero with MissingDriverData.
    const auto either = [](double first, Fallback firstKind, double second) -> Quantity {
        if (first > 0) return {first, firstKind};
        if (second > 0) return {second, Fallback::ExpectedProxy};
        return {0, Fallback::MissingDriverData};
    };
    switch (p.driver) {
        case Driver::Los:
            return {m.los, Fallback::None};
        case Driver::Duration:
            // ICU and ward fall back to the length of stay, OR/SPS and anaesthesia to the activity
            // count; for example, ICU minutes of 0 with a length of stay of 1440 give 1440 as a
            // proxy.
            if (bucket == bt.icu) return either(m.icu, Fallback::None, m.los);
            if (bucket == bt.ward) return either(m.ward, Fallback::None, m.los);
            if (bucket == bt.orRoom || bucket == bt.sps) return either(m.procedure, Fallback::None, n);
            if (bucket == bt.anaesthesia) return either(m.anaesthesia, Fallback::None, n);
            // Other buckets take the activity count as a proxy and then the summed quantity.
            return either(n, Fallback::ExpectedProxy, q);
        case Driver::Fixed:
            // A Fixed product takes one unit once the bucket cost exceeds 0.01.
            return {cost > kSmallestBucketCost ? 1.0 : 0.0, Fallback::None};
        case Driver::Count:
            return {n, Fallback::None};
        case Driver::Quantity:
            return {q, Fallback::None};
        case Driver::Unsupported:
            // The summed quantity is used when positive, otherwise the count, and the result is
            // always flagged.
            return {q > 0 ? q : n, Fallback::UnsupportedDriver};
    }
    return {};
}

// Proxies count only toward the proxy counter, and any other non-None kind counts as truly
// missing. With warn false the call returns before the warning and the unsupported count, so only
// activity-driven products raise those.
void ProductCostSplitter::countFallback(Fallback kind, const Product& p, std::uint32_t index, std::uint8_t bucket,
                                        bool warn) {
    if (kind == Fallback::None) return;
    ++m_diag.fallbackDriverUsageCount;
    if (kind == Fallback::ExpectedProxy) {
        ++m_diag.expectedProxyFallbackCount;
        return;
    }
    ++m_diag.trueMissingDriverFallbackCount;
    if (!warn) return;
    m_warnings.add(fmt::format("Product \"{}\" used fallback for cost driver \"{}\" in bucket {}", m_names[index].code,
                               p.driverText, bucketKey(bucket)));
    if (kind == Fallback::UnsupportedDriver) ++m_diag.unsupportedDriverFallbackCount;
}

// ---------------------------------------------------------------- the split

void ProductCostSplitter::split(const ClaimFacts& claim, std::uint32_t claimIndex, const std::string* primaryCostCenterId,
                                const BucketCosts& costs, const ClaimMinutes* minutes, SplitRows& rows) {
    const auto& bt = buckets();
    // Cost under unknown bucket keys counts once per encounter as one unsplit bucket.
    if (costs.foreign != 0) {
        m_conservation.unsplitCost += costs.foreign;
        ++m_conservation.unsplitBuckets;
    }

    Minutes m;
    // Length of stay is taken only when the start date was read, using the effective end and the
    // minutes that fall within the period.
    if (claim.startMs) {
        const auto end = claims::effectiveEndMs(claim.startMs, claim.endMs, isOpenStayType(claim.encounterType), m_periodEnd);
        m.los = minutesInPeriod(*claim.startMs, *end, m_periodStart, m_periodEnd);
    }
    if (minutes) {
        // ICU minutes are limited to the length of stay, and values of 0 or less become 0. For
        // example, a stay of 600 with 900 ICU minutes gives ICU 600 and ward 0.
        m.icu = minutes->icu > 0 ? std::min(minutes->icu, m.los) : 0;
        m.procedure = minutes->procedure;
        m.anaesthesia = minutes->anaesthesia;
    }
    m.ward = m.los - m.icu;

    Applicable& set = applicableFor(primaryCostCenterId);

    // The aggregates are reused across claims and cleared for each claim.
    m_aggregates.clear();
    std::array<double, kSplitBuckets> unmappedCount{}, unmappedQuantity{};
    const bool parsed = claims::forEachActivity(claim.activitiesJson, [&](const claims::ActivityItem& a) {
        // Activities with no type, a zero or non-finite type, or a missing or blank code are
        // skipped and not counted.
        if (!a.type || !std::isfinite(*a.type) || *a.type == 0 || !a.code || text::trimView(*a.code).empty()) return;
        ++m_stats.totalActivities;
        const auto type = static_cast<std::int64_t>(*a.type);
        const std::string_view code = *a.code;
        const std::uint8_t bucket = inferredBucket(type, code);
        // A missing or non-finite quantity, or one of 0, counts as 1; a negative one counts as 0,
        // so the activity is counted but adds no quantity.
        double quantity = a.quantity && std::isfinite(*a.quantity) ? *a.quantity : 1.0;
        if (quantity == 0) quantity = 1;
        if (quantity < 0) quantity = 0;
        const std::int32_t best = bestProduct(set, type, code, bucket);
        // An activity with no product is kept per bucket so that its share can go to the bucket's
        // synthetic unmapped row.
        if (best < 0) {
            ++m_stats.unmappedActivities;
            ++m_unmappedByBucket[bucket];
            unmappedCount[bucket] += 1;
            unmappedQuantity[bucket] += quantity;
            return;
        }
        const auto product = static_cast<std::uint32_t>(best);
        // Activities of the same bucket and product add into one aggregate, found by a linear
        // search.
        auto agg = std::find_if(m_aggregates.begin(), m_aggregates.end(),
                                [&](const Aggregate& g) { return g.bucket == bucket && g.product == product; });
        if (agg == m_aggregates.end()) agg = m_aggregates.insert(m_aggregates.end(), Aggregate{bucket, product});
        agg->count += 1;
        agg->quantity += quantity;
        const auto& p = m_products[product];
        // The cost stays in the inferred bucket even when the product is configured for another
        // one, and this warning records the difference.
        if (p.bucket != bucket)
            m_warnings.add(fmt::format(
                "Activity {}:{} inferred bucket {} matched product \"{}\" configured as {}; allocating within {}",
                formatType(*a.type), code, bucketKey(bucket), m_names[product].code,
                p.bucketText, bucketKey(bucket)));
    });
    // With no activities read, only product-level drivers and the synthetic overhead row can take
    // a bucket's cost.
    if (!parsed)
        m_warnings.add(
            fmt::format("Claim {}: failed to parse activitiesJson; product costing will be LOS/fixed only", claim.claimId));

    for (std::uint8_t b = 0; b < kSplitBuckets; ++b) {
        const double direct = costs.direct[b];
        const double overhead = costs.overhead[b];
        const double cost = direct + overhead;
        // Tiny buckets are skipped; those that are not exactly zero still count as unsplit.
        if (std::fabs(cost) <= kSmallestBucketCost) {
            if (cost != 0) {
                m_conservation.unsplitCost += cost;
                ++m_conservation.unsplitBuckets;
            }
            continue;
        }
        // Eligibility depends on the bucket and the encounter type and is passed to every driver
        // computed below.
        const bool eligible = isBucketEligible(bt.keys[b], claim.encounterType);
        m_candidates.clear();
        bool weighted = false;
        // First pass: products of this bucket driven by LOS, Duration or Fixed, whether or not any
        // activity matched them, with no count or quantity, and without warnings.
        for (const auto index : set.products) {
            const auto& p = m_products[index];
            if (p.bucket != b || (p.driver != Driver::Los && p.driver != Driver::Duration && p.driver != Driver::Fixed))
                continue;
            const auto q = driverQuantity(p, b, eligible, cost, m, 0, 0);
            if (q.value <= 0) continue;
            countFallback(q.fallback, p, index, b, false);
            m_candidates.push_back({index, q.value, p.rvu, q.value * p.rvu});
            weighted = weighted || q.value * p.rvu > 0;
        }
        // Second pass: activity aggregates of this bucket whose product is not LOS or Fixed. A
        // Duration product can therefore appear twice, and the write phase merges the two rows.
        for (const auto& g : m_aggregates) {
            if (g.bucket != b) continue;
            const auto& p = m_products[g.product];
            if (p.driver == Driver::Los || p.driver == Driver::Fixed) continue;
            const auto q = driverQuantity(p, b, eligible, cost, m, g.count, g.quantity);
            if (q.value <= 0) continue;
            countFallback(q.fallback, p, g.product, b, true);
            m_candidates.push_back({g.product, q.value, p.rvu, q.value * p.rvu});
            weighted = weighted || q.value * p.rvu > 0;
        }
        // Synthetic rows are added only for positive cost; a negative bucket with no weighted
        // candidate ends up unsplit.
        if (cost > kSmallestBucketCost) {
            if (unmappedCount[b] > 0 || unmappedQuantity[b] > 0) {
                // The unmapped row takes the summed quantity, or the count when that is zero, with
                // a weight of at least 1. Two activities whose quantity is 0 give quantity 2 and
                // weight 2; one of 0.5 gives quantity 0.5 and weight 1.
                const double quantity = unmappedQuantity[b] > 0 ? unmappedQuantity[b] : unmappedCount[b];
                m_candidates.push_back({m_unmappedBase + b, quantity, 1, std::max(1.0, quantity)});
                ++m_diag.syntheticUnmappedRowCount;
            } else if (!weighted) {
                m_candidates.push_back({m_overheadBase + b, 1, 1, 1});
                ++m_diag.syntheticOverheadRowCount;
                ++m_diag.noLinkageFallbackCount;
                // An applicable product configured for this bucket gives
                // "no-activity-weight-support"; no applicable product at all gives
                // "no-applicable-linked-products"; otherwise the products only serve other
                // buckets.
                const char* reason = (set.bucketMask >> b) & 1u ? "no-activity-weight-support"
                                     : set.products.empty()     ? "no-applicable-linked-products"
                                                                : "bucket-mismatch";
                // Gaps with the same bucket and reason add their rows and costs into one entry.
                auto& gap = m_gaps[{std::string(bt.keys[b]), reason}];
                gap.bucket = std::string(bt.keys[b]);
                gap.reason = reason;
                ++gap.rowCount;
                gap.totalCost += cost;
            }
        }
        // Called even with no candidates, in which case splitBucket records the bucket as unsplit.
        splitBucket(b, direct, overhead, m_candidates, claimIndex, rows);
    }
}

void ProductCostSplitter::splitBucket(std::uint8_t bucket, double direct, double overhead,
                                      const std::vector<Candidate>& candidates, std::uint32_t claimIndex,
                                      SplitRows& rows) {
    double total = 0;
    for (const auto& c : candidates) total += c.weight;
    // Without positive total weight no rows are made and the whole cost counts as unsplit.
    if (total <= 0) {
        m_conservation.unsplitCost += direct + overhead;
        ++m_conservation.unsplitBuckets;
        return;
    }
    const std::size_t first = rows.size();
    double directSum = 0, overheadSum = 0;
    for (const auto& c : candidates) {
        SplitRow& r = rows.emplace_back();
        r.claim = claimIndex;
        r.product = c.product;
        r.bucket = bucket;
        r.quantity = c.quantity;
        r.rvuWeight = c.rvu;
        r.weight = c.weight;
        // Each part is shared by weight: a direct cost of 100 over weights 1 and 3 gives 25 and
        // 75.
        r.directCost = direct * c.weight / total;
        r.overheadCost = overhead * c.weight / total;
        directSum += r.directCost;
        overheadSum += r.overheadCost;
    }
    SplitRow& last = rows.back();
    // A rounding residual above 0.001 goes to the last row. A smaller one stays, so each part can
    // drift by up to 0.001 and a bucket by up to 0.002 in all.
    if (const double residual = direct - directSum; std::fabs(residual) > kResidualThreshold) last.directCost += residual;
    if (const double residual = overhead - overheadSum; std::fabs(residual) > kResidualThreshold)
        last.overheadCost += residual;

    double rowCost = 0;
    for (std::size_t i = first; i < rows.size(); ++i) {
        const auto& r = rows[i];
        rowCost += r.directCost + r.overheadCost;
        const auto& code = m_names[r.product].code;
        // Synthetic rows are recognised by the prefixes of the codes made in the constructor.
        if (code.starts_with("UNMAPPED-")) m_diag.syntheticUnmappedCost += r.directCost + r.overheadCost;
        else if (code.starts_with("OVERHEAD-")) m_diag.syntheticOverheadCost += r.directCost + r.overheadCost;
    }
    m_conservation.splitCost += direct + overhead;
    m_conservation.rowCost += rowCost;
    // The drift is the bucket's own row total against its cost; runProductCosting rejects a run
    // whose largest drift passes kProductSplitTolerance.
    m_conservation.maxBucketDrift = std::max(m_conservation.maxBucketDrift, std::fabs(rowCost - (direct + overhead)));
}

ActivityStats ProductCostSplitter::activityStats() const {
    ActivityStats s = m_stats;
    // Buckets with no unmapped activity stay out of the map.
    for (std::uint8_t b = 0; b < kSplitBuckets; ++b)
        if (m_unmappedByBucket[b] > 0) s.unmappedByBucket[std::string(bucketKey(b))] = m_unmappedByBucket[b];
    return s;
}

ProductCostDiagnostics ProductCostSplitter::diagnostics() const {
    ProductCostDiagnostics d = m_diag;
    // The gaps are copied in the map's iteration order.
    for (const auto& [key, gap] : m_gaps) d.linkageCoverageGaps.push_back(gap);
    return d;
}

}  // namespace orvane::costing
