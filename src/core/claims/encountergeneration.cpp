/*
 * Builds a workspace's encounters from its claims and holds the rules that derive patient type,
 * cost centre bucket and OP attendance suggestion. generateEncounters reads claims in key order,
 * decoded on a second thread into a ClaimDigest. The digest groups rows by claim ID and collects
 * clinicians, activity volumes and outpatient chronology rows, optionally limited to the active
 * period's year. The generator then ranks the chronology, loads kept analyst values and maps
 * buckets to final cost centres. Finally it replaces the workspace's encounters in batches within
 * one transaction, polling for cancellation throughout.
 */
#include "claims/encountergeneration.h"

#include "claims/activitylist.h"
#include "claims/encounterrules.h"
#include "claims/internal/stageworkspace.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/decodeahead.h"
#include "store/indexrebuild.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace orvane::claims {

namespace {

using store::iv;
namespace bucket = reference::bucket;

constexpr std::int64_t kCptType = reference::ActivityType::CPT;

using internal::isFinalCostCenter;

// The CPT evidence of a claim's activities, as they are read.
class CptEvidence {
public:
    void add(const ActivityItem& a) {
        // Only CPT activities with a code count. The type is held as a double, so it is compared
        // with the integer code converted to double.
        if (!a.type || *a.type != static_cast<double>(kCptType) || !a.code) return;
        const auto code = text::trimView(*a.code);
        // Only exactly five digits after trimming qualify. For equal-length digit strings, string
        // comparison follows numeric order, so "99203" falls in the first-visit range.
        if (code.size() != 5 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return;
        if (code >= "99201" && code <= "99205") m_first = true;
        if (code >= "99211" && code <= "99215") m_followUp = true;
    }
    std::string_view answer() const {
        // Codes from both ranges give "mixed", which suggestionFromEvidence treats as weaker
        // support for the chronology.
        if (m_first && m_followUp) return "mixed";
        if (m_first) return "first";
        if (m_followUp) return "followup";
        return "none";
    }

private:
    bool m_first = false;
    bool m_followUp = false;
};

// Ranks the chronology records: 0 for those it leaves out.
std::vector<ChronologyRank> rankChronology(const std::vector<ChronologyRecord>& records) {
    struct Entry {
        std::size_t index;
        int year;
        std::int64_t ms;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        // Only outpatient records (type 1) with an encounter number, a patient and a readable date
        // are ranked; the rest keep rank 0.
        if (r.encounterTypeCode != 1 || r.encounterNumber.empty() || r.patientId.empty()) continue;
        const auto ms = readClaimDate(r.encounterDate);
        if (!ms) continue;
        entries.push_back({i, timeutil::epochMsToLocal(*ms).year, *ms});
    }
    // Sorting by patient, year, time and encounter number makes each patient's visits within one
    // calendar year contiguous and in date order, with the number breaking ties.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const auto& ra = records[a.index];
        const auto& rb = records[b.index];
        if (ra.patientId != rb.patientId) return ra.patientId < rb.patientId;
        if (a.year != b.year) return a.year < b.year;
        if (a.ms != b.ms) return a.ms < b.ms;
        return ra.encounterNumber < rb.encounterNumber;
    });
    std::vector<ChronologyRank> ranks(records.size());
    // Each run of the same patient and year gets ranks 1 to n with total n. For example, three
    // visits in one year rank 1, 2 and 3 of 3, and the first visit of the next year starts again
    // at 1.
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin + 1;
        while (end < entries.size() && records[entries[end].index].patientId == records[entries[begin].index].patientId &&
               entries[end].year == entries[begin].year)
            ++end;
        const auto total = static_cast<std::int32_t>(end - begin);
        for (std::size_t k = begin; k < end; ++k)
            ranks[entries[k].index] = {static_cast<std::int32_t>(k - begin + 1), total};
        begin = end;
    }
    return ranks;
}

OpAttendanceSuggestion suggestionFromEvidence(std::string_view evidence, const ChronologyRank* chronology) {
    if (evidence == "first") return {"First Visit", "cpt", 1.0, false};
    if (evidence == "followup") return {"Follow-up Visit", "cpt", 1.0, false};
    if (chronology && chronology->rank != 0) {
        const bool mixed = evidence == "mixed";
        return {chronology->rank <= 1 ? "First Visit" : "Follow-up Visit", "chronology", mixed ? 0.6 : 0.8, mixed};
    }
    return {"Follow-up Visit", "fallback", 0.4, true};
}

// Returns the default bucket of the first vocabulary entry with this code, or empty for an unknown
// code, which callers skip.
std::string_view activityTypeBucket(std::int64_t activityType) {
    for (const auto& t : reference::activityTypes())
        if (t.code == activityType) return t.defaultBucket;
    return {};
}

