#pragma once
// A parsed claim becomes its `claims` record: the record key, the diagnosis
// codes, the sorted clinicians, the activity summary and list, and the
// generated ID of a claim that has none.

#include "claims/parsedclaim.h"
#include "store/records/claimrecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane::claims {

// Fills a record from a claim; `stamp` is the build time. The record may hold
// an earlier claim: the import builds every claim into the same one, reusing
// its buffers, and nothing of the earlier claim stays.
void buildClaimRecord(std::string_view workspaceId, std::string_view importId, const ParsedClaim& claim,
                      std::string_view stamp, store::Claim& out);

// The activity list as stored in `activitiesJson`, appended to `out`.
void appendActivitiesJson(std::string& out, const std::vector<ParsedActivity>& activities);

// "AUTO-" followed by the name-based (SHA-1) UUID of the claim's content:
// the same content always gives the same ID.
std::string autoClaimId(const ParsedClaim& claim);

}  // namespace orvane::claims
