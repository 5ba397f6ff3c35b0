#pragma once
// A claim as the reader finds it in a claim element, before it becomes a
// record.
//
// Every text is a view into the claim's parsed text or into the reader's
// scratch room, so that reading a claim allocates nothing per value; the views
// are valid until the reader reads the next claim.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::claims {

// One activity as it goes into `activitiesJson`. Numbers that could not be read
// are NaN (an integer: nullopt) and are written as JSON null.
struct ParsedActivity {
    std::optional<std::string_view> id;
    std::string_view start;                       // empty when absent
    std::optional<std::int64_t> type = 0;         // 0 when absent
    std::string_view code;
    double quantity = 1;                          // 1 when absent
    double net = 0;                               // 0 when absent
    std::optional<std::string_view> clinicianId;
    std::optional<std::string_view> orderingClinicianId;  // only when present and different from clinicianId
    std::optional<std::string_view> priorAuthId;
};

struct ParsedDiagnosis {
    std::string_view type;
    std::string_view code;
};

struct ParsedEncounter {
    std::string_view facilityId;
    std::optional<std::int64_t> type = 1;         // 1 when absent; nullopt when unreadable
    std::string_view patientId;
    std::string_view start;
    std::optional<std::string_view> end;
    std::optional<std::int64_t> startType;
    std::optional<std::int64_t> endType;
};

struct ParsedClaim {
    std::string_view claimId;                     // the claim's ID or a generated "AUTO-" ID
    std::string_view providerId;
    double gross = 0;
    double patientShare = 0;
    double net = 0;
    ParsedEncounter encounter;
    std::vector<ParsedDiagnosis> diagnoses;
    std::vector<ParsedActivity> activities;
};

}  // namespace orvane::claims
