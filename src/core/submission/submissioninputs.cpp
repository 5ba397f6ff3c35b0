/*
 * Loads, once, what claim building needs for each claim ID into a ClaimDigest: identifiers, dates,
 * principal procedure, minutes and clinician specialty. Specialties load first so that each claim
 * row can be matched as it is added. Claims then arrive in key order through load, or per
 * requested ID through loadFor. Minutes are added last, so addMinutes finds only claims already
 * digested. Texts are copied into a pool of large blocks and digests hold string_views into it, so
 * the object must outlive every pointer that claim() returns.
 */
#include "submission/submissioninputs.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/recordkeys.h"
#include "store/workspaces.h"
#include "store/decodeahead.h"
#include "submission/principalprocedure.h"

#include <algorithm>
#include <cstring>

namespace orvane::submission {

std::optional<PeriodRange> activePeriodRange(store::Store& store, std::string_view workspaceId) {
    const auto settings = store::getSettings(store);
    // No active period, an empty ID, a period belonging to another workspace, or an unreadable
    // start or end date all mean there is no period filter.
    if (!settings.activePeriodId || settings.activePeriodId->empty()) return std::nullopt;
    const auto period = store.getRecord<store::CostingPeriod>(*settings.activePeriodId);
    if (!period || period->workspaceId != workspaceId) return std::nullopt;
    const auto start = timeutil::parseIso8601(period->startDate);
    const auto end = timeutil::parseIso8601(period->endDate);
    if (!start || !end) return std::nullopt;
    return PeriodRange{period->year, *start, *end};
}

std::string_view SubmissionInputs::keep(std::string_view text) {
    // Texts are packed into 1 MiB blocks, and a text larger than a block gets a block of its own
    // size. Views stay valid because a filled block is never freed or moved; it is only replaced
    // as the current block.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // An empty text takes no pool space and gives an empty view.
    if (text.empty()) return {};
    // With 100 bytes left in the current block, a 200-byte text starts a new block and the 100
    // bytes stay unused.
    if (m_poolUsed + text.size() > m_poolSize) {
        m_poolSize = std::max(kBlock, text.size());
        m_pool.push_back(std::make_unique<char[]>(m_poolSize));
        m_poolUsed = 0;
    }
    char* at = m_pool.back().get() + m_poolUsed;
    std::memcpy(at, text.data(), text.size());
    m_poolUsed += text.size();
    return {at, text.size()};
}

void SubmissionInputs::addClaimRow(const store::Claim& c) {
    // The specialty comes from the first of the row's clinicians, in the row's order, that has a
    // mapping loaded by loadSpecialties.
    auto specialtyOf = [&]() -> const ClinicianSpecialty* {
        for (const auto& clinician : c.clinicianIds) {
            const auto it = m_specialtyByClinician.find(clinician);
            if (it != m_specialtyByClinician.end()) return it->second;
        }
        return nullptr;
    };
    // One lookup, with the key already in the pool; a claim ID met before gives its copy back.
    const std::string_view claimId = keep(c.claimId);
    const auto [it, added] = m_claimIndex.try_emplace(claimId, static_cast<std::uint32_t>(m_claims.size()));
    if (!added) {
        // The index key is the earlier copy, so this copy's space is handed back. If keep opened a
        // new block for it, that block simply starts empty again.
        m_poolUsed -= claimId.size();  // the copy was the last text kept
        ClaimDigest& first = m_claims[it->second];
        // A later row for the same claim only fills a missing specialty; every other field stays
        // as the first row gave it.
        if (first.specialty == nullptr) first.specialty = specialtyOf();
        return;
    }
    ClaimDigest& d = m_claims.emplace_back();
    d.claimId = claimId;
    d.providerId = keep(c.providerId);
    d.facilityId = keep(c.facilityId);
    d.patientId = keep(c.patientId);
    d.start = keep(c.encounterStart);
    if (c.encounterEnd && !text::trimView(*c.encounterEnd).empty()) d.end = keep(*c.encounterEnd);
    if (c.primaryDiagnosisCode && !c.primaryDiagnosisCode->empty()) d.primaryDiagnosisCode = keep(*c.primaryDiagnosisCode);
    if (const auto code = principalProcedureCode(c.activitiesJson)) d.principalProcedure = keep(*code);
    d.encounterType = c.encounterType;
    // Missing start or end types default to 1.
    d.startType = c.startType.value_or(1);
    d.endType = c.endType.value_or(1);
    d.specialty = specialtyOf();
}

void SubmissionInputs::loadSpecialties(store::Store& store, const store::IndexKey& workspace) {
    const auto mappings = store.queryWhere<store::ClinicianMapping>("workspaceId", workspace);
    // Reserving up front keeps push_back from reallocating, so the pointers stored in
    // m_specialtyByClinician stay valid; there are never more pushes than mappings.
    m_specialties.reserve(mappings.size());  // the map points into it
    for (const auto& m : mappings) {
        if (!m.isActive || text::trimView(m.specialty).empty()) continue;
        // For each clinician, the first active mapping with a specialty wins.
        if (m_specialtyByClinician.contains(m.clinicianId)) continue;
        m_specialties.push_back({m.specialty, m.subSpecialty});
        m_specialtyByClinician.emplace(m.clinicianId, &m_specialties.back());
    }
}

void SubmissionInputs::addMinutes(const store::EncounterMinutes& m) {
    const auto it = m_claimIndex.find(m.claimId);
    // Minutes for a claim that was not digested are dropped, and a later row for the same claim
    // overwrites earlier minutes.
    if (it == m_claimIndex.end()) return;
    ClaimMinutes& minutes = m_claims[it->second].minutes;
    minutes.icu = m.icuMinutes.value_or(0);
    minutes.ventilation = m.ventilationMinutes.value_or(0);
    minutes.procedure = m.procedureMinutes.value_or(0);
    minutes.anaesthesia = m.anaesthesiaMinutes.value_or(0);
}

std::unique_ptr<SubmissionInputs> SubmissionInputs::load(store::Store& store, std::string_view workspaceId,
                                                         Progress<ProgressSnapshot>* progress) {
    std::unique_ptr<SubmissionInputs> in(new SubmissionInputs());
    const store::IndexKey ws{store::iv(workspaceId)};
    in->loadSpecialties(store, ws);
    const auto claimRows = static_cast<std::size_t>(store.countWhere<store::Claim>("workspaceId", ws));
    // Sized from the row count, which is at least the number of distinct claim IDs.
    in->m_claims.reserve(claimRows);
    in->m_claimIndex.reserve(claimRows);
    constexpr std::int64_t kReportEvery = 10000;
    std::int64_t read = 0;
    // Key order: the first row met for a claim ID is its earliest import. The
    // rows are decoded and digested on a second thread, in the order read.
    store::DecodeOnSecondThread<store::Claim> digest([&](const store::Claim& c) { in->addClaimRow(c); });
    store.rawQuery(store::RecordTraits<store::Claim>::table, "workspaceId", ws, store::Store::QueryOrder::KeyWalk,
                   [&](std::string_view, std::string_view body) {
                       digest.push(body);
                       if (progress && ++read % kReportEvery == 0)
                           progress->report({"Reading claims", "", read, static_cast<std::int64_t>(claimRows)});
                       return true;
                   });
    // finish is called before any minutes are read, so addMinutes looks up claims only after all
    // rows have been pushed.
    digest.finish();
    store.forEachWhere<store::EncounterMinutes>("workspaceId", ws,
                                                [&](const store::EncounterMinutes& m) { in->addMinutes(m); });
    return in;
}

std::unique_ptr<SubmissionInputs> SubmissionInputs::loadFor(store::Store& store, std::string_view workspaceId,
                                                            const std::vector<std::string>& claimIds) {
    std::unique_ptr<SubmissionInputs> in(new SubmissionInputs());
    in->loadSpecialties(store, {store::iv(workspaceId)});
    in->m_claims.reserve(claimIds.size());
    for (const auto& claimId : claimIds) {
        // A repeated ID is loaded only once.
        if (in->m_claimIndex.contains(claimId)) continue;
        // queryWhere gives the rows of one claim ID in key order.
        for (const auto& c : store.queryWhere<store::Claim>("claimId", {store::iv(claimId)}))
            if (c.workspaceId == workspaceId) in->addClaimRow(c);
        // Minutes are fetched directly by a workspace and claim key rather than by a scan.
        if (const auto m = store.getRecord<store::EncounterMinutes>(store::joinKey(workspaceId, claimId)))
            in->addMinutes(*m);
    }
    return in;
}

const ClaimDigest* SubmissionInputs::claim(std::string_view claimId) const {
    const auto it = m_claimIndex.find(claimId);
    return it == m_claimIndex.end() ? nullptr : &m_claims[it->second];
}

std::vector<std::string> SubmissionInputs::clinicianIdsOf(store::Store& store, std::string_view workspaceId,
                                                          std::string_view claimId, std::size_t limit) {
    std::vector<std::string> ids;
    for (const auto& c : store.queryWhere<store::Claim>("claimId", {store::iv(claimId)})) {
        if (c.workspaceId != workspaceId) continue;
        for (const auto& id : c.clinicianIds) {
            // Stops once limit distinct IDs have been collected; an ID found on several rows is
            // listed once.
            if (ids.size() >= limit) return ids;
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace orvane::submission
