#pragma once
// The tables of the record store, their indexes and the version history.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

inline constexpr int kSchemaVersion = 18;

// The leading field of the compound indexes that may also serve their second field
// through a skip-scan (few distinct values per store).
inline constexpr const char* kSkipScanLead = "workspaceId";

struct IndexDef {
    std::vector<std::string> fields;  // one field, or the fields of a compound index
    int since = 1;                    // schema version that created it
    int until = 0;                    // first version without it; 0 while it exists
    // A compound index whose last field is selective on its own (a patient's
    // claims): served by the single-field index on that field, the leading
    // fields being checked on the few rows found. Keeps a wide, randomly
    // inserted index out of the bulk-insert path.
    bool byLastField = false;

    bool compound() const { return fields.size() > 1; }
    bool existsAt(int version) const { return version >= since && (until == 0 || version < until); }
    // "workspaceId" or "workspaceId+periodId"
    std::string name() const;
};

struct TableDef {
    std::string name;
    int since = 1;
    std::vector<IndexDef> indexes;  // every index the table ever had

    bool existsAt(int version) const { return version >= since; }
    std::vector<const IndexDef*> indexesAt(int version) const;
    // The fields held as columns at a version: every field of its indexes, in first-seen order.
    std::vector<std::string> columnsAt(int version) const;
    const IndexDef* findIndex(std::string_view name, int version = kSchemaVersion) const;
    // The physical SQLite indexes at a version: the compound indexes (but those served
    // by their last field), plus the single-field indexes that no compound index
    // serves (see foldedInto).
    std::vector<const IndexDef*> physicalIndexesAt(int version) const;
    // The compound index that serves a single-field index, or null: one that starts
    // with the field, or one that starts with workspaceId followed by the field.
    const IndexDef* foldedInto(const IndexDef& single, int version = kSchemaVersion) const;
};

const std::vector<TableDef>& tables();
const TableDef* findTable(std::string_view name);
const TableDef& table(std::string_view name);  // throws StoreError for an unknown table

// The 28 tables emptied by clearAllData (every table but settings).
const std::vector<std::string>& clearAllTables();

}  // namespace orvane::store