std::optional<std::pair<std::int64_t, std::int64_t>> yearBounds(std::int64_t year) {
    // Years outside 1 to 9999 give no bounds. Otherwise the bounds run from local midnight on 1
    // January to the last millisecond of 31 December.
    if (year <= 0 || year > 9999) return std::nullopt;
    const int y = static_cast<int>(year);
    return std::make_pair(timeutil::localToEpochMs(y, 1, 1, 0, 0, 0, 0), timeutil::localToEpochMs(y, 12, 31, 23, 59, 59, 999));
}

std::optional<store::CostingPeriod> activePeriodOf(store::Store& store, std::string_view workspaceId) {
    const auto settings = store::getSettings(store);
    if (!settings.activePeriodId) return std::nullopt;
    auto period = store.getRecord<store::CostingPeriod>(*settings.activePeriodId);
    // The settings' active period counts only if it exists, belongs to this workspace and has a
    // positive year.
    if (!period || period->workspaceId != workspaceId || period->year <= 0) return std::nullopt;
    return period;
}

// One encounter in the making: the first claim row of its claim ID and what the
// later rows add.
struct Group {
    std::string claimId;
    std::string patientId;
    std::int64_t encounterType = 1;
    std::string start;
    std::optional<std::string> end;
    // The first clinician of the group's first row, used for the specialty choice of cost centre.
    std::optional<std::string> firstClinician;
    std::vector<std::int16_t> activityTypes;  // per row, ascending, rows in order
    // Set from the first row only; later rows do not change it.
    std::string_view cptEvidence = "none";
    // Left at its default, rank 0, unless rankGroups gives the group a rank.
    ChronologyRank chronology;
};

// Values entered by the analyst on an old encounter, carried over to the new encounter with the
// same claim ID.
struct KeptMetadata {
    std::optional<std::int64_t> edTriageLevel;
    std::optional<std::string> opAttendanceType;
    std::optional<std::string> opAttendanceSource;
    std::optional<double> opAttendanceConfidence;
    std::optional<bool> opAttendanceNeedsReview;
    std::optional<std::string> opAttendanceUpdatedAt;
};

struct VolumeKeyHash {
    std::size_t operator()(const std::pair<std::int64_t, std::string>& k) const {
        // Mixes the code's string hash with the type multiplied by a fixed constant, so equal
        // codes of different types usually hash apart.
        return std::hash<std::string>()(k.second) ^ (static_cast<std::size_t>(k.first) * 0x9e3779b97f4a7c15ULL);
    }
};

