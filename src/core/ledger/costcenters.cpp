/*
 * Keeps a workspace's cost centers in the store and derives what the register shows of them. Each
 * write first looks up the cost center's workspace and refuses it once submitted. Adding a final
 * cost center from the catalogue also creates its default product, and deleting a cost center
 * removes its products first. Each of those pairs runs inside one transaction over costCenters and
 * costingProducts. The remaining functions are pure: they count, filter, group, label and offer
 * catalogue entries from a list the caller has already fetched.
 */
#include "ledger/costcenters.h"

#include "common/keys.h"
#include "common/text.h"
#include "ledger/products.h"
#include "reference/vocabulary.h"
#include "store/workspaces.h"

#include <algorithm>
#include <set>

namespace orvane::ledger {

using store::CostCenter;
using store::iv;

// Every other type, excluded included, counts as overhead in registerFigures, the type filter,
// typeBadge and groupByBucket.
bool isFinal(const CostCenter& cc) { return cc.type == kTypeFinal; }

// An absent or empty bucket is reported as the Other bucket. A whitespace-only bucket is returned
// as it stands.
std::string bucketOrOther(const CostCenter& cc) {
    return cc.bucket && !cc.bucket->empty() ? *cc.bucket : std::string(reference::bucket::Other);
}
bool isOverhead(const CostCenter& cc) { return cc.type == kTypeOverhead; }
bool isExcluded(const CostCenter& cc) { return cc.type == kTypeExcluded; }

std::string newCostCenterId() { return keys::makeKey("cc"); }

// The "oh-" prefix keeps a final and an overhead entry at the same index and epoch apart, for
// example "3" against "oh-3".
std::string batchCostCenterId(std::int64_t epochMs, std::size_t index, std::string_view type) {
    const std::string position = (type == kTypeOverhead ? "oh-" : "") + std::to_string(index);
    return keys::makeKey("cc", epochMs, position);
}

// A final entry carries a bucket and a clinical service but no allocation stats; the overhead
// overload carries the reverse.
CostCenterSpec specOf(const reference::FinalCatalogueEntry& entry) {
    return {entry.code, entry.name, kTypeFinal, entry.bucket, entry.clinicalService, {}};
}

CostCenterSpec specOf(const reference::OverheadCatalogueEntry& entry) {
    return {entry.code, entry.name, kTypeOverhead, {}, {}, entry.allocationStats};
}

// For overhead only the allocation stats are taken. For other types an empty bucket or clinical
// service leaves the field unset rather than empty. Every new cost center starts active.
CostCenter buildCostCenter(std::string id, std::string_view workspaceId, const CostCenterSpec& fields) {
    CostCenter cc;
    cc.id = std::move(id);
    cc.workspaceId = std::string(workspaceId);
    cc.code = fields.code;
    cc.name = fields.name;
    cc.type = std::string(fields.type);
    if (fields.type == kTypeOverhead) {
        cc.allocationStats = fields.allocationStats;
    } else {
        if (!fields.bucket.empty()) cc.bucket = fields.bucket;
        if (!fields.clinicalService.empty()) cc.clinicalService = fields.clinicalService;
    }
    cc.isActive = true;
    return cc;
}

std::vector<CostCenter> listCostCenters(store::Store& store, std::string_view workspaceId) {
    return store.queryWhere<CostCenter>("workspaceId", {iv(workspaceId)});
}

std::int64_t countCostCenters(store::Store& store, std::string_view workspaceId) {
    return store.countWhere<CostCenter>("workspaceId", {iv(workspaceId)});
}

// Only final cost centers can be unmapped, and a bucket of blanks counts as none.
bool isUnmapped(const CostCenter& cc) { return isFinal(cc) && (!cc.bucket || text::trimView(*cc.bucket).empty()); }

int countUnmapped(const std::vector<CostCenter>& costCenters) {
    return static_cast<int>(std::count_if(costCenters.begin(), costCenters.end(), isUnmapped));
}

// A missing workspace is reported as NotFound before the lock is checked. A submitted one gives
// Conflict.
Status requireUnlocked(store::Store& store, std::string_view workspaceId) {
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return Status::failure("Workspace not found.", ErrorKind::NotFound);
    if (store::isSubmitted(*ws)) return Status::failure("Workspace is locked", ErrorKind::Conflict);
    return Status::success();
}

// Case-insensitive substring tests in a fixed order, where the first match wins. For example, a
// name of "Surgical Ward" yields "Surgical" before the "ward" test is reached.
std::string productCategoryFor(std::string_view name, std::string_view clinicalService) {
    const std::string n = text::toLower(name);
    const std::string s = text::toLower(clinicalService);
    auto in = [](const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; };
    if (in(n, "nursing") || in(s, "nursing")) return "Nursing";
    if (in(n, "physician") || in(n, "doctor") || in(s, "physician")) return "Physician";
    if (in(n, "lab") || in(s, "laboratory") || in(s, "pathology")) return "Laboratory";
    if (in(n, "radiology") || in(n, "imaging") || in(s, "radiology")) return "Radiology";
    if (in(n, "pharmacy") || in(s, "pharmacy")) return "Pharmacy";
    if (in(n, "surg") || in(s, "surgery")) return "Surgical";
    if (in(n, "emergency") || in(n, "ed ") || in(s, "emergency")) return "Emergency";
    if (in(n, "icu") || in(n, "intensive") || in(s, "intensive")) return "ICU";
    if (in(n, "ward") || in(n, "inpatient") || in(s, "ward")) return "Ward";
    if (in(n, "dental") || in(s, "dental")) return "Dental";
    if (in(n, "allied") || in(n, "physio") || in(n, "therapy") || in(s, "allied")) return "Allied Health";
    return "Other";
}

// Derives the driver from the bucket, then the base value and unit label from that driver. For
// example, code "ICU1" gets product code "ICU1-PROD".
store::CostingProduct defaultProductFor(const CostCenter& cc) {
    store::CostingProduct p;
    p.workspaceId = cc.workspaceId;
    p.costCenterId = cc.id;
    p.code = cc.code + "-PROD";
    p.name = cc.name + " Services";
    p.description = "Default product for " + cc.name;
    p.category = productCategoryFor(cc.name, cc.clinicalService.value_or(""));
    p.type = "Both";
    p.costBucket = bucketOrOther(cc);
    p.primaryCostDriver = std::string(reference::defaultDriverForBucket(p.costBucket));
    p.baseUnitValue = reference::driverDefaultBaseValue(p.primaryCostDriver);
    p.baseUnitLabel = std::string(reference::driverUnitLabel(p.primaryCostDriver));
    p.rvuWeight = 1;
    p.isActive = true;
    return p;
}

Result<CostCenter> addCostCenterFromCatalogue(store::Store& store, std::string_view workspaceId,
                                              const reference::FinalCatalogueEntry& entry) {
    // The lock is checked before any record is built, so a refused add writes nothing.
    if (auto st = requireUnlocked(store, workspaceId); !st) return Result<CostCenter>(st.errorValue());
    const CostCenter cc = buildCostCenter(newCostCenterId(), workspaceId, specOf(entry));
    // The cost center and its default product are written in one transaction over both tables.
    store.runTransaction({"costCenters", "costingProducts"}, [&] {
        store.insertRecord(cc);
        createProduct(store, defaultProductFor(cc));
    });
    return cc;
}

Result<CostCenter> addCostCenterFromCatalogue(store::Store& store, std::string_view workspaceId,
                                              const reference::OverheadCatalogueEntry& entry) {
    if (auto st = requireUnlocked(store, workspaceId); !st) return Result<CostCenter>(st.errorValue());
    const CostCenter cc = buildCostCenter(newCostCenterId(), workspaceId, specOf(entry));
    // Overhead cost centers get no default product, so a plain insert is enough.
    store.insertRecord(cc);
    return cc;
}

namespace {

// The lock checked is that of the workspace the stored cost center belongs to, not one supplied by
// the caller.
Result<CostCenter> unlockedCostCenter(store::Store& store, std::string_view costCenterId) {
    auto cc = store.getRecord<CostCenter>(costCenterId);
    if (!cc) return Result<CostCenter>::failure("Cost center not found.", ErrorKind::NotFound);
    if (auto st = requireUnlocked(store, cc->workspaceId); !st) return Result<CostCenter>(st.errorValue());
    return *cc;
}

// An absent or blank value becomes JSON null, which updateRecord writes and so clears the field.
// Any other value is stored trimmed.
store::Json optionalText(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    const std::string t = text::trim(*value);
    return t.empty() ? store::Json(nullptr) : store::Json(t);
}

}  // namespace

Status updateCostCenterMapping(store::Store& store, std::string_view costCenterId,
                               const std::optional<std::string>& bucket,
                               const std::optional<std::string>& clinicalService) {
    auto cc = unlockedCostCenter(store, costCenterId);
    if (!cc) return Status(cc.errorValue());
    const store::Json b = optionalText(bucket);
    // Only a non-blank bucket is checked against the vocabulary; a blank one clears the mapping.
    if (b.is_string() && !reference::isCostBucket(b.get<std::string>()))
        return Status::failure("Unknown cost bucket \"" + b.get<std::string>() + "\".");
    // Both fields are written on every call, so passing no clinical service clears the stored one.
    store.updateRecord<CostCenter>(costCenterId, {{"bucket", b}, {"clinicalService", optionalText(clinicalService)}});
    return Status::success();
}

Status setCostCenterActive(store::Store& store, std::string_view costCenterId, bool active) {
    auto cc = unlockedCostCenter(store, costCenterId);
    if (!cc) return Status(cc.errorValue());
    store.updateRecord<CostCenter>(costCenterId, {{"isActive", active}});
    return Status::success();
}

// The product sentence is added only for a positive count. For example, 2 gives "This will also
// delete 2 associated product(s).".
std::string deleteQuestion(std::size_t productCount) {
    std::string q = "Are you sure you want to delete this cost center?";
    if (productCount > 0)
        q += "\n\nThis will also delete " + std::to_string(productCount) + " associated product(s).";
    return q;
}

Result<std::size_t> deleteCostCenter(store::Store& store, std::string_view costCenterId) {
    auto cc = unlockedCostCenter(store, costCenterId);
    if (!cc) return Result<std::size_t>(cc.errorValue());
    // The products are gathered before the transaction, and their count is what the caller
    // receives.
    const auto products = productsOfCostCenter(store, cc->workspaceId, cc->id);
    store.runTransaction({"costCenters", "costingProducts"}, [&] {
        // Products go first so that none is left pointing at a deleted cost center.
        for (const auto& p : products) deleteProduct(store, p.id);
        store.deleteRecord<CostCenter>(costCenterId);
    });
    return products.size();
}

// The enabled count covers active cost centers of both types, and unmapped counts only finals.
RegisterFigures registerFigures(const std::vector<CostCenter>& costCenters) {
    RegisterFigures f;
    for (const auto& cc : costCenters) {
        ++f.total;
        if (isFinal(cc)) ++f.finalCount;
        else ++f.overhead;
        if (cc.isActive) ++f.enabled;
        if (isUnmapped(cc)) ++f.unmapped;
    }
    return f;
}

bool matchesSearch(const CostCenter& cc, std::string_view query) {
    // A blank query matches everything. Otherwise the trimmed, lowercased query is searched in
    // name, code, clinical service and bucket.
    const std::string q = text::toLower(text::trim(query));
    if (q.empty()) return true;
    for (const std::string* field : {&cc.name, &cc.code})
        if (text::toLower(*field).find(q) != std::string::npos) return true;
    for (const auto* opt : {&cc.clinicalService, &cc.bucket})
        if (*opt && text::toLower(**opt).find(q) != std::string::npos) return true;
    return false;
}

bool matchesTypeFilter(const CostCenter& cc, TypeFilter filter) {
    switch (filter) {
    case TypeFilter::All: return true;
    case TypeFilter::Final: return isFinal(cc);
    // Shows every cost center that is not final, including excluded ones.
    case TypeFilter::Overhead: return !isFinal(cc);
    }
    return true;
}

std::vector<CostCenter> filterCostCenters(const std::vector<CostCenter>& costCenters, TypeFilter filter,
                                          std::string_view query) {
    std::vector<CostCenter> shown;
    for (const auto& cc : costCenters)
        if (matchesTypeFilter(cc, filter) && matchesSearch(cc, query)) shown.push_back(cc);
    return shown;
}

std::string_view typeBadge(const CostCenter& cc) { return isFinal(cc) ? "Final" : "Overhead"; }

// Only the first statistic is shown, and "-" when there are none. For example, {"FTE", "Floor
// area"} gives "Allocation: FTE".
std::string allocationLine(const std::vector<std::string>& allocationStats) {
    return "Allocation: " + (allocationStats.empty() ? std::string("-") : allocationStats.front());
}

std::string allocationLine(const std::optional<std::vector<std::string>>& allocationStats) {
    return allocationStats ? allocationLine(*allocationStats) : allocationLine(std::vector<std::string>());
}

std::string catalogueDetail(const reference::FinalCatalogueEntry& e) {
    return e.nhcdcFunction + " \u2022 " + e.clinicalService + " \u2022 " + e.bucket + " bucket";
}

std::string catalogueDetail(const reference::OverheadCatalogueEntry& e) {
    return e.category + " \u2022 " + allocationLine(e.allocationStats);
}

// The limits apply before taken codes are removed, so a list can come back shorter than its limit
// even when more untaken entries match.
CatalogueOffer catalogueOffer(std::string_view query, const std::vector<std::string>& takenFinalCodes,
                              const std::vector<std::string>& takenOverheadCodes, CatalogueLimits limits) {
    const std::set<std::string, std::less<>> finalCodes(takenFinalCodes.begin(), takenFinalCodes.end());
    const std::set<std::string, std::less<>> overheadCodes(takenOverheadCodes.begin(), takenOverheadCodes.end());
    CatalogueOffer offer;
    offer.finals = reference::searchFinalCatalogue(query, limits.finals);
    std::erase_if(offer.finals, [&](const auto& e) { return finalCodes.contains(e.code); });
    offer.overheads = reference::searchOverheadCatalogue(query, limits.overheads);
    std::erase_if(offer.overheads, [&](const auto& e) { return overheadCodes.contains(e.code); });
    return offer;
}

CatalogueOffer availableCatalogueEntries(const std::vector<CostCenter>& existing, std::string_view query) {
    std::vector<std::string> codes;
    for (const auto& cc : existing) codes.push_back(cc.code);
    // The same code list serves both kinds, so a code held by a cost center of either type hides
    // matching entries in both lists.
    return catalogueOffer(query, codes, codes, kRegisterCatalogueLimits);
}

// With no query, an empty list means every entry is already in the register, so the text says so
// for the chosen tab.
std::string_view emptyCatalogueText(std::string_view query, bool finalTab) {
    if (!query.empty()) return "No matching cost centers found";
    return finalTab ? "All cost centers already added" : "All overhead cost centers already added";
}

// Final groups appear in the order their bucket is first met, with members in input order. The
// Overhead group comes last and only when it has members.
std::vector<CostCenterGroup> groupByBucket(const std::vector<CostCenter>& costCenters) {
    std::vector<CostCenterGroup> groups;
    CostCenterGroup overhead{"Overhead", {}};
    for (const auto& cc : costCenters) {
        if (!isFinal(cc)) {
            overhead.members.push_back(cc);
            continue;
        }
        const std::string bucket = bucketOrOther(cc);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.title == bucket; });
        if (it == groups.end()) {
            groups.push_back({bucket, {}});
            it = std::prev(groups.end());
        }
        it->members.push_back(cc);
    }
    if (!overhead.members.empty()) groups.push_back(std::move(overhead));
    return groups;
}

}  // namespace orvane::ledger
