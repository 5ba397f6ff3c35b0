/*
 * Workspace-level operations over the Store. They cover a fixed catalogue of facility types, the
 * single settings record keyed "default" that is created on first read, yearly costing periods
 * with ids derived from workspace and year, and an audit log. AppState keeps workspaces, the
 * active workspace and period, theme, profile and onboarding in memory and writes each change
 * through to settings. Settings is always reached through getSettings, so callers can assume the
 * record exists. The loading and workspace methods of AppState catch exceptions, log them and
 * report failure, while the setters let store errors propagate.
 */
#include "store/workspaces.h"

#include "common/keys.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"

#include <algorithm>

namespace orvane::store {

// Built once on first call and returned by reference; each entry pairs a stored key with its
// label.
const std::vector<FacilityType>& facilityTypes() {
    static const std::vector<FacilityType> types = {
        {"hospital", "Hospital (Acute Care)"},
        {"day-surgery-center", "Day Surgery Center"},
        {"rehabilitation-center", "Rehabilitation Center"},
        {"long-term-care", "Long-Term Care Facility"},
        {"mental-health", "Mental Health Facility"},
        {"diagnostic-center", "Diagnostic Center"},
        {"ambulatory-care", "Ambulatory Care / Polyclinic"},
        {"home-healthcare", "Home Healthcare (HITH)"},
        {"specialty-center", "Specialty Center"},
        {"primary-care", "Primary Healthcare Center"},
    };
    return types;
}

// Linear search; an unknown key comes back unchanged as its own label, so "clinic" yields
// "clinic".
std::string facilityTypeLabel(std::string_view key) {
    for (const auto& t : facilityTypes())
        if (key == t.key) return t.label;
    return std::string(key);
}

// Exact, case-sensitive match against the catalogue keys.
bool isFacilityType(std::string_view key) {
    return std::any_of(facilityTypes().begin(), facilityTypes().end(),
                       [&](const FacilityType& t) { return key == t.key; });
}

bool isSubmitted(const Workspace& workspace) { return workspace.status == kWorkspaceSubmitted; }

// ---------------------------------------------------------------- settings

Settings getSettings(Store& store) {
    // Fast path: the record already exists.
    if (auto s = store.getRecord<Settings>("default")) return *s;
    Settings fresh;
    // Insert, not put, so a record created meanwhile by another connection is never overwritten
    // with defaults.
    try {
        store.insertRecord(fresh);
    } catch (const StoreError& e) {
        // Another connection created it between our read and write.
        if (e.kind() != StoreError::Kind::KeyExists) throw;
        // If the reread still finds nothing, control falls through and the fresh defaults are
        // returned. Errors other than KeyExists were rethrown above.
        if (auto s = store.getRecord<Settings>("default")) return *s;
    }
    return fresh;
}

void updateSettings(Store& store, const Json& changes) {
    // updateRecord changes nothing and returns 0 for an absent key, so the record must exist
    // before the merge.
    getSettings(store);  // recreated on demand
    store.updateRecord<Settings>("default", changes);
}

UserIdentity getUserIdentity(Store& store) {
    const Settings s = getSettings(store);
    UserIdentity id;
    // An absent or empty name becomes kUnknownUser; the id falls back to the email, then to that
    // name.
    id.userName = s.userName && !s.userName->empty() ? *s.userName : kUnknownUser;
    id.userId = s.userEmail && !s.userEmail->empty() ? *s.userEmail : id.userName;
    return id;
}

// ---------------------------------------------------------------- periods

std::string periodId(std::string_view workspaceId, int year) {
    // For example, workspace "ws-1" and year 2024 give "period-ws-1-2024", so one workspace has at
    // most one period per year and lookups go by key.
    return "period-" + std::string(workspaceId) + "-" + std::to_string(year);
}

CostingPeriod makePeriod(std::string_view workspaceId, int year) {
    using timeutil::isoUtc;
    using timeutil::localToEpochMs;
    CostingPeriod p;
    p.id = periodId(workspaceId, year);
    p.workspaceId = std::string(workspaceId);
    p.year = year;
    // The bounds are local-time year start and end converted to UTC text. Both deadlines fall in
    // the following year, on 15 July and 31 August at the day's last millisecond.
    p.startDate = isoUtc(localToEpochMs(year, 1, 1, 0, 0, 0, 0));
    p.endDate = isoUtc(localToEpochMs(year, 12, 31, 23, 59, 59, 999));
    p.status = "open";
    p.submissionDeadline = isoUtc(localToEpochMs(year + 1, 7, 15, 23, 59, 59, 999));
    p.reconciliationDeadline = isoUtc(localToEpochMs(year + 1, 8, 31, 23, 59, 59, 999));
    return p;
}

CostingPeriod findOrCreatePeriod(Store& store, std::string_view workspaceId, int year) {
    const std::string id = periodId(workspaceId, year);
    if (auto existing = store.getRecord<CostingPeriod>(id)) return *existing;
    CostingPeriod p = makePeriod(workspaceId, year);
    // If another connection inserted the same id since the read, this throws KeyExists rather than
    // replacing it.
    store.insertRecord(p);
    return p;
}

std::vector<CostingPeriod> listPeriods(Store& store, std::string_view workspaceId) {
    // queryWhere already orders equal workspaceIds by id; the stable sort puts the latest year
    // first and keeps id order within a year.
    auto periods = store.queryWhere<CostingPeriod>("workspaceId", {iv(workspaceId)});
    std::stable_sort(periods.begin(), periods.end(),
                     [](const CostingPeriod& a, const CostingPeriod& b) { return a.year > b.year; });
    return periods;
}

// ---------------------------------------------------------------- audit log

AuditEntry addAuditEntry(Store& store, AuditEntry entry) {
    const std::int64_t now = timeutil::nowEpochMs();
    // Id and timestamp share one clock reading and replace any the caller set; settings are read
    // only when a user field is missing.
    entry.id = keys::makeKey("audit", now);
    entry.timestamp = timeutil::isoUtc(now);
    if (entry.userId.empty() || entry.userName.empty()) {
        const UserIdentity who = getUserIdentity(store);
        if (entry.userId.empty()) entry.userId = who.userId;
        if (entry.userName.empty()) entry.userName = who.userName;
    }
    store.insertRecord(entry);
    return entry;
}

std::vector<AuditEntry> listAuditEntries(Store& store, std::string_view workspaceId,
                                         const std::optional<std::string>& periodId) {
    auto entries = store.queryWhere<AuditEntry>("workspaceId", {iv(workspaceId)});
    if (periodId) {
        // Entries with no periodId are kept as well as those of the requested period.
        std::erase_if(entries, [&](const AuditEntry& e) { return e.periodId && *e.periodId != *periodId; });
    }
    // Newest first by timestamp text; the stable sort keeps id order among equal timestamps.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AuditEntry& a, const AuditEntry& b) { return a.timestamp > b.timestamp; });
    return entries;
}

// ---------------------------------------------------------------- application state

void AppState::initialize() {
    // Reset after the catch, so the flag clears even when loading fails; fields set before a
    // failure keep their values.
    m_loading = true;
    try {
        const Settings s = getSettings(m_store);
        m_theme = s.theme.value_or("system");
        m_onboardingCompleted = s.onboardingCompleted.value_or(false);
        // A profile is built only when a user name is stored; email and role may be absent.
        if (s.userName) m_profile = UserProfile{*s.userName, s.userEmail, s.userRole};
        if (s.activePeriodId) {
            // An id whose period record is missing leaves m_activePeriod as it was.
            if (auto p = m_store.getRecord<CostingPeriod>(*s.activePeriodId)) m_activePeriod = *p;
        }
    } catch (const std::exception& e) {
        log::write("AppStore", std::string("Failed to initialize app: ") + e.what());
    }
    m_loading = false;
}

void AppState::setTheme(const std::string& theme) {
    m_theme = theme;
    updateSettings(m_store, Json{{"theme", theme}});
}

void AppState::setUserProfile(const UserProfile& profile) {
    m_profile = profile;
    Json changes{{"userName", profile.userName}};
    // Absent email or role is sent as null, which the merge removes from settings.
    changes["userEmail"] = profile.userEmail ? Json(*profile.userEmail) : Json(nullptr);
    changes["userRole"] = profile.userRole ? Json(*profile.userRole) : Json(nullptr);
    updateSettings(m_store, changes);
}

void AppState::completeOnboarding() {
    m_onboardingCompleted = true;
    updateSettings(m_store, Json{{"onboardingCompleted", true}});
}

std::string AppState::getUserName() const {
    return m_profile && !m_profile->userName.empty() ? m_profile->userName : kUnknownUser;
}

void AppState::setActivePeriod(const std::optional<CostingPeriod>& period) {
    m_activePeriod = period;
    updateSettings(m_store, Json{{"activePeriodId", period ? Json(period->id) : Json(nullptr)}});
}

// Yields the active period only when it belongs to the active workspace, so a stale period from
// another workspace is never used.
std::optional<CostingPeriod> AppState::stagePeriod() const {
    if (!m_activePeriod || !m_activeWorkspace) return std::nullopt;
    if (m_activePeriod->workspaceId != m_activeWorkspace->id) return std::nullopt;
    return m_activePeriod;
}

void AppState::restoreActivePeriod() {
    // Without an active workspace there can be no active period; settings are left untouched here.
    if (!m_activeWorkspace) {
        m_activePeriod.reset();
        return;
    }
    const std::string& ws = m_activeWorkspace->id;
    const Settings s = getSettings(m_store);
    if (s.activePeriodId) {
        // The remembered period is reused only if it belongs to the current workspace.
        if (auto p = m_store.getRecord<CostingPeriod>(*s.activePeriodId); p && p->workspaceId == ws) {
            m_activePeriod = *p;
            return;
        }
    }
    const auto periods = listPeriods(m_store, ws);
    // Otherwise the latest year of this workspace is chosen and saved to settings, or the active
    // period is cleared when the workspace has none.
    setActivePeriod(periods.empty() ? std::nullopt : std::optional<CostingPeriod>(periods.front()));
}

void AppState::loadWorkspaces() {
    m_loading = true;
    m_error.clear();
    try {
        // Newest first by createdAt; records without that field are left out.
        m_workspaces = m_store.listOrdered<Workspace>("createdAt", true);
        const Settings s = getSettings(m_store);
        // Cleared first so a remembered id that matches no loaded workspace leaves none active.
        m_activeWorkspace.reset();
        if (s.activeWorkspaceId) {
            for (const auto& w : m_workspaces)
                if (w.id == *s.activeWorkspaceId) m_activeWorkspace = w;
        }
        restoreActivePeriod();
    } catch (const std::exception& e) {
        m_error = "Failed to load workspaces";
        log::write("AppStore", std::string("loadWorkspaces: ") + e.what());
    }
    m_loading = false;
}

Result<Workspace> AppState::createWorkspace(const std::string& name, const std::string& facilityName,
                                            const std::string& facilityId, const std::string& facilityType) {
    Workspace w;
    w.name = text::trim(name);
    const std::string fname = text::trim(facilityName);
    if (!fname.empty()) w.facilityName = fname;
    w.facilityId = text::trim(facilityId);
    w.facilityType = text::trim(facilityType);
    // Checks run on the trimmed values, facility ID first, so when both it and the name are empty
    // the facility ID message is returned.
    if (w.facilityId.empty()) return Result<Workspace>::failure("DOH Facility ID is required to create a workspace.");
    if (w.name.empty()) return Result<Workspace>::failure("Workspace name is required.");
    if (w.facilityType.empty()) w.facilityType = "hospital";
    try {
        const std::int64_t now = timeutil::nowEpochMs();
        w.id = keys::makeKey("ws", now);
        w.encounterCount = 0;
        w.status = "draft";
        w.createdAt = w.updatedAt = timeutil::isoUtc(now);
        m_store.insertRecord(w);
        // Only the first workspace in the store becomes the saved active workspace automatically.
        if (m_store.countAll<Workspace>() == 1) updateSettings(m_store, Json{{"activeWorkspaceId", w.id}});
    } catch (const std::exception& e) {
        m_error = "Failed to create workspace";
        log::write("AppStore", std::string("createWorkspace: ") + e.what());
        return Result<Workspace>::failure(e.what(), ErrorKind::Io);
    }
    // Prepended to match the newest-first order of loadWorkspaces; memory is changed only after
    // the store writes succeed.
    m_workspaces.insert(m_workspaces.begin(), w);
    // Becomes active in memory when none is, even if settings name another workspace.
    if (!m_activeWorkspace) m_activeWorkspace = w;
    return w;
}

Status AppState::updateWorkspace(const std::string& id, const Json& changes) {
    try {
        Json patch = changes;
        // The caller's changes are copied so the stamped updatedAt does not alter them.
        patch["updatedAt"] = timeutil::isoUtcNow();
        if (m_store.updateRecord<Workspace>(id, patch) == 0)
            return Status::failure("Workspace not found: " + id, ErrorKind::NotFound);
        // Reread so the in-memory copies show the merged record rather than the patch.
        const auto stored = m_store.getRecord<Workspace>(id);
        for (auto& w : m_workspaces)
            if (w.id == id && stored) w = *stored;
        if (m_activeWorkspace && m_activeWorkspace->id == id && stored) m_activeWorkspace = *stored;
    } catch (const std::exception& e) {
        log::write("AppStore", std::string("updateWorkspace: ") + e.what());
        return Status::failure(e.what(), ErrorKind::Io);
    }
    return Status::success();
}

Status AppState::switchWorkspace(const std::string& id) {
    const auto it = std::find_if(m_workspaces.begin(), m_workspaces.end(), [&](const Workspace& w) { return w.id == id; });
    // Only workspaces already loaded into m_workspaces can be switched to.
    if (it == m_workspaces.end()) return Status::failure("Workspace not found: " + id, ErrorKind::NotFound);
    try {
        // Settings are written before memory changes, so a failure here leaves the in-memory state
        // as it was; a failure in restoreActivePeriod leaves the workspace switched.
        updateSettings(m_store, Json{{"activeWorkspaceId", id}});
        m_activeWorkspace = *it;
        restoreActivePeriod();
    } catch (const std::exception& e) {
        log::write("AppStore", std::string("switchWorkspace: ") + e.what());
        return Status::failure(e.what(), ErrorKind::Io);
    }
    return Status::success();
}

}  // namespace orvane::store