// A failure result carries one message, the cancel flag and the time elapsed since startMs, and
// counts no encounters as created.
GenerationResult failed(std::string message, std::int64_t startMs, bool cancelled = false) {
    GenerationResult r;
    r.cancelled = cancelled;
    r.errors.push_back(std::move(message));
    r.durationMs = timeutil::nowEpochMs() - startMs;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- rules

std::optional<std::string> inferCostCenterBucket(const store::CostCenter& cc) {
    // The checks run in a fixed order and the first match wins, so a "pharmacy ward" is Pharmacy,
    // not Ward.
    const std::string n = text::toLower(cc.name);
    // Keywords are searched in the lowercased name and clinical service joined by a space. A
    // keyword with spaces such as " ed " cannot match a name that is exactly "ed", so that name is
    // checked separately.
    const std::string t = n + " " + text::toLower(cc.clinicalService.value_or(""));
    const auto any = [&](std::initializer_list<std::string_view> words) {
        for (auto w : words)
            if (t.find(w) != std::string::npos) return true;
        return false;
    };
    if (any({"pharmacy", "drug", "dispensing"})) return std::string(bucket::Pharmacy);
    if (any({"laboratory", "pathology", "biochem", "haematol", "microbio"})) return std::string(bucket::Laboratory);
    if (any({"imaging", "radiology", "ct ", "mri", "ultrasound", "x-ray", "xray"})) return std::string(bucket::Imaging);
    if (any({"emergency", " ed ", "urgent care"}) || n == "ed") return std::string(bucket::ED);
    // Searching the name for "icu" also catches names that begin with it or run it into another
    // word, which " icu" misses.
    if (any({"intensive care", " icu", "critical care", "coronary care"}) || n.find("icu") != std::string::npos)
        return std::string(bucket::ICU);
    if (any({"operating", " or ", "surgery suite", "theatre"}) || n == "or") return std::string(bucket::OR);
    if (any({"anaesth", "anesth", "pacu", "recovery room"})) return std::string(bucket::Anaesthesia);
    if (any({"ward", "inpatient", "bed"})) return std::string(bucket::Ward);
    if (any({"outpatient", "clinic", " op "}) || n == "op") return std::string(bucket::OP);
    if (any({"cath lab", "endoscop", "dialysis", "procedure suite", "special procedure"})) return std::string(bucket::SPS);
    if (any({"prosthe", "implant"})) return std::string(bucket::Prosthesis);
    if (any({"supply", "supplies", "hcpcs"})) return std::string(bucket::Supplies);
    if (any({"allied", "physiotherapy", "occupational therapy", "speech", "audiology", "dietetic", "social work",
             "podiatry"}))
        return std::string(bucket::Allied);
    if (any({"physician", "doctor", "surgeon", "medical ", " surgery", "specialist"})) return std::string(bucket::Physician);
    return std::nullopt;
}

std::optional<std::string> costCenterBucket(const store::CostCenter& cc) {
    // A non-blank stored bucket takes precedence. A blank one is treated as unset, and the bucket
    // is inferred.
    if (cc.bucket && !text::trimView(*cc.bucket).empty()) return *cc.bucket;
    return inferCostCenterBucket(cc);
}

std::string patientTypeForEncounterType(std::int64_t code) {
    switch (code) {
        case 3:
        case 4: return "inpatient";
        case 2:
        case 41:
        case 42: return "emergency";
        case 5:
        case 6: return "day_case";
        default: return "outpatient";
    }
}

// Third choice in the cost centre cascade, after the activity types and the clinician's specialty.
std::string_view encounterTypeBucket(std::int64_t code) {
    if (code == 2 || code == 4 || code == 6) return bucket::ED;
    if (code == 3) return bucket::Ward;
    return bucket::OP;
}

std::string_view specialtyBucket(std::string_view specialty) {
    // The checks are substring tests on the lowercased specialty, run in order with the first
    // match winning. A specialty that matches none maps to OP.
    const std::string s = text::toLower(specialty);
    const auto has = [&](std::string_view w) { return s.find(w) != std::string::npos; };
    if (has("pharmacy")) return bucket::Pharmacy;
    if (has("lab") || has("pathology")) return bucket::Laboratory;
    if (has("radiology") || has("imaging")) return bucket::Imaging;
    if (has("surgery")) return bucket::OR;
    if (has("emergency")) return bucket::ED;
    if (has("intensive") || has("icu")) return bucket::ICU;
    return bucket::OP;
}

std::string_view opAttendanceCptEvidence(std::string_view activitiesJson) {
    CptEvidence evidence;
    // Unreadable activities JSON gives "none", the same answer as no CPT codes.
    if (!forEachActivity(activitiesJson, [&](const ActivityItem& a) { evidence.add(a); })) return "none";
    return evidence.answer();
}

std::unordered_map<std::string, ChronologyRank> opAttendanceChronology(const std::vector<ChronologyRecord>& records) {
    const auto ranks = rankChronology(records);
    std::unordered_map<std::string, ChronologyRank> out;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (ranks[i].rank != 0) out[std::string(records[i].encounterNumber)] = ranks[i];
    return out;
}

std::optional<OpAttendanceSuggestion> prefillOpAttendance(const OpAttendancePrefillInput& input) {
    // A stored value that normalizes is kept as manual with full confidence, for any encounter
    // type. One that does not normalize falls through to the rules below.
    if (input.existingValue)
        if (auto value = normalizeOpAttendance(*input.existingValue))
            return OpAttendanceSuggestion{std::move(*value), "manual", 1.0, false};
    // Only outpatient encounters (type 1) get a suggestion.
    if (input.encounterTypeCode != 1) return std::nullopt;
    const std::string_view evidence = input.activitiesJson ? opAttendanceCptEvidence(*input.activitiesJson) : "none";
    const ChronologyRank* rank = nullptr;
    if (input.chronology) {
        const auto it = input.chronology->find(std::string(input.encounterNumber));
        if (it != input.chronology->end()) rank = &it->second;
    }
    return suggestionFromEvidence(evidence, rank);
}

// ---------------------------------------------------------------- period

std::optional<std::int64_t> activePeriodYear(store::Store& store, std::string_view workspaceId) {
    const auto period = activePeriodOf(store, workspaceId);
    if (!period) return std::nullopt;
    return period->year;
}

bool claimOverlapsPeriod(std::string_view encounterStart, const std::optional<std::string>& encounterEnd,
                         std::int64_t encounterTypeCode, std::int64_t periodStartMs, std::int64_t periodEndMs) {
    const auto startMs = readClaimDate(encounterStart);
    // A claim without a readable start never overlaps.
    if (!startMs) return false;
    const auto endMs = encounterEnd ? readClaimDate(*encounterEnd) : std::nullopt;
    const bool inpatientStay = patientTypeForEncounterType(encounterTypeCode) == "inpatient";
    return isInPeriod(startMs, effectiveEndMs(startMs, endMs, inpatientStay, periodEndMs), periodStartMs, periodEndMs);
}

std::optional<PeriodOverlap> claimPeriodOverlap(store::Store& store, std::string_view workspaceId) {
    const auto period = activePeriodOf(store, workspaceId);
    if (!period) return std::nullopt;
    const auto p0 = timeutil::parseIso8601(period->startDate);
    const auto p1 = timeutil::parseIso8601(period->endDate);
    const auto bounds = yearBounds(period->year);
    // Each bound falls back from the period's ISO date to the whole calendar year, and to 0 when
    // neither is usable.
    const std::int64_t from = p0 ? *p0 : bounds ? bounds->first : 0;
    const std::int64_t to = p1 ? *p1 : bounds ? bounds->second : 0;
    PeriodOverlap o;
    o.year = period->year;
    store.forEachWhere<store::Claim>("workspaceId", {iv(workspaceId)}, [&](const store::Claim& c) {
        ++o.total;
        if (claimOverlapsPeriod(c.encounterStart, c.encounterEnd, c.encounterType, from, to)) {
            ++o.inPeriod;
            return;
        }
        // A claim outside the period is counted under the year of its start, or of its end when
        // the start is unreadable. A claim with neither date readable counts only in total.
        auto ms = readClaimDate(c.encounterStart);
        if (!ms && c.encounterEnd) ms = readClaimDate(*c.encounterEnd);
        if (ms) ++o.outsideByYear[timeutil::epochMsToLocal(*ms).year];
    });
    return o;
}

// ---------------------------------------------------------------- generation

namespace {

// Rows read between two looks at the cancel token and the progress.
constexpr std::int64_t kReadCheckRows = 4096;
// From this many new encounters, and at least as many as the table's other
// rows, the encounter indexes are built afresh after the write instead of
// being updated row by row.
constexpr std::int64_t kIndexRebuildFrom = 20000;

// What one pass over the claims, in key order, gives a generation: the
// groups (step 6), the clinicians in order of appearance, the chronology
// rows and, for costing, the activity types and volumes. Fed on the thread
// that decodes the claims.
class ClaimDigest {
public:
    ClaimDigest(std::optional<std::pair<std::int64_t, std::int64_t>> bounds, std::size_t claimRows,
                GenerationResult& result)
        : m_bounds(bounds), m_result(result) {
        // Room is reserved for one group per claim row, the most groups there can be.
        m_groupOf.reserve(claimRows);
        groups.reserve(claimRows);
    }

    void add(const store::Claim& c) {
        // The start is read once, for the period and the chronology.
        const auto startMs =
            m_bounds || c.encounterType == 1 ? readClaimDate(c.encounterStart) : std::optional<std::int64_t>();
        if (m_bounds) {
            // With period bounds, a claim without a readable start is dropped entirely: it is not
            // counted, grouped or ranked.
            if (!startMs) return;
            const auto endMs = c.encounterEnd ? readClaimDate(*c.encounterEnd) : std::nullopt;
            // Codes 3 and 4 are the inpatient types of patientTypeForEncounterType, as
            // claimOverlapsPeriod uses them.
            const bool inpatientStay = c.encounterType == 3 || c.encounterType == 4;
            if (!isInPeriod(startMs, effectiveEndMs(startMs, endMs, inpatientStay, m_bounds->second), m_bounds->first,
                            m_bounds->second))
                return;
        }
        ++m_result.claimsProcessed;
        // The first row of a claim ID creates the group and fixes its patient, type, dates and
        // first clinician. Later rows only add activity types, clinicians, volumes and chronology
        // rows.
        auto [it, added] = m_groupOf.try_emplace(c.claimId, static_cast<std::uint32_t>(groups.size()));
        if (added) {
            Group& g = groups.emplace_back();
            g.claimId = c.claimId;
            g.patientId = c.patientId;
            g.encounterType = c.encounterType;
            g.start = c.encounterStart;
            g.end = c.encounterEnd;
            if (!c.clinicianIds.empty()) g.firstClinician = c.clinicianIds.front();
        }
        Group& g = groups[it->second];
        for (const auto& [type, entry] : c.activitySummary) {
            g.activityTypes.push_back(static_cast<std::int16_t>(type));
            // m_lastType persists across claims and skips the set insert for a type repeated back
            // to back.
            if (type != m_lastType) {
                m_result.observedActivityTypes.insert(type);
                m_lastType = type;
            }
        }
        for (const auto& id : c.clinicianIds)
            if (m_cliniciansSeen.insert(id).second) clinicianOrder.push_back(id);

        // One reading of the activities gives the CPT evidence of the first row and the volumes.
        CptEvidence evidence;
        const bool readable = forEachActivity(c.activitiesJson, [&](const ActivityItem& a) {
            evidence.add(a);
            // Volumes skip activities with no type, type 0 or no code, and blank codes are skipped
            // after trimming.
            if (!a.type || *a.type == 0 || !a.code) return;
            const auto code = text::trimView(*a.code);
            if (code.empty()) return;
            m_key.first = static_cast<std::int64_t>(*a.type);
            m_key.second.assign(code.data(), code.size());
            // Codes are uppercased, so "a123" and "A123" share one volume entry per type.
            for (auto& ch : m_key.second) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            auto v = m_volumeIndex.find(m_key);
            if (v == m_volumeIndex.end()) {
                // A new key records its slot in activityVolumes. The new entry starts at volume 0
                // and carries this claim's ID.
                v = m_volumeIndex.emplace(m_key, m_result.activityVolumes.size()).first;
                m_result.activityVolumes.push_back({m_key.first, m_key.second, 0, c.claimId});
            }
            m_result.activityVolumes[v->second].volume += volumeQuantity(a);
        });
        // Only the group's first row sets its CPT evidence, and only when its activities were
        // readable; otherwise the evidence stays "none".
        if (added && readable) g.cptEvidence = evidence.answer();

        // The rows rankChronology would rank: outpatient, with a claim ID, a
        // patient and a readable start.
        if (c.encounterType == 1 && !c.claimId.empty() && !c.patientId.empty() && startMs) {
            const auto patient =
                m_patientOf.try_emplace(c.patientId, static_cast<std::uint32_t>(m_patientOf.size())).first->second;
            // Each row refers to its group by index, so several rows of one claim ID give several
            // chronology rows.
            chronology.push_back({it->second, patient, timeutil::epochMsToLocal(*startMs).year, *startMs});
        }
    }

    // An outpatient claim row of the chronology: its group, its patient (by
    // order of appearance) and its start.
    struct ChronologyRow {
        std::uint32_t group;
        std::uint32_t patient;
        int year;
        std::int64_t ms;
    };

    std::vector<Group> groups;
    std::vector<std::string> clinicianOrder;
    std::vector<ChronologyRow> chronology;

private:
    std::optional<std::pair<std::int64_t, std::int64_t>> m_bounds;
    GenerationResult& m_result;
    std::unordered_map<std::string, std::uint32_t> m_groupOf;
    std::unordered_set<std::string> m_cliniciansSeen;
    std::unordered_map<std::string, std::uint32_t> m_patientOf;
    std::unordered_map<std::pair<std::int64_t, std::string>, std::size_t, VolumeKeyHash> m_volumeIndex;
    std::pair<std::int64_t, std::string> m_key;
    int m_lastType = -1;
};

// Ranks the claim chronology of the groups as rankChronology does, on the
// dates read with the claims and with patients compared by number, which
// groups them as well as their IDs do (a claim ID's later row wins).
void rankGroups(ClaimDigest& digest) {
    const auto& rows = digest.chronology;
    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& ra = rows[a];
        const auto& rb = rows[b];
        if (ra.patient != rb.patient) return ra.patient < rb.patient;
        if (ra.year != rb.year) return ra.year < rb.year;
        if (ra.ms != rb.ms) return ra.ms < rb.ms;
        if (ra.group != rb.group) {
            if (const int c = digest.groups[ra.group].claimId.compare(digest.groups[rb.group].claimId); c != 0) return c < 0;
        }
        // Ties on patient, year and time fall to the claim ID and then to the row's own position,
        // which keeps the order total and the ranks deterministic.
        return a < b;
    });
    std::vector<ChronologyRank> ranks(rows.size());
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        while (end < order.size() && rows[order[end]].patient == rows[order[begin]].patient &&
               rows[order[end]].year == rows[order[begin]].year)
            ++end;
        const auto total = static_cast<std::int32_t>(end - begin);
        for (std::size_t k = begin; k < end; ++k) ranks[order[k]] = {static_cast<std::int32_t>(k - begin + 1), total};
        begin = end;
    }
    // Ranks are written back in row order, so a group with several chronology rows keeps the rank
    // of its last row.
    for (std::size_t i = 0; i < rows.size(); ++i) digest.groups[rows[i].group].chronology = ranks[i];
}

