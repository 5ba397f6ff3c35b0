/*
 * Computes patient-level costs for the active period. runEngine builds one pool per cost bucket.
 * Each pool takes the GL balances of final cost centres by cost type, plus overhead received in
 * the approved allocation run, split into OHC from corporate senders and OHF from the rest. Each
 * period claim gets units per bucket, each pool is divided by its bucket's denominator, and cost
 * lines are written onto the first encounter of each claim inside one transaction. Category 1
 * claims also have prior-year WIP costs merged in, and a per-bucket conservation check guards the
 * write. explainCostLines runs the same steps for one claim, in memory only, and returns its
 * lineage.
 */
#include "costing/costingengine.h"

#include "allocation/runs.h"
#include "claims/activitylist.h"
#include "claims/encounterrules.h"
#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingrules.h"
#include "costing/wipprioryear.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"
#include "store/decodeahead.h"
#include "store/keyorder.h"
#include "store/keyrange.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <future>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace orvane::costing {

namespace {

using store::iv;

// Must equal the number of reference cost buckets (BucketIndex checks this). The eligibility mask
// holds one bit per bucket in a 32-bit word.
constexpr std::size_t kBucketCount = 15;
// Line amounts and prior-year amounts below this magnitude are treated as zero and produce no
// line.
constexpr double kSmallest = 1e-9;
// Allocated overhead cost types: OHF for non-corporate senders and OHC for corporate ones.
constexpr std::string_view kOhf = "OHF";
constexpr std::string_view kOhc = "OHC";
// Direct cost type used when prior-year direct money has no current-year distribution.
constexpr std::string_view kMs = "MS";

using Units = std::array<double, kBucketCount>;

// Bucket keys in reference order, plus cached positions of the buckets that the unit rules write
// directly.
struct BucketIndex {
    std::array<std::string_view, kBucketCount> keys{};
    std::size_t ward = 0, icu = 0, ed = 0, op = 0, other = 0, orRoom = 0, sps = 0, anaesthesia = 0;

    BucketIndex() {
        const auto all = reference::costBuckets();
        if (all.size() != kBucketCount) throw std::logic_error("costing: unexpected number of cost buckets");
        for (std::size_t i = 0; i < kBucketCount; ++i) keys[i] = all[i].key;
        ward = of(reference::bucket::Ward);
        icu = of(reference::bucket::ICU);
        ed = of(reference::bucket::ED);
        op = of(reference::bucket::OP);
        other = of(reference::bucket::Other);
        orRoom = of(reference::bucket::OR);
        sps = of(reference::bucket::SPS);
        anaesthesia = of(reference::bucket::Anaesthesia);
    }
    // An unknown key maps to the position of Other.
    std::size_t of(std::string_view key) const {
        for (std::size_t i = 0; i < kBucketCount; ++i)
            if (keys[i] == key) return i;
        return other;
    }
    // A DoH bucket keeps its place; anything else counts under "Other".
    std::size_t orOther(std::string_view key) const { return reference::isCostBucket(key) ? of(key) : other; }
};

// A bucket's money: direct amounts by cost type, plus the two overhead kinds.
struct Pools {
    std::vector<std::pair<std::string, double>> direct;  // cost types in order of first appearance
    double ohf = 0;
    double ohc = 0;
    double total() const {
        double t = ohf + ohc;
        for (const auto& [type, amount] : direct) t += amount;
        return t;
    }
    // A linear search keeps cost types in first-appearance order, so a claim's direct lines follow
    // GL key order.
    void addDirect(const std::string& costType, double amount) {
        for (auto& [type, sum] : direct)
            if (type == costType) {
                sum += amount;
                return;
            }
        direct.emplace_back(costType, amount);
    }
};

struct PeriodClaim {
    std::string claimId;
    std::int64_t startMs = 0;
    std::optional<std::int64_t> endMs;
    std::int64_t encounterType = 0;
    // Bit i is set when bucket i is eligible for the claim's encounter type; count-based fallback
    // weighs only eligible claims.
    std::uint32_t eligible = 0;  // bit per bucket
    Units units{};
};

std::uint32_t eligibleBuckets(const BucketIndex& bx, std::int64_t type) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kBucketCount; ++i)
        if (isBucketEligible(bx.keys[i], type)) mask |= 1u << i;
    return mask;
}

bool has(std::uint32_t mask, std::size_t bucket) { return (mask >> bucket) & 1u; }

// The minutes of a claim that weigh in its units.
struct ClaimMinutes {
    std::optional<std::int64_t> icuMinutes;
    std::optional<std::int64_t> procedureMinutes;
    std::optional<std::int64_t> anaesthesiaMinutes;
};

