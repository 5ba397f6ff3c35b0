#pragma once
// The cost pools of an allocation: per active cost centre that is not
// excluded, the sum of its included GL amounts (GL rows carry no period).

#include "allocation/allocationdata.h"

#include <map>
#include <string>
#include <vector>

namespace orvane::allocation {

struct CostPool {
    std::string costCenterId;
    std::string costCenterName;
    std::string costCenterType;
    std::string costBucket;  // the cost centre's bucket, empty when none
    double totalCost = 0;
    std::map<std::string, double> costTypeBreakdown;  // shown nowhere in allocation; the methods ignore it

    bool isOverhead() const;
};

struct CostPools {
    std::vector<CostPool> pools;  // in read order of the cost centres
    std::vector<const store::CostCenter*> overheads;
    std::vector<const store::CostCenter*> finals;
};

CostPools buildCostPools(const AllocationData& data);

}  // namespace orvane::allocation
