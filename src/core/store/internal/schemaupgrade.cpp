/*
 * Creates and upgrades the store's SQLite schema from the table definitions, each change in one
 * schema transaction. Every table gets a text id key, one column per indexed field and a body
 * blob. An upgrade adds missing columns, fills them by decoding stored bodies, and brings each
 * table's ix_ indexes to the current layout; then cached statements are dropped and the column map
 * reloaded. IndexRebuild uses the drop and create helpers for one table.
 */
#include "store/internal/schemaupgrade.h"

#include "common/log.h"
#include "store/internal/connection.h"

#include <algorithm>

namespace orvane::store {

namespace {

// For table t with fields (workspaceId, type) this gives ix_t_workspaceId_type; indexNames finds
// indexes by the ix_ prefix.
std::string physicalIndexName(const TableDef& t, const IndexDef& ix) {
    std::string out = "ix_" + t.name;
    for (const auto& f : ix.fields) out += "_" + f;
    return out;
}

void createIndex(Connection& db, const TableDef& t, const IndexDef& ix) {
    // IF NOT EXISTS lets syncIndexes and createTableIndexes pass every wanted index and skip those
    // already there.
    std::string sql = "CREATE INDEX IF NOT EXISTS " + sqlName(physicalIndexName(t, ix)) + " ON " + sqlName(t.name) + " (";
    for (std::size_t i = 0; i < ix.fields.size(); ++i) {
        if (i) sql += ", ";
        sql += sqlName(ix.fields[i]);
    }
    sql += ")";
    db.exec(sql);
}

void createTable(Connection& db, const TableDef& t, int atVersion) {
    std::string sql = "CREATE TABLE " + sqlName(t.name) + " (id TEXT PRIMARY KEY NOT NULL";
    // The columns are those of the given version; tableColumns later leaves out id and body, so
    // the column map holds only these.
    for (const auto& c : t.columnsAt(atVersion)) sql += ", " + sqlName(c);
    sql += ", body BLOB NOT NULL)";
    db.exec(sql);
    for (const auto* ix : t.physicalIndexesAt(atVersion)) createIndex(db, t, *ix);
}

std::vector<std::string> wantedIndexNames(const TableDef& t) {
    std::vector<std::string> wanted;
    for (const auto* ix : t.physicalIndexesAt(kSchemaVersion)) wanted.push_back(physicalIndexName(t, *ix));
    // Sorted so syncIndexes can binary-search it and indexesCurrent can compare it directly with
    // indexNames, which lists by name.
    std::sort(wanted.begin(), wanted.end());
    return wanted;
}

// Drops the indexes the current layout no longer has and creates the new ones.
void syncIndexes(Connection& db, const TableDef& t) {
    const auto wanted = wantedIndexNames(t);
    for (const auto& name : db.indexNames(t.name))
        if (!std::binary_search(wanted.begin(), wanted.end(), name)) db.exec("DROP INDEX " + sqlName(name));
    for (const auto* ix : t.physicalIndexesAt(kSchemaVersion)) createIndex(db, t, *ix);
}

// True when every table of a current store has exactly the indexes of the current layout.
bool indexesCurrent(Connection& db) {
    for (const auto& t : tables())
        if (t.existsAt(db.version) && db.indexNames(t.name) != wantedIndexNames(t)) return false;
    return true;
}

// Planner statistics for the compound indexes led by workspaceId: they say that
// a workspace holds many records, so that SQLite serves a query on the second
// field alone with a skip-scan over the few workspaces. Real statistics, where
// an ANALYZE has written some, are kept.
void writePlannerStatistics(Connection& db) {
    sqlite3_stmt* has = db.prepare("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'");
    const bool exists = sqlite3_step(has) == SQLITE_ROW;
    sqlite3_reset(has);
    if (!exists) db.exec("ANALYZE");  // creates sqlite_stat1; quick on a new store
    sqlite3_stmt* put = db.prepare(
        "INSERT INTO sqlite_stat1 (tbl, idx, stat) SELECT ?1, ?2, ?3 "
        "WHERE NOT EXISTS (SELECT 1 FROM sqlite_stat1 WHERE tbl = ?1 AND idx = ?2)");
    for (const auto& t : tables()) {
        if (!t.existsAt(db.version)) continue;
        for (const auto* ix : t.physicalIndexesAt(db.version)) {
            if (!ix->compound() || ix->fields[0] != kSkipScanLead) continue;
            const std::string idx = physicalIndexName(t, *ix);
            // A two-field index gets "1000000 100000 10": a million rows, a hundred thousand per
            // lead value, ten per pair of values.
            std::string stat = "1000000 100000";
            for (std::size_t i = 1; i < ix->fields.size(); ++i) stat += " 10";
            sqlite3_bind_text(put, 1, t.name.data(), static_cast<int>(t.name.size()), SQLITE_STATIC);
            sqlite3_bind_text(put, 2, idx.data(), static_cast<int>(idx.size()), SQLITE_STATIC);
            sqlite3_bind_text(put, 3, stat.data(), static_cast<int>(stat.size()), SQLITE_STATIC);
            const int rc = sqlite3_step(put);
            sqlite3_reset(put);
            if (rc != SQLITE_DONE) db.fail("writing planner statistics failed", rc);
        }
    }
    db.exec("ANALYZE sqlite_master");  // reloads the statistics
}

// Fills newly added indexed columns from the stored bodies.
void backfillColumns(Connection& db, const std::string& tableName, const std::vector<std::string>& added) {
    const auto& codec = codecFor(tableName);
    // For added columns a and b this builds UPDATE "t" SET "a" = ?2, "b" = ?3 WHERE id = ?1, which
    // is why the sink binds from parameter 2.
    std::string sql = "UPDATE " + sqlName(tableName) + " SET ";
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (i) sql += ", ";
        sql += sqlName(added[i]) + " = ?" + std::to_string(i + 2);
    }
    sql += " WHERE id = ?1";
    std::vector<std::pair<std::string, Json>> rows;
    {
        sqlite3_stmt* st = db.prepare("SELECT id, body FROM " + sqlName(tableName));
        ResetGuard guard{st};
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.emplace_back(std::string(columnText(st, 0)), codec.toJson(columnBlob(st, 1)));
    }
    sqlite3_stmt* up = db.prepare(sql);
    SqliteColumnSink sink(up, 2, true);
    for (const auto& [id, json] : rows) {
        // Reset before rebinding; the id can be bound without a copy because it lives in rows
        // until the loop ends.
        sqlite3_reset(up);
        sqlite3_bind_text(up, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        codec.bindColumns(json, added, sink);
        if (sqlite3_step(up) != SQLITE_DONE) db.fail("upgrade of " + tableName + " failed");
    }
    sqlite3_reset(up);
}

}  // namespace

void createSchema(Connection& db, int version) {
    db.schemaTransaction([&] {
        for (const auto& t : tables())
            if (t.existsAt(version) && !db.tableExists(t.name)) createTable(db, t, version);
        // db.version is set before the statistics are written, since they choose tables and
        // indexes by it.
        db.exec("PRAGMA user_version=" + std::to_string(version));
        db.version = version;
        writePlannerStatistics(db);
    });
}

void upgradeSchema(Connection& db) {
    const int from = db.version;
    log::write("Store", "Upgrading record store from version " + std::to_string(from) + " to " +
                            std::to_string(kSchemaVersion));
    db.schemaTransaction([&] {
        for (const auto& t : tables()) {
            // Tables new since the old version are created whole at the current one and need no
            // backfill or index sync.
            if (!t.existsAt(from)) {
                if (!db.tableExists(t.name)) createTable(db, t, kSchemaVersion);
                continue;
            }
            // New indexed fields become columns, filled from the stored bodies.
            const auto have = db.tableColumns(t.name);
            std::vector<std::string> added;
            for (const auto& c : t.columnsAt(kSchemaVersion))
                if (std::find(have.begin(), have.end(), c) == have.end()) added.push_back(c);
            // Existing rows get NULL in each new column until the backfill fills it.
            for (const auto& c : added) db.exec("ALTER TABLE " + sqlName(t.name) + " ADD COLUMN " + sqlName(c));
            if (!added.empty()) backfillColumns(db, t.name, added);

            // Synced after the backfill, so new indexes are built once over filled values.
            syncIndexes(db, t);
        }
        db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        db.version = kSchemaVersion;
        writePlannerStatistics(db);
    });
    // Cached statements were prepared against the old schema; the column map is reloaded to take
    // in the new columns.
    db.dropStatements();
    db.version = kSchemaVersion;
    db.loadColumns();
}

void refreshIndexLayout(Connection& db, const std::filesystem::path& file) {
    // Work happens only at the current version when some table's ix_ indexes differ from the
    // wanted set.
    if (db.version != kSchemaVersion || indexesCurrent(db)) return;
    log::write("Store", "Rebuilding the indexes of " + file.string() + " for this version");
    db.schemaTransaction([&] {
        for (const auto& t : tables()) syncIndexes(db, t);
        writePlannerStatistics(db);
    });
    db.dropStatements();
}

void dropTableIndexes(Connection& db, std::string_view tableName) {
    // Only ix_ indexes are listed, so the key on id stays.
    for (const auto& name : db.indexNames(std::string(tableName))) db.exec("DROP INDEX " + sqlName(name));
}

void createTableIndexes(Connection& db, std::string_view tableName) {
    const auto& t = table(tableName);
    // Uses the layout at the connection's version, the same one the statistics use.
    for (const auto* ix : t.physicalIndexesAt(db.version)) createIndex(db, t, *ix);
}

}  // namespace orvane::store