// The stay's minutes inside the period set the Ward and ICU units. ICU minutes are capped at that
// length and taken out of Ward. For example, a stay of 1440 minutes with 2000 ICU minutes gives
// ICU 1440 and Ward 0. Without ICU minutes, both eligible buckets get the full stay. ED and OP get
// one unit each when eligible, and Other always gets one. Activities then add to their default
// buckets.
void computeUnits(const BucketIndex& bx, PeriodClaim& c, std::int64_t effectiveEnd, const store::Claim& claim,
                  const ClaimMinutes* minutes, std::int64_t periodStart, std::int64_t periodEnd) {
    auto& u = c.units;
    const double los = minutesInPeriod(c.startMs, effectiveEnd, periodStart, periodEnd);
    double icu = 0;
    if (minutes && minutes->icuMinutes && *minutes->icuMinutes > 0)
        icu = std::min(static_cast<double>(*minutes->icuMinutes), los);
    if (has(c.eligible, bx.ward)) u[bx.ward] = icu > 0 ? los - icu : los;
    if (has(c.eligible, bx.icu)) u[bx.icu] = icu > 0 ? icu : los;
    if (has(c.eligible, bx.ed)) u[bx.ed] = 1;
    if (has(c.eligible, bx.op)) u[bx.op] = 1;
    u[bx.other] = 1;

    (void)claims::forEachActivity(claim.activitiesJson, [&](const claims::ActivityItem& a) {
        if (a.start) {
            const auto at = reference::readDohDate(*a.start);
            if (at && (*at < periodStart || *at > periodEnd)) return;
        }
        double quantity = a.quantity.value_or(0);
        // A missing, zero or non-finite quantity counts as one unit; a negative quantity is added
        // as it is.
        if (!std::isfinite(quantity) || quantity == 0) quantity = 1;
        const int type = a.type && std::isfinite(*a.type) ? static_cast<int>(*a.type) : 0;
        // An activity whose default bucket is not a DoH bucket adds to Other.
        u[bx.orOther(reference::defaultActivityBucket(type, a.code.value_or(std::string_view())))] += quantity;
    });

    // Recorded procedure minutes replace the OR count when OR has units, otherwise the SPS count
    // when SPS has units, otherwise they go to OR.
    if (minutes && minutes->procedureMinutes && *minutes->procedureMinutes > 0) {
        const double p = static_cast<double>(*minutes->procedureMinutes);
        if (u[bx.orRoom] != 0) u[bx.orRoom] = p;
        else if (u[bx.sps] != 0) u[bx.sps] = p;
        else u[bx.orRoom] = p;
    }
    // Recorded anaesthesia minutes replace any anaesthesia activity count.
    if (minutes && minutes->anaesthesiaMinutes && *minutes->anaesthesiaMinutes > 0)
        u[bx.anaesthesia] = static_cast<double>(*minutes->anaesthesiaMinutes);
}

// A claim without an end that is not an open-stay type is treated as ending at its start. The
// result is 1 when it started before the period and ended inside it. It is 2 when it started
// before and is still open or ends after. It is 3 when it started inside and is still open or ends
// after. A stay wholly inside the period has no category.
std::optional<std::int64_t> wipCategory(const PeriodClaim& c, std::int64_t periodStart, std::int64_t periodEnd) {
    std::optional<std::int64_t> end = c.endMs;
    if (!end && !isOpenStayType(c.encounterType)) end = c.startMs;
    if (c.startMs < periodStart) return end && *end <= periodEnd ? 1 : 2;
    if (!end || *end > periodEnd) return 3;
    return std::nullopt;
}

// ---------------------------------------------------------------- prior-year merge

class PriorYearMerge {
public:
    // Adds one claim's prior-year amounts to its encounter's lines. It holds references to the
    // lines, the id and the warning list, so all three must outlive it.
    PriorYearMerge(std::vector<store::CostLine>& lines, const std::string& encounterId, std::vector<std::string>& warnings)
        : m_lines(lines), m_encounterId(encounterId), m_warnings(warnings) {}

    // Fails with the message of the first amount that cannot be merged.
    Status merge(const store::WipPriorYearCost& r) {
        // Any mode other than the two named ones is handled as a single total.
        if (r.mode == kWipModeBucketType) return bucketType(r);
        if (r.mode == kWipModeBucketTotal) return bucketTotal(r);
        return totalOnly(r);
    }
    double added() const { return m_added; }

private:
    // Rejects non-finite and negative amounts, and ignores amounts under kSmallest. OHF and OHC
    // count as allocated. An amount joins an existing line of the same bucket, type and kind, or
    // starts a new one. m_added sums the unrounded amounts.
    Status add(std::string_view bucket, std::string_view costType, double amount) {
        if (!std::isfinite(amount)) return Status::failure(fmt::format("Invalid prior-year amount ({})", amount));
        if (amount < 0) return Status::failure(fmt::format("Negative prior-year amount ({}) is not allowed", amount));
        if (amount < kSmallest) return {};
        const bool allocated = costType == kOhf || costType == kOhc;
        m_added += amount;
        for (auto& l : m_lines)
            if (l.bucket == bucket && l.costType == costType && l.isAllocated == allocated) {
                l.amount = money::roundTo3Decimals(l.amount + amount);
                return {};
            }
        store::CostLine line;
        line.encounterId = m_encounterId;
        line.bucket = std::string(bucket);
        line.costType = std::string(costType);
        line.amount = money::roundTo3Decimals(amount);
        line.isAllocated = allocated;
        m_lines.push_back(std::move(line));
        return {};
    }

