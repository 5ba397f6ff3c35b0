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

std::string newCostCenterId() { return keys::makeKey("cc"); }

std::vector<CostCenter> listCostCenters(store::Store& store, std::string_view workspaceId) {
    return store.queryWhere<CostCenter>("workspaceId", {iv(workspaceId)});
}

bool isUnmapped(const CostCenter& cc) {
    return cc.type == kTypeFinal && (!cc.bucket || text::trimView(*cc.bucket).empty());
}

int countUnmapped(const std::vector<CostCenter>& costCenters) {
    return static_cast<int>(std::count_if(costCenters.begin(), costCenters.end(), isUnmapped));
}

Status requireUnlocked(store::Store& store, std::string_view workspaceId) {
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return Status::failure("Workspace not found.");
    if (ws->status == "submitted") return Status::failure("Workspace is locked");
    return Status::success();
}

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

store::CostingProduct defaultProductFor(const CostCenter& cc) {
    store::CostingProduct p;
    p.workspaceId = cc.workspaceId;
    p.costCenterId = cc.id;
    p.code = cc.code + "-PROD";
    p.name = cc.name + " Services";
    p.description = "Default product for " + cc.name;
    p.category = productCategoryFor(cc.name, cc.clinicalService.value_or(""));
    p.type = "Both";
    p.costBucket = cc.bucket && !cc.bucket->empty() ? *cc.bucket : std::string(reference::bucket::Other);
    p.primaryCostDriver = std::string(reference::defaultDriverForBucket(p.costBucket));
    p.baseUnitValue = reference::driverDefaultBaseValue(p.primaryCostDriver);
    p.baseUnitLabel = std::string(reference::driverUnitLabel(p.primaryCostDriver));
    p.rvuWeight = 1;
    p.isActive = true;
    return p;
}

Result<CostCenter> addCostCenterFromCatalogue(store::Store& store, std::string_view workspaceId,
                                              const reference::FinalCatalogueEntry& entry) {
    if (auto st = requireUnlocked(store, workspaceId); !st) return Result<CostCenter>::failure(st.error());
    CostCenter cc;
    cc.id = newCostCenterId();
    cc.workspaceId = std::string(workspaceId);
    cc.code = entry.code;
    cc.name = entry.name;
    cc.type = std::string(kTypeFinal);
    if (!entry.bucket.empty()) cc.bucket = entry.bucket;
    if (!entry.clinicalService.empty()) cc.clinicalService = entry.clinicalService;
    cc.isActive = true;
    store.runTransaction({"costCenters", "costingProducts"}, [&] {
        store.insertRecord(cc);
        createProduct(store, defaultProductFor(cc));
    });
    return cc;
}

Result<CostCenter> addCostCenterFromCatalogue(store::Store& store, std::string_view workspaceId,
                                              const reference::OverheadCatalogueEntry& entry) {
    if (auto st = requireUnlocked(store, workspaceId); !st) return Result<CostCenter>::failure(st.error());
    CostCenter cc;
    cc.id = newCostCenterId();
    cc.workspaceId = std::string(workspaceId);
    cc.code = entry.code;
    cc.name = entry.name;
    cc.type = std::string(kTypeOverhead);
    cc.allocationStats = entry.allocationStats;
    cc.isActive = true;
    store.insertRecord(cc);
    return cc;
}

namespace {

Result<CostCenter> unlockedCostCenter(store::Store& store, std::string_view costCenterId) {
    auto cc = store.getRecord<CostCenter>(costCenterId);
    if (!cc) return Result<CostCenter>::failure("Cost center not found.");
    if (auto st = requireUnlocked(store, cc->workspaceId); !st) return Result<CostCenter>::failure(st.error());
    return *cc;
}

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
    if (!cc) return Status::failure(cc.error());
    const store::Json b = optionalText(bucket);
    if (b.is_string() && !reference::isCostBucket(b.get<std::string>()))
        return Status::failure("Unknown cost bucket \"" + b.get<std::string>() + "\".");
    store.updateRecord<CostCenter>(costCenterId, {{"bucket", b}, {"clinicalService", optionalText(clinicalService)}});
    return Status::success();
}

Status setCostCenterActive(store::Store& store, std::string_view costCenterId, bool active) {
    auto cc = unlockedCostCenter(store, costCenterId);
    if (!cc) return Status::failure(cc.error());
    store.updateRecord<CostCenter>(costCenterId, {{"isActive", active}});
    return Status::success();
}

std::string deleteQuestion(std::size_t productCount) {
    std::string q = "Are you sure you want to delete this cost center?";
    if (productCount > 0)
        q += "\n\nThis will also delete " + std::to_string(productCount) + " associated product(s).";
    return q;
}

Result<std::size_t> deleteCostCenter(store::Store& store, std::string_view costCenterId) {
    auto cc = unlockedCostCenter(store, costCenterId);
    if (!cc) return Result<std::size_t>::failure(cc.error());
    const auto products = productsOfCostCenter(store, cc->workspaceId, cc->id);
    store.runTransaction({"costCenters", "costingProducts"}, [&] {
        for (const auto& p : products) deleteProduct(store, p.id);
        store.deleteRecord<CostCenter>(costCenterId);
    });
    return products.size();
}

RegisterFigures registerFigures(const std::vector<CostCenter>& costCenters) {
    RegisterFigures f;
    for (const auto& cc : costCenters) {
        ++f.total;
        if (cc.type == kTypeFinal) ++f.finalCount;
        else ++f.overhead;
        if (cc.isActive) ++f.enabled;
        if (isUnmapped(cc)) ++f.unmapped;
    }
    return f;
}

bool matchesSearch(const CostCenter& cc, std::string_view query) {
    const std::string q = text::toLower(text::trim(query));
    if (q.empty()) return true;
    for (const std::string* field : {&cc.name, &cc.code})
        if (text::toLower(*field).find(q) != std::string::npos) return true;
    for (const auto* opt : {&cc.clinicalService, &cc.bucket})
        if (*opt && text::toLower(**opt).find(q) != std::string::npos) return true;
    return false;
}

std::vector<reference::FinalCatalogueEntry> availableFinalEntries(const std::vector<CostCenter>& existing,
                                                                  std::string_view query, int limit) {
    std::set<std::string> codes;
    for (const auto& cc : existing) codes.insert(cc.code);
    auto entries = reference::searchFinalCatalogue(query, limit);
    std::erase_if(entries, [&](const auto& e) { return codes.count(e.code) > 0; });
    return entries;
}

std::vector<reference::OverheadCatalogueEntry> availableOverheadEntries(const std::vector<CostCenter>& existing,
                                                                        std::string_view query, int limit) {
    std::set<std::string> codes;
    for (const auto& cc : existing) codes.insert(cc.code);
    auto entries = reference::searchOverheadCatalogue(query, limit);
    std::erase_if(entries, [&](const auto& e) { return codes.count(e.code) > 0; });
    return entries;
}

std::vector<CostCenterGroup> groupByBucket(const std::vector<CostCenter>& costCenters) {
    std::vector<CostCenterGroup> groups;
    CostCenterGroup overhead{"Overhead", {}};
    for (const auto& cc : costCenters) {
        if (cc.type != kTypeFinal) {
            overhead.members.push_back(cc);
            continue;
        }
        const std::string bucket = cc.bucket && !cc.bucket->empty() ? *cc.bucket : std::string(reference::bucket::Other);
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
