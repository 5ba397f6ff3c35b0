#pragma once
// What makes an encounter emergency, outpatient and complete. Encounter review,
// costing preflight and the workflow gate share these.

#include "store/records/claimrecords.h"

#include <set>
#include <string>

namespace orvane::claims {

// Source code 2, 4 or 6; without a code, type "emergency".
bool isEmergencyEncounter(const store::Encounter& encounter);
// Source code 1; without a code, type "outpatient".
bool isOutpatientEncounter(const store::Encounter& encounter);

// A type; a cost centre among the final ones (any non-empty one when there
// are no final cost centres); an emergency encounter needs a triage level
// 1..5 and an outpatient one a non-blank OP attendance type.
bool isEncounterComplete(const store::Encounter& encounter, const std::set<std::string, std::less<>>& finalCostCenterIds);

}  // namespace orvane::claims
