#pragma once
// Product predicates shared by the Products stage, product costing and the
// workflow gate.

#include "store/records/ledgerrecords.h"

#include <string>

namespace orvane::costing {

// A product's scope absent counts as "patient".
bool isPatientProduct(const store::CostingProduct& product);
// Active and patient-scoped.
bool isActivePatientProduct(const store::CostingProduct& product);
// The primary driver; a blank one counts as "Count".
std::string primaryDriverOf(const store::CostingProduct& product);
// Has activity types or codes, or an inclusion rule with activity types or code patterns.
bool isProductMapped(const store::CostingProduct& product);

}  // namespace orvane::costing
