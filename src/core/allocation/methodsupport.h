#pragma once
// Pools and steps by index for the allocation methods (internal).

#include "allocation/costpools.h"
#include "allocation/steps.h"
#include "store/records/pipelinerecords.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::allocation::detail {

struct IndexedPools {
    std::vector<std::int64_t> originalCents;
    std::vector<std::uint32_t> tieOrder;  // rank of the cost-centre id in ascending text order
    std::vector<bool> overhead;
    std::unordered_map<std::string, std::uint32_t> index;
};
IndexedPools indexPools(const std::vector<CostPool>& pools);

// A step with its sender and recipients as pool indexes: the recipients other
// than the sender that have a pool and a value above 0.
struct IndexedStep {
    std::uint32_t sender = 0;
    std::vector<std::uint32_t> recipients;
    std::vector<double> values;
    std::vector<std::uint32_t> tieOrder;  // of the recipients
};
// Steps whose sender has no pool are left out.
std::vector<IndexedStep> indexSteps(const std::vector<AllocationStep>& steps, const IndexedPools& pools);

// A result with the pool's identity filled in ("overhead" or "final").
store::AllocationResult resultFor(const CostPool& pool);

double totalPositiveAllocated(const std::vector<store::AllocationResult>& results);

}  // namespace orvane::allocation::detail