// What the analyst entered on the workspace's encounters, by claim ID (step 4).
std::unordered_map<std::string, KeptMetadata> keptMetadata(store::Store& store, const store::IndexKey& wsKey,
                                                           std::int64_t encounterRows) {
    std::unordered_map<std::string, KeptMetadata> kept;
    // With no old encounters, the function returns before any decoder is set up.
    if (encounterRows == 0) return kept;
    kept.reserve(static_cast<std::size_t>(encounterRows));
    store::DecodeOnSecondThread<store::Encounter> decode([&](const store::Encounter& e) {
        // An encounter with neither a triage level nor an attendance type contributes nothing.
        if (!e.edTriageLevel && !e.opAttendanceType) return;
        KeptMetadata k;
        k.edTriageLevel = e.edTriageLevel;
        // The attendance type is normalized as it is kept. A value that does not normalize becomes
        // empty, and generation then suggests one.
        if (e.opAttendanceType) k.opAttendanceType = normalizeOpAttendance(*e.opAttendanceType);
        k.opAttendanceSource = e.opAttendanceSource;
        k.opAttendanceConfidence = e.opAttendanceConfidence;
        k.opAttendanceNeedsReview = e.opAttendanceNeedsReview;
        k.opAttendanceUpdatedAt = e.opAttendanceUpdatedAt;
        // try_emplace keeps the first encounter of an encounter number in index order.
        kept.try_emplace(e.encounterNumber, std::move(k));
    });
    store.rawQuery(store::RecordTraits<store::Encounter>::table, "workspaceId", wsKey, store::Store::QueryOrder::Index,
                   [&](std::string_view, std::string_view body) {
                       decode.push(body);
                       return true;
                   });
    // kept is filled by the decode callback and is returned only after finish.
    decode.finish();
    return kept;
}

