/*
 * Opens the SQLite record store, brings its schema up to date and carries out the raw row
 * operations that the JSON methods at the end build on. Each row holds an id, one column per
 * indexed field and an encoded body. Reads build their WHERE clauses from the index definitions in
 * the schema and hand each row to a visitor until it returns false. Every write runs inside a
 * WriteScope. Only the outermost scope, tracked through m_txDepth, begins and commits the
 * transaction, so nested writes join the caller's transaction. rawWrite takes its rows from a
 * callback; inserts go in as multi-row groups, and each put first tries an update of the body
 * alone.
 */
#include "store/store.h"

#include "common/log.h"
#include "store/claimimports.h"

#include "store/internal/connection.h"
#include "store/internal/schemaupgrade.h"
#include "store/internal/walwritebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace orvane::store {

namespace {

// Binds a key value by its variant alternative. monostate binds as NULL and bool as 0 or 1. int64
// and double bind natively, and the remaining string alternative binds as text that SQLite copies
// (SQLITE_TRANSIENT), so the key may go away before the step.
void bindKey(sqlite3_stmt* st, int param, const IndexValue& v) {
    std::visit(
        [&](const auto& x) {
            using V = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<V, std::monostate>) sqlite3_bind_null(st, param);
            else if constexpr (std::is_same_v<V, std::int64_t>) sqlite3_bind_int64(st, param, x);
            else if constexpr (std::is_same_v<V, double>) sqlite3_bind_double(st, param, x);
            else if constexpr (std::is_same_v<V, bool>) sqlite3_bind_int64(st, param, x ? 1 : 0);
            else sqlite3_bind_text(st, param, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
        },
        v);
}

}  // namespace

std::filesystem::path Store::fileIn(const std::filesystem::path& dataDir) {
    return dataDir / (std::string(kStoreName) + ".sqlite3");
}

// Creates the folder and any missing parents first, so a failure there is reported as an Io
// StoreError naming the folder rather than as an open error from SQLite.
std::unique_ptr<Store> Store::openInDir(const std::filesystem::path& dataDir, const OpenOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) throw StoreError(StoreError::Kind::Io, "Cannot create data folder " + dataDir.string() + ": " + ec.message());
    return open(fileIn(dataDir), options);
}

std::unique_ptr<Store> Store::open(const std::filesystem::path& file, const OpenOptions& options) {
    // Memory statistics cost a global mutex on every allocation; nothing here reads them.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    std::unique_ptr<Store> s(new Store());
    s->m_file = file;
    s->m_impl = std::make_unique<Connection>();
    auto& im = *s->m_impl;
    // NOMUTEX puts the connection in SQLite's multi-thread mode with no locking of its own, so one
    // Store must not be used from several threads at once. File access goes through the WAL
    // write-buffer VFS.
    const int rc = sqlite3_open_v2(file.string().c_str(), &im.db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   walWriteBufferVfs());
    if (rc != SQLITE_OK) im.fail("Cannot open record store " + file.string(), rc);
    // A lock held by another connection is waited on for up to 30000 ms before a step reports
    // busy.
    sqlite3_busy_timeout(im.db, 30000);
    // Extended result codes let rawWrite tell SQLITE_CONSTRAINT_PRIMARYKEY and
    // SQLITE_CONSTRAINT_UNIQUE apart from other constraint failures.
    sqlite3_extended_result_codes(im.db, 1);

    // A new store gets large pages: claim and encounter bodies of a few kilobytes
    // then share their pages, and the indexes are shallower. An existing store
    // keeps the page size it was made with.
    im.exec("PRAGMA page_size=16384");
    // Durable but quick: WAL with synchronous NORMAL survives a killed process
    // with the last committed transaction intact.
    im.exec("PRAGMA journal_mode=WAL");
    im.exec("PRAGMA synchronous=NORMAL");
    // Temporary tables and sort spills stay in memory rather than in temporary files.
    im.exec("PRAGMA temp_store=MEMORY");
    // A modest page cache: bulk writes recycle warm pages instead of touching
    // fresh memory, and large reads go through the memory map.
    im.exec("PRAGMA cache_size=-32768");
    // The negative cache_size above is in KiB (32 MiB). The map here spans at most 268435456
    // bytes, 256 MiB, of the file.
    im.exec("PRAGMA mmap_size=268435456");
    im.exec("PRAGMA foreign_keys=OFF");
    // After a checkpoint resets the WAL, the file left on disk is truncated to at most 67108864
    // bytes (64 MiB).
    im.exec("PRAGMA journal_size_limit=67108864");
    im.checkpointer = std::make_unique<WalCheckpointer>(file, options.walBackgroundBytes, options.walRestartBytes);
    im.checkpointer->attach(im.db);

    // user_version is 0 in a file that has no schema yet, which is how a new store is recognised.
    int version = static_cast<int>(im.queryInt("PRAGMA user_version"));
    // A store stamped with a higher version than kSchemaVersion is refused rather than read with
    // the wrong layout.
    if (version > kSchemaVersion) {
        throw StoreError(StoreError::Kind::Io, "The record store " + file.string() + " was written by a newer version (" +
                                                   std::to_string(version) + ") of the application.");
    }
    if (version == 0) {
        // createAtVersion builds an older schema on purpose. For example, 15 creates a version-15
        // store, which the upgrade below lifts when options.upgrade is set.
        version = options.createAtVersion > 0 ? options.createAtVersion : kSchemaVersion;
        createSchema(im, version);
    }
    im.version = version;
    im.loadColumns();
    // Without options.upgrade an older store keeps its version, and the interrupted-import check
    // below is skipped while im.version stays below kSchemaVersion.
    if (version < kSchemaVersion && options.upgrade) upgradeSchema(im);
    refreshIndexLayout(im, file);
    if (im.version == kSchemaVersion) {
        // An import that was cut short (a crash, a killed process) left its
        // record "pending"; it is closed here with the claims it stored.
        try {
            for (const auto& id : recoverInterruptedImports(*s))
                log::write("Store", "Import " + id + " was interrupted before it finished; marked as failed");
        } catch (const std::exception& e) {
            log::write("Store", std::string("Could not check for interrupted imports: ") + e.what());
        }
    }
    return s;
}

