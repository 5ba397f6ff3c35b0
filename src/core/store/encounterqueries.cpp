#include "store/encounterqueries.h"

#include "store/internal/connection.h"

#include <cctype>

namespace orvane::store {

namespace {

constexpr const char* kPredicatePointerType = "orvane_encounter_predicate";

constexpr const char* kReviewColumns =
    "\"type\", \"sourceEncounterTypeCode\", \"costCenterId\", \"edTriageLevel\", \"opAttendanceType\", "
    "\"opAttendanceSource\", \"opAttendanceConfidence\", \"opAttendanceNeedsReview\"";

std::string_view valueText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

std::optional<std::string_view> optionalText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return valueText(v);
}

// Reads the eight review columns from SQL values (a row or a function's arguments).
template <class Get>
EncounterReviewColumns readColumns(Get&& get) {
    EncounterReviewColumns c;
    c.type = valueText(get(0));
    c.sourceEncounterTypeCode = sqlite3_value_type(get(1)) == SQLITE_NULL ? 0 : sqlite3_value_int64(get(1));
    c.costCenterId = valueText(get(2));
    if (sqlite3_value_type(get(3)) != SQLITE_NULL) c.edTriageLevel = sqlite3_value_int64(get(3));
    c.opAttendanceType = optionalText(get(4));
    c.opAttendanceSource = optionalText(get(5));
    if (sqlite3_value_type(get(6)) != SQLITE_NULL) c.opAttendanceConfidence = sqlite3_value_double(get(6));
    if (sqlite3_value_type(get(7)) != SQLITE_NULL) c.opAttendanceNeedsReview = sqlite3_value_int64(get(7)) != 0;
    return c;
}

// orvane_encounter_keep(predicate, eight review columns): the caller's predicate, bound as a pointer.
void keepFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto* keep = static_cast<const EncounterColumnsPredicate*>(sqlite3_value_pointer(argv[0], kPredicatePointerType));
    if (!keep || argc != 9) {
        sqlite3_result_error(ctx, "orvane_encounter_keep: no predicate", -1);
        return;
    }
    try {
        const auto cols = readColumns([&](int i) { return argv[i + 1]; });
        sqlite3_result_int(ctx, (*keep)(cols) ? 1 : 0);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void registerFunctions(Connection& c) {
    if (c.encounterFunctionsRegistered) return;
    const int rc = sqlite3_create_function_v2(c.db, "orvane_encounter_keep", 9, SQLITE_UTF8, nullptr, &keepFunction,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) c.fail("registering the encounter functions failed", rc);
    c.encounterFunctionsRegistered = true;
}

const char* sortColumn(EncounterSort sort) {
    switch (sort) {
        case EncounterSort::EncounterNumber: return "\"encounterNumber\"";
        case EncounterSort::PatientId: return "\"patientId\"";
        case EncounterSort::Type: return "\"type\"";
        case EncounterSort::CostCenterId: return "\"costCenterId\"";
        case EncounterSort::Key: break;
    }
    return "id";
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The WHERE clause of a page query, with its parameters bound in order by `bind`.
struct PageFilter {
    std::string where;
    std::string search;
    bool hasType = false;
    bool hasSearch = false;
    bool hasKeep = false;

    PageFilter(const EncounterPageQuery& q) {
        where = " WHERE \"workspaceId\" = ?1";
        int next = 2;
        if (!q.type.empty()) {
            hasType = true;
            where += " AND \"type\" = ?" + std::to_string(next++);
        }
        if (!q.search.empty()) {
            hasSearch = true;
            search = asciiLower(q.search);
            const std::string p = "?" + std::to_string(next++);
            where += " AND (instr(lower(\"encounterNumber\"), " + p + ") > 0 OR instr(lower(\"patientId\"), " + p + ") > 0)";
        }
        if (q.keep) {
            hasKeep = true;
            where += " AND orvane_encounter_keep(?" + std::to_string(next++) + ", " + kReviewColumns + ")";
        }
    }
    int bind(sqlite3_stmt* st, std::string_view workspaceId, const EncounterPageQuery& q) const {
        int i = 1;
        sqlite3_bind_text(st, i++, workspaceId.data(), static_cast<int>(workspaceId.size()), SQLITE_TRANSIENT);
        if (hasType) sqlite3_bind_text(st, i++, q.type.data(), static_cast<int>(q.type.size()), SQLITE_TRANSIENT);
        if (hasSearch) sqlite3_bind_text(st, i++, search.data(), static_cast<int>(search.size()), SQLITE_TRANSIENT);
        if (hasKeep)
            sqlite3_bind_pointer(st, i++, const_cast<EncounterColumnsPredicate*>(&q.keep), kPredicatePointerType, nullptr);
        return i;
    }
};

}  // namespace

void forEachEncounterReviewColumns(Store& store, std::string_view workspaceId, const EncounterColumnsVisitor& visit) {
    Connection& c = store.connection();
    sqlite3_stmt* st =
        c.prepare(std::string("SELECT ") + kReviewColumns + " FROM \"encounters\" WHERE \"workspaceId\" = ?1");
    ResetGuard guard{st};
    sqlite3_bind_text(st, 1, workspaceId.data(), static_cast<int>(workspaceId.size()), SQLITE_TRANSIENT);
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading the encounters' review columns failed", rc);
        visit(readColumns([&](int i) { return sqlite3_column_value(st, i); }));
    }
}

EncounterPage queryEncounterPage(Store& store, std::string_view workspaceId, const EncounterPageQuery& query) {
    Connection& c = store.connection();
    registerFunctions(c);
    const PageFilter filter(query);
    EncounterPage page;
    {
        sqlite3_stmt* st = c.prepare("SELECT COUNT(*) FROM \"encounters\"" + filter.where);
        ResetGuard guard{st};
        filter.bind(st, workspaceId, query);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) c.fail("counting encounters failed", rc);
        page.totalCount = sqlite3_column_int64(st, 0);
    }
    if (query.limit <= 0 || query.offset >= page.totalCount) return page;
    const char* dir = query.descending ? " DESC" : " ASC";
    std::string sql = "SELECT id, body FROM \"encounters\"" + filter.where + " ORDER BY " + sortColumn(query.sort) + dir;
    if (query.sort != EncounterSort::Key) sql += ", id ASC";
    sqlite3_stmt* st = c.prepare(sql + " LIMIT ? OFFSET ?");
    ResetGuard guard{st};
    const int next = filter.bind(st, workspaceId, query);
    sqlite3_bind_int64(st, next, query.limit);
    sqlite3_bind_int64(st, next + 1, query.offset < 0 ? 0 : query.offset);
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading a page of encounters failed", rc);
        decodeBodyInto(columnBlob(st, 1), page.encounters.emplace_back());
    }
    return page;
}

}  // namespace orvane::store
