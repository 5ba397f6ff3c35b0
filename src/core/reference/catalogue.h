#pragma once
// The DoH standard cost-centre catalogue: 235 final (clinical) and 26 overhead
// (support) entries, the search over both, the tie from a workspace overhead
// cost centre back to its entry, and the default final cost centre per bucket.
//
// A cost centre created from an entry copies its fields; only `code` links the
// two afterwards, so codes (some with a space inside) are used exactly.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::reference {

inline constexpr std::string_view kProductTypePatientFinal = "Patient - Final";
inline constexpr std::string_view kProductTypePatientIntermediate = "Patient - intermediate";
inline constexpr std::string_view kProductTypeNonPatient = "Non-Patient";

struct FinalCatalogueEntry {
    std::string id;  // "doh-final-" + code lower-cased, other characters as "-"
    std::string code;
    std::string name;
    std::string productType;  // one of the kProductType... values
    std::string nhcdcFunction;
    std::string service;
    std::string specialty;
    std::string modality;  // equals name
    std::string bucket;
    std::string clinicalService;
    std::vector<std::string> searchTerms;
};

struct OverheadCatalogueEntry {
    std::string id;  // "doh-overhead-" + code lower-cased, other characters as "-"
    std::string code;  // always begins "OH-"
    std::string name;
    std::string category;
    std::string description;
    std::vector<std::string> allocationStats;  // three statistic keys, most preferred first
    std::vector<std::string> searchTerms;
};

// Both catalogues in catalogue order (the order of search results).
const std::vector<FinalCatalogueEntry>& finalCatalogue();
const std::vector<OverheadCatalogueEntry>& overheadCatalogue();

// "235 final + 26 overhead available", as the catalogue browsers show it.
std::string catalogueAvailabilityText();
// Final and overhead entries together (261).
std::size_t catalogueSize();

// Exact, case-sensitive code lookups; nullptr when absent.
const FinalCatalogueEntry* findFinalCatalogueEntry(std::string_view code);
const OverheadCatalogueEntry* findOverheadCatalogueEntryByCode(std::string_view code);

// Entries whose haystack holds every query token, in catalogue order, at most
// `limit`. The final search ignores one-character tokens; the overhead search
// does not. An empty query gives the first `limit` entries.
std::vector<FinalCatalogueEntry> searchFinalCatalogue(std::string_view query, int limit = 50);
std::vector<OverheadCatalogueEntry> searchOverheadCatalogue(std::string_view query, int limit = 30);

// The overhead entry of a workspace cost centre: by code (any case), else by
// name key, else through its dohOverheadType; nullptr when none matches.
const OverheadCatalogueEntry* findOverheadCatalogueEntry(std::string_view code, std::string_view name,
                                                         std::optional<std::string_view> dohOverheadType);
// Convenience for any cost-centre record with `code`, `name` and an optional
// `dohOverheadType` field.
template <class CostCenter>
const OverheadCatalogueEntry* findOverheadCatalogueEntry(const CostCenter& cc) {
    std::optional<std::string_view> type;
    if (cc.dohOverheadType) type = std::string_view(*cc.dohOverheadType);
    return findOverheadCatalogueEntry(cc.code, cc.name, type);
}

// The 25 `dohOverheadType` values and the overhead code each stands for.
struct OverheadTypeMapping {
    std::string_view overheadType;
    std::string_view code;
};
std::span<const OverheadTypeMapping> overheadTypeMappings();
bool isDohOverheadType(std::string_view overheadType);
std::optional<std::string_view> overheadCodeForType(std::string_view overheadType);

// The final cost centre created for a bucket that a workspace lacks (its codes
// are not final catalogue codes).
struct DefaultFinalCostCenter {
    std::string_view bucket;
    std::string_view code;
    std::string_view name;
    std::string_view clinicalService;
};
std::span<const DefaultFinalCostCenter> defaultFinalCostCenters();
// nullptr for a key that is not a bucket.
const DefaultFinalCostCenter* defaultFinalCostCenterForBucket(std::string_view bucket);

}  // namespace orvane::reference
