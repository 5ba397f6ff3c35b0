/*
 * Reads one slice of a table: the rows whose field equals a value and whose key sorts after a
 * given key, in ascending key order and up to a limit. Each id and body goes to the visitor, and
 * the last key seen is returned so that the caller can pass it as `after` for the next slice.
 */
#include "store/keyrange.h"

#include "store/internal/connection.h"
#include "store/schema.h"

namespace orvane::store {

std::string forEachBodyAfterKey(Store& store, std::string_view tableName, std::string_view field,
                                std::string_view value, std::string_view after, std::size_t limit,
                                const std::function<void(std::string_view id, std::string_view body)>& visit) {
    const auto& t = table(tableName);
    auto& db = store.connection();
    // The field is compared unindexed, so that SQLite walks the key index from `after`.
    sqlite3_stmt* st = db.prepare("SELECT id, body FROM " + sqlName(t.name) + " WHERE +" + sqlName(field) +
                                  " = ?1 AND id > ?2 ORDER BY id LIMIT ?3");
    ResetGuard guard{st};
    // SQLITE_STATIC binds without copying, so `value` and `after` must stay valid until the last
    // step; they do, because the statement is stepped only within this call.
    sqlite3_bind_text(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, after.data(), static_cast<int>(after.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(limit));
    std::string last;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) db.fail("query of " + t.name + " failed", rc);
        const auto id = columnText(st, 0);
        visit(id, columnBlob(st, 1));
        last.assign(id);
    }
    return last;
}

}  // namespace orvane::store
