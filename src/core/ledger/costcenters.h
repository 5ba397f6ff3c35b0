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

bool isFinal(const store::CostCenter& cc);
bool isOverhead(const store::CostCenter& cc);
bool isExcluded(const store::CostCenter& cc);
// The cost centre's bucket, or Other where none is known.
std::string bucketOrOther(const store::CostCenter& cc);

// "cc-{ms}-{rand7}"
std::string newCostCenterId();
// The setup wizard's batch keys: "cc-{ms}-{index}-{rand7}" for final and
// "cc-{ms}-oh-{index}-{rand7}" for overhead cost centres.
std::string batchCostCenterId(std::int64_t epochMs, std::size_t index, std::string_view type);

// What a new cost centre is made from.
struct CostCenterSpec {
    std::string code;
    std::string name;
    std::string_view type = kTypeFinal;
    std::string bucket;           // final cost centres; empty for none
    std::string clinicalService;  // final cost centres; empty for none
    std::vector<std::string> allocationStats;  // overhead cost centres, most preferred first
};
CostCenterSpec specOf(const reference::FinalCatalogueEntry& entry);
CostCenterSpec specOf(const reference::OverheadCatalogueEntry& entry);
// A new, active cost-centre record of the workspace.
store::CostCenter buildCostCenter(std::string id, std::string_view workspaceId, const CostCenterSpec& fields);

// The workspace's cost centres in ascending id (the store's order).
std::vector<store::CostCenter> listCostCenters(store::Store& store, std::string_view workspaceId);
std::int64_t countCostCenters(store::Store& store, std::string_view workspaceId);

// A final cost centre without a bucket.
bool isUnmapped(const store::CostCenter& cc);
int countUnmapped(const std::vector<store::CostCenter>& costCenters);

// The register refuses changes to a submitted workspace (Conflict), and to one that does not exist (NotFound).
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

// The register's type filter: "Final" shows final cost centres, "Overhead" every other type.
enum class TypeFilter { All, Final, Overhead };
bool matchesTypeFilter(const store::CostCenter& cc, TypeFilter filter);
// The register's list: the cost centres that pass the type filter and the search, in order.
std::vector<store::CostCenter> filterCostCenters(const std::vector<store::CostCenter>& costCenters, TypeFilter filter,
                                                 std::string_view query);

// The badge of a cost centre: "Final" for a final one, "Overhead" for any other type.
std::string_view typeBadge(const store::CostCenter& cc);
// "Allocation: {first statistic}", or "Allocation: -" without statistics.
std::string allocationLine(const std::vector<std::string>& allocationStats);
std::string allocationLine(const std::optional<std::vector<std::string>>& allocationStats);
// The detail line of a catalogue entry where one is offered:
// "{nhcdcFunction} • {clinicalService} • {bucket} bucket" and "{category} • Allocation: {first statistic}".
std::string catalogueDetail(const reference::FinalCatalogueEntry& entry);
std::string catalogueDetail(const reference::OverheadCatalogueEntry& entry);

// Catalogue entries on offer: the search result minus the codes in `taken`.
struct CatalogueOffer {
    std::vector<reference::FinalCatalogueEntry> finals;
    std::vector<reference::OverheadCatalogueEntry> overheads;
};
struct CatalogueLimits {
    int finals;
    int overheads;
};
inline constexpr CatalogueLimits kRegisterCatalogueLimits{50, 30};
CatalogueOffer catalogueOffer(std::string_view query, const std::vector<std::string>& takenFinalCodes,
                              const std::vector<std::string>& takenOverheadCodes, CatalogueLimits limits);
// The add dialog's offer: entries whose code the workspace already has are left out.
CatalogueOffer availableCatalogueEntries(const std::vector<store::CostCenter>& existing, std::string_view query);
// What an empty catalogue tab says.
std::string_view emptyCatalogueText(std::string_view query, bool finalTab);

// "Group by bucket": final cost centres by bucket ("Other" for none) in order of
// first appearance, then one "Overhead" group.
struct CostCenterGroup {
    std::string title;
    std::vector<store::CostCenter> members;
};
std::vector<CostCenterGroup> groupByBucket(const std::vector<store::CostCenter>& costCenters);

}  // namespace orvane::ledger