    // Each part but the last takes its proportional share, rounded; the last
    // takes what remains, so the parts add up to the amount.
    static std::vector<double> spread(double amount, std::span<const double> parts) {
        double sum = 0;
        for (const double p : parts) sum += p;
        std::vector<double> shares(parts.size(), 0);
        double remaining = amount;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            shares[i] = money::roundTo3Decimals(amount * parts[i] / sum);
            remaining = money::roundTo3Decimals(remaining - shares[i]);
        }
        if (!parts.empty()) shares.back() = remaining;
        return shares;
    }

    // Invalid bucket or type entries are skipped with a warning; the first amount that fails stops
    // the merge.
    Status bucketType(const store::WipPriorYearCost& r) {
        if (!r.costsByBucketType) return {};
        for (const auto& e : *r.costsByBucketType) {
            if (!reference::isCostBucket(e.bucket) || !reference::isCostType(e.costType)) {
                m_warnings.push_back(fmt::format("WIP prior-year: skipping invalid bucket/type \"{}.{}\" for ClaimID {}",
                                                 e.bucket, e.costType, r.claimId));
                continue;
            }
            if (auto s = add(e.bucket, e.costType, e.amount); !s) return s;
        }
        return {};
    }

    struct Distribution {
        std::vector<std::string> types;
        std::vector<double> amounts;
        void add(const std::string& type, double amount) {
            for (std::size_t i = 0; i < types.size(); ++i)
                if (types[i] == type) {
                    amounts[i] += amount;
                    return;
                }
            types.push_back(type);
            amounts.push_back(amount);
        }
    };

    // With no current-year distribution, the whole amount goes to the fallback type, together with
    // the given warning.
    Status spreadOver(std::string_view bucket, double amount, const Distribution& d, std::string_view fallbackType,
                      const std::string& fallbackWarning) {
        if (d.types.empty()) {
            m_warnings.push_back(fallbackWarning);
            return add(bucket, fallbackType, amount);
        }
        const auto shares = spread(amount, d.amounts);
        for (std::size_t i = 0; i < shares.size(); ++i)
            if (auto s = add(bucket, d.types[i], shares[i]); !s) return s;
        return {};
    }

    // Distributions come from the lines' positive amounts before anything is added, so prior-year
    // additions never change the shares. A line counts as overhead when it is allocated or its
    // type is OHF or OHC. Keys that are not cost buckets are skipped without a warning.
    Status bucketTotal(const store::WipPriorYearCost& r) {
        if (!r.bucketTotals) return {};
        std::map<std::string, std::pair<Distribution, Distribution>> byBucket;  // direct, overhead
        for (const auto& l : m_lines) {
            if (!(l.amount > 0)) continue;
            const bool overhead = l.isAllocated || l.costType == kOhf || l.costType == kOhc;
            auto& d = byBucket[l.bucket];
            (overhead ? d.second : d.first).add(l.costType, l.amount);
        }
        for (const auto& [bucket, totals] : *r.bucketTotals) {
            if (!reference::isCostBucket(bucket)) continue;
            if (totals.direct < 0 || totals.overhead < 0)
                return Status::failure(fmt::format("Negative WIP prior-year totals for {}", r.claimId));
            const auto& d = byBucket[bucket];
            if (totals.direct > 0)
                if (auto s = spreadOver(bucket, totals.direct, d.first, kMs,
                                        fmt::format("WIP prior-year: bucket \"{}\" has no current-year direct "
                                                    "distribution; assigning prior-year direct to MS for ClaimID {}",
                                                    bucket, r.claimId));
                    !s)
                    return s;
            if (totals.overhead > 0)
                if (auto s = spreadOver(bucket, totals.overhead, d.second, kOhf,
                                        fmt::format("WIP prior-year: bucket \"{}\" has no current-year overhead "
                                                    "distribution; assigning prior-year overhead to OHF for ClaimID {}",
                                                    bucket, r.claimId));
                    !s)
                    return s;
        }
        return {};
    }

    // Spreads the total over every positive line in proportion to its amount, regardless of
    // bucket. For example, a total of 30 over lines of 100 and 200 adds 10 and 20.
    Status totalOnly(const store::WipPriorYearCost& r) {
        const double total = r.totalAmount.value_or(0);
        if (!std::isfinite(total)) return Status::failure(fmt::format("Invalid WIP prior-year total for {}", r.claimId));
        if (total < 0) return Status::failure(fmt::format("Negative WIP prior-year total for {}", r.claimId));
        if (!(total > 0)) return {};
        std::vector<std::size_t> parts;
        std::vector<double> amounts;
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].amount > 0) {
                parts.push_back(i);
                amounts.push_back(m_lines[i].amount);
            }
        // With no positive line, the whole total goes to Other under MS.
        if (parts.empty()) {
            m_warnings.push_back(fmt::format(
                "WIP prior-year: ClaimID {} has no current-year distribution; assigning total to Other.MS", r.claimId));
            return add(reference::bucket::Other, kMs, total);
        }
        const auto shares = spread(total, amounts);
        // The keys are copied first: adding may append lines and move the list.
        std::vector<std::pair<std::string, std::string>> keys;
        for (const auto i : parts) keys.emplace_back(m_lines[i].bucket, m_lines[i].costType);
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (auto s = add(keys[k].first, keys[k].second, shares[k]); !s) return s;
        return {};
    }

    std::vector<store::CostLine>& m_lines;
    const std::string& m_encounterId;
    std::vector<std::string>& m_warnings;
    double m_added = 0;
};

// Does nothing when no progress sink was given.
struct Report {
    Progress<ProgressSnapshot>* progress;
    void operator()(const char* phase, const char* message, std::int64_t done, std::int64_t total) const {
        if (progress) progress->report(ProgressSnapshot{phase, message, done, total});
    }
};

