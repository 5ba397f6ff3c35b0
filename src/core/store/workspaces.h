#pragma once
// Workspaces, costing periods, settings and the audit log, and the in-memory
// application state that chooses and restores the active workspace and period.

#include "common/result.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

// ---------------------------------------------------------------- facility types

struct FacilityType {
    const char* key;
    const char* label;
};
// The ten facility types in their order; `hospital` is the preselected one.
const std::vector<FacilityType>& facilityTypes();
// The label of a facility type key, or the key itself when it has none.
std::string facilityTypeLabel(std::string_view key);
bool isFacilityType(std::string_view key);

// ---------------------------------------------------------------- workspace status

inline constexpr std::string_view kWorkspaceSubmitted = "submitted";
// A submitted workspace is locked against changes.
bool isSubmitted(const Workspace& workspace);

// ---------------------------------------------------------------- settings

// The settings record; inserted as {id: "default"} when missing.
Settings getSettings(Store& store);
// Merges changes into the settings record; a field given as null is removed.
void updateSettings(Store& store, const Json& changes);

struct UserIdentity {
    std::string userId;
    std::string userName;
};
inline constexpr const char* kUnknownUser = "Unknown User";
UserIdentity getUserIdentity(Store& store);

// ---------------------------------------------------------------- periods

// The period of a year: 1 January 00:00:00.000 to 31 December 23:59:59.999
// local time, deadlines 15 July and 31 August of the next year, all as UTC instants.
CostingPeriod makePeriod(std::string_view workspaceId, int year);
std::string periodId(std::string_view workspaceId, int year);
CostingPeriod findOrCreatePeriod(Store& store, std::string_view workspaceId, int year);
std::vector<CostingPeriod> listPeriods(Store& store, std::string_view workspaceId);  // year descending
inline constexpr int kMinPeriodYear = 1900;
inline constexpr int kMaxPeriodYear = 9999;

// ---------------------------------------------------------------- audit log

// Writes an entry with `id` and `timestamp` of now; user id and name from the
// entry when given, else from getUserIdentity. Returns the stored entry.
AuditEntry addAuditEntry(Store& store, AuditEntry entry);
// The workspace's entries, newest first; with a period id, that period's and those without a period.
std::vector<AuditEntry> listAuditEntries(Store& store, std::string_view workspaceId,
                                         const std::optional<std::string>& periodId);

// ---------------------------------------------------------------- application state

struct UserProfile {
    std::string userName;
    std::optional<std::string> userEmail;
    std::optional<std::string> userRole;
};

inline constexpr const char* kNoActivePeriodMessage =
    "No active costing period selected. Set the active period in Setup first.";

class AppState {
public:
    explicit AppState(Store& store) : m_store(store) {}

    Store& store() { return m_store; }

    // Reads the settings: theme ("system" when absent), onboarding flag, profile
    // (only when a user name is stored) and the stored active period. Never fails.
    void initialize();
    void setTheme(const std::string& theme);
    void setUserProfile(const UserProfile& profile);
    void completeOnboarding();
    std::string getUserName() const;
    void setActivePeriod(const std::optional<CostingPeriod>& period);

    // Lists the workspaces newest first, reads the active one and restores its period.
    void loadWorkspaces();
    Result<Workspace> createWorkspace(const std::string& name, const std::string& facilityName,
                                      const std::string& facilityId, const std::string& facilityType);
    // Merges changes (JSON fields of the workspace) with updatedAt = now.
    Status updateWorkspace(const std::string& id, const Json& changes);
    Status switchWorkspace(const std::string& id);

    const std::vector<Workspace>& workspaces() const { return m_workspaces; }
    const std::optional<Workspace>& activeWorkspace() const { return m_activeWorkspace; }
    const std::optional<CostingPeriod>& activePeriod() const { return m_activePeriod; }
    // The active period when it belongs to the active workspace; stages use only this.
    std::optional<CostingPeriod> stagePeriod() const;
    const std::string& theme() const { return m_theme; }
    bool onboardingCompleted() const { return m_onboardingCompleted; }
    const std::optional<UserProfile>& userProfile() const { return m_profile; }
    bool loading() const { return m_loading; }
    const std::string& error() const { return m_error; }

private:
    void restoreActivePeriod();

    Store& m_store;
    std::vector<Workspace> m_workspaces;
    std::optional<Workspace> m_activeWorkspace;
    std::optional<CostingPeriod> m_activePeriod;
    std::string m_theme = "system";
    bool m_onboardingCompleted = false;
    std::optional<UserProfile> m_profile;
    bool m_loading = true;
    std::string m_error;
};

}  // namespace orvane::store
