/*
 * Keeps a workspace's clinician-to-specialty mappings and activity-code rules in the store, and
 * works out which clinicians still need a specialty. Each clinician write goes through `upsert`,
 * which finds the row by workspace and clinician ID, applies only the values given, and then
 * updates it or inserts a new one. Callers wrap this in a "clinicianMappings" transaction.
 * `listKnownClinicians` combines import records with mapping rows, and both the prefix mapping and
 * the roster import build on it or on `saveClinicianMappings`. Those bulk paths check all their
 * input first, collect the writes, and save them as one batch.
 */
#include "claims/clinicianmappings.h"

#include "claims/encounterrules.h"
#include "claims/listfile.h"
#include "common/keys.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace orvane::claims {

namespace {

using store::iv;

// Compound index names for store lookups; the value lists passed with them give the fields in the
// same order as the name.
constexpr const char* kWorkspaceClinicianIndex = "workspaceId+clinicianId";
constexpr const char* kWorkspaceActivityPatternIndex = "workspaceId+activityType+codePattern";

std::string nowIso() { return timeutil::isoUtcNow(); }

// Copies only the fields that are set, so a partial update keeps what is already stored.
void applyValues(store::ClinicianMapping& m, const ClinicianMappingValues& v) {
    if (v.clinicianName) m.clinicianName = v.clinicianName;
    if (v.specialty) m.specialty = *v.specialty;
    // A given sub-specialty takes precedence over `clearSubSpecialty`; with neither, the stored
    // sub-specialty stays.
    if (v.subSpecialty) m.subSpecialty = v.subSpecialty;
    else if (v.clearSubSpecialty) m.subSpecialty.reset();
    if (v.costCenterId) m.costCenterId = v.costCenterId;
    if (v.source) m.source = v.source;
    if (v.suggestedBy) m.suggestedBy = v.suggestedBy;
    if (v.approvedBy) m.approvedBy = v.approvedBy;
    if (v.approvedAt) m.approvedAt = v.approvedAt;
    // Every save marks the row active, including a row that was inactive before.
    m.isActive = true;
}

// Looks up and then writes without a transaction of its own, so callers run it inside one. An
// existing row keeps its id and `createdAt` and gets a new `updatedAt`.
std::string upsert(store::Store& store, std::string_view workspaceId, const ClinicianMappingValues& v) {
    const std::string now = nowIso();
    if (auto existing = findClinicianMapping(store, workspaceId, v.clinicianId)) {
        applyValues(*existing, v);
        existing->updatedAt = now;
        store.putRecord(*existing);
        return existing->id;
    }
    // A new row starts with default fields, so a value set without a specialty is stored with an
    // empty one.
    store::ClinicianMapping m;
    m.id = keys::makeKey("cmap");
    m.workspaceId = std::string(workspaceId);
    m.clinicianId = v.clinicianId;
    applyValues(m, v);
    m.createdAt = now;
    m.updatedAt = now;
    store.insertRecord(m);
    return m.id;
}

// The current user name, recorded as `approvedBy` on manual, prefix and roster saves.
std::string approver(store::Store& store) { return store::getUserIdentity(store).userName; }

// The licence prefix table: prefix -> suggested specialties, in table order.
struct PrefixRow {
    std::string_view prefix;
    std::array<std::string_view, 3> specialties;
};
// A row is chosen by the longest prefix the ID starts with, so "DEN4" matches both "D" and "DEN"
// and gets the "DEN" row. The order within a row is the order of the suggestions.
constexpr PrefixRow kPrefixTable[] = {
    {"GD", {"General Medicine", "Clinical Services - Medicine", "Emergency Medicine"}},
    {"SD", {"General Medicine", "Clinical Services - Medicine", {}}},
    {"DEN", {"Dental", {}, {}}},
    {"D", {"Dental", {}, {}}},
    {"N", {"Nursing", {}, {}}},
    {"RN", {"Nursing", {}, {}}},
    {"SN", {"Nursing", {}, {}}},
    {"PH", {"Pharmacy", {}, {}}},
    {"RPH", {"Pharmacy", {}, {}}},
    {"AH", {"Allied Health Services", {}, {}}},
    {"PT", {"Allied Health Services", {}, {}}},
    {"OT", {"Allied Health Services", {}, {}}},
    {"T", {"Non-invasive radiology", "Pathology", {}}},
    {"RAD", {"Non-invasive radiology", "Interventional radiology", {}}},
    {"LAB", {"Pathology", {}, {}}},
    {"MT", {"Pathology", {}, {}}},
    {"CARD", {"Cardiology and Interventional Cardiology", {}, {}}},
    {"ORTH", {"Orthopaedic Surgery", {}, {}}},
    {"OPH", {"Ophthalmology", {}, {}}},
    {"ENT", {"ENT", {}, {}}},
    {"DERM", {"Dermatology", {}, {}}},
    {"PED", {"Paediatrics", {}, {}}},
    {"OBG", {"Obstetrics", "Gynaecology", {}}},
    {"PSYCH", {"Psychiatry", {}, {}}},
    {"ANES", {"Induction / Anaesthesia", {}, {}}},
    {"SURG", {"General Surgery", "Surgical services", {}}},
};

// The checks run in order, so a pattern ending in '*' or '%' is always a prefix, even when it
// contains a dash. A range compares text, not numbers: with "A10-A20", "A15" matches but "A9" does
// not, because '9' sorts after '2'. A leading or trailing dash is not a range.
bool matchTrimmedPattern(std::string_view code, std::string_view pattern) {
    if (pattern.empty()) return false;
    if (pattern == "*") return true;
    if (pattern == code) return true;
    if (pattern.back() == '*' || pattern.back() == '%') return code.starts_with(pattern.substr(0, pattern.size() - 1));
    const auto dash = pattern.find('-');
    if (dash != std::string_view::npos && dash > 0 && dash + 1 < pattern.size()) {
        const auto low = text::trimView(pattern.substr(0, dash));
        const auto high = text::trimView(pattern.substr(dash + 1));
        return code >= low && code <= high;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- mappings

std::optional<store::ClinicianMapping> findClinicianMapping(store::Store& store, std::string_view workspaceId,
                                                            std::string_view clinicianId) {
    return store.firstWhere<store::ClinicianMapping>(kWorkspaceClinicianIndex, {iv(workspaceId), iv(clinicianId)});
}

std::vector<store::ClinicianMapping> listClinicianMappings(store::Store& store, std::string_view workspaceId) {
    return store.queryWhere<store::ClinicianMapping>("workspaceId", {iv(workspaceId)});
}

std::string saveClinicianMapping(store::Store& store, std::string_view workspaceId,
                                 const ClinicianMappingValues& values) {
    std::string id;
    // The id is captured by reference so it can be returned after the transaction ends.
    store.runTransaction({"clinicianMappings"}, [&] { id = upsert(store, workspaceId, values); });
    return id;
}

std::int64_t saveClinicianMappings(store::Store& store, std::string_view workspaceId,
                                   const std::vector<ClinicianMappingValues>& values) {
    std::int64_t n = 0;
    // All values go in one transaction. A clinician ID that appears twice is written twice, the
    // later values override the earlier ones, and both writes count in `n`.
    store.runTransaction({"clinicianMappings"}, [&] {
        for (const auto& v : values) {
            upsert(store, workspaceId, v);
            ++n;
        }
    });
    return n;
}

void deleteClinicianMapping(store::Store& store, std::string_view id) {
    store.deleteRecord<store::ClinicianMapping>(id);
}

std::vector<KnownClinician> listKnownClinicians(store::Store& store, std::string_view workspaceId) {
    // Imports are ordered by `importedAt` text. The stable sort keeps the query order when
    // timestamps are equal.
    auto imports = store.queryWhere<store::ClaimsImport>("workspaceId", {iv(workspaceId)});
    std::stable_sort(imports.begin(), imports.end(),
                     [](const store::ClaimsImport& a, const store::ClaimsImport& b) { return a.importedAt < b.importedAt; });
    std::unordered_map<std::string, store::ClinicianMapping> byId;
    std::vector<std::string> mappingOrder;
    for (auto& m : listClinicianMappings(store, workspaceId)) {
        mappingOrder.push_back(m.clinicianId);
        // If two rows share a clinician ID, `emplace` keeps the first. The repeated ID in
        // `mappingOrder` is dropped later by `seen`.
        byId.emplace(m.clinicianId, std::move(m));
    }
    std::vector<KnownClinician> out;
    std::unordered_set<std::string> seen;
    // The first sighting of an ID fixes its position. For example, imports [A, B] and mappings [B,
    // C] give A, B, C, with B carrying its row. An ID from the imports that has no row stays
    // unmapped, with no mapping attached.
    const auto add = [&](const std::string& id) {
        if (!seen.insert(id).second) return;
        KnownClinician k;
        k.clinicianId = id;
        if (const auto it = byId.find(id); it != byId.end()) {
            k.mapping = it->second;
            k.mapped = isClinicianMapped(it->second);
        }
        out.push_back(std::move(k));
    };
    for (const auto& imp : imports)
        for (const auto& id : imp.clinicianIds) add(id);
    for (const auto& id : mappingOrder) add(id);
    return out;
}

Result<std::string> mapClinicianManually(store::Store& store, std::string_view workspaceId,
                                         std::string_view clinicianId, std::string_view specialty,
                                         std::optional<std::string_view> subSpecialty) {
    // The typed specialty must resolve to a canonical reference name, and that name is what gets
    // stored.
    const auto canonical = reference::canonicalSpecialty(specialty);
    if (!canonical) return Result<std::string>::failure("Unknown specialty \"" + std::string(specialty) + "\"");
    std::optional<std::string> sub;
    if (subSpecialty && !text::trimView(*subSpecialty).empty()) {
        const auto subs = reference::subSpecialties(*canonical);
        const auto trimmed = text::trimView(*subSpecialty);
        // The sub-specialty is matched case-insensitively after trimming, and the reference
        // spelling is the one stored.
        const auto it = std::find_if(subs.begin(), subs.end(), [&](std::string_view s) { return text::iequals(s, trimmed); });
        if (it == subs.end())
            return Result<std::string>::failure("\"" + std::string(trimmed) + "\" is not a sub-specialty of " +
                                                std::string(*canonical));
        sub = std::string(*it);
    }
    ClinicianMappingValues v;
    v.clinicianId = std::string(clinicianId);
    v.specialty = std::string(*canonical);
    v.subSpecialty = sub;
    // A blank or missing sub-specialty clears any stored one instead of keeping it.
    v.clearSubSpecialty = !sub;
    v.source = "manual";
    v.approvedBy = approver(store);
    v.approvedAt = nowIso();
    return saveClinicianMapping(store, workspaceId, v);
}

Result<std::string> addClinicianByHand(store::Store& store, std::string_view workspaceId, std::string_view typedId) {
    // Normalising first means typing "ab" conflicts with a known "AB". The length check applies to
    // the trimmed form.
    const std::string id = text::toUpper(text::trimView(typedId));
    if (id.empty()) return Result<std::string>::failure("Please enter a clinician ID");
    if (id.size() < 2) return Result<std::string>::failure("Clinician ID must be at least 2 characters");
    // "Known" covers both IDs seen in imports and IDs with mapping rows.
    for (const auto& k : listKnownClinicians(store, workspaceId))
        if (k.clinicianId == id) return Result<std::string>::failure("This clinician ID already exists", ErrorKind::Conflict);
    ClinicianMappingValues v;
    v.clinicianId = id;
    // The row is stored with an empty specialty, so the clinician is still unmapped afterwards.
    v.specialty = std::string();
    return saveClinicianMapping(store, workspaceId, v);
}

// ---------------------------------------------------------------- licence prefixes

std::string licencePrefix(std::string_view clinicianId) {
    // Upper-cases ASCII letters only and stops at the first character outside A-Z. "gd1234" gives
    // "GD", "DR-5" gives "DR", and "12AB" gives "OTHER".
    std::string out;
    for (char c : clinicianId) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (u < 'A' || u > 'Z') break;
        out += u;
    }
    return out.empty() ? std::string("OTHER") : out;
}

std::vector<PrefixGroup> groupByLicencePrefix(const std::vector<std::string>& clinicianIds) {
    std::vector<PrefixGroup> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& id : clinicianIds) {
        const std::string p = licencePrefix(id);
        // `index` maps each prefix to its group's position, so an ID joins the group created at
        // that prefix's first sighting.
        auto [it, added] = index.emplace(p, groups.size());
        if (added) groups.push_back({p, {}});
        groups[it->second].clinicianIds.push_back(id);
    }
    // Sorts by group size, descending. Being stable, equal-size groups keep first-appearance
    // order: [GD1, D2, GD3] gives GD (2), then D (1).
    std::stable_sort(groups.begin(), groups.end(), [](const PrefixGroup& a, const PrefixGroup& b) {
        return a.clinicianIds.size() > b.clinicianIds.size();
    });
    return groups;
}

std::vector<std::string> suggestSpecialtiesForLicence(std::string_view clinicianId) {
    const std::string upper = text::toUpper(clinicianId);
    const PrefixRow* best = nullptr;
    for (const auto& row : kPrefixTable)
        if (upper.starts_with(row.prefix) && (!best || row.prefix.size() > best->prefix.size())) best = &row;
    std::vector<std::string> out;
    if (!best) return out;
    for (auto s : best->specialties)
        if (!s.empty() && reference::isDohSpecialty(s)) out.emplace_back(s);
    return out;
}

std::string defaultSpecialtyForPrefix(std::string_view prefix) {
    // Builds a sample licence from the prefix and digits, so "DEN" becomes "DEN12345" and is
    // matched by the "DEN" row rather than "D".
    const auto suggestions = suggestSpecialtiesForLicence(std::string(prefix) + "12345");
    return suggestions.empty() ? std::string() : suggestions.front();
}

Result<std::int64_t> applyPrefixMappings(store::Store& store, std::string_view workspaceId,
                                         const std::map<std::string, PrefixChoice>& choices) {
    std::map<std::string, std::pair<std::string, std::optional<std::string>>> chosen;
    // Checks every choice before anything is written, so one bad specialty or sub-specialty fails
    // the whole call with no rows changed. A blank specialty just skips its prefix.
    for (const auto& [prefix, choice] : choices) {
        if (text::trimView(choice.specialty).empty()) continue;
        const auto canonical = reference::canonicalSpecialty(choice.specialty);
        if (!canonical)
            return Result<std::int64_t>::failure("Unknown specialty \"" + choice.specialty + "\" for prefix " + prefix);
        std::optional<std::string> sub;
        if (choice.subSpecialty && !text::trimView(*choice.subSpecialty).empty()) {
            const auto subs = reference::subSpecialties(*canonical);
            const auto it = std::find_if(subs.begin(), subs.end(),
                                         [&](std::string_view s) { return text::iequals(s, text::trimView(*choice.subSpecialty)); });
            if (it == subs.end())
                return Result<std::int64_t>::failure("\"" + *choice.subSpecialty + "\" is not a sub-specialty of " +
                                                     std::string(*canonical));
            sub = std::string(*it);
        }
        // Keys are upper-cased because `licencePrefix` returns upper case. A lower-case prefix in
        // `choices` still matches.
        chosen[text::toUpper(prefix)] = {std::string(*canonical), sub};
    }
    std::vector<ClinicianMappingValues> writes;
    const std::string who = approver(store);
    const std::string now = nowIso();
    for (const auto& k : listKnownClinicians(store, workspaceId)) {
        // Clinicians that are already mapped are left alone, so existing specialties are never
        // overwritten here.
        if (k.mapped) continue;
        const auto it = chosen.find(licencePrefix(k.clinicianId));
        if (it == chosen.end()) continue;
        ClinicianMappingValues v;
        v.clinicianId = k.clinicianId;
        v.specialty = it->second.first;
        v.subSpecialty = it->second.second;
        v.clearSubSpecialty = !it->second.second;
        v.source = "suggested";
        v.suggestedBy = "license_pattern";
        // All writes of one call share the same approver and timestamp.
        v.approvedBy = who;
        v.approvedAt = now;
        writes.push_back(std::move(v));
    }
    return saveClinicianMappings(store, workspaceId, writes);
}

// ---------------------------------------------------------------- HR roster

Result<RosterImportResult> importClinicianRoster(store::Store& store, std::string_view workspaceId,
                                                 const std::filesystem::path& file,
                                                 const std::optional<std::string>& periodId) {
    // A read failure is passed through unchanged, and nothing is written.
    auto list = readListFile(file, ListFileRule::WorkbookWhenXlsx);
    if (!list) return Result<RosterImportResult>(list.errorValue());
    if (list->headers.empty()) return Result<RosterImportResult>::failure("The roster file has no header row");
    // Each list holds the header columns that have any of the given names; values are read from
    // those columns.
    const auto idCols = columnsNamed(*list, {"ClinicianLicenseID", "ClinicianID", "LicenseID", "License Id", "ID"});
    const auto nameCols = columnsNamed(*list, {"ClinicianName", "Name"});
    const auto specialtyCols = columnsNamed(*list, {"Specialty"});
    const auto subCols = columnsNamed(*list, {"SubSpecialty", "Sub Specialty"});
    const auto codeCols = columnsNamed(*list, {"CostCenterCode", "Cost Center Code", "Department", "Dept"});
    if (idCols.empty() || specialtyCols.empty())
        return Result<RosterImportResult>::failure(
            "The roster file needs a clinician ID column (ClinicianLicenseID, ClinicianID, LicenseID, License Id or "
            "ID) and a Specialty column");

    // Cost-centre codes are compared case-insensitively. If two centres share a lower-cased code,
    // `emplace` keeps the first one.
    std::unordered_map<std::string, std::string> costCenterByCode;  // lower-cased code -> id
    for (const auto& cc : store.queryWhere<store::CostCenter>("workspaceId", {iv(workspaceId)}))
        costCenterByCode.emplace(text::toLower(cc.code), cc.id);

    RosterImportResult r;
    std::vector<ClinicianMappingValues> writes;
    const std::string who = approver(store);
    const std::string now = nowIso();
    for (const auto& cells : list->rows) {
        const std::string id = text::toUpper(firstValue(cells, idCols));
        // A row without an ID is counted as skipped but gets no warning, since there is no ID to
        // name in one.
        if (id.empty()) {
            ++r.skipped;
            continue;
        }
        const std::string specialty = firstValue(cells, specialtyCols);
        if (specialty.empty()) {
            ++r.skipped;
            r.warnings.push_back("Clinician " + id + ": missing Specialty (skipped)");
            continue;
        }
        const auto canonical = reference::canonicalSpecialty(specialty);
        if (!canonical) {
            ++r.skipped;
            r.warnings.push_back("Clinician " + id + ": invalid Specialty \"" + specialty + "\" (skipped)");
            continue;
        }
        ClinicianMappingValues v;
        v.clinicianId = id;
        if (auto name = firstValue(cells, nameCols); !name.empty()) v.clinicianName = std::move(name);
        v.specialty = std::string(*canonical);
        if (auto sub = firstValue(cells, subCols); !sub.empty()) v.subSpecialty = std::move(sub);
        else v.clearSubSpecialty = true;
        // An unknown cost-centre code gives a warning, but the row is still imported without a
        // cost centre.
        if (const auto code = firstValue(cells, codeCols); !code.empty()) {
            if (const auto it = costCenterByCode.find(text::toLower(code)); it != costCenterByCode.end())
                v.costCenterId = it->second;
            else
                r.warnings.push_back("Clinician " + id + ": unknown CostCenterCode \"" + code + "\" (ignored)");
        }
        v.source = "imported";
        v.suggestedBy = "roster";
        v.approvedBy = who;
        v.approvedAt = now;
        writes.push_back(std::move(v));
    }
    // The mapping writes and the audit entry go in the same transaction.
    store.runTransaction({"clinicianMappings", "auditLogs"}, [&] {
        r.importedCount = saveClinicianMappings(store, workspaceId, writes);
        store::AuditEntry entry;
        entry.workspaceId = std::string(workspaceId);
        entry.periodId = periodId;
        entry.action = "CLINICIAN_ROSTER_IMPORT";
        entry.entityType = "clinicianMappings";
        entry.entityId = file.filename().string();
        store::Json warnings = store::Json::array();
        // The audit entry keeps at most the first 50 warnings. The counts stored beside them are
        // the full totals.
        for (std::size_t i = 0; i < r.warnings.size() && i < 50; ++i) warnings.push_back(r.warnings[i]);
        entry.afterValue = store::Json{{"importedCount", r.importedCount}, {"skipped", r.skipped}, {"warnings", warnings}};
        store::addAuditEntry(store, entry);
    });
    r.message = "Imported " + std::to_string(r.importedCount) + " clinician mappings (skipped " +
                std::to_string(r.skipped) + ", warnings " + std::to_string(r.warnings.size()) + ").";
    return r;
}

// ---------------------------------------------------------------- activity-code mappings

bool matchCodePattern(std::string_view code, std::string_view pattern) { return matchTrimmedPattern(code, pattern); }

// For example, code " a12 " with pattern "a1*" becomes "A12" against "A1*" and matches.
bool matchCodePatternNormalized(std::string_view code, std::string_view pattern) {
    const std::string c = text::toUpper(text::trimView(code));
    const std::string p = text::toUpper(text::trimView(pattern));
    return matchTrimmedPattern(c, p);
}

std::vector<store::ActivityCodeMapping> listActivityCodeMappings(store::Store& store, std::string_view workspaceId) {
    auto all = store.queryWhere<store::ActivityCodeMapping>("workspaceId", {iv(workspaceId)});
    // Sorts by priority, highest first. The stable sort keeps the query order among equal
    // priorities.
    std::stable_sort(all.begin(), all.end(), [](const store::ActivityCodeMapping& a, const store::ActivityCodeMapping& b) {
        return a.priority > b.priority;
    });
    return all;
}

Result<std::string> saveActivityCodeMapping(store::Store& store, std::string_view workspaceId,
                                            store::ActivityCodeMapping mapping) {
    // Both checks run before any write, so a refused mapping leaves the store unchanged.
    if (text::trimView(mapping.codePattern).empty()) return Result<std::string>::failure("The code pattern is empty");
    if (!reference::isCostBucket(mapping.costBucket))
        return Result<std::string>::failure("Unknown cost bucket \"" + mapping.costBucket + "\"");
    mapping.workspaceId = std::string(workspaceId);
    // The lookup uses the pattern exactly as given, without trimming. "A1*" and "A1* " are
    // therefore separate rows.
    const auto existing = store.firstWhere<store::ActivityCodeMapping>(
        kWorkspaceActivityPatternIndex, {iv(workspaceId), iv(mapping.activityType), iv(mapping.codePattern)});
    // A match keeps its id and `createdAt`, and `putRecord` replaces every other field with the
    // values passed in.
    if (existing) {
        mapping.id = existing->id;
        mapping.createdAt = existing->createdAt;
    } else {
        mapping.id = keys::makeKey("acm");
        mapping.createdAt = nowIso();
    }
    store.putRecord(mapping);
    return mapping.id;
}

void deleteActivityCodeMapping(store::Store& store, std::string_view id) {
    store.deleteRecord<store::ActivityCodeMapping>(id);
}

}  // namespace orvane::claims