// What an explanation of one claim collects on the way: where each pool's
// money came from, and the claim's lines once computed.
struct Explain {
    std::string claimId;
    // Per bucket, the GL sources of each direct cost type.
    std::array<std::vector<std::pair<std::string, PoolSource>>, kBucketCount> direct;  // by cost type
    // Per bucket, the overhead senders, flagged true when corporate (OHC).
    std::array<std::vector<std::pair<bool, PoolSource>>, kBucketCount> overhead;      // corporate or not
    std::vector<LineLineage> computed;
    std::optional<CostLineage> lineage;
    // Set once the claim ID is met while reading claims, in or outside the period.
    bool claimSeen = false;
    // Set when the claim is in the period but has no encounter.
    std::optional<std::string> failure;
};

Result<PatientCostingResult> runEngine(store::Store& store, std::string_view workspaceId,
                                       Progress<ProgressSnapshot>* progress, const CancelToken* cancel,
                                       Explain* explain);

// The stored lines in their order, each beside the line computed now for its
// bucket, cost type and kind; then the computed lines the encounter lacks.
CostLineage lineageOf(Explain& explain, const PeriodClaim& c, const store::Encounter& e,
                      std::optional<std::int64_t> category, const BucketIndex& bx) {
    // Each stored line takes the first computed line of the same bucket, type and kind that is
    // still unused. A stored line without a match keeps only its stored fields. Unmatched computed
    // lines are appended in computed order.
    CostLineage out;
    out.claimId = c.claimId;
    out.encounterId = e.id;
    out.encounterType = c.encounterType;
    out.wipCategory = category;
    for (std::size_t b = 0; b < kBucketCount; ++b)
        if (c.units[b] != 0) out.driverUnits[std::string(bx.keys[b])] = c.units[b];
    std::vector<bool> used(explain.computed.size(), false);
    for (const auto& stored : e.costs) {
        LineLineage line;
        for (std::size_t i = 0; i < explain.computed.size(); ++i) {
            const auto& x = explain.computed[i];
            if (used[i] || x.bucket != stored.bucket || x.costType != stored.costType || x.isAllocated != stored.isAllocated)
                continue;
            line = x;
            used[i] = true;
            break;
        }
        line.bucket = stored.bucket;
        line.costType = stored.costType;
        line.isAllocated = stored.isAllocated;
        line.storedAmount = stored.amount;
        line.stored = true;
        out.lines.push_back(std::move(line));
    }
    for (std::size_t i = 0; i < explain.computed.size(); ++i)
        if (!used[i]) out.lines.push_back(explain.computed[i]);
    return out;
}

}  // namespace

Result<PatientCostingResult> runPatientCosting(store::Store& store, std::string_view workspaceId,
                                               Progress<ProgressSnapshot>* progress, const CancelToken* cancel) {
    return runEngine(store, workspaceId, progress, cancel, nullptr);
}

// Errors from the engine come first. Then come the lineage, the missing-encounter failure, an
// unknown claim, and finally a claim outside the period. This path writes nothing.
Result<CostLineage> explainCostLines(store::Store& store, std::string_view workspaceId, std::string_view claimId) {
    Explain explain;
    explain.claimId = std::string(claimId);
    const auto r = runEngine(store, workspaceId, nullptr, nullptr, &explain);
    if (!r) return Result<CostLineage>(r.errorValue());
    if (explain.lineage) return std::move(*explain.lineage);
    if (explain.failure) return Result<CostLineage>::failure(*explain.failure, ErrorKind::NotFound);
    if (!explain.claimSeen)
        return Result<CostLineage>::failure(fmt::format("Claim {} not found in this workspace.", claimId),
                                            ErrorKind::NotFound);
    return Result<CostLineage>::failure(fmt::format("Claim {} is not in the active costing period.", claimId),
                                        ErrorKind::NotFound);
}

