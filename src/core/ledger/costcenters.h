#pragma once
// The cost-centre register of a workspace: creation from the DoH catalogue
// (with the default product of a final cost centre), bucket and service
// mapping, the on/off switch and deletion with the cost centre's products.

#include "common/result.h"
#include "reference/catalogue.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ledger {

inline constexpr std::string_view kTypeFinal = "final";
inline constexpr std::string_view kTypeOverhead = "overhead";
inline constexpr std::string_view kTypeExcluded = "excluded";

// "cc-{ms}-{rand7}"
std::string newCostCenterId();

// The workspace's cost centres in ascending id (the store's order).
std::vector<store::CostCenter> listCostCenters(store::Store& store, std::string_view workspaceId);

// A final cost centre without a bucket.
bool isUnmapped(const store::CostCenter& cc);
int countUnmapped(const std::vector<store::CostCenter>& costCenters);

// The register refuses changes to a submitted workspace.
Status requireUnlocked(store::Store& store, std::string_view workspaceId);

// The product category of a new product from its cost centre's name and clinical service.
std::string productCategoryFor(std::string_view name, std::string_view clinicalService);
// The default product of a final cost centre (without id and stamps).
store::CostingProduct defaultProductFor(const store::CostCenter& cc);

// Creates the cost centre (and for a final entry its default product); returns the cost centre.
Result<store::CostCenter> addCostCenterFromCatalogue(store::Store& store, std::string_view workspaceId,
                                                     const reference::FinalCatalogueEntry& entry);
Result<store::CostCenter> addCostCenterFromCatalogue(store::Store& store, std::string_view workspaceId,
                                                     const reference::OverheadCatalogueEntry& entry);

// Sets or clears (empty text) the bucket and the clinical service.
Status updateCostCenterMapping(store::Store& store, std::string_view costCenterId,
                               const std::optional<std::string>& bucket,
                               const std::optional<std::string>& clinicalService);
Status setCostCenterActive(store::Store& store, std::string_view costCenterId, bool active);

// The confirmation question for deleting a cost centre with `productCount` products.
std::string deleteQuestion(std::size_t productCount);
// Deletes the cost centre's products and then the record; returns the number of products deleted.
Result<std::size_t> deleteCostCenter(store::Store& store, std::string_view costCenterId);

// The figures of the register.
struct RegisterFigures {
    int total = 0;
    int finalCount = 0;
    int overhead = 0;  // every type but final
    int enabled = 0;
    int unmapped = 0;
};
RegisterFigures registerFigures(const std::vector<store::CostCenter>& costCenters);

// The register's search: a case-blind substring of name, code, clinical service or bucket.
bool matchesSearch(const store::CostCenter& cc, std::string_view query);

// Catalogue entries the add dialog offers: the search result minus codes the workspace has.
std::vector<reference::FinalCatalogueEntry> availableFinalEntries(const std::vector<store::CostCenter>& existing,
                                                                  std::string_view query, int limit = 50);
std::vector<reference::OverheadCatalogueEntry> availableOverheadEntries(
    const std::vector<store::CostCenter>& existing, std::string_view query, int limit = 30);

// "Group by bucket": final cost centres by bucket ("Other" for none) in order of
// first appearance, then one "Overhead" group.
struct CostCenterGroup {
    std::string title;
    std::vector<store::CostCenter> members;
};
std::vector<CostCenterGroup> groupByBucket(const std::vector<store::CostCenter>& costCenters);

}  // namespace orvane::ledger