Store::~Store() = default;

int Store::schemaVersion() const { return m_impl->version; }

std::vector<std::string> Store::physicalIndexNames(std::string_view table) const {
    return m_impl->indexNames(std::string(table));
}

// Returns the column list loaded by loadColumns. The reference points into m_impl's map; an
// unknown table is a Usage error.
const std::vector<std::string>& Store::columnsOf(std::string_view table) const {
    auto it = m_impl->columns.find(table);
    if (it == m_impl->columns.end())
        throw StoreError(StoreError::Kind::Usage, "Unknown table: " + std::string(table));
    return it->second;
}

namespace {

// With `viaKey` the fields are compared unindexed ("+field"), so that SQLite walks the key index instead.
std::string whereClause(const TableDef& t, std::string_view index, const IndexKey& key, int firstParam,
                        bool viaKey = false) {
    // findIndex is called with its default version, kSchemaVersion, not the store's own version.
    const IndexDef* ix = t.findIndex(index);
    if (!ix) throw StoreError(StoreError::Kind::Usage, "No index " + std::string(index) + " on " + t.name);
    // The key must give exactly one value per index field. For example, a one-value key on
    // workspaceId+periodId is a Usage error.
    if (ix->fields.size() != key.size())
        throw StoreError(StoreError::Kind::Usage, "Index " + std::string(index) + " of " + t.name + " takes " +
                                                      std::to_string(ix->fields.size()) + " values");
    std::string sql = " WHERE ";
    for (std::size_t i = 0; i < ix->fields.size(); ++i) {
        if (i) sql += " AND ";
        // Placeholders are numbered from firstParam. With firstParam 1 on workspaceId+periodId
        // this gives "field1 = ?1 AND field2 = ?2"; with viaKey each term becomes "+field = ?n".
        sql += (viaKey ? "+" : "") + sqlName(ix->fields[i]) + " = ?" + std::to_string(firstParam + static_cast<int>(i));
    }
    return sql;
}

}  // namespace

