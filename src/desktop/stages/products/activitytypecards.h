#pragma once
// The activity types a product can take, as the product editor offers them
// and the product list names them.

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane::desktop {

struct ActivityTypeCard {
    std::int64_t type;
    std::string_view title;
    std::string_view shortName;
    std::string_view description;
    std::string_view examples;
};

inline constexpr std::array<ActivityTypeCard, 6> kActivityTypeCards{{
    {3, "CPT - Professional Services", "CPT", "Physician consultations, procedures, E&M visits", "99213, 99214, 96372, 43239"},
    {4, "HCPCS - Supplies & Prostheses", "HCPCS", "Medical supplies, prosthetics, orthotics", "L0180, E0601, A4253"},
    {5, "Pharmacy / Drug", "Drug", "Medications and pharmacy dispensing", "J45-5619-01796-01, NDC codes"},
    {6, "Dental Procedures", "Dental", "Dental treatments and procedures", "D0120, D1110, D2391"},
    {8, "Service Codes", "Service", "General service and consultation codes", "Service-specific codes"},
    {9, "DRG - Diagnosis Groups", "DRG", "Inpatient diagnosis related groups", "DRG470, DRG291"},
}};

// The short name of an activity type ("CPT"), or empty for a type without a card.
inline std::string_view activityTypeShortName(std::int64_t type) {
    for (const auto& c : kActivityTypeCards)
        if (c.type == type) return c.shortName;
    return {};
}

}  // namespace orvane::desktop
