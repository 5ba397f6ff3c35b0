/*
 * Turns a workspace's stored encounters and the claim digests of SubmissionInputs into
 * SubmissionClaim values. forEachSubmissionClaim walks the encounters in key order and builds each
 * one with buildEncounterClaim: cost lines go in first through addCostLine, then the
 * identification and theatre fields through fillClaim. Each claim is handed to the visitor, and
 * the walk stops at the first failure. buildResubmissionClaims looks up each requested encounter
 * itself, reuses addCostLine and fillClaim, and adds a resubmission part. Every failure is an
 * InvalidInput status whose message begins with the encounter or resubmission prefix.
 */
#include "submission/submissionclaims.h"

#include "claims/encounterrules.h"
#include "common/money.h"
#include "common/text.h"
#include "reference/vocabulary.h"
#include "store/keyorder.h"
#include "submission/formatting.h"
#include "submission/principalprocedure.h"

#include <cmath>
#include <limits>

namespace orvane::submission {

namespace {

using store::CostLine;
using store::Encounter;

Status fail(std::string message) { return Status::failure(std::move(message), ErrorKind::InvalidInput); }

// Adds one cost line to the encounter's amounts; `label` names the line in messages.
Status addCostLine(SubmissionEncounter& enc, const CostLine& line, const std::string& label) {
    if (!std::isfinite(line.amount))
        return fail("Invalid cost amount (" + formatNumberForMessage(line.amount) + ") for " + label);
    // Small negatives are tolerated down to -0.01: -0.005 passes, while -0.02 fails.
    if (line.amount < -0.01)
        return fail("Negative cost amount (" + formatNumberForMessage(line.amount) + ") for " + label);
    // A line outside the DoH vocabulary has no element to go into; writing the
    // rest would quietly drop its cost from the submission.
    const auto bucket = bucketIndex(line.bucket);
    if (!bucket) return fail("Invalid cost bucket (" + line.bucket + ") for " + label);
    const auto costType = costTypeIndex(line.costType);
    if (!costType) return fail("Invalid cost type (" + line.costType + ") for " + label);
    // Each line is counted twice: once under its cost type and once under its bucket, as direct or
    // overhead according to isAllocated. bucketTotal sums only the bucket arrays.
    enc.costTypeDetails[*costType] += line.amount;
    (line.isAllocated ? enc.costBucketOverheads : enc.costBucketDirect)[*bucket] += line.amount;
    return Status::success();
}

double bucketTotal(const SubmissionEncounter& enc) {
    double total = 0;
    for (std::size_t i = 0; i < kBucketCount; ++i) total += enc.costBucketDirect[i] + enc.costBucketOverheads[i];
    return total;
}

// "0.01 or less": each line may be down to -0.01, so a total may be negative.
bool hasNoCost(double total) { return money::isZeroAmount(total) || total < 0; }

bool isEncounterTypeCode(std::int64_t code) {
    return code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max() &&
           reference::isEncounterType(static_cast<int>(code));
}

// Identification, clinical attributes, minutes and the theatre rule, shared by
// submission and resubmission claims; `prefix` is "Encounter {n}" or "Resubmission {id}".
Status fillClaim(SubmissionClaim& out, const Encounter& e, const ClaimDigest& c, const std::string& prefix) {
    // The type is checked before any field is written, so this failure leaves the fields of out
    // untouched; cost amounts already added by the caller remain.
    if (!isEncounterTypeCode(c.encounterType))
        return fail(prefix + ": invalid encounter type code: " + std::to_string(c.encounterType));
    out.claimId = e.encounterNumber;
    out.providerId = c.providerId;
    SubmissionEncounter& enc = out.encounter;
    enc.facilityId = c.facilityId;
    enc.id = e.encounterNumber;
    enc.patientId = c.patientId;
    enc.type = c.encounterType;
    enc.start = c.start;
    // A claim without an end date is written with its start date as the end.
    enc.end = c.end.value_or(c.start);
    enc.startType = c.startType;
    enc.endType = c.endType;
    // Requires a non-null c.specialty; both callers return earlier when it is null.
    enc.specialty = c.specialty->specialty;
    enc.subSpecialty = c.specialty->subSpecialty;
    if (c.primaryDiagnosisCode) enc.diagnosis = SubmissionDiagnosis{"Principal", std::string(*c.primaryDiagnosisCode)};
    // Triage levels outside 1..5, including 0, are left unset.
    if (e.edTriageLevel && *e.edTriageLevel >= 1 && *e.edTriageLevel <= 5) enc.edTriageLevel = *e.edTriageLevel;
    if (e.opAttendanceType) enc.opAttendanceType = claims::normalizeOpAttendance(*e.opAttendanceType);

    const ClaimMinutes& m = c.minutes;
    const bool theatreByProcedure = c.principalProcedure && isTheatreProcedure(*c.principalProcedure);
    // Theatre attendance follows from any procedure minutes, any anaesthesia minutes, or a
    // principal procedure in the OR or SPS bucket. For example, 0 procedure minutes and 30
    // anaesthesia minutes give flag 1, which then requires a CPT code, and the procedure minutes
    // are written as 0 because max clamps negatives.
    enc.theatreAttendanceFlag = m.procedure > 0 || m.anaesthesia > 0 || theatreByProcedure ? 1 : 0;
    if (enc.theatreAttendanceFlag == 1) {
        if (!c.principalProcedure)
            return fail(prefix + ": TheatreAttendanceFlag=1 but no CPT procedure code was found in claim activities");
        enc.procedure = SubmissionProcedure{"CPT", std::string(*c.principalProcedure), std::max<std::int64_t>(0, m.procedure)};
    }
    // Zero or negative minutes leave these optional fields unset.
    if (m.icu > 0) enc.criticalCareTime = m.icu;
    if (m.ventilation > 0) enc.ventilationTime = m.ventilation;
    return Status::success();
}

// Why an encounter could not be built, kept until the store query that lists
// its clinicians can run.
enum class Stop { None, Failed, NoSpecialty };

// A skipped outcome with stop None leaves the encounter out and lets the walk continue; status
// matters only when stop is Failed.
struct EncounterOutcome {
    Stop stop = Stop::None;
    bool skipped = false;
    Status status;
};

EncounterOutcome buildEncounterClaim(const Encounter& e, const SubmissionInputs& inputs,
                                     const std::optional<PeriodRange>& period, SubmissionClaim& out) {
    EncounterOutcome r;
    // WIP categories 2 and 3 are dropped before any lookup, so they can never fail the build.
    if (e.wipCategory && (*e.wipCategory == reference::WipCategory::CATEGORY_2 ||
                          *e.wipCategory == reference::WipCategory::CATEGORY_3)) {
        r.skipped = true;
        return r;
    }
    const std::string prefix = "Encounter " + e.encounterNumber;
    auto failed = [&](Status s) {
        r.stop = Stop::Failed;
        r.status = std::move(s);
        return r;
    };
    const ClaimDigest* c = inputs.claim(e.encounterNumber);
    if (c == nullptr)
        return failed(fail(prefix + ": no source claims found in DB (cannot determine ProviderID/FacilityID)"));
    if (period) {
        // Uses the end date when it reads and otherwise the start date, so an unreadable end falls
        // back to the start; both period bounds are inclusive.
        auto date = c->end ? reference::readDohDate(*c->end) : std::nullopt;
        if (!date) date = reference::readDohDate(c->start);
        if (!date) return failed(fail(prefix + ": missing/invalid encounter end date"));
        if (*date < period->start || *date > period->end) {
            r.skipped = true;
            return r;
        }
    }
    // Tested after the period check, so an out-of-period encounter without a specialty is skipped
    // rather than stopping the build.
    if (c->specialty == nullptr) {
        r.stop = Stop::NoSpecialty;
        return r;
    }
    if (e.costs.empty()) return failed(fail(prefix + ": missing imported cost breakdown (Encounter.costs is empty)"));
    // forEachSubmissionClaim reuses one claim for every encounter, and the visitor may have moved
    // from it. This reset keeps the previous encounter's amounts from adding onto this one.
    out = SubmissionClaim{};
    for (const auto& line : e.costs) {
        if (auto ok = addCostLine(out.encounter, line, prefix + " (" + line.bucket + "/" + line.costType + ")"); !ok)
            return failed(std::move(ok));
    }
    // A total that money::isZeroAmount treats as zero, or one that is negative, stops the build.
    if (hasNoCost(bucketTotal(out.encounter)))
        return failed(fail(prefix + " has zero total cost. Remove encounter or add costs before submission."));
    if (auto ok = fillClaim(out, e, *c, prefix); !ok) return failed(std::move(ok));
    return r;
}

}  // namespace

Status forEachSubmissionClaim(store::Store& store, std::string_view workspaceId, const SubmissionClaimVisitor& visit,
                              Progress<ProgressSnapshot>* progress) {
    if (progress) progress->report({"Reading claims", "", 0, 0});
    const auto period = activePeriodRange(store, workspaceId);
    const auto inputs = SubmissionInputs::load(store, workspaceId, progress);
    const store::IndexKey ws{store::iv(workspaceId)};
    const std::int64_t total = store.countWhere<Encounter>("workspaceId", ws);

    constexpr std::int64_t kReportEvery = 5000;
    std::int64_t done = 0;
    EncounterOutcome stopped;
    std::string stoppedAt;
    // One SubmissionClaim is shared across all encounters and is reset by buildEncounterClaim
    // before each build.
    SubmissionClaim claim;
    store::forEachWhereInKeyOrder<Encounter>(store, "workspaceId", ws, [&](const Encounter& e) {
        // Skipped encounters are counted too; a report goes out every 5000 encounters.
        if (progress && ++done % kReportEvery == 0) progress->report({"Building claims", "", done, total});
        EncounterOutcome outcome = buildEncounterClaim(e, *inputs, period, claim);
        if (outcome.stop == Stop::None && !outcome.skipped) {
            if (auto ok = visit(claim); !ok) {
                outcome.stop = Stop::Failed;
                outcome.status = std::move(ok);
            }
        }
        // Returning false ends the walk; skipped encounters keep it going.
        if (outcome.stop == Stop::None) return true;
        stopped = std::move(outcome);
        stoppedAt = e.encounterNumber;
        return false;
    });
    // stopped keeps its default stop of None when the walk reaches the end.
    if (stopped.stop == Stop::Failed) return stopped.status;
    if (stopped.stop == Stop::NoSpecialty) {
        // The clinician query runs only after the walk has returned, and lists up to five distinct
        // clinician IDs from the stopped claim's rows.
        const auto ids = SubmissionInputs::clinicianIdsOf(store, workspaceId, stoppedAt, 5);
        return fail("Encounter " + stoppedAt + ": missing clinician specialty mapping (example clinician IDs: " +
                    (ids.empty() ? std::string("none") : text::join(ids, ", ")) + ")");
    }
    if (progress) progress->report({"Building claims", "", total, total});
    return Status::success();
}

Result<std::vector<SubmissionClaim>> buildSubmissionClaims(store::Store& store, std::string_view workspaceId) {
    std::vector<SubmissionClaim> claims;
    auto ok = forEachSubmissionClaim(store, workspaceId, [&](SubmissionClaim& c) {
        claims.push_back(std::move(c));
        return Status::success();
    });
    if (!ok) return ok.errorValue();
    return claims;
}

std::string resubmissionComment(const ResubmissionClaimRequest& request) {
    // With request ID "R1" and an empty comment, a correction gives "R1: R1" and a cancellation
    // gives "R1: Cancellation - R1". With neither set, the result is "Correction" or
    // "Cancellation".
    const std::string r = text::trim(request.requestId.value_or(""));
    std::string b = text::trim(request.comment.value_or(""));
    if (b.empty()) b = r;
    std::string comment = r.empty() ? std::string() : r + ": ";
    if (request.intent == ResubmissionIntent::Cancellation) {
        comment += "Cancellation";
        if (!b.empty()) comment += " - " + b;
    } else {
        comment += b.empty() ? std::string("Correction") : b;
    }
    return comment;
}

Result<std::vector<SubmissionClaim>> buildResubmissionClaims(store::Store& store, std::string_view workspaceId,
                                                             const std::vector<ResubmissionClaimRequest>& requests) {
    // IDs are trimmed and blanks dropped so that loadFor reads only the requested claims; the loop
    // below trims again and skips the same blanks.
    std::vector<std::string> ids;
    for (const auto& r : requests)
        if (auto id = text::trim(r.claimId); !id.empty()) ids.push_back(std::move(id));
    const auto inputs = SubmissionInputs::loadFor(store, workspaceId, ids);

    std::vector<SubmissionClaim> claims;
    for (const auto& request : requests) {
        const std::string id = text::trim(request.claimId);
        if (id.empty()) continue;
        const std::string prefix = "Resubmission " + id;
        std::optional<Encounter> encounter;
        // Takes the first encounter with this number in the workspace; matches in other workspaces
        // are ignored.
        for (auto& e : store.queryWhere<Encounter>("encounterNumber", {store::iv(id)})) {
            if (e.workspaceId != workspaceId) continue;
            encounter = std::move(e);
            break;
        }
        if (!encounter) return fail(prefix + ": encounter not found in this workspace").errorValue();
        const ClaimDigest* c = inputs->claim(id);
        if (c == nullptr) return fail(prefix + ": claim not found in this workspace").errorValue();
        if (c->specialty == nullptr) return fail(prefix + ": missing clinician specialty mapping").errorValue();

        SubmissionClaim claim;
        if (request.intent == ResubmissionIntent::Correction) {
            if (encounter->costs.empty())
                return fail(prefix + ": encounter has no cost breakdown. Run costing before generating a correction file.")
                    .errorValue();
            for (const auto& line : encounter->costs) {
                // Lines with an empty bucket or cost type are passed over here, before addCostLine
                // can see them.
                if (line.bucket.empty() || line.costType.empty()) continue;
                if (auto ok = addCostLine(claim.encounter, line, prefix + " cost " + line.bucket + "." + line.costType); !ok)
                    return ok.errorValue();
            }
            if (hasNoCost(bucketTotal(claim.encounter)))
                return fail(prefix + ": correction has zero total cost. Use Cancellation intent if you are voiding a "
                                     "prior submission.")
                    .errorValue();
        } else if (request.intent != ResubmissionIntent::Cancellation) {
            return fail(prefix + ": unknown intent \"" + request.intent + "\" (expected correction or cancellation)")
                .errorValue();
        }
        if (auto ok = fillClaim(claim, *encounter, *c, prefix); !ok) return ok.errorValue();
        // The resubmission type is the Correction value for every intent; the intents differ only
        // in the comment.
        claim.resubmission = SubmissionResubmission{std::string(ResubmissionIntent::Correction), resubmissionComment(request)};
        claims.push_back(std::move(claim));
    }
    return claims;
}

}  // namespace orvane::submission