// Returns the detail column (column 3) of each EXPLAIN QUERY PLAN row, joined by "; ". The key
// built here only sets how many placeholders there are; nothing is bound, since the plan comes
// from the prepared statement alone.
std::string Store::explainQuery(std::string_view tableName, std::string_view index) {
    const auto& t = table(tableName);
    const IndexDef* ix = t.findIndex(index, m_impl->version);
    if (!ix) throw StoreError(StoreError::Kind::Usage, "No index " + std::string(index) + " on " + t.name);
    const IndexKey key(ix->fields.size(), IndexValue(std::string("x")));
    sqlite3_stmt* st = m_impl->prepare("EXPLAIN QUERY PLAN SELECT id, body FROM " + sqlName(t.name) +
                                       whereClause(t, index, key, 1));
    ResetGuard guard{st};
    std::string plan;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (!plan.empty()) plan += "; ";
        plan += columnText(st, 3);
    }
    return plan;
}

// The id is bound SQLITE_STATIC, so key must stay valid until the step. A missing id ends with
// SQLITE_DONE and calls nothing; any other code fails.
void Store::rawGet(std::string_view tableName, std::string_view key, const std::function<void(std::string_view)>& found) {
    const auto& t = table(tableName);
    sqlite3_stmt* st = m_impl->prepare("SELECT body FROM " + sqlName(t.name) + " WHERE id = ?1");
    ResetGuard guard{st};
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        found(columnBlob(st, 0));
    } else if (rc != SQLITE_DONE) {
        m_impl->fail("read from " + t.name + " failed", rc);
    }
}

// Key sorts by id. KeyWalk also sorts by id but marks the fields unindexed, so SQLite walks the id
// index and filters each row. KeyFirst returns at most the row with the lowest id. Any other order
// adds no ORDER BY, which leaves the row order to SQLite.
void Store::rawQuery(std::string_view tableName, std::string_view index, const IndexKey& key, QueryOrder order,
                     const RowVisitor& visit) {
    const auto& t = table(tableName);
    std::string sql =
        "SELECT id, body FROM " + sqlName(t.name) + whereClause(t, index, key, 1, order == QueryOrder::KeyWalk);
    if (order == QueryOrder::Key || order == QueryOrder::KeyWalk) sql += " ORDER BY id";
    if (order == QueryOrder::KeyFirst) sql += " ORDER BY id LIMIT 1";
    sqlite3_stmt* st = m_impl->prepare(sql);
    ResetGuard guard{st};
    for (std::size_t i = 0; i < key.size(); ++i) bindKey(st, static_cast<int>(i) + 1, key[i]);
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) m_impl->fail("query of " + t.name + " failed", rc);
        // When the visitor returns false, the remaining rows are never stepped.
        if (!visit(columnText(st, 0), columnBlob(st, 1))) break;
    }
}

// Visits every row of the table in id order, stopping as soon as the visitor returns false.
void Store::rawScan(std::string_view tableName, const RowVisitor& visit) {
    const auto& t = table(tableName);
    sqlite3_stmt* st = m_impl->prepare("SELECT id, body FROM " + sqlName(t.name) + " ORDER BY id");
    ResetGuard guard{st};
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) m_impl->fail("scan of " + t.name + " failed", rc);
        if (!visit(columnText(st, 0), columnBlob(st, 1))) break;
    }
}

// Lists only rows that have a value in every field of the index, sorted by those fields and then
// by id, all in one direction. For example, workspaceId+periodId descending gives "ORDER BY ws
// DESC, period DESC, id DESC". A row with NULL in any of the fields is left out.
void Store::rawListOrdered(std::string_view tableName, std::string_view index, bool descending,
                           const RowVisitor& visit) {
    const auto& t = table(tableName);
    const IndexDef* ix = t.findIndex(index);
    if (!ix) throw StoreError(StoreError::Kind::Usage, "No index " + std::string(index) + " on " + t.name);
    std::string sql = "SELECT id, body FROM " + sqlName(t.name) + " WHERE ";
    std::string orderBy;
    const char* dir = descending ? " DESC" : " ASC";
    for (std::size_t i = 0; i < ix->fields.size(); ++i) {
        if (i) {
            sql += " AND ";
            orderBy += ", ";
        }
        sql += sqlName(ix->fields[i]) + " IS NOT NULL";
        orderBy += sqlName(ix->fields[i]) + dir;
    }
    sql += " ORDER BY " + orderBy + ", id" + dir;
    sqlite3_stmt* st = m_impl->prepare(sql);
    ResetGuard guard{st};
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) m_impl->fail("listing of " + t.name + " failed", rc);
        if (!visit(columnText(st, 0), columnBlob(st, 1))) break;
    }
}

