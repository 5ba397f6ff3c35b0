#pragma once
// Submission claims: the stored encounters, claims, clinician mappings,
// minutes and cost lines of a workspace turned into the claims of a
// Cost.Submission or resubmission document.
//
// The first problem stops a build with its message, so that no partial
// submission is produced. Store failures throw StoreError.

#include "common/progress.h"
#include "common/result.h"
#include "store/store.h"
#include "submission/submissionmodel.h"
#include "submission/submissioninputs.h"

#include <functional>
#include <string_view>
#include <vector>

namespace orvane::submission {

// Receives the claims one at a time and may move from them; a failure it
// returns stops the build with that failure.
using SubmissionClaimVisitor = std::function<Status(SubmissionClaim& claim)>;

// The submission claims of a workspace, in the order of its encounters
// (ascending record id), built and handed over one at a time so that a year's
// claims are never all in memory. Encounters of WIP categories 2 and 3 and,
// with an active period, encounters whose claim ends outside it are left out.
// When a later encounter fails, the claims visited before it must be thrown
// away by the caller. Progress reports the claims read ("Reading claims") and
// then the encounters ("Building claims"), each with done and total.
Status forEachSubmissionClaim(store::Store& store, std::string_view workspaceId, const SubmissionClaimVisitor& visit,
                              Progress<ProgressSnapshot>* progress = nullptr);

// All submission claims of a workspace in one list.
Result<std::vector<SubmissionClaim>> buildSubmissionClaims(store::Store& store, std::string_view workspaceId);

// One claim with a resubmission part per request with a non-empty claim ID, in order.
Result<std::vector<SubmissionClaim>> buildResubmissionClaims(store::Store& store, std::string_view workspaceId,
                                                             const std::vector<ResubmissionClaimRequest>& requests);

// The resubmission comment: "{R}: " when a request ID R is set, then for a
// cancellation "Cancellation" and " - {B}", for a correction B or "Correction",
// B being the trimmed comment, or R when the comment is empty.
std::string resubmissionComment(const ResubmissionClaimRequest& request);

}  // namespace orvane::submission
