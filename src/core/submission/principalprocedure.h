#pragma once
// The principal procedure of a claim: the CPT code that the submission names
// as the encounter's procedure.

#include "store/records/claimrecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::submission {

// The trimmed, non-empty codes of the activities of type 3 (CPT) in an
// activity list as stored in `activitiesJson`, in order; none when the text is
// not a JSON array.
std::optional<std::vector<std::string>> cptCodesOfActivities(std::string_view activitiesJson);

// The first CPT code whose CPT range lies in the OR or SPS bucket, else the
// first CPT code; none without CPT codes or when the activity list cannot be read.
std::optional<std::string> principalProcedureCode(std::string_view activitiesJson);
std::optional<std::string> principalProcedureCode(const store::Claim& claim);

// Whether a code's CPT range makes it a theatre procedure (bucket OR or SPS).
bool isTheatreProcedure(std::string_view code);

}  // namespace orvane::submission