// A null key counts the whole table and ignores index. Otherwise only the rows matching the key
// are counted.
std::int64_t Store::rawCount(std::string_view tableName, std::string_view index, const IndexKey* key) {
    const auto& t = table(tableName);
    std::string sql = "SELECT count(*) FROM " + sqlName(t.name);
    if (key) sql += whereClause(t, index, *key, 1);
    sqlite3_stmt* st = m_impl->prepare(sql);
    ResetGuard guard{st};
    if (key)
        for (std::size_t i = 0; i < key->size(); ++i) bindKey(st, static_cast<int>(i) + 1, (*key)[i]);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) m_impl->fail("count of " + t.name + " failed", rc);
    return sqlite3_column_int64(st, 0);
}

// Counts the rows of one group in a scope whose matchField value also appears in a different group
// of the same scope. For example, with scope W and group P1, a row with value M counts if some
// other row in W whose group is not P1 also has M. Under SQL's "<>", rows whose group is NULL
// never count as the other group.
std::int64_t Store::rawCountShared(std::string_view tableName, std::string_view scopeField, std::string_view scope,
                                   std::string_view groupField, std::string_view group, std::string_view matchField) {
    const auto& t = table(tableName);
    const auto& cols = columnsOf(t.name);
    // The field names are spliced into the SQL text, so each one is first checked against the
    // table's columns; only the two values are bound.
    for (const auto field : {scopeField, groupField, matchField})
        if (std::find(cols.begin(), cols.end(), field) == cols.end())
            throw StoreError(StoreError::Kind::Usage, "No column " + std::string(field) + " on " + t.name);
    const std::string name = sqlName(t.name), sf = sqlName(scopeField), gf = sqlName(groupField), mf = sqlName(matchField);
    sqlite3_stmt* st = m_impl->prepare("SELECT count(*) FROM " + name + " a WHERE a." + sf + " = ?1 AND a." + gf +
                                       " = ?2 AND EXISTS (SELECT 1 FROM " + name + " b WHERE b." + mf + " = a." + mf +
                                       " AND b." + sf + " = ?1 AND b." + gf + " <> ?2)");
    ResetGuard guard{st};
    // ?1 and ?2 each appear twice in the statement, but each parameter is bound once and used in
    // both places.
    sqlite3_bind_text(st, 1, scope.data(), static_cast<int>(scope.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, group.data(), static_cast<int>(group.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) m_impl->fail("count of shared " + std::string(matchField) + " failed", rc);
    return sqlite3_column_int64(st, 0);
}

namespace {
// Opens a write transaction unless one is already running; commits on success.
class WriteScope {
public:
    // Only the scope that finds depth 0 begins and later commits the transaction; nested scopes
    // only count. BEGIN IMMEDIATE takes the write lock at once, so any busy wait happens here
    // rather than at the first write.
    WriteScope(Connection& im, int& depth) : m_im(im), m_depth(depth), m_own(depth == 0) {
        if (m_own) m_im.exec("BEGIN IMMEDIATE");
        ++m_depth;
    }
    void commit() {
        --m_depth;
        if (m_own) m_im.exec("COMMIT");
        m_done = true;
    }
    // A scope left without commit, as when an exception unwinds, rolls back only if it opened the
    // transaction. An inner failure leaves the rollback to the outer scope as the exception passes
    // through it. ROLLBACK errors are freed and ignored, since a throw from a destructor would end
    // the program.
    ~WriteScope() {
        if (m_done) return;
        --m_depth;
        if (m_own) {
            char* err = nullptr;
            sqlite3_exec(m_im.db, "ROLLBACK", nullptr, nullptr, &err);
            sqlite3_free(err);
        }
    }

private:
    Connection& m_im;
    int& m_depth;
    bool m_own;
    bool m_done = false;
};
}  // namespace

// Returns the number of rows deleted, read from sqlite3_changes64 right after the step and before
// the reset and commit.
std::int64_t Store::rawDeleteWhere(std::string_view tableName, std::string_view index, const IndexKey& key) {
    const auto& t = table(tableName);
    sqlite3_stmt* st = m_impl->prepare("DELETE FROM " + sqlName(t.name) + whereClause(t, index, key, 1));
    ResetGuard guard{st};
    for (std::size_t i = 0; i < key.size(); ++i) bindKey(st, static_cast<int>(i) + 1, key[i]);
    WriteScope scope(*m_impl, m_txDepth);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) m_impl->fail("delete from " + t.name + " failed", rc);
    const auto n = sqlite3_changes64(m_impl->db);
    sqlite3_reset(st);
    scope.commit();
    return n;
}

// Deletes by id in one transaction: every id in keys, or only single when keys is empty. An id
// with no row is not an error.
void Store::rawDelete(std::string_view tableName, std::span<const std::string> keys, std::string_view single) {
    const auto& t = table(tableName);
    sqlite3_stmt* st = m_impl->prepare("DELETE FROM " + sqlName(t.name) + " WHERE id = ?1");
    ResetGuard guard{st};
    WriteScope scope(*m_impl, m_txDepth);
    auto one = [&](std::string_view k) {
        // The reset comes before each bind so the same statement can be stepped once per id.
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) m_impl->fail("delete from " + t.name + " failed", rc);
    };
    if (keys.empty()) one(single);
    for (const auto& k : keys) one(k);
    sqlite3_reset(st);
    scope.commit();
}

