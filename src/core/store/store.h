#pragma once
// The record store: named tables of records keyed by a text `id`, with the
// secondary and compound indexes of the schema, on one SQLite file.
//
// A Store is one connection and is used by one thread at a time; a worker
// thread opens its own Store on the same file. WAL lets readers go on while a
// writer commits, and a process killed mid-write leaves the last commit intact.

#include "store/describe.h"
#include "store/schema.h"
#include "store/storeerror.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace orvane::store {

class Connection;  // the SQLite connection (store/internal/connection.h)

// A value of an indexed field. Booleans are stored as 0 and 1.
using IndexValue = std::variant<std::monostate, std::int64_t, double, std::string, bool>;
using IndexKey = std::vector<IndexValue>;

inline IndexValue iv(std::string_view s) { return IndexValue(std::string(s)); }
inline IndexValue iv(const char* s) { return IndexValue(std::string(s)); }
inline IndexValue iv(const std::string& s) { return IndexValue(s); }
inline IndexValue iv(std::int64_t v) { return IndexValue(v); }
inline IndexValue iv(int v) { return IndexValue(static_cast<std::int64_t>(v)); }
inline IndexValue iv(double v) { return IndexValue(v); }
inline IndexValue iv(bool v) { return IndexValue(v); }

// Binds the indexed columns of one record for a write.
class ColumnSink {
public:
    virtual void null(int column) = 0;
    virtual void integer(int column, std::int64_t value) = 0;
    virtual void real(int column, double value) = 0;
    virtual void text(int column, std::string_view value) = 0;  // must stay valid until the row is written
    virtual ~ColumnSink() = default;
};

// Maps a record type to its table: specialise with `static constexpr const char* table = "...";`
template <class T>
struct RecordTraits;

template <class T>
concept StoredRecord = Described<T> && requires {
    { RecordTraits<T>::table } -> std::convertible_to<const char*>;
};

// The JSON face of a table, for the generic operations (export, updates, upgrades).
struct TableCodec {
    std::string table;
    bool typed = false;  // false: plain JSON records
    std::function<Json(std::string_view body)> toJson;
    std::function<void(const Json& record, std::string& body)> fromJson;  // normalises through the record type
    std::function<void(const Json& record, const std::vector<std::string>& columns, ColumnSink&)> bindColumns;
};
// The codec of a table: its record type's when it has one, else plain JSON records.
const TableCodec& codecFor(std::string_view table);

struct OpenOptions {
    // Creates a store of an older schema version (tests of the upgrade path). 0 = current.
    int createAtVersion = 0;
    // Upgrade an older store to the current version on open.
    bool upgrade = true;
    // Write-ahead log sizes at which checkpoints start in the background and at
    // which the writer completes one itself (0 = the defaults).
    long long walBackgroundBytes = 0;
    long long walRestartBytes = 0;
};

class Store {
public:
    static constexpr const char* kStoreName = "BrivoPro";

