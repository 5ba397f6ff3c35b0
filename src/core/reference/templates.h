#pragma once
// Facility-type templates: which standard cost centres a facility of each type
// needs, and the suggestions the setup wizard offers from them. Facility type
// keys and labels live in store/workspaces.h (facilityTypes, facilityTypeLabel).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::reference {

struct ClinicalService {
    std::string_view id;
    std::string_view label;
    std::string_view description;
    std::vector<std::string_view> buckets;      // used only by the suggestion fallback
    std::vector<std::string_view> defaultFor;   // facility types that tick it by default
};
// The 11 services in the order of the wizard's tick list.
const std::vector<ClinicalService>& clinicalServices();
const ClinicalService* findClinicalService(std::string_view id);

struct FacilityTemplate {
    std::string_view facilityType;
    std::vector<std::string_view> requiredNames;
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> namesByService;
    std::vector<std::string_view> excludedCodes;
    std::vector<std::pair<std::string_view, int>> maxPerBucket;
    std::vector<std::string_view> overheadDefaults;  // the four common codes first
};
// One template per facility type, in facility-type order.
const std::vector<FacilityTemplate>& facilityTemplates();
// nullptr for a type without a template.
const FacilityTemplate* findFacilityTemplate(std::string_view facilityType);

struct StandardNameAlias {
    std::string_view standardName;
    std::string_view code;
    std::string_view catalogueName;  // for reference only
    std::string_view bucket;         // for reference only
};
std::span<const StandardNameAlias> standardNameAliases();

// Lower-case, "&" as " and ", parenthesised parts removed, every other run of
// non-alphanumerics as one blank, trimmed: "Post Anesthesia Care Unit (PACU)"
// gives "post anesthesia care unit".
std::string normaliseStandardName(std::string_view name);
// The final catalogue code of a DoH standard name, through the alias table and
// then the catalogue's names, modalities and specialties; none when unknown.
std::optional<std::string> resolveStandardName(std::string_view name);

// The services ticked by default for a facility type, in service order.
std::vector<std::string> defaultServicesFor(std::string_view facilityType);

struct FinalCostCenterSuggestion {
    std::string code;
    std::string name;
    std::string bucket;
    std::string clinicalService;
    std::vector<std::string> applicableTo;  // the facility type alone
};
// Suggested final cost centres for a facility type and the ticked service ids
// (in tick order). Empty for a type without a template.
std::vector<FinalCostCenterSuggestion> suggestFinalCostCenters(std::string_view facilityType,
                                                               const std::vector<std::string>& services);
// The same for a given template (its facilityType decides the non-patient rule
// and applicableTo); lets a caller try out a template that is not built in.
std::vector<FinalCostCenterSuggestion> suggestFinalCostCentersFrom(const FacilityTemplate& facilityTemplate,
                                                                   const std::vector<std::string>& services);
// The size of the bucket-based fallback list.
inline constexpr int kFallbackSuggestionLimit = 18;

struct OverheadCostCenterSuggestion {
    std::string code;
    std::string name;
    std::vector<std::string> allocationStats;
    std::vector<std::string> applicableTo;  // the facility type alone
};
// The template's overhead defaults, in overhead catalogue order.
std::vector<OverheadCostCenterSuggestion> suggestOverheadCostCenters(std::string_view facilityType);

}  // namespace orvane::reference