namespace {

// The indexed values of one row, captured so that a put can tell whether they changed.
class CapturedColumns final : public ColumnSink {
public:
    // type holds one of SQLite's fundamental type codes, and only the member that matches it is
    // read.
    struct Value {
        int type = SQLITE_NULL;
        std::int64_t i = 0;
        double d = 0;
        std::string_view s;
        std::string owned;
    };
    // With copyText set, text is copied into owned. Otherwise s points into the caller's buffer,
    // which must stay alive until the row is bound and stepped.
    CapturedColumns(std::size_t n, bool copyText) : m_values(n), m_copyText(copyText) {}

    void null(int c) override { m_values[static_cast<std::size_t>(c)].type = SQLITE_NULL; }
    void integer(int c, std::int64_t v) override {
        auto& x = m_values[static_cast<std::size_t>(c)];
        x.type = SQLITE_INTEGER;
        x.i = v;
    }
    void real(int c, double v) override {
        auto& x = m_values[static_cast<std::size_t>(c)];
        x.type = SQLITE_FLOAT;
        x.d = v;
    }
    void text(int c, std::string_view v) override {
        auto& x = m_values[static_cast<std::size_t>(c)];
        x.type = SQLITE_TEXT;
        if (m_copyText) {
            x.owned.assign(v.data(), v.size());
            // s views owned's buffer, which for a short string lies inside the Value itself, so a
            // Value holding text must not be copied or moved.
            x.s = x.owned;
        } else {
            x.s = v;
        }
    }
    // Marks every column NULL, so a column the codec does not report binds as NULL rather than
    // keeping the previous row's value.
    void reset() {
        for (auto& v : m_values) v.type = SQLITE_NULL;
    }

    // Columns bind to consecutive parameters from firstParam, in column order. Text is bound
    // SQLITE_STATIC, so the viewed text must outlive the step.
    void bindTo(sqlite3_stmt* st, int firstParam) const {
        for (std::size_t c = 0; c < m_values.size(); ++c) {
            const auto& x = m_values[c];
            const int p = firstParam + static_cast<int>(c);
            switch (x.type) {
                case SQLITE_INTEGER: sqlite3_bind_int64(st, p, x.i); break;
                case SQLITE_FLOAT: sqlite3_bind_double(st, p, x.d); break;
                case SQLITE_TEXT:
                    sqlite3_bind_text(st, p, x.s.data(), static_cast<int>(x.s.size()), SQLITE_STATIC);
                    break;
                default: sqlite3_bind_null(st, p);
            }
        }
    }

private:
    std::vector<Value> m_values;
    bool m_copyText;
};

}  // namespace

namespace {

// Rows per multi-row insert. One statement for many rows keeps SQLite's index
// cursors open between rows, so that inserts that append to an index (the
// import's own id, a constant status) skip the descent from its root.
constexpr std::size_t kRowsPerInsert = 100;

// Each VALUES tuple has cols.size()+2 placeholders: id, each column, then body; for example, 3
// columns and 100 rows give 500. Multi-row statements use OR FAIL, which keeps the rows already
// inserted before a failing one.
std::string insertSql(const TableDef& t, const std::vector<std::string>& cols, std::size_t rows) {
    std::string sql = rows > 1 ? "INSERT OR FAIL INTO " : "INSERT INTO ";
    sql += sqlName(t.name) + " (id";
    for (const auto& c : cols) sql += ", " + sqlName(c);
    sql += ", body) VALUES ";
    std::string one = "(?";
    for (std::size_t i = 0; i < cols.size() + 1; ++i) one += ", ?";
    one += ")";
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) sql += ", ";
        sql += one;
    }
    return sql;
}

}  // namespace