// The final cost centre of each bucket and the fallback (step 5).
struct BucketMap {
    std::map<std::string, std::string, std::less<>> byBucket;
    std::string fallback;  // empty without a final cost centre
};

BucketMap bucketMapOf(store::Store& store, const store::IndexKey& wsKey) {
    BucketMap m;
    for (const auto& cc : store.queryWhere<store::CostCenter>("workspaceId", wsKey)) {
        if (!isFinalCostCenter(cc)) continue;
        // The first final cost centre in query order becomes the fallback, and for each bucket the
        // first cost centre found keeps it.
        if (m.fallback.empty()) m.fallback = cc.id;
        if (const auto b = costCenterBucket(cc)) m.byBucket.try_emplace(*b, cc.id);
    }
    return m;
}

}  // namespace

GenerationResult generateEncounters(store::Store& store, std::string_view workspaceId, const GenerationOptions& options,
                                    Progress<ProgressSnapshot>* progress, const CancelToken* cancel) {
    const std::int64_t startMs = timeutil::nowEpochMs();
    const auto cancelled = [&] { return cancel && cancel->requested(); };
    const auto report = [&](const char* phase, const char* message, std::int64_t done, std::int64_t total) {
        if (progress) progress->report({phase, message, done, total});
    };
    try {
        const auto workspace = store.getRecord<store::Workspace>(workspaceId);
        if (!workspace) return failed("Workspace not found", startMs);
        if (store::isSubmitted(*workspace)) return failed("Workspace is submitted - encounters are locked", startMs);
        const store::IndexKey wsKey{iv(workspaceId)};
        const std::int64_t claimCount = store.countWhere<store::Claim>("workspaceId", wsKey);
        // A workspace with no claims fails without being changed.
        if (claimCount == 0) return failed(kNoClaimsMessage, startMs);
        // Used on every path that replaces encounters, and also when the period leaves no claims.
        const auto clearReview = [&] {
            if (workspace->encountersReviewedAt)
                store.updateRecord<store::Workspace>(workspaceId, store::Json{{"encountersReviewedAt", nullptr}});
        };

        // Step 2: the claims in key order, so the earliest import of a claim ID
        // comes first. This thread steps through the rows; a second one decodes
        // and digests them, in the same order.
        std::optional<std::pair<std::int64_t, std::int64_t>> bounds;
        // Without an active period, or with a year above 9999, bounds stay empty and every claim
        // is used.
        if (options.activePeriodOnly)
            if (const auto year = activePeriodYear(store, workspaceId)) bounds = yearBounds(*year);

        GenerationResult result;
        // The digest fills result as it reads (claims processed, observed types and volumes); the
        // write fills the rest.
        ClaimDigest digest(bounds, static_cast<std::size_t>(claimCount), result);
        std::int64_t read = 0;
        bool stopped = false;
        report("read", "Reading claims", 0, claimCount);
        {
            store::DecodeOnSecondThread<store::Claim> decode([&](const store::Claim& c) { digest.add(c); });
            store.rawQuery(store::RecordTraits<store::Claim>::table, "workspaceId", wsKey,
                           store::Store::QueryOrder::KeyWalk, [&](std::string_view, std::string_view body) {
                               decode.push(body);
                               // Cancel and progress are checked every 4096 rows, and returning
                               // false stops the row walk.
                               if (++read % kReadCheckRows == 0) {
                                   if (cancelled()) {
                                       stopped = true;
                                       return false;
                                   }
                                   report("read", "Reading claims", read, claimCount);
                               }
                               return true;
                           });
            // The decoder is finished before groups are read, since digest.add runs on its thread.
            decode.finish();
        }
        // A cancel during reading returns before anything is written.
        if (stopped) return failed(kGenerationCancelledMessage, startMs, true);
        auto& groups = digest.groups;
        if (groups.empty()) {
            // When no claim falls in the period, the review confirmation is still cleared, but no
            // encounters are deleted.
            store.runTransaction({"workspaces"}, clearReview);
            return failed(bounds ? kNoClaimsInPeriodMessage : kNoClaimsMessage, startMs);
        }

        // Step 4: the kept metadata and the claim chronology; steps 5 and 6.
        report("prepare", "Preparing...", 0, 0);
        const std::int64_t oldEncounters = store.countWhere<store::Encounter>("workspaceId", wsKey);
        const auto kept = keptMetadata(store, wsKey, oldEncounters);
        rankGroups(digest);
        if (cancelled()) return failed(kGenerationCancelledMessage, startMs, true);
        const BucketMap buckets = bucketMapOf(store, wsKey);
        const bool anyFinal = !buckets.fallback.empty();
        std::unordered_map<std::string, store::ClinicianMapping> mappings;
        store.forEachWhere<store::ClinicianMapping>("workspaceId", wsKey, [&](const store::ClinicianMapping& m) {
            mappings.try_emplace(m.clinicianId, m);
        });
        for (const auto& id : digest.clinicianOrder)
            if (!mappings.contains(id)) result.unmappedClinicians.push_back(id);

        // Step 7: one encounter per group. The old encounters go and the new
        // ones come in one transaction, so a failure or a cancel changes nothing.
        const std::int64_t loopStartMs = timeutil::nowEpochMs();
        result.generationStartMs = loopStartMs;
        const std::string now = timeutil::isoUtc(loopStartMs);
        // IDs are the loop start time plus the group's index, so groups in one run get distinct
        // IDs.
        const std::string idPrefix = "enc-" + std::to_string(loopStartMs) + "-";
        std::vector<std::string> missingBuckets;
        const auto noteMissing = [&](std::string_view b) {
            if (std::find(missingBuckets.begin(), missingBuckets.end(), b) == missingBuckets.end())
                missingBuckets.emplace_back(b);
        };
        const auto total = static_cast<std::int64_t>(groups.size());
        const std::int64_t tableRows = store.countAll<store::Encounter>();
        // When this workspace owns every encounter row, the table is cleared at once instead of
        // deleting rows by workspace.
        const bool wholeTable = oldEncounters == tableRows;
        // For example, 30000 new encounters with 10000 rows of other workspaces rebuild the
        // indexes, while 15000 new ones never do because they are under 20000.
        const bool rebuildIndexes = total >= kIndexRebuildFrom && total >= tableRows - oldEncounters;
        constexpr std::size_t kBatch = 32768;
        std::vector<store::Encounter> batch;
        batch.reserve(std::min<std::size_t>(kBatch, groups.size()));
        report("write", "Generating encounters", 0, total);
        store.runTransaction({"encounters", "workspaces"}, [&] {
            clearReview();
            std::optional<store::IndexRebuild> rebuild;
            // The IndexRebuild is created before the deletes and inserts, and its rebuild runs
            // after the last insert.
            if (rebuildIndexes) rebuild.emplace(store, store::RecordTraits<store::Encounter>::table);
            if (wholeTable) store.clearTable<store::Encounter>();
            else store.deleteWhere<store::Encounter>("workspaceId", wsKey);
            for (std::size_t n = 0; n < groups.size(); ++n) {
                Group& g = groups[n];
                store::Encounter& e = batch.emplace_back();
                e.id = idPrefix + std::to_string(n);
                e.workspaceId = std::string(workspaceId);
                e.encounterNumber = g.claimId;
                e.patientId = std::move(g.patientId);
                e.type = patientTypeForEncounterType(g.encounterType);
                e.sourceEncounterTypeCode = g.encounterType;
                e.admissionDate = std::move(g.start);
                e.dischargeDate = std::move(g.end);

                // Cost centre: activity types, specialty, encounter type, fallback.
                if (anyFinal) {
                    const std::string* cc = nullptr;
                    // Activity types are tried in stored order, and the first with a mapped bucket
                    // wins. Each bucket met without a cost centre is noted as missing.
                    for (const auto type : g.activityTypes) {
                        const auto b = activityTypeBucket(type);
                        if (b.empty()) continue;
                        if (const auto it = buckets.byBucket.find(b); it != buckets.byBucket.end()) {
                            cc = &it->second;
                            break;
                        }
                        noteMissing(b);
                    }
                    // Second choice is the specialty bucket of the first clinician, used only when
                    // that clinician's mapping counts as mapped.
                    if (!cc && g.firstClinician) {
                        const auto m = mappings.find(*g.firstClinician);
                        if (m != mappings.end() && isClinicianMapped(m->second))
                            if (const auto it = buckets.byBucket.find(specialtyBucket(m->second.specialty));
                                it != buckets.byBucket.end())
                                cc = &it->second;
                    }
                    if (!cc)
                        if (const auto it = buckets.byBucket.find(encounterTypeBucket(g.encounterType));
                            it != buckets.byBucket.end())
                            cc = &it->second;
                    // Only the fallback counts as fallback; a cost centre from any of the three
                    // lookups counts as proper.
                    if (!cc) {
                        cc = &buckets.fallback;
                        ++result.encountersWithFallbackCC;
                    } else {
                        ++result.encountersWithProperCC;
                    }
                    e.costCenterId = *cc;
                }

                // OP attendance: the kept value, else the prefill.
                const auto k = kept.find(g.claimId);
                // The triage level carries over whenever old metadata exists, whatever the
                // encounter type.
                if (k != kept.end()) e.edTriageLevel = k->second.edTriageLevel;
                // A non-blank kept attendance type wins over the prefill. Its missing details
                // default to manual, confidence 1.0, no review and the current time.
                if (k != kept.end() && k->second.opAttendanceType &&
                    !text::trimView(*k->second.opAttendanceType).empty()) {
                    const auto& m = k->second;
                    e.opAttendanceType = m.opAttendanceType;
                    e.opAttendanceSource = m.opAttendanceSource.value_or("manual");
                    e.opAttendanceConfidence = m.opAttendanceConfidence.value_or(1.0);
                    e.opAttendanceNeedsReview = m.opAttendanceNeedsReview.value_or(false);
                    e.opAttendanceUpdatedAt = m.opAttendanceUpdatedAt.value_or(now);
                } else if (g.encounterType == 1) {
                    auto s = suggestionFromEvidence(g.cptEvidence, &g.chronology);
                    e.opAttendanceType = std::move(s.value);
                    e.opAttendanceSource = std::move(s.source);
                    e.opAttendanceConfidence = s.confidence;
                    e.opAttendanceNeedsReview = s.needsReview;
                    e.opAttendanceUpdatedAt = now;
                }
                // Batches are inserted as they fill, so at most 32768 new encounters are held at
                // once.
                if (batch.size() == kBatch) {
                    store.insertRecords(batch);
                    batch.clear();
                }
                // Progress and cancel are checked every 500 encounters and at the last one. A
                // cancel throws, and the catch below turns it into a cancelled result.
                if ((n + 1) % 500 == 0 || n + 1 == groups.size()) {
                    report("write", "Generating encounters", static_cast<std::int64_t>(n + 1), total);
                    if (cancelled()) throw std::runtime_error("cancelled");
                }
            }
            if (!batch.empty()) store.insertRecords(batch);
            // Assigning an empty vector releases the batch's storage, not only its elements.
            batch = {};
            // From here on the run finishes: the indexes are built and committed.
            if (rebuild) {
                report("index", "Indexing encounters", total, total);
                rebuild->rebuild();
            }
            // The encounter count, active status and update time are set in the same transaction
            // as the encounters.
            store.updateRecord<store::Workspace>(
                workspaceId, store::Json{{"encounterCount", total}, {"status", "active"}, {"updatedAt", now}});
        });
        result.encountersCreated = total;
        result.completed = true;
        // Missing buckets matter only where the fallback had to step in.
        if (result.encountersWithFallbackCC > 0) result.missingBuckets = std::move(missingBuckets);

        // Step 9: warnings.
        if (result.encountersWithFallbackCC > 0) {
            // For example, 60 fallback encounters out of 100 round to 60%, which is over 50 and
            // warns; 50 out of 100 does not warn.
            const auto pct = static_cast<std::int64_t>(
                std::llround(100.0 * static_cast<double>(result.encountersWithFallbackCC) / static_cast<double>(total)));
            if (pct > 50)
                result.errors.push_back("Warning: " + std::to_string(pct) + "% of encounters (" +
                                        std::to_string(result.encountersWithFallbackCC) +
                                        ") used fallback cost center assignment.");
            // Missing buckets are listed whenever any encounter used the fallback, even below the
            // 50% threshold.
            if (!result.missingBuckets.empty())
                result.errors.push_back("Missing cost center buckets: " + text::join(result.missingBuckets, ", ") +
                                        ". Go to Cost Centers page to assign buckets.");
        }
        result.durationMs = timeutil::nowEpochMs() - startMs;
        return result;
    } catch (const std::exception& e) {
        // Any exception counts as a cancel when a cancel was requested, including the
        // runtime_error thrown above. Otherwise its message becomes the error.
        if (cancelled()) return failed(kGenerationCancelledMessage, startMs, true);
        return failed(e.what(), startMs);
    }
}

}  // namespace orvane::claims
