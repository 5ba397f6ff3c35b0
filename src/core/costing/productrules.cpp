/*
 * Predicates over a single product record that read only its own fields: patient scope, active
 * patient scope, the primary driver with a fallback, and whether any activity mapping exists.
 */
#include "costing/productrules.h"

namespace orvane::costing {

bool isPatientProduct(const store::CostingProduct& p) { return !p.productScope || *p.productScope == "patient"; }

bool isActivePatientProduct(const store::CostingProduct& p) { return p.isActive && isPatientProduct(p); }

std::string primaryDriverOf(const store::CostingProduct& p) {
    // Only spaces and tabs count as blank, so "  " gives "Count", while a driver made only of
    // newlines is returned unchanged.
    return p.primaryCostDriver.find_first_not_of(" \t") == std::string::npos ? std::string("Count") : p.primaryCostDriver;
}

bool isProductMapped(const store::CostingProduct& p) {
    if (!p.activityTypes.empty() || !p.activityCodes.empty()) return true;
    for (const auto& rule : p.inclusionRules)
        if (!rule.activityTypes.empty() || !rule.activityCodePatterns.empty()) return true;
    return false;
}

}  // namespace orvane::costing