// Calls the checkpointer's hold on construction and its release on destruction; both are skipped
// when the store has no checkpointer.
Store::CheckpointHold::CheckpointHold(Store& store) : m_store(store) {
    if (m_store.m_impl->checkpointer) m_store.m_impl->checkpointer->hold();
}

Store::CheckpointHold::~CheckpointHold() {
    if (m_store.m_impl->checkpointer) m_store.m_impl->checkpointer->release();
}

// next is called with 0, 1, 2 and so on. It fills the row id and body and reports column values to
// the sink, and it returns false once there are no more rows.
void Store::rawWrite(std::string_view tableName, WriteMode mode,
                     const std::function<bool(std::size_t, RowWriter&, ColumnSink&)>& next, bool copyText) {
    const auto& t = table(tableName);
    const auto& cols = columnsOf(t.name);
    const int n = static_cast<int>(cols.size());
    // Each row takes n+2 parameters: the id, the n columns and the body.
    const int perRow = n + 2;
    sqlite3_stmt* insert = m_impl->prepare(insertSql(t, cols, 1));
    ResetGuard insertGuard{insert};

    // A put first tries to rewrite just the body of a row whose indexed values
    // are unchanged (the costing engine's bulk update): one statement, no index
    // touched. Otherwise it looks the row up and rewrites or inserts it.
    sqlite3_stmt* updateIfSame = nullptr;
    sqlite3_stmt* lookup = nullptr;
    sqlite3_stmt* updateAll = nullptr;
    if (mode == WriteMode::Put) {
        // IS treats two NULLs as equal, so a row whose unchanged column is NULL still matches. ?1
        // is the id, ?2 the body and ?3 onward the columns.
        std::string sameSql = "UPDATE " + sqlName(t.name) + " SET body = ?2 WHERE id = ?1";
        for (int i = 0; i < n; ++i)
            sameSql += " AND " + sqlName(cols[static_cast<std::size_t>(i)]) + " IS ?" + std::to_string(i + 3);
        std::string lookupSql = "SELECT rowid FROM " + sqlName(t.name) + " WHERE id = ?1";
        std::string updateAllSql = "UPDATE " + sqlName(t.name) + " SET ";
        // Here ?1 is the rowid, the columns come next and the body comes last; for example, with n
        // = 2 the columns are ?2 and ?3 and the body is ?4.
        for (int i = 0; i < n; ++i) updateAllSql += sqlName(cols[static_cast<std::size_t>(i)]) + " = ?" + std::to_string(i + 2) + ", ";
        updateAllSql += "body = ?" + std::to_string(n + 2) + " WHERE rowid = ?1";
        updateIfSame = m_impl->prepare(sameSql);
        lookup = m_impl->prepare(lookupSql);
        updateAll = m_impl->prepare(updateAllSql);
    }

    // Returns the error rather than throwing it, so both step and the group path below can throw
    // the same message.
    auto keyExists = [&](const std::string& id) {
        return StoreError(StoreError::Kind::KeyExists, "Key already exists in " + t.name + ": " + id);
    };
    // The statement is reset on every outcome, so it can be reused for the next row. A primary-key
    // or unique violation becomes KeyExists naming the id.
    auto step = [&](sqlite3_stmt* st, const std::string& id) {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
            sqlite3_reset(st);
            if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) throw keyExists(id);
            m_impl->fail("write to " + t.name + " failed", rc);
        }
        sqlite3_reset(st);
    };

    WriteScope scope(*m_impl, m_txDepth);
    if (mode == WriteMode::Insert) {
        // Rows are gathered into groups; a full group goes in as one statement,
        // a short last group row by row.
        std::vector<RowWriter> rows(kRowsPerInsert);
        // Each slot in a group has its own row and capture, because all of a group's statically
        // bound ids, texts and bodies must stay valid until its single step.
        std::vector<CapturedColumns> values(kRowsPerInsert, CapturedColumns(cols.size(), copyText));
        sqlite3_stmt* group = m_impl->prepare(insertSql(t, cols, kRowsPerInsert));
        ResetGuard groupGuard{group};
        std::size_t i = 0;
        for (bool more = true; more;) {
            // 250 rows go in as two 100-row statements, then 50 single inserts. With exactly 100
            // rows, the next pass calls next once, gets false with filled at 0, and inserts
            // nothing more.
            std::size_t filled = 0;
            while (filled < kRowsPerInsert) {
                values[filled].reset();
                if (!next(i, rows[filled], values[filled])) {
                    more = false;
                    break;
                }
                ++i;
                ++filled;
            }
            if (filled == kRowsPerInsert) {
                for (std::size_t r = 0; r < filled; ++r) {
                    // Row r's parameters start at r*perRow+1. With n = 2 (perRow = 4), row 1 binds
                    // its id to ?5, its columns to ?6 and ?7, and its body to ?8.
                    const int first = static_cast<int>(r) * perRow + 1;
                    sqlite3_bind_text(group, first, rows[r].id.data(), static_cast<int>(rows[r].id.size()), SQLITE_STATIC);
                    values[r].bindTo(group, first + 1);
                    sqlite3_bind_blob(group, first + n + 1, rows[r].body.data(), static_cast<int>(rows[r].body.size()),
                                      SQLITE_STATIC);
                }
                const int rc = sqlite3_step(group);
                if (rc != SQLITE_DONE) {
                    // OR FAIL keeps the rows before the failing one, so their
                    // number tells which row it was.
                    const auto done = static_cast<std::size_t>(sqlite3_changes64(m_impl->db));
                    sqlite3_reset(group);
                    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
                        throw keyExists(rows[std::min(done, filled - 1)].id);
                    m_impl->fail("write to " + t.name + " failed", rc);
                }
                sqlite3_reset(group);
                continue;
            }
            for (std::size_t r = 0; r < filled; ++r) {
                sqlite3_bind_text(insert, 1, rows[r].id.data(), static_cast<int>(rows[r].id.size()), SQLITE_STATIC);
                values[r].bindTo(insert, 2);
                sqlite3_bind_blob(insert, n + 2, rows[r].body.data(), static_cast<int>(rows[r].body.size()),
                                  SQLITE_STATIC);
                step(insert, rows[r].id);
            }
        }
        scope.commit();
        return;
    }

    // Put mode reuses a single capture and row, because each row is fully written before next is
    // asked for the following one.
    CapturedColumns values(cols.size(), copyText);
    RowWriter row;
    for (std::size_t i = 0;; ++i) {
        values.reset();
        if (!next(i, row, values)) break;
        const int body = static_cast<int>(row.body.size());
        sqlite3_bind_text(updateIfSame, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
        sqlite3_bind_blob(updateIfSame, 2, row.body.data(), body, SQLITE_STATIC);
        values.bindTo(updateIfSame, 3);
        step(updateIfSame, row.id);
        // A change count above zero means the id exists with the same column values, so only the
        // body was rewritten and no index was touched.
        if (sqlite3_changes64(m_impl->db) > 0) continue;

        // Otherwise either the id is absent or a column value differs, and the rowid lookup tells
        // which.
        sqlite3_bind_text(lookup, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(lookup);
        if (rc == SQLITE_ROW) {
            const std::int64_t rowid = sqlite3_column_int64(lookup, 0);
            sqlite3_reset(lookup);
            sqlite3_bind_int64(updateAll, 1, rowid);
            values.bindTo(updateAll, 2);
            sqlite3_bind_blob(updateAll, n + 2, row.body.data(), body, SQLITE_STATIC);
            step(updateAll, row.id);
            continue;
        }
        sqlite3_reset(lookup);
        // SQLITE_DONE means no row has this id, so the row is inserted; a constraint clash there
        // still becomes KeyExists through step.
        if (rc != SQLITE_DONE) m_impl->fail("read from " + t.name + " failed", rc);
        sqlite3_bind_text(insert, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
        values.bindTo(insert, 2);
        sqlite3_bind_blob(insert, n + 2, row.body.data(), body, SQLITE_STATIC);
        step(insert, row.id);
    }
    scope.commit();
}

// Empties the table inside a write scope, so it joins the caller's transaction when one is open
// and runs as its own otherwise.
void Store::clearTable(std::string_view tableName) {
    const auto& t = table(tableName);
    WriteScope scope(*m_impl, m_txDepth);
    m_impl->exec("DELETE FROM " + sqlName(t.name));
    scope.commit();
}

// Each name only goes through table(), so an unknown table throws before the transaction begins.
// body's writes join the one transaction, and an exception from body rolls all of them back.
void Store::runTransaction(std::initializer_list<std::string_view> tableNames, const std::function<void()>& body) {
    for (auto name : tableNames) (void)table(name);
    WriteScope scope(*m_impl, m_txDepth);
    body();
    scope.commit();
}

// ---------------------------------------------------------------- JSON operations

std::optional<Json> Store::getJson(std::string_view tableName, std::string_view key) {
    // Stays empty when no row has the key; otherwise it holds the body decoded by the table's
    // codec.
    std::optional<Json> out;
    const auto& codec = codecFor(tableName);
    rawGet(tableName, key, [&](std::string_view body) { out = codec.toJson(body); });
    return out;
}

namespace {
// Writes exactly one row: the callback accepts index 0 and returns false at 1. copyText makes the
// captured column text independent of whatever buffers bindColumns passes.
void writeJson(Store& s, std::string_view tableName, const Json& record, Store::WriteMode mode) {
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string())
        throw StoreError(StoreError::Kind::Usage, "A record needs a text id");
    const auto& codec = codecFor(tableName);
    const auto& cols = s.columnsOf(tableName);
    s.rawWrite(tableName, mode, [&](std::size_t i, Store::RowWriter& row, ColumnSink& sink) {
        if (i > 0) return false;
        row.id = record["id"].get<std::string>();
        codec.fromJson(record, row.body);
        codec.bindColumns(record, cols, sink);
        return true;
    }, /*copyText=*/true);
}
}  // namespace

void Store::putJson(std::string_view tableName, const Json& record) { writeJson(*this, tableName, record, WriteMode::Put); }

void Store::insertJson(std::string_view tableName, const Json& record) {
    writeJson(*this, tableName, record, WriteMode::Insert);
}

// Merges changes into the stored record. A null value removes the field, id is never changed, and
// a non-object changes nothing but still rewrites the record. Returns 0 for a missing key and 1
// otherwise. The read and the put are only atomic inside an enclosing transaction.
int Store::updateJson(std::string_view tableName, std::string_view key, const Json& changes) {
    auto current = getJson(tableName, key);
    if (!current) return 0;
    if (changes.is_object()) {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.key() == "id") continue;
            if (it->is_null()) current->erase(it.key());
            else (*current)[it.key()] = *it;
        }
    }
    // Normalise through the record type so that stored fields keep their types.
    const auto& codec = codecFor(tableName);
    std::string body;
    // The merged record is encoded and then decoded again, so only what the codec keeps reaches
    // putJson.
    codec.fromJson(*current, body);
    putJson(tableName, codec.toJson(body));
    return 1;
}

