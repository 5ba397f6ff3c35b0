#pragma once
// What the submission builder reads of a workspace besides its encounters:
// the claims, clinician mappings and minutes, each read once and joined in
// memory by claim ID, and the active period.
//
// A year holds about a million claims, so a claim is kept as a digest of the
// fields the submission uses, with its texts in one pool, rather than as the
// stored record with its activity list.

#include "common/progress.h"
#include "store/records/claimrecords.h"
#include "store/store.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::submission {

// The active period of a workspace as instants (epoch ms).
struct PeriodRange {
    std::int64_t year = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// The period named by the settings when it exists and belongs to the workspace.
std::optional<PeriodRange> activePeriodRange(store::Store& store, std::string_view workspaceId);

struct ClinicianSpecialty {
    std::string specialty;
    std::optional<std::string> subSpecialty;
};

// Minutes of a claim; 0 for anything absent.
struct ClaimMinutes {
    std::int64_t icu = 0;
    std::int64_t ventilation = 0;
    std::int64_t procedure = 0;
    std::int64_t anaesthesia = 0;
};

// The encounter's claim: the first of its claim rows in ascending record-id
// order (the earliest import). Texts point into the inputs' pool.
struct ClaimDigest {
    std::string_view claimId;
    std::string_view providerId;
    std::string_view facilityId;
    std::string_view patientId;
    std::string_view start;
    std::optional<std::string_view> end;
    std::optional<std::string_view> primaryDiagnosisCode;
    std::optional<std::string_view> principalProcedure;
    std::int64_t encounterType = 0;
    std::int64_t startType = 1;
    std::int64_t endType = 1;
    // Over all claim rows of the claim ID in order, and each row's clinicians in
    // order, the first clinician with an active mapping that names a specialty.
    const ClinicianSpecialty* specialty = nullptr;
    ClaimMinutes minutes;
};

class SubmissionInputs {
public:
    // Reads the workspace's clinician mappings, claims (in ascending record-id
    // order) and minutes, reporting the claims read ("Reading claims", done of
    // total). Store failures throw StoreError.
    static std::unique_ptr<SubmissionInputs> load(store::Store& store, std::string_view workspaceId,
                                                  Progress<ProgressSnapshot>* progress = nullptr);

    // The same for the claims of a few claim IDs only (resubmissions).
    static std::unique_ptr<SubmissionInputs> loadFor(store::Store& store, std::string_view workspaceId,
                                                     const std::vector<std::string>& claimIds);

    const ClaimDigest* claim(std::string_view claimId) const;
    std::size_t claimCount() const { return m_claims.size(); }

    // Up to `limit` distinct clinician IDs of the claim rows of a claim ID, in
    // order (read again from the store: only an error message needs them).
    static std::vector<std::string> clinicianIdsOf(store::Store& store, std::string_view workspaceId,
                                                   std::string_view claimId, std::size_t limit);

private:
    SubmissionInputs() = default;
    std::string_view keep(std::string_view text);
    void addClaimRow(const store::Claim& claim);
    void loadSpecialties(store::Store& store, const store::IndexKey& workspace);
    void addMinutes(const store::EncounterMinutes& minutes);

    std::vector<std::unique_ptr<char[]>> m_pool;
    std::size_t m_poolUsed = 0;
    std::size_t m_poolSize = 0;
    std::vector<ClinicianSpecialty> m_specialties;
    std::unordered_map<std::string, const ClinicianSpecialty*> m_specialtyByClinician;
    std::vector<ClaimDigest> m_claims;
    std::unordered_map<std::string_view, std::uint32_t> m_claimIndex;
};

}  // namespace orvane::submission
