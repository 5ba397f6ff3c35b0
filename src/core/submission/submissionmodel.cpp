/*
 * Maps cost bucket and cost type keys to their positions in the vocabulary's arrays, checks a
 * disposition flag against the three known words, and adds one summary's figures to another.
 */
#include "submission/submissionmodel.h"

#include "reference/vocabulary.h"

namespace orvane::submission {

namespace {

// Linear scan that returns the first row whose key matches. An unknown key gives none, and if keys
// repeat, the earlier position wins.
template <class Rows>
std::optional<std::size_t> indexOf(const Rows& rows, std::string_view key) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == key) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> bucketIndex(std::string_view bucket) { return indexOf(reference::costBuckets(), bucket); }

std::optional<std::size_t> costTypeIndex(std::string_view costType) {
    return indexOf(reference::costTypes(), costType);
}

bool isDispositionFlag(std::string_view flag) {
    return flag == DispositionFlag::Test || flag == DispositionFlag::PteSubmit || flag == DispositionFlag::Production;
}

// Encounter type counts are merged key by key, so a type present only in `other` is created here.
// Buckets are added position by position.
void SubmissionSummary::add(const SubmissionSummary& other) {
    encounterCount += other.encounterCount;
    totalDirectCost += other.totalDirectCost;
    totalOverheadCost += other.totalOverheadCost;
    totalCost += other.totalCost;
    for (const auto& [type, n] : other.byEncounterType) byEncounterType[type] += n;
    for (std::size_t i = 0; i < kBucketCount; ++i) byCostBucket[i] += other.byCostBucket[i];
}

}  // namespace orvane::submission
