#pragma once
// The SQLite connection behind a Store, shared by the files of the store that
// run SQL: the record operations, the schema upgrade.

#include "store/internal/walcheckpointer.h"
#include "store/schema.h"
#include "store/store.h"
#include "store/storeerror.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::store {

inline std::string sqlName(std::string_view name) {
    // Names come from the schema only, never from outside input.
    std::string out = "\"";
    out += name;
    out += '"';
    return out;
}

class Connection {
public:
    sqlite3* db = nullptr;
    int version = 0;
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    std::map<std::string, std::vector<std::string>, std::less<>> columns;  // table -> indexed columns
    std::unique_ptr<WalCheckpointer> checkpointer;
    bool encounterFunctionsRegistered = false;  // encounterqueries' SQL functions

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        checkpointer.reset();  // its connection closes first, so that ours is the last and cleans up the log
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        if (db) sqlite3_close_v2(db);
    }

    [[noreturn]] void fail(const std::string& what, int rc = SQLITE_ERROR) const {
        std::string msg = what;
        if (db) {
            msg += ": ";
            msg += sqlite3_errmsg(db);
        } else {
            msg += ": ";
            msg += sqlite3_errstr(rc);
        }
        const int primary = rc & 0xFF;
        throw StoreError(primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? StoreError::Kind::Corrupt
                                                                                : StoreError::Kind::Io,
                         msg);
    }

    void exec(const std::string& sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            throw StoreError((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB ? StoreError::Kind::Corrupt
                                                                                            : StoreError::Kind::Io,
                             "SQL failed (" + sql.substr(0, 60) + "): " + msg);
        }
    }

    // Runs schema work in one immediate transaction: all of it or none.
    template <class Body>
    void schemaTransaction(Body&& body) {
        exec("BEGIN IMMEDIATE");
        try {
            body();
            exec("COMMIT");
        } catch (...) {
            // A failed COMMIT may have ended the transaction already; the first error is the one to report.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    sqlite3_stmt* prepare(const std::string& sql) {
        if (auto it = statements.find(sql); it != statements.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                          nullptr);
        if (rc != SQLITE_OK) fail("prepare failed", rc);
        statements.emplace(sql, st);
        return st;
    }

    void dropStatements() {
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        statements.clear();
    }

    std::int64_t queryInt(const std::string& sql) {
        sqlite3_stmt* st = prepare(sql);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("query failed", rc);
        const std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_reset(st);
        return v;
    }

    bool tableExists(const std::string& name) {
        sqlite3_stmt* st = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        const bool exists = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_reset(st);
        return exists;
    }

    // The physical indexes of a table ("ix_..."), by name.
    std::vector<std::string> indexNames(const std::string& table) {
        std::vector<std::string> out;
        sqlite3_stmt* st = prepare(
            "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=?1 AND name LIKE 'ix\\_%' ESCAPE '\\' "
            "ORDER BY name");
        sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_reset(st);
        return out;
    }

    // The indexed columns of a table as it is on disk.
    std::vector<std::string> tableColumns(const std::string& table) {
        std::vector<std::string> out;
        sqlite3_stmt* st = prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
        sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string c = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            if (c != "id" && c != "body") out.push_back(std::move(c));
        }
        sqlite3_reset(st);
        return out;
    }

    void loadColumns() {
        columns.clear();
        for (const auto& t : tables())
            if (t.existsAt(version)) columns[t.name] = tableColumns(t.name);
    }
};

// Binds the indexed columns of a record straight to a statement's parameters.
class SqliteColumnSink final : public ColumnSink {
public:
    // copyText: bind copies of text values (for values that do not outlive the bind call).
    SqliteColumnSink(sqlite3_stmt* st, int firstParam, bool copyText = false)
        : m_st(st), m_first(firstParam), m_copyText(copyText) {}
    void null(int c) override { sqlite3_bind_null(m_st, m_first + c); }
    void integer(int c, std::int64_t v) override { sqlite3_bind_int64(m_st, m_first + c, v); }
    void real(int c, double v) override { sqlite3_bind_double(m_st, m_first + c, v); }
    void text(int c, std::string_view v) override {
        sqlite3_bind_text(m_st, m_first + c, v.data(), static_cast<int>(v.size()),
                          m_copyText ? SQLITE_TRANSIENT : SQLITE_STATIC);
    }

private:
    sqlite3_stmt* m_st;
    int m_first;
    bool m_copyText;
};

inline std::string_view columnText(sqlite3_stmt* st, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

inline std::string_view columnBlob(sqlite3_stmt* st, int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

// Keeps a statement from holding its read snapshot after an early exit.
struct ResetGuard {
    sqlite3_stmt* st;
    ~ResetGuard() { sqlite3_reset(st); }
};

}  // namespace orvane::store
