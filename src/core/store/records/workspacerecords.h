/*
 * Declares the settings, workspace, costing period and audit entry records. Each is bound to its
 * table through a Describe field list in declaration order and a RecordTraits table name. Of these
 * four tables, only settings has no indexes in schema.cpp, and it is the one table left out of
 * clearAllTables.
 */
#pragma once
// Settings, workspaces, costing periods and audit entries.

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::store {

struct Settings {
    // Defaults to "default", so every Settings built without an explicit id names the same row.
    std::string id = "default";
    std::optional<std::string> activeWorkspaceId;
    std::optional<std::string> activePeriodId;
    std::optional<std::string> theme;  // "system", "light" or "dark"; absent means "system"
    std::optional<bool> onboardingCompleted;
    std::optional<std::string> userName;
    std::optional<std::string> userEmail;
    std::optional<std::string> userRole;
};

struct Workspace {
    std::string id;
    std::string name;
    std::optional<std::string> facilityName;
    std::string facilityId;
    std::string facilityType;
    std::int64_t encounterCount = 0;
    // A newly built Workspace starts as draft unless status is set.
    std::string status = "draft";  // "draft", "active" or "submitted"
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> encountersReviewedAt;
};

// Indexed from version 1 by workspaceId, year, status, startDate and endDate. The dates are held
// as strings.
struct CostingPeriod {
    std::string id;
    std::string workspaceId;
    std::int64_t year = 0;
    std::string startDate;
    std::string endDate;
    // A newly built period starts open.
    std::string status = "open";
    std::string submissionDeadline;
    std::string reconciliationDeadline;
};

// beforeValue and afterValue hold arbitrary JSON and are optional, so either side of a change can
// be absent.
struct AuditEntry {
    std::string id;
    std::string timestamp;
    std::string userId;
    std::string userName;
    std::string action;
    std::string entityType;
    std::string entityId;
    std::optional<Json> beforeValue;
    std::optional<Json> afterValue;
    std::optional<std::string> reason;
    std::optional<std::string> reasonCode;
    std::optional<std::string> attachmentPath;
    std::optional<std::string> notes;
    // Required, while periodId is optional: an entry always names a workspace but need not name a
    // period. auditLogs pairs workspaceId with timestamp, action, entityType and periodId in
    // compound indexes from version 6.
    std::string workspaceId;
    std::optional<std::string> periodId;
};

template <>
struct Describe<Settings> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(Settings, id), ORVANE_FIELD(Settings, activeWorkspaceId), ORVANE_FIELD(Settings, activePeriodId),
        ORVANE_FIELD(Settings, theme), ORVANE_FIELD(Settings, onboardingCompleted), ORVANE_FIELD(Settings, userName),
        ORVANE_FIELD(Settings, userEmail), ORVANE_FIELD(Settings, userRole));
};
template <>
struct RecordTraits<Settings> {
    // buildTables gives this table no indexes, so columnsAt is empty for it and no column is ever
    // bound.
    static constexpr const char* table = "settings";
};

template <>
struct Describe<Workspace> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(Workspace, id), ORVANE_FIELD(Workspace, name), ORVANE_FIELD(Workspace, facilityName),
        ORVANE_FIELD(Workspace, facilityId), ORVANE_FIELD(Workspace, facilityType),
        ORVANE_FIELD(Workspace, encounterCount), ORVANE_FIELD(Workspace, status), ORVANE_FIELD(Workspace, createdAt),
        ORVANE_FIELD(Workspace, updatedAt), ORVANE_FIELD(Workspace, encountersReviewedAt));
};
template <>
struct RecordTraits<Workspace> {
    static constexpr const char* table = "workspaces";
};

template <>
struct Describe<CostingPeriod> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostingPeriod, id), ORVANE_FIELD(CostingPeriod, workspaceId), ORVANE_FIELD(CostingPeriod, year),
        ORVANE_FIELD(CostingPeriod, startDate), ORVANE_FIELD(CostingPeriod, endDate),
        ORVANE_FIELD(CostingPeriod, status), ORVANE_FIELD(CostingPeriod, submissionDeadline),
        ORVANE_FIELD(CostingPeriod, reconciliationDeadline));
};
template <>
struct RecordTraits<CostingPeriod> {
    static constexpr const char* table = "costingPeriods";
};

template <>
struct Describe<AuditEntry> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(AuditEntry, id), ORVANE_FIELD(AuditEntry, timestamp), ORVANE_FIELD(AuditEntry, userId),
        ORVANE_FIELD(AuditEntry, userName), ORVANE_FIELD(AuditEntry, action), ORVANE_FIELD(AuditEntry, entityType),
        ORVANE_FIELD(AuditEntry, entityId), ORVANE_FIELD(AuditEntry, beforeValue), ORVANE_FIELD(AuditEntry, afterValue),
        ORVANE_FIELD(AuditEntry, reason), ORVANE_FIELD(AuditEntry, reasonCode), ORVANE_FIELD(AuditEntry, attachmentPath),
        ORVANE_FIELD(AuditEntry, notes), ORVANE_FIELD(AuditEntry, workspaceId), ORVANE_FIELD(AuditEntry, periodId));
};
template <>
struct RecordTraits<AuditEntry> {
    // The type is AuditEntry but the table is auditLogs; codecFor finds the typed codec by this
    // string.
    static constexpr const char* table = "auditLogs";
};

}  // namespace orvane::store
