#pragma once
// The split of one encounter's bucket costs over products, shared by the pure
// computation and the stored run. Products, activity-code mappings and the
// best product of each activity code are indexed once; rows come out compact
// (indices, not texts) so that a year of rows fits in memory.

#include "costing/productcostdiagnostics.h"
#include "costing/productcosting.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::costing {

inline constexpr std::size_t kSplitBuckets = 15;

// One computed row; `product` indexes ProductCostSplitter::product().
struct SplitRow {
    std::uint32_t claim = 0;  // the caller's index of the encounter's claim
    std::uint32_t product = 0;
    std::uint8_t bucket = 0;
    double quantity = 0;
    double rvuWeight = 0;
    double weight = 0;
    double directCost = 0;
    double overheadCost = 0;
};
// A year holds millions of rows: a deque grows without copying them.
using SplitRows = std::deque<SplitRow>;

struct SplitProduct {
    std::string id;
    std::string code;
    std::string name;
};

// An encounter's cost lines summed per bucket; lines of a bucket that is not
// a DoH bucket are kept apart (no product can take them).
struct BucketCosts {
    std::array<double, kSplitBuckets> direct{};
    std::array<double, kSplitBuckets> overhead{};
    double foreign = 0;
    void add(const store::CostLine& line);
};

struct ClaimFacts {
    std::string_view claimId;
    std::int64_t encounterType = 0;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    std::string_view activitiesJson;
};

struct ClaimMinutes {
    double icu = 0;
    double procedure = 0;
    double anaesthesia = 0;
};
ClaimMinutes claimMinutesOf(const store::EncounterMinutes& minutes);

// Keeps the first 499 warnings and counts them all.
class WarningLog {
public:
    static constexpr std::size_t kKept = 499;
    void add(std::string text);
    std::int64_t count() const { return m_count; }
    // The kept warnings, with "Warnings suppressed: ..." last when some were dropped.
    std::vector<std::string> finish() const;

private:
    std::vector<std::string> m_kept;
    std::int64_t m_count = 0;
};

class ProductCostSplitter {
public:
    ProductCostSplitter(const std::vector<store::CostingProduct>& products,
                        const std::vector<store::ActivityCodeMapping>& mappings, std::int64_t periodStartMs,
                        std::int64_t periodEndMs);

    // Splits one encounter's buckets; appends its rows, as computed (a
    // Duration product may have two rows in a bucket), tagged with `claimIndex`.
    void split(const ClaimFacts& claim, std::uint32_t claimIndex, const std::string* primaryCostCenterId,
               const BucketCosts& costs, const ClaimMinutes* minutes, SplitRows& rows);

    WarningLog& warnings() { return m_warnings; }
    ActivityStats activityStats() const;
    // The diagnostics with the coverage gaps in their order.
    ProductCostDiagnostics diagnostics() const;
    const ProductCostConservation& conservation() const { return m_conservation; }
    const SplitProduct& product(std::uint32_t index) const { return m_names[index]; }
    static std::string_view bucketKey(std::uint8_t bucket);

private:
    enum class Driver : std::uint8_t { Los, Duration, Fixed, Count, Quantity, Unsupported };
    enum class Fallback : std::uint8_t { None, ExpectedProxy, MissingDriverData, UnsupportedDriver };
    struct Product {
        std::uint8_t bucket = 0xFF;  // 0xFF: not a DoH bucket
        std::string bucketText;
        Driver driver = Driver::Count;
        std::string driverText;
        double rvu = 1;
        std::vector<std::int64_t> activityTypes;
        std::vector<std::string> codes;
        std::string costCenterId;
        bool hasCostCenter = false;
        std::vector<std::string> bindings;
    };
    struct Applicable {
        std::vector<std::uint32_t> products;
        std::uint32_t bucketMask = 0;
        std::unordered_map<std::string, std::int32_t> best;  // "{type}|{code}" -> product, or -1
    };
    struct Quantity {
        double value = 0;
        Fallback fallback = Fallback::None;
    };
    struct Aggregate {
        std::uint8_t bucket;
        std::uint32_t product;
        double count = 0;
        double quantity = 0;
    };
    struct Candidate {
        std::uint32_t product;
        double quantity;
        double rvu;
        double weight;
    };
    struct Minutes {
        double los = 0, icu = 0, ward = 0, procedure = 0, anaesthesia = 0;
    };

    Applicable& applicableFor(const std::string* costCenterId);
    std::uint8_t inferredBucket(std::int64_t type, std::string_view code);
    std::int32_t bestProduct(Applicable& set, std::int64_t type, std::string_view code, std::uint8_t bucket);
    Quantity driverQuantity(const Product& p, std::uint8_t bucket, bool eligible, double cost, const Minutes& m,
                            double n, double q) const;
    void countFallback(Fallback kind, const Product& p, std::uint32_t index, std::uint8_t bucket, bool warn);
    void splitBucket(std::uint8_t bucket, double direct, double overhead, const std::vector<Candidate>& candidates,
                     std::uint32_t claimIndex, SplitRows& rows);

    std::vector<Product> m_products;
    std::vector<SplitProduct> m_names;  // products, then unmapped and overhead per bucket
    std::uint32_t m_unmappedBase = 0;
    std::uint32_t m_overheadBase = 0;
    std::map<std::int64_t, std::vector<std::pair<std::string, std::uint8_t>>> m_mappings;  // by type, priority order
    std::unordered_map<std::string, Applicable> m_applicable;
    Applicable m_all;
    bool m_allReady = false;
    std::unordered_map<std::string, std::uint8_t> m_inferred;
    std::int64_t m_periodStart = 0;
    std::int64_t m_periodEnd = 0;

    WarningLog m_warnings;
    ActivityStats m_stats;
    ProductCostDiagnostics m_diag;
    std::map<std::pair<std::string, std::string>, CoverageGap> m_gaps;
    ProductCostConservation m_conservation;
    std::array<std::int64_t, kSplitBuckets> m_unmappedByBucket{};

    // Scratch of one encounter, reused.
    std::vector<Aggregate> m_aggregates;
    std::vector<Candidate> m_candidates;
};

}  // namespace orvane::costing