    // The database file of the store inside a data directory.
    static std::filesystem::path fileIn(const std::filesystem::path& dataDir);
    static std::unique_ptr<Store> open(const std::filesystem::path& file, const OpenOptions& options = {});
    static std::unique_ptr<Store> openInDir(const std::filesystem::path& dataDir, const OpenOptions& options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    int schemaVersion() const;
    // Names of the physical indexes of a table, for tests and diagnostics.
    std::vector<std::string> physicalIndexNames(std::string_view table) const;
    // SQLite's query plan for an equality query on an index, for tests and diagnostics.
    std::string explainQuery(std::string_view table, std::string_view index);

    // ------------------------------------------------------------ typed operations

    template <StoredRecord T>
    std::optional<T> getRecord(std::string_view key) {
        std::optional<T> out;
        rawGet(RecordTraits<T>::table, key, [&](std::string_view body) {
            out.emplace();
            decodeBodyInto(body, *out);
        });
        return out;
    }

    template <StoredRecord T>
    void insertRecord(const T& record) { writeTyped<T>(std::span<const T>(&record, 1), WriteMode::Insert); }
    template <StoredRecord T>
    void putRecord(const T& record) { writeTyped<T>(std::span<const T>(&record, 1), WriteMode::Put); }
    template <StoredRecord T>
    void insertRecords(std::span<const T> records) { writeTyped<T>(records, WriteMode::Insert); }
    template <StoredRecord T>
    void putRecords(std::span<const T> records) { writeTyped<T>(records, WriteMode::Put); }
    template <StoredRecord T>
    void insertRecords(const std::vector<T>& records) { insertRecords(std::span<const T>(records)); }
    template <StoredRecord T>
    void putRecords(const std::vector<T>& records) { putRecords(std::span<const T>(records)); }

    // Merges `changes` (a JSON object) into the stored record; a field given as
    // null is removed. Returns 0 when the key is absent, else 1.
    template <StoredRecord T>
    int updateRecord(std::string_view key, const Json& changes) {
        return updateJson(RecordTraits<T>::table, key, changes);
    }

    template <StoredRecord T>
    void deleteRecord(std::string_view key) { rawDelete(RecordTraits<T>::table, std::span<const std::string>(), key); }
    template <StoredRecord T>
    void deleteRecords(std::span<const std::string> keys) { rawDelete(RecordTraits<T>::table, keys, {}); }

    // Records whose indexed value equals `key`, in ascending order of the index and then of `id`.
    template <StoredRecord T>
    std::vector<T> queryWhere(std::string_view index, const IndexKey& key) {
        std::vector<T> out;
        std::vector<std::string> ids;
        rawQuery(RecordTraits<T>::table, index, key, QueryOrder::Index, [&](std::string_view id, std::string_view body) {
            ids.emplace_back(id);
            decodeBodyInto(body, out.emplace_back());
            return true;
        });
        sortByKey(ids, out);
        return out;
    }
    template <StoredRecord T>
    std::optional<T> firstWhere(std::string_view index, const IndexKey& key) {
        std::optional<T> out;
        rawQuery(RecordTraits<T>::table, index, key, QueryOrder::KeyFirst, [&](std::string_view, std::string_view body) {
            out.emplace();
            decodeBodyInto(body, *out);
            return false;
        });
        return out;
    }
    template <StoredRecord T>
    std::int64_t countWhere(std::string_view index, const IndexKey& key) {
        return rawCount(RecordTraits<T>::table, index, &key);
    }
    template <StoredRecord T>
    std::int64_t countAll() { return rawCount(RecordTraits<T>::table, {}, nullptr); }
    template <StoredRecord T>
    std::int64_t deleteWhere(std::string_view index, const IndexKey& key) {
        return rawDeleteWhere(RecordTraits<T>::table, index, key);
    }

    // Visits the matching records one at a time, in index order (then insertion
    // order), decoding each into one reused object. The visitor returns void, or
    // false to stop early.
    template <StoredRecord T, class Visitor>
    void forEachWhere(std::string_view index, const IndexKey& key, Visitor&& visit) {
        T record{};
        rawQuery(RecordTraits<T>::table, index, key, QueryOrder::Index, [&](std::string_view, std::string_view body) {
            decodeBodyInto(body, record);
            if constexpr (std::is_same_v<decltype(visit(std::as_const(record))), bool>) {
                return visit(std::as_const(record));
            } else {
                visit(std::as_const(record));
                return true;
            }
        });
    }
    template <StoredRecord T, class Visitor>
    void forEachAll(Visitor&& visit) {
        T record{};
        rawScan(RecordTraits<T>::table, [&](std::string_view, std::string_view body) {
            decodeBodyInto(body, record);
            if constexpr (std::is_same_v<decltype(visit(std::as_const(record))), bool>) {
                return visit(std::as_const(record));
            } else {
                visit(std::as_const(record));
                return true;
            }
        });
    }

    // Every record that has the indexed field, ordered by it (then by `id`).
    template <StoredRecord T>
    std::vector<T> listOrdered(std::string_view index, bool descending) {
        std::vector<T> out;
        rawListOrdered(RecordTraits<T>::table, index, descending, [&](std::string_view, std::string_view body) {
            decodeBodyInto(body, out.emplace_back());
            return true;
        });
        return out;
    }

    template <StoredRecord T>
    void clearTable() { clearTable(RecordTraits<T>::table); }

    // ------------------------------------------------------------ untyped operations

    void clearTable(std::string_view table);
    std::int64_t countAll(std::string_view table) { return rawCount(table, {}, nullptr); }
    std::optional<Json> getJson(std::string_view table, std::string_view key);
    void putJson(std::string_view table, const Json& record);
    void insertJson(std::string_view table, const Json& record);
    int updateJson(std::string_view table, std::string_view key, const Json& changes);
    std::vector<Json> queryJson(std::string_view table, std::string_view index, const IndexKey& key);
    // Every record of a table in key order, as JSON (export).
    void forEachJson(std::string_view table, const std::function<bool(const Json&)>& visit);

    // Runs `body` with write access; either all of its writes take effect or
    // none. Nested calls join the outer transaction. An exception rolls back
    // and propagates.
    void runTransaction(std::initializer_list<std::string_view> tables, const std::function<void()>& body);
    bool inTransaction() const { return m_txDepth > 0; }

    // ------------------------------------------------------------ bulk operations

    // Holds the copying of committed pages from the write-ahead log into the
    // database file back while a bulk load runs, so that a page written again
    // and again is copied once; the copies start in the background when the
    // hold ends. Commits are as durable as ever. Holds nest.
    class CheckpointHold {
    public:
        explicit CheckpointHold(Store& store);
        ~CheckpointHold();
        CheckpointHold(const CheckpointHold&) = delete;
        CheckpointHold& operator=(const CheckpointHold&) = delete;

    private:
        Store& m_store;
    };

    // Empties every table but settings and clears the active workspace and period.
    void clearAllData();

    // ------------------------------------------------------------ raw layer (used by the templates)

    enum class WriteMode { Insert, Put };
    // KeyWalk: key order found by walking the key index and checking the field on
    // each row, so that a large result streams without a sort (rows of other
    // index values are stepped over).
    enum class QueryOrder { Key, KeyFirst, Index, KeyWalk };
    using RowVisitor = std::function<bool(std::string_view id, std::string_view body)>;
    using BindFn = std::function<void(ColumnSink&)>;

    void rawGet(std::string_view table, std::string_view key, const std::function<void(std::string_view)>& found);
    void rawQuery(std::string_view table, std::string_view index, const IndexKey& key, QueryOrder order,
                  const RowVisitor& visit);
    void rawScan(std::string_view table, const RowVisitor& visit);
    void rawListOrdered(std::string_view table, std::string_view index, bool descending, const RowVisitor& visit);
    std::int64_t rawCount(std::string_view table, std::string_view index, const IndexKey* key);
    std::int64_t rawDeleteWhere(std::string_view table, std::string_view index, const IndexKey& key);
    void rawDelete(std::string_view table, std::span<const std::string> keys, std::string_view single);

    // Writes rows; `next` fills id, body and columns of row i and returns false past the end.
    struct RowWriter {
        std::string id;
        std::string body;
    };
    // Text bound through ColumnSink must stay valid until the call returns (rows are written in
    // groups), unless copyText is set.
    void rawWrite(std::string_view table, WriteMode mode,
                  const std::function<bool(std::size_t i, RowWriter& row, ColumnSink& columns)>& next,
                  bool copyText = false);

    const std::vector<std::string>& columnsOf(std::string_view table) const;

    // The SQLite connection, for the store's own query files (its type is private to the store).
    Connection& connection() { return *m_impl; }

private:
    Store() = default;
    std::unique_ptr<Connection> m_impl;
    std::filesystem::path m_file;
    int m_txDepth = 0;
    std::vector<std::string> m_encodeRing;  // body buffers of large batches, reused

    template <StoredRecord T>
    void writeTyped(std::span<const T> records, WriteMode mode);

    // Rows come back in index order, then insertion order; equal index values are put in key order here.
    template <class T>
    static void sortByKey(const std::vector<std::string>& ids, std::vector<T>& records) {
        if (std::is_sorted(ids.begin(), ids.end())) return;
        std::vector<std::size_t> order(ids.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
        std::vector<T> sorted;
        sorted.reserve(records.size());
        for (std::size_t i : order) sorted.push_back(std::move(records[i]));
        records = std::move(sorted);
    }
};

// Binds the indexed columns of a typed record, by field name.
template <StoredRecord T>
class TypedColumns {
public:
    void bind(const T& record, ColumnSink& sink) const {
        for (std::size_t i = 0; i < m_binders.size(); ++i) m_binders[i](record, sink, static_cast<int>(i));
    }

    using Binder = std::function<void(const T&, ColumnSink&, int)>;
    explicit TypedColumns(const std::vector<std::string>& columns) {
        for (const auto& col : columns) {
            Binder binder = [](const T&, ColumnSink& sink, int c) { sink.null(c); };
            forEachField<T>([&](const auto& fd) {
                if (col != fd.name) return;
                auto member = fd.member;
                binder = [member](const T& r, ColumnSink& sink, int c) { bindValue(r.*member, sink, c); };
            });
            m_binders.push_back(std::move(binder));
        }
    }
    template <class V>
    static void bindValue(const V& v, ColumnSink& sink, int c) {
        if constexpr (IsOptional<V>::value) {
            if (v) bindValue(*v, sink, c); else sink.null(c);
        } else if constexpr (std::is_same_v<V, std::string>) {
            sink.text(c, v);
        } else if constexpr (std::is_same_v<V, bool>) {
            sink.integer(c, v ? 1 : 0);
        } else if constexpr (std::is_integral_v<V>) {
            sink.integer(c, static_cast<std::int64_t>(v));
        } else if constexpr (std::is_floating_point_v<V>) {
            sink.real(c, static_cast<double>(v));
        } else {
            sink.null(c);  // lists and objects are never indexed
        }
    }
    std::vector<Binder> m_binders;
};

// Encodes the bodies of a large batch on a second thread, ahead of the thread
// that writes them, so that encoding and SQLite's work overlap. It runs at most
// a ring's length ahead, in body buffers kept between batches, so that memory
// stays small and is reused.
template <StoredRecord T>
class AheadEncoder {
public:
    static constexpr std::size_t kRing = 4096;

    AheadEncoder(std::span<const T> records, std::vector<std::string>& ring) : m_records(records), m_ring(ring) {
        if (m_ring.size() != kRing) m_ring.resize(kRing);
        m_thread = std::thread([this] { run(); });
    }
    ~AheadEncoder() {
        m_stop.store(true, std::memory_order_relaxed);
        m_thread.join();
    }
    AheadEncoder(const AheadEncoder&) = delete;
    AheadEncoder& operator=(const AheadEncoder&) = delete;

    // Hands over the body of record i once it is encoded; records are taken in order.
    void take(std::size_t i, std::string& body) {
        while (m_encoded.load(std::memory_order_acquire) <= i) {
            if (m_failed.load(std::memory_order_acquire)) std::rethrow_exception(m_failure);
            std::this_thread::yield();
        }
        body.swap(m_ring[i % kRing]);
        m_taken.store(i + 1, std::memory_order_release);
    }

private:
    void run() {
        try {
            for (std::size_t i = 0; i < m_records.size(); ++i) {
                while (i >= m_taken.load(std::memory_order_acquire) + kRing) {
                    if (m_stop.load(std::memory_order_relaxed)) return;
                    std::this_thread::yield();
                }
                if (m_stop.load(std::memory_order_relaxed)) return;
                encodeBody(m_records[i], m_ring[i % kRing]);
                m_encoded.store(i + 1, std::memory_order_release);
            }
        } catch (...) {
            m_failure = std::current_exception();
            m_failed.store(true, std::memory_order_release);
        }
    }
    std::span<const T> m_records;
    std::vector<std::string>& m_ring;
    std::atomic<std::size_t> m_encoded{0};
    std::atomic<std::size_t> m_taken{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_failure;
    std::thread m_thread;
};

template <StoredRecord T>
void Store::writeTyped(std::span<const T> records, WriteMode mode) {
    const TypedColumns<T> columns(columnsOf(RecordTraits<T>::table));
    constexpr std::size_t kEncodeAheadFrom = 2048;
    if (records.size() >= kEncodeAheadFrom) {
        AheadEncoder<T> ahead(records, m_encodeRing);
        rawWrite(RecordTraits<T>::table, mode, [&](std::size_t i, RowWriter& row, ColumnSink& sink) {
            if (i >= records.size()) return false;
            const T& r = records[i];
            row.id = r.id;
            ahead.take(i, row.body);
            columns.bind(r, sink);
            return true;
        });
        return;
    }
    rawWrite(RecordTraits<T>::table, mode, [&](std::size_t i, RowWriter& row, ColumnSink& sink) {
        if (i >= records.size()) return false;
        const T& r = records[i];
        row.id = r.id;
        encodeBody(r, row.body);
        columns.bind(r, sink);
        return true;
    });
}

}  // namespace orvane::store
