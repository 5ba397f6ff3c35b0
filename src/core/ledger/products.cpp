/*
 * Costing-product operations on the store: creation fills in an id and timestamps, updates merge
 * JSON changes with a fresh updatedAt, deletion goes by id, and listing filters by workspace and
 * cost centre.
 */
#include "ledger/products.h"

#include "common/keys.h"
#include "common/timeutil.h"

namespace orvane::ledger {

std::string newProductId() { return keys::makeKey("prod"); }

store::CostingProduct createProduct(store::Store& store, store::CostingProduct product) {
    if (product.id.empty()) product.id = newProductId();
    // One clock read serves both stamps, so a new record's createdAt equals its updatedAt.
    const std::string now = timeutil::isoUtcNow();
    product.createdAt = now;
    product.updatedAt = now;
    store.insertRecord(product);
    return product;
}

bool updateProduct(store::Store& store, std::string_view productId, const store::Json& changes) {
    store::Json merged = changes;
    merged["updatedAt"] = timeutil::isoUtcNow();
    // Any positive count from updateRecord means success; zero, as for an unknown id, gives false.
    return store.updateRecord<store::CostingProduct>(productId, merged) > 0;
}

void deleteProduct(store::Store& store, std::string_view productId) {
    store.deleteRecord<store::CostingProduct>(productId);
}

std::vector<store::CostingProduct> productsOfCostCenter(store::Store& store, std::string_view workspaceId,
                                                        std::string_view costCenterId) {
    // The two values follow the order of the names in the query key: workspace first, then cost
    // centre.
    return store.queryWhere<store::CostingProduct>("workspaceId+costCenterId", {store::iv(workspaceId), store::iv(costCenterId)});
}

}  // namespace orvane::ledger
