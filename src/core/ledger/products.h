#pragma once
// The costing-product table operations used by the cost-centre register and
// the Products stage.

#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ledger {

// "prod-{ms}-{rand7}"
std::string newProductId();

// Stores a product with a new id (unless it already has one) and both stamps
// of now; returns the stored record.
store::CostingProduct createProduct(store::Store& store, store::CostingProduct product);
// Merges the given JSON fields into the product and sets updatedAt; false when it does not exist.
bool updateProduct(store::Store& store, std::string_view productId, const store::Json& changes);
void deleteProduct(store::Store& store, std::string_view productId);
// The workspace's products whose costCenterId is the cost centre.
std::vector<store::CostingProduct> productsOfCostCenter(store::Store& store, std::string_view workspaceId,
                                                        std::string_view costCenterId);

}  // namespace orvane::ledger