// Returns the matching rows in id order, each decoded through the table's codec.
std::vector<Json> Store::queryJson(std::string_view tableName, std::string_view index, const IndexKey& key) {
    const auto& codec = codecFor(tableName);
    std::vector<Json> out;
    rawQuery(tableName, index, key, QueryOrder::Key, [&](std::string_view, std::string_view body) {
        out.push_back(codec.toJson(body));
        return true;
    });
    return out;
}

// Decodes each row in id order before handing it to visit; a false return stops the scan.
void Store::forEachJson(std::string_view tableName, const std::function<bool(const Json&)>& visit) {
    const auto& codec = codecFor(tableName);
    rawScan(tableName, [&](std::string_view, std::string_view body) { return visit(codec.toJson(body)); });
}

// ---------------------------------------------------------------- bulk operations

void Store::clearAllData() {
    // One transaction: either the whole store is emptied or nothing changes.
    runTransaction({}, [&] {
        // The settings row itself is kept, but updateJson's null values remove its active
        // workspace and period fields. The getJson check avoids writing when there is no "default"
        // row.
        for (const auto& name : clearAllTables()) clearTable(name);
        if (getJson("settings", "default"))
            updateJson("settings", "default", Json{{"activeWorkspaceId", nullptr}, {"activePeriodId", nullptr}});
    });
}

}  // namespace orvane::store
