/*
 * Converts a ParsedClaim into its store record, reusing the record's strings and containers from
 * the previous claim. buildClaimRecord sets the key and scalar fields, then the helpers fill the
 * diagnoses, the distinct sorted clinicians and the per-type activity summary, and
 * appendActivitiesJson serialises the activities. autoClaimId hashes a fixed text built from the
 * claim's content into a name-based UUID, so a claim without ID gets the same ID in every import.
 */
#include "claims/claimrecord.h"

#include "claims/claimstatus.h"
#include "claims/jsontext.h"
#include "claims/numbertext.h"
#include "common/uuid.h"

#include <algorithm>
#include <cmath>

namespace orvane::claims {

namespace {

constexpr uuid::Namespace kClaimIdNamespace{0xe6, 0x06, 0xc2, 0xe9, 0x68, 0xfe, 0x4b, 0x0d,
                                            0x95, 0xb8, 0x9d, 0x2b, 0xf7, 0x69, 0x9b, 0x83};
// Activities beyond these do not change a generated ID.
constexpr std::size_t kActivitiesInClaimId = 50;

// Assigning into the existing string reuses its capacity instead of building a new one.
void assign(std::string& dst, std::string_view src) { dst.assign(src.data(), src.size()); }

void assignOptional(std::optional<std::string>& dst, const std::optional<std::string_view>& src) {
    if (!src) {
        dst.reset();
        return;
    }
    // An existing string is overwritten in place rather than replaced.
    if (!dst) dst.emplace();
    assign(*dst, *src);
}

void fillDiagnoses(const ParsedClaim& c, store::Claim& r) {
    r.primaryDiagnosisCode.reset();
    std::size_t secondary = 0;
    for (const auto& d : c.diagnoses) {
        if (d.type == "Principal") {
            // Only the first Principal diagnosis is kept; types other than Principal and Secondary
            // are ignored.
            if (!r.primaryDiagnosisCode) r.primaryDiagnosisCode.emplace(d.code.data(), d.code.size());
        } else if (d.type == "Secondary") {
            if (!r.secondaryDiagnosisCodes) r.secondaryDiagnosisCodes.emplace();
            auto& list = *r.secondaryDiagnosisCodes;
            // Slots left by the previous claim are overwritten before new ones are appended, and
            // the resize below drops any surplus: a previous list of 5 with 2 new codes leaves 2.
            if (secondary < list.size()) assign(list[secondary], d.code);
            else list.emplace_back(d.code.data(), d.code.size());
            ++secondary;
        }
    }
    if (secondary == 0) r.secondaryDiagnosisCodes.reset();
    else r.secondaryDiagnosisCodes->resize(secondary);
}

// Distinct clinicians, sorted by character code.
void fillClinicians(const ParsedClaim& c, store::Claim& r) {
    // Most claims name a handful: they are sorted on the stack.
    constexpr std::size_t kOnStack = 64;
    std::string_view ids[kOnStack];
    std::vector<std::string_view> many;
    std::size_t count = 0;
    const auto add = [&](std::string_view id) {
        if (count < kOnStack) {
            ids[count] = id;
        } else {
            // On the 65th id the 64 on the stack are copied into the vector, and from then on only
            // the vector is used.
            if (many.empty()) many.assign(ids, ids + kOnStack);
            many.push_back(id);
        }
        ++count;
    };
    for (const auto& a : c.activities) {
        if (a.clinicianId) add(*a.clinicianId);
        if (a.orderingClinicianId) add(*a.orderingClinicianId);
    }
    std::string_view* begin = many.empty() ? ids : many.data();
    std::string_view* end = begin + count;
    std::sort(begin, end);
    // Sorting before unique leaves each id once: C2, C1, C2 becomes C1, C2.
    end = std::unique(begin, end);
    const std::size_t distinct = static_cast<std::size_t>(end - begin);
    r.clinicianIds.resize(distinct);
    for (std::size_t i = 0; i < distinct; ++i) assign(r.clinicianIds[i], begin[i]);
}

void fillActivitySummary(const ParsedClaim& c, store::Claim& r) {
    // The entries of the record's previous claim are reused: most claims have
    // the same few activity types, and a map node per type per claim adds up.
    for (auto& [type, entry] : r.activitySummary) entry = {};
    // Entries were reset above so counts and totals start at zero for this claim; types absent
    // from it keep count 0 and are erased below.
    for (const auto& a : c.activities) {
        // An unreadable type is summed under 0, and an unreadable net adds nothing.
        auto& entry = r.activitySummary[static_cast<int>(a.type.value_or(0))];
        entry.count += 1;
        if (std::isfinite(a.net)) entry.totalNet += a.net;
    }
    std::erase_if(r.activitySummary, [](const auto& kv) { return kv.second.count == 0; });
}

}  // namespace

void buildClaimRecord(std::string_view workspaceId, std::string_view importId, const ParsedClaim& c,
                      std::string_view stamp, store::Claim& r) {
    // The key joins workspace, import and claim ID with hyphens: w1, i7 and C100 give w1-i7-C100,
    // so the same claim ID in different imports gets different keys.
    r.id.assign(workspaceId);
    r.id += '-';
    r.id += importId;
    r.id += '-';
    r.id += c.claimId;
    r.workspaceId.assign(workspaceId);
    r.importId.assign(importId);
    assign(r.claimId, c.claimId);
    assign(r.providerId, c.providerId);
    assign(r.patientId, c.encounter.patientId);
    assign(r.facilityId, c.encounter.facilityId);
    // An encounter type that is written but unreadable matches no EncounterType code.
    r.encounterType = c.encounter.type.value_or(0);
    assign(r.encounterStart, c.encounter.start);
    assignOptional(r.encounterEnd, c.encounter.end);
    r.startType = c.encounter.startType;
    r.endType = c.encounter.endType;
    r.gross = c.gross;
    r.net = c.net;
    r.patientShare = c.patientShare;
    fillDiagnoses(c, r);
    fillClinicians(c, r);
    fillActivitySummary(c, r);
    // Cleared first because appendActivitiesJson appends and the string still holds the previous
    // claim's list.
    r.activitiesJson.clear();
    appendActivitiesJson(r.activitiesJson, c.activities);
    r.status.assign(ClaimStatus::Pending);
    r.createdAt.assign(stamp);
    r.updatedAt.assign(stamp);
}

void appendActivitiesJson(std::string& out, const std::vector<ParsedActivity>& activities) {
    out += '[';
    bool first = true;
    for (const auto& a : activities) {
        if (!first) out += ',';
        first = false;
        out += '{';
        // The optional fields are written only when present, while start, type, code, quantity and
        // net are always written.
        if (a.id) {
            out += "\"id\":";
            appendJsonString(out, *a.id);
            out += ',';
        }
        out += "\"start\":";
        appendJsonString(out, a.start);
        out += ",\"type\":";
        appendJsonInteger(out, a.type);
        out += ",\"code\":";
        appendJsonString(out, a.code);
        out += ",\"quantity\":";
        appendJsonNumber(out, a.quantity);
        out += ",\"net\":";
        appendJsonNumber(out, a.net);
        if (a.clinicianId) {
            out += ",\"clinicianId\":";
            appendJsonString(out, *a.clinicianId);
        }
        if (a.orderingClinicianId) {
            out += ",\"orderingClinicianId\":";
            appendJsonString(out, *a.orderingClinicianId);
        }
        if (a.priorAuthId) {
            out += ",\"priorAuthId\":";
            appendJsonString(out, *a.priorAuthId);
        }
        out += '}';
    }
    out += ']';
}

std::string autoClaimId(const ParsedClaim& c) {
    // The name: eight parts joined with "||"; numbers in their shortest form.
    std::string name;
    name.reserve(256);
    name += c.providerId;
    name += "||";
    name += c.encounter.facilityId;
    name += "||";
    name += c.encounter.patientId;
    name += "||";
    appendInteger(name, c.encounter.type);
    name += "||";
    name += c.encounter.start;
    name += "||";
    // A missing end adds nothing but the separator still follows, so the parts keep their
    // positions.
    if (c.encounter.end) name += *c.encounter.end;
    name += "||";
    // Diagnoses are joined with a single '|' as type:code, and activities below as
    // type:code:quantity:start, leaving '||' to separate the parts.
    for (std::size_t i = 0; i < c.diagnoses.size(); ++i) {
        if (i) name += '|';
        name += c.diagnoses[i].type;
        name += ':';
        name += c.diagnoses[i].code;
    }
    name += "||";
    const std::size_t n = std::min(c.activities.size(), kActivitiesInClaimId);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = c.activities[i];
        if (i) name += '|';
        appendInteger(name, a.type);
        name += ':';
        name += a.code;
        name += ':';
        appendNumber(name, a.quantity);
        name += ':';
        name += a.start;
    }
    return "AUTO-" + uuid::v5(kClaimIdNamespace, name);
}

}  // namespace orvane::claims