namespace {

Result<PatientCostingResult> runEngine(store::Store& store, std::string_view workspaceId,
                                       Progress<ProgressSnapshot>* progress, const CancelToken* cancel,
                                       Explain* explain) {
    using R = Result<PatientCostingResult>;
    const Report report{progress};
    // A null token never cancels.
    const auto cancelled = [cancel] { return cancel && cancel->requested(); };
    const store::IndexKey wsKey{iv(workspaceId)};

    // 1-2. Inputs present and the active period of this workspace.
    if (store.countWhere<store::Encounter>("workspaceId", wsKey) == 0)
        return R::failure("No encounters found. Generate encounters from claims first.");
    if (store.countWhere<store::Claim>("workspaceId", wsKey) == 0)
        return R::failure("No claims found. Import Claim.Submission first.");
    if (store.countWhere<store::GlAccount>("workspaceId", wsKey) == 0)
        return R::failure("No GL data found. Import GL accounts first.");
    // The active period comes from global settings and must belong to this workspace; unreadable
    // start or end dates are reported like a missing period.
    const auto settings = store::getSettings(store);
    if (!settings.activePeriodId)
        return R::failure("No active costing period selected. Set the active period in Setup first.");
    const auto period = store.getRecord<store::CostingPeriod>(*settings.activePeriodId);
    if (!period || period->workspaceId != workspaceId)
        return R::failure("Active costing period not found for this workspace. Set the active period in Setup.");
    const auto periodStart = timeutil::parseIso8601(period->startDate);
    const auto periodEnd = timeutil::parseIso8601(period->endDate);
    if (!periodStart || !periodEnd)
        return R::failure("Active costing period not found for this workspace. Set the active period in Setup.");

    // Throws std::logic_error, outside the Result, when the reference bucket count is not 15.
    const BucketIndex bx;
    PatientCostingResult result;

    // 3. Cost centres and the corporate overheads.
    std::unordered_map<std::string, store::CostCenter> centres;
    store.forEachWhere<store::CostCenter>("workspaceId", wsKey,
                                          [&](const store::CostCenter& cc) { centres.emplace(cc.id, cc); });
    std::vector<store::GlAccount> gl;
    // GL rows are read in key order, which fixes the order of direct cost types in each pool.
    store::forEachWhereInKeyOrder<store::GlAccount>(store, "workspaceId", wsKey,
                                                    [&](const store::GlAccount& g) { gl.push_back(g); });
    // Overhead centres named like corporate, shared-service or head-office units are corporate. So
    // is any overhead centre holding an included, non-zero OHC GL balance. Allocations from
    // corporate senders feed OHC.
    std::unordered_set<std::string> corporate;
    for (const auto& [id, cc] : centres) {
        if (!ledger::isOverhead(cc)) continue;
        const std::string name = text::toLower(cc.name);
        if (name.find("corporate") != std::string::npos || name.find("shared service") != std::string::npos ||
            name.find("head office") != std::string::npos)
            corporate.insert(id);
    }
    for (const auto& g : gl) {
        const auto cc = centres.find(g.costCenterId);
        if (cc != centres.end() && ledger::isOverhead(cc->second) && g.isIncluded && g.costType == kOhc &&
            g.adjustedBalance != 0)
            corporate.insert(g.costCenterId);
    }

    // 4. Direct pools of the final cost centres.
    std::array<Pools, kBucketCount> pools;
    std::unordered_set<std::string> defaulted;
    // Only included GL rows of final centres feed direct pools, and negative balances are added as
    // they are. A final centre whose bucket is missing or unknown goes to Other, with one warning
    // per centre.
    for (const auto& g : gl) {
        if (!g.isIncluded) continue;
        const auto cc = centres.find(g.costCenterId);
        if (cc == centres.end() || !ledger::isFinal(cc->second)) continue;
        const std::string bucket = cc->second.bucket.value_or("");
        if (!reference::isCostBucket(bucket) && defaulted.insert(cc->first).second)
            result.warnings.push_back(
                fmt::format("Final cost center \"{}\" is missing bucket; defaulted to Other", cc->second.name));
        pools[bx.orOther(bucket)].addDirect(g.costType, g.adjustedBalance);
        if (explain)
            explain->direct[bx.orOther(bucket)].emplace_back(
                g.costType, PoolSource{cc->first, cc->second.name, "", g.adjustedBalance});
    }

    // 5. Overhead pools from the approved allocation run.
    const auto run = allocation::approvedAllocationRun(store, std::string(workspaceId), period->id);
    // Fails after the direct pools are built, so nothing is written without an approved run.
    if (!run || run->results.empty())
        return R::failure(
            "No approved allocation run found for the active period. Run and approve overhead allocation first.");
    for (const auto& r : run->results) {
        if (r.costCenterType != "final") continue;
        std::string bucket = r.costBucket;
        // The centre's own bucket is used when the result row carries none.
        if (bucket.empty())
            if (const auto cc = centres.find(r.costCenterId); cc != centres.end()) bucket = cc->second.bucket.value_or("");
        auto& p = pools[bx.orOther(bucket)];
        for (const auto& [sender, amount] : r.receivedAllocations) {
            (corporate.contains(sender) ? p.ohc : p.ohf) += amount;
            if (!explain) continue;
            const auto from = centres.find(sender);
            explain->overhead[bx.orOther(bucket)].emplace_back(
                corporate.contains(sender),
                PoolSource{sender, from == centres.end() ? sender : from->second.name, r.costCenterId, amount});
        }
    }

    // 6. Prior-year records and minutes by claim.
    std::unordered_map<std::string, store::WipPriorYearCost> priorYear;
    // With several prior-year records for a claim, the first one listed is kept.
    for (auto& w : listWipPriorYearCosts(store, workspaceId, period->id)) priorYear.emplace(w.claimId, std::move(w));
    std::unordered_map<std::string, ClaimMinutes> minutes;
    store.forEachWhere<store::EncounterMinutes>("workspaceId", wsKey, [&](const store::EncounterMinutes& m) {
        // With several minutes rows for a claim, the first one read is kept.
        minutes.try_emplace(m.claimId, ClaimMinutes{m.icuMinutes, m.procedureMinutes, m.anaesthesiaMinutes});
    });

    // 7. Period claims: one row per claim ID, the earliest import's (first in key order).
    // This thread steps through the rows; a second one decodes them and weighs
    // the claims, in the same order.
    const std::int64_t claimCount = store.countWhere<store::Claim>("workspaceId", wsKey);
    std::vector<PeriodClaim> periodClaims;
    // The reserve equals the total claim count, an upper bound on period claims, so emplace_back
    // never reallocates. periodIndex keys are views into these claimId strings.
    periodClaims.reserve(static_cast<std::size_t>(claimCount));  // never moves: the index views its claim IDs
    std::unordered_map<std::string_view, std::uint32_t> periodIndex;
    periodIndex.reserve(static_cast<std::size_t>(claimCount));
    std::unordered_set<std::string> outsidePeriod;
    Units unitTotal{};
    std::array<std::int64_t, kBucketCount> eligibleCount{};
    // Runs on the decode thread, in key order. Each claim ID is counted once, from the first row
    // seen; rows whose ID was already placed or already found outside the period are ignored.
    const auto addClaim = [&](const store::Claim& c) {
        if (periodIndex.contains(c.claimId) || outsidePeriod.contains(c.claimId)) return;
        if (explain && c.claimId == explain->claimId) explain->claimSeen = true;
        const auto startMs = claims::readClaimDate(c.encounterStart);
        const auto endMs = c.encounterEnd ? claims::readClaimDate(*c.encounterEnd) : std::nullopt;
        // An open-stay claim without an end is treated as running to the end of the period.
        const auto effectiveEnd = claims::effectiveEndMs(startMs, endMs, isOpenStayType(c.encounterType), *periodEnd);
        if (!claims::isInPeriod(startMs, effectiveEnd, *periodStart, *periodEnd)) {
            outsidePeriod.insert(c.claimId);
            return;
        }
        PeriodClaim& p = periodClaims.emplace_back();
        p.claimId = c.claimId;
        p.startMs = *startMs;
        p.endMs = endMs;
        p.encounterType = c.encounterType;
        p.eligible = eligibleBuckets(bx, c.encounterType);
        const auto m = minutes.find(c.claimId);
        computeUnits(bx, p, *effectiveEnd, c, m == minutes.end() ? nullptr : &m->second, *periodStart, *periodEnd);
        for (std::size_t b = 0; b < kBucketCount; ++b) {
            // Only positive units weigh: a negative count would shrink the
            // denominator and hand the other claims more than the pool.
            if (p.units[b] > 0) unitTotal[b] += p.units[b];
            if (has(p.eligible, b)) ++eligibleCount[b];
        }
        periodIndex.emplace(p.claimId, static_cast<std::uint32_t>(periodClaims.size() - 1));
    };
    std::int64_t read = 0;
    bool stopped = false;
    {
        // Bodies pushed here are decoded and passed to addClaim on a second thread, in push order;
        // finish waits until all are handled.
        store::DecodeOnSecondThread<store::Claim> decode(addClaim);
        store.rawQuery(store::RecordTraits<store::Claim>::table, "workspaceId", wsKey, store::Store::QueryOrder::KeyWalk,
                       [&](std::string_view, std::string_view body) {
                           decode.push(body);
                           // Every 4096 rows, checks cancellation and reports progress; returning
                           // false stops the query.
                           if ((++read & 4095) == 0) {
                               if (cancelled()) {
                                   stopped = true;
                                   return false;
                               }
                               report("read", "Reading claims", read, claimCount);
                           }
                           return true;
                       });
        decode.finish();
    }
    // The outside-period set is needed only while reading, so its memory is released here.
    outsidePeriod.clear();
    if (stopped) return R::failure("Patient costing cancelled", ErrorKind::Cancelled);
    if (periodClaims.empty()) return R::failure("No claims overlap the active costing period.");
    result.periodClaims = static_cast<std::int64_t>(periodClaims.size());

    // 8. Denominators.
    std::array<double, kBucketCount> denominator{};
    std::array<bool, kBucketCount> byCount{};
    std::array<double, kBucketCount> poolTotal{};
    // A bucket divides by its positive unit total. When it has a pool but no units, it divides by
    // the number of eligible claims, each weighing 1. For example, an ICU pool of 5000 with 10
    // eligible claims gives 500 each. Otherwise the whole pool stays unspread.
    for (std::size_t b = 0; b < kBucketCount; ++b) {
        auto& cons = result.buckets[std::string(bx.keys[b])];
        cons.pool = poolTotal[b] = pools[b].total();
        if (unitTotal[b] != 0) {
            denominator[b] = unitTotal[b];
        } else if (cons.pool != 0 && eligibleCount[b] > 0) {
            denominator[b] = static_cast<double>(eligibleCount[b]);
            byCount[b] = true;
            result.warnings.push_back(fmt::format(
                "Bucket \"{}\" has costs but no activity weights; using count-based fallback.", bx.keys[b]));
        } else {
            cons.unspread = cons.pool;
        }
    }
    // Buckets with a zero pool are dropped from the report; the conservation check skips them.
    for (auto it = result.buckets.begin(); it != result.buckets.end();)
        it = it->second.pool == 0 ? result.buckets.erase(it) : std::next(it);

    // 9. A claim's lines on its encounter, written over the lines the
    // encounter held (their texts are reused).
    std::array<double, kBucketCount> lineSum{};
    std::array<std::int64_t, kBucketCount> lineCount{};
    // Overwrites the existing elements of lines in place and then trims to the count written, so
    // earlier lines' strings are reused. Each bucket with a denominator and a positive weight
    // gives one line per direct cost type, then OHF, then OHC. For example, an MS pool of 1000
    // with 30 units out of 120 gives 250.
    const auto costLines = [&](const PeriodClaim& c, const store::Encounter& e, std::vector<store::CostLine>& lines) {
        std::size_t n = 0;
        for (std::size_t b = 0; b < kBucketCount; ++b) {
            if (denominator[b] == 0) continue;
            const double weight = byCount[b] ? (has(c.eligible, b) ? 1.0 : 0.0) : c.units[b];
            if (weight <= 0) continue;
            const double share = weight / denominator[b];
            const auto line = [&](std::string_view costType, double pool, bool allocated) {
                const double amount = pool * share;
                // Amounts this small write no line and add nothing to lineSum.
                if (std::fabs(amount) < kSmallest) return;
                if (n == lines.size()) lines.emplace_back();
                store::CostLine& l = lines[n++];
                l.encounterId.assign(e.id);
                l.bucket.assign(bx.keys[b]);
                l.costType.assign(costType);
                // lineSum adds the rounded amounts; that is why the conservation check allows
                // kLineRounding per line.
                l.amount = money::roundTo3Decimals(amount);
                l.isAllocated = allocated;
                if (!e.costCenterId.empty()) l.sourceCostCenterId = e.costCenterId;
                else l.sourceCostCenterId.reset();
                lineSum[b] += l.amount;
                ++lineCount[b];
                if (explain) {
                    LineLineage& x = explain->computed.emplace_back();
                    x.bucket = l.bucket;
                    x.costType = l.costType;
                    x.isAllocated = allocated;
                    x.pool = pool;
                    x.weight = weight;
                    x.denominator = denominator[b];
                    x.countFallback = byCount[b];
                    x.share = share;
                    x.computed = l.amount;
                    x.computedNow = true;
                    // Direct lines list the GL sources of their cost type; OHC lines list
                    // corporate senders and OHF lines the others.
                    if (!allocated) {
                        for (const auto& [type, source] : explain->direct[b])
                            if (type == costType) x.sources.push_back(source);
                    } else {
                        for (const auto& [corp, source] : explain->overhead[b])
                            if (corp == (costType == kOhc)) x.sources.push_back(source);
                    }
                }
            };
            for (const auto& [type, pool] : pools[b].direct) line(type, pool, false);
            line(kOhf, pools[b].ohf, true);
            line(kOhc, pools[b].ohc, true);
        }
        lines.resize(n);
    };

    // Explain mode costs only the asked claim, in memory, and returns before the write phase. The
    // encounter is the first one in this workspace whose encounter number equals the claim ID.
    if (explain) {
        const auto at = periodIndex.find(explain->claimId);
        // Success without a lineage; explainCostLines then tells an unknown claim from one outside
        // the period.
        if (at == periodIndex.end()) return result;  // outside the period or unknown
        const PeriodClaim& c = periodClaims[at->second];
        std::optional<store::Encounter> e;
        for (auto& found : store.queryWhere<store::Encounter>("encounterNumber", {iv(c.claimId)}))
            if (found.workspaceId == workspaceId) {
                e = std::move(found);
                break;
            }
        if (!e) {
            explain->failure = fmt::format("No encounter for claim {}. Generate encounters first.", c.claimId);
            return result;
        }
        std::vector<store::CostLine> lines;
        costLines(c, *e, lines);
        const auto category = wipCategory(c, *periodStart, *periodEnd);
        if (category == 1)
            if (const auto w = priorYear.find(c.claimId); w != priorYear.end()) {
                PriorYearMerge merge(lines, e->id, result.warnings);
                if (auto s = merge.merge(w->second); !s) return R(s.errorValue());
            }
        explain->lineage = lineageOf(*explain, c, *e, category, bx);
        explain->lineage->periodClaims = result.periodClaims;
        return result;
    }

    // 10-11. The encounters in key order, a slice at a time. While this thread
    // reads a slice, a second one decodes and costs the one before; this thread
    // then writes it. The first encounter of a period claim takes its lines.
    // One transaction holds every slice, so a failure leaves every encounter
    // as it was.
    struct Stop {
        // Thrown out of the transaction body, or out of the costing thread through get(), and
        // caught below to return its error.
        Error error;
    };
    struct Slice {
        std::string bodies;
        std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and size of each body
        std::vector<store::Encounter> encounters;               // the first `costed` take their lines
        std::size_t costed = 0;
    };
    // Flags each period claim whose first encounter has taken its lines. Later encounters with the
    // same number are decoded but neither costed nor written.
    std::vector<std::uint8_t> costed(periodClaims.size(), 0);
    // Warnings are tagged with the claim's index and sorted after the write, so their order
    // follows the claims and not the encounter order.
    std::vector<std::pair<std::uint32_t, std::string>> mergeWarnings;  // by period claim, merged in claim order
    std::vector<std::string> warningsOfMerge;
    std::int64_t withoutPriorYear = 0;
    // Runs on the costing thread, but only one call at a time because get() waits before the next
    // launch. That is what lets it update costed, the warnings, the totals and lineSum without
    // locking.
    const auto costSlice = [&](Slice& slice) {
        slice.costed = 0;
        for (const auto& [offset, size] : slice.spans) {
            // Slots are reused. An encounter that is skipped leaves slice.costed unchanged, so the
            // next decode writes over it, and only the first costed slots are written.
            if (slice.costed == slice.encounters.size()) slice.encounters.emplace_back();
            store::Encounter& e = slice.encounters[slice.costed];
            store::decodeBodyInto(std::string_view(slice.bodies).substr(offset, size), e);
            const auto at = periodIndex.find(e.encounterNumber);
            if (at == periodIndex.end() || costed[at->second]) continue;
            costed[at->second] = 1;
            const PeriodClaim& c = periodClaims[at->second];
            costLines(c, e, e.costs);
            const auto category = wipCategory(c, *periodStart, *periodEnd);
            if (category == 1) {
                if (const auto w = priorYear.find(c.claimId); w != priorYear.end()) {
                    warningsOfMerge.clear();
                    PriorYearMerge merge(e.costs, e.id, warningsOfMerge);
                    if (auto s = merge.merge(w->second); !s) throw Stop{s.errorValue()};
                    result.priorYearAmount += merge.added();
                    for (auto& text : warningsOfMerge) mergeWarnings.emplace_back(at->second, std::move(text));
                } else {
                    ++withoutPriorYear;
                }
            }
            // The total includes any prior-year amounts merged above.
            double total = 0;
            for (const auto& l : e.costs) total += l.amount;
            e.totalCost = money::roundTo3Decimals(total);
            e.wipCategory = category;
            ++slice.costed;
        }
    };

    constexpr std::size_t kSlice = 8192;
    const std::int64_t encounterCount = store.countWhere<store::Encounter>("workspaceId", wsKey);
    std::int64_t written = 0;
    std::array<Slice, 2> slices;
    try {
        store.runTransaction({"encounters"}, [&] {
            std::string after;
            // Collects up to kSlice bodies after the key `after` into one buffer and records each
            // one's offset and size. It returns false when nothing is left.
            const auto readSlice = [&](Slice& slice) {
                slice.bodies.clear();
                slice.spans.clear();
                const std::string last = store::forEachBodyAfterKey(
                    store, store::RecordTraits<store::Encounter>::table, "workspaceId", workspaceId, after, kSlice,
                    [&](std::string_view, std::string_view body) {
                        slice.spans.emplace_back(slice.bodies.size(), body.size());
                        slice.bodies.append(body);
                    });
                // An empty last key leaves `after` unchanged.
                if (!last.empty()) after = last;
                return !slice.spans.empty();
            };
            std::int64_t done = 0;
            bool more = readSlice(slices[0]);
            // Double buffering. For example, at k = 0 slices[0] is costed while slices[1] is read,
            // and at k = 1 slices[1] is costed while slices[0] is read. get() ensures a slice is
            // costed before it is written and before its buffer is read again.
            for (std::size_t k = 0; more; ++k) {
                // Cancellation is checked once per slice; throwing inside the transaction leaves
                // encounters unchanged.
                if (cancelled()) throw Stop{Error{"Patient costing cancelled", ErrorKind::Cancelled}};
                Slice& current = slices[k % 2];
                auto costing = std::async(std::launch::async, [&] { costSlice(current); });
                more = readSlice(slices[(k + 1) % 2]);
                costing.get();
                store.putRecords(std::span<const store::Encounter>(current.encounters.data(), current.costed));
                written += static_cast<std::int64_t>(current.costed);
                // Progress counts every encounter read, costed or not.
                done += static_cast<std::int64_t>(current.spans.size());
                report("write", "Costing encounters", done, encounterCount);
            }

            // Shares of period claims without an encounter reach no encounter.
            std::array<double, kBucketCount> unassigned{};
            // Uses the unrounded pool share, weighed exactly as costLines weighs it, for each
            // period claim that no encounter took.
            for (std::size_t i = 0; i < periodClaims.size(); ++i) {
                if (costed[i]) continue;
                ++result.claimsWithoutEncounter;
                const auto& c = periodClaims[i];
                for (std::size_t b = 0; b < kBucketCount; ++b) {
                    if (denominator[b] == 0) continue;
                    const double weight = byCount[b] ? (has(c.eligible, b) ? 1.0 : 0.0) : c.units[b];
                    if (weight > 0) unassigned[b] += poolTotal[b] * (weight / denominator[b]);
                }
            }

            // Conservation: every bucket's pool is in the lines, unassigned or not spread.
            for (std::size_t b = 0; b < kBucketCount; ++b) {
                result.unassignedAmount += unassigned[b];
                const auto it = result.buckets.find(std::string(bx.keys[b]));
                if (it == result.buckets.end()) continue;
                auto& cons = it->second;
                cons.lines = lineSum[b];
                cons.unassigned = unassigned[b];
                cons.lineCount = lineCount[b];
                const double drift = std::fabs(cons.lines + cons.unassigned + cons.unspread - cons.pool);
                // Each written line may drift by kLineRounding, plus a tiny relative margin on the
                // pool. For example, 1000 lines allow 1000 × kLineRounding.
                const double allowed =
                    kLineRounding * static_cast<double>(cons.lineCount) + 1e-9 * (1 + std::fabs(cons.pool));
                if (drift > allowed)
                    throw Stop{Error{fmt::format("Costing stopped: the cost lines of bucket {} ({:.3f}) do not add up "
                                                 "to its pool ({:.3f}); nothing was written.",
                                                 bx.keys[b], cons.lines + cons.unassigned + cons.unspread, cons.pool),
                                     ErrorKind::InvalidInput}};
            }
        });
    } catch (const Stop& stop) {
        return R(stop.error);
    }

    // The stable sort keeps a claim's own warnings in the order they arose.
    std::stable_sort(mergeWarnings.begin(), mergeWarnings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [claim, text] : mergeWarnings) result.warnings.push_back(std::move(text));
    if (withoutPriorYear > 0)
        result.warnings.push_back(fmt::format(
            "{} WIP Category 1 encounter(s) have no prior-year costs imported; treating prior-year amount as 0.",
            withoutPriorYear));
    if (result.claimsWithoutEncounter > 0)
        result.warnings.push_back(fmt::format(
            "{} period claim(s) have no encounter; {} AED of bucket cost was not assigned. Regenerate encounters.",
            result.claimsWithoutEncounter, money::formatAed(result.unassignedAmount, money::kAedWithFils).substr(4)));
    // Both counts equal the number of encounters written, one per costed period claim.
    result.updatedEncounters = written;
    result.costedClaims = written;
    return result;
}

}  // namespace

}  // namespace orvane::costing
