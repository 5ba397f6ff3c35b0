#include "store/encounterqueries.h"

#include "store/internal/connection.h"

#include <algorithm>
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

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The filter terms of a page query, with its parameters bound in order by `bind`.
//
// A term written with a leading "+" is one SQLite may not serve from an index.
// That is how the queries below pick their index: with a search, the index of
// encounter number and patient ID (it holds both searched columns, so only
// the matches are looked up); otherwise the review index, which holds the
// type and everything the needs-review test reads.
struct PageFilter {
    enum class Use {
        Match,     // find the matches through the narrowest index
        WalkKey,   // no term indexed: the table is walked in stored order
        WalkSort,  // only the workspace term indexed: the sort column's index is walked
        WalkOther, // no term indexed: a single-field sort index is walked
    };
    std::string where;
    std::string search;
    bool hasType = false;
    bool hasSearch = false;
    bool hasKeep = false;

    PageFilter(const EncounterPageQuery& q, Use use) {
        hasType = !q.type.empty();
        hasSearch = !q.search.empty();
        hasKeep = static_cast<bool>(q.keep);
        const bool indexWorkspace = use == Use::Match || use == Use::WalkSort;
        const char* other = use == Use::Match && !hasSearch ? "" : "+";
        where = std::string(" WHERE ") + (indexWorkspace ? "" : "+") + "\"workspaceId\" = ?1";
        int next = 2;
        if (hasType) where += std::string(" AND ") + other + "\"type\" = ?" + std::to_string(next++);
        if (hasSearch) {
            search = asciiLower(q.search);
            const std::string p = "?" + std::to_string(next++);
            where += " AND (instr(lower(\"encounterNumber\"), " + p + ") > 0 OR instr(lower(\"patientId\"), " + p + ") > 0)";
        }
        if (hasKeep) where += " AND orvane_encounter_keep(?" + std::to_string(next++) + ", " + kReviewColumns + ")";
    }
    bool filtered() const { return hasType || hasSearch || hasKeep; }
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

// The ORDER BY of a sort; ties in stored order. Within a workspace an
// encounter number is unique, so its index order (number, patient, row) is the sort.
std::string orderBy(EncounterSort sort, bool descending) {
    const char* dir = descending ? " DESC" : " ASC";
    std::string cols;
    switch (sort) {
        case EncounterSort::EncounterNumber: cols = "\"encounterNumber\"" + std::string(dir) + ", \"patientId\""; break;
        case EncounterSort::PatientId: cols = "\"patientId\""; break;
        case EncounterSort::Type: cols = "\"type\""; break;
        case EncounterSort::CostCenterId: cols = "\"costCenterId\""; break;
        case EncounterSort::Key: return std::string(" ORDER BY rowid") + dir;
    }
    return " ORDER BY " + cols + dir + ", rowid" + dir;
}

// How the walk of a sort order finds its index.
PageFilter::Use walkUse(EncounterSort sort) {
    switch (sort) {
        case EncounterSort::Key: return PageFilter::Use::WalkKey;
        // The index of workspace, number and patient; the review index by type.
        case EncounterSort::EncounterNumber:
        case EncounterSort::Type: return PageFilter::Use::WalkSort;
        // The single-field indexes of patient and cost centre span all workspaces.
        case EncounterSort::PatientId:
        case EncounterSort::CostCenterId: return PageFilter::Use::WalkOther;
    }
    return PageFilter::Use::WalkKey;
}

std::int64_t countWhere(Connection& c, const PageFilter& filter, std::string_view workspaceId,
                        const EncounterPageQuery& query) {
    sqlite3_stmt* st = c.prepare("SELECT COUNT(*) FROM \"encounters\"" + filter.where);
    ResetGuard guard{st};
    filter.bind(st, workspaceId, query);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) c.fail("counting encounters failed", rc);
    return sqlite3_column_int64(st, 0);
}

void readPage(Connection& c, const std::string& sql, const PageFilter& filter, std::string_view workspaceId,
              const EncounterPageQuery& query, std::int64_t limit, std::int64_t offset, EncounterPage& page) {
    sqlite3_stmt* st = c.prepare(sql + " LIMIT ? OFFSET ?");
    ResetGuard guard{st};
    const int next = filter.bind(st, workspaceId, query);
    sqlite3_bind_int64(st, next, limit);
    sqlite3_bind_int64(st, next + 1, offset);
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading a page of encounters failed", rc);
        decodeBodyInto(columnBlob(st, 1), page.encounters.emplace_back());
    }
}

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
    const PageFilter match(query, PageFilter::Use::Match);
    EncounterPage page;
    page.totalCount = countWhere(c, match, workspaceId, query);
    const std::int64_t offset = std::max<std::int64_t>(query.offset, 0);
    if (query.limit <= 0 || offset >= page.totalCount) return page;
    const std::int64_t limit = std::min(query.limit, page.totalCount - offset);

    // A walk of the sort order reads about (rows up to the page) / (share of
    // rows that match) rows, from the nearer end; collecting the matches reads
    // each of them once and sorts them. The walk serves the dense filters and
    // the whole table, the collection the narrow ones.
    const std::int64_t fromEndOffset = page.totalCount - offset - limit;
    const bool fromEnd = fromEndOffset < offset;
    EncounterPagePlan plan = query.plan;
    if (plan == EncounterPagePlan::Auto) {
        plan = EncounterPagePlan::WalkSortOrder;
        if (match.filtered()) {
            const EncounterPageQuery all{};
            const std::int64_t rows = countWhere(c, PageFilter(all, PageFilter::Use::Match), workspaceId, all);
            const double walked = static_cast<double>((fromEnd ? fromEndOffset : offset) + limit) *
                                  static_cast<double>(rows) / static_cast<double>(page.totalCount);
            if (walked > static_cast<double>(page.totalCount)) plan = EncounterPagePlan::MatchesFirst;
        }
    }
    if (plan == EncounterPagePlan::MatchesFirst) {
        readPage(c,
                 "SELECT id, body FROM \"encounters\" WHERE rowid IN (SELECT rowid FROM \"encounters\"" + match.where +
                     ")" + orderBy(query.sort, query.descending),
                 match, workspaceId, query, limit, offset, page);
        return page;
    }
    // From the far end the order is reversed, and so is the page read.
    const bool descending = fromEnd ? !query.descending : query.descending;
    const PageFilter walk(query, walkUse(query.sort));
    readPage(c, "SELECT id, body FROM \"encounters\"" + walk.where + orderBy(query.sort, descending), walk, workspaceId,
             query, limit, fromEnd ? fromEndOffset : offset, page);
    if (fromEnd) std::reverse(page.encounters.begin(), page.encounters.end());
    return page;
}

std::vector<std::int64_t> encounterRowsMatching(Store& store, std::string_view workspaceId,
                                                const EncounterPageQuery& query) {
    Connection& c = store.connection();
    registerFunctions(c);
    const PageFilter match(query, PageFilter::Use::Match);
    sqlite3_stmt* st = c.prepare("SELECT rowid FROM \"encounters\"" + match.where + " ORDER BY rowid");
    ResetGuard guard{st};
    match.bind(st, workspaceId, query);
    std::vector<std::int64_t> rows;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading encounters failed", rc);
        rows.push_back(sqlite3_column_int64(st, 0));
    }
    return rows;
}

void forEachEncounterRow(Store& store, std::string_view workspaceId,
                         const std::function<void(const EncounterRowView&)>& visit) {
    Connection& c = store.connection();
    // One pass over the table in stored order; an index would cost a look-up per row.
    sqlite3_stmt* st = c.prepare(std::string("SELECT rowid, \"encounterNumber\", ") + kReviewColumns +
                                 " FROM \"encounters\" WHERE +\"workspaceId\" = ?1");
    ResetGuard guard{st};
    sqlite3_bind_text(st, 1, workspaceId.data(), static_cast<int>(workspaceId.size()), SQLITE_TRANSIENT);
    EncounterRowView row;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading encounters failed", rc);
        row.row = sqlite3_column_int64(st, 0);
        row.encounterNumber = columnText(st, 1);
        row.columns = readColumns([&](int i) { return sqlite3_column_value(st, i + 2); });
        visit(row);
    }
}

std::int64_t setEncounterTriageLevels(Store& store, std::span<const TriageLevelWrite> writes) {
    if (writes.empty()) return 0;
    Connection& c = store.connection();
    // In row order, so that the table's pages are met in sequence.
    std::vector<TriageLevelWrite> ordered(writes.begin(), writes.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const TriageLevelWrite& a, const TriageLevelWrite& b) { return a.row < b.row; });
    std::int64_t written = 0;
    store.runTransaction({"encounters"}, [&] {
        sqlite3_stmt* read = c.prepare("SELECT body FROM \"encounters\" WHERE rowid = ?1");
        ResetGuard readGuard{read};
        // Only the level's column changes, so only the index that holds it is rewritten.
        sqlite3_stmt* write = c.prepare("UPDATE \"encounters\" SET \"edTriageLevel\" = ?2, body = ?3 WHERE rowid = ?1");
        ResetGuard writeGuard{write};
        Encounter e;
        std::string body;
        for (const auto& w : ordered) {
            sqlite3_bind_int64(read, 1, w.row);
            const int rc = sqlite3_step(read);
            if (rc == SQLITE_DONE) {
                sqlite3_reset(read);
                continue;
            }
            if (rc != SQLITE_ROW) c.fail("reading an encounter failed", rc);
            e = Encounter{};
            decodeBodyInto(columnBlob(read, 0), e);
            sqlite3_reset(read);
            e.edTriageLevel = w.level;
            encodeBody(e, body);
            sqlite3_bind_int64(write, 1, w.row);
            sqlite3_bind_int64(write, 2, w.level);
            sqlite3_bind_blob(write, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            const int wrc = sqlite3_step(write);
            sqlite3_reset(write);
            if (wrc != SQLITE_DONE) c.fail("writing an encounter's triage level failed", wrc);
            ++written;
        }
    });
    return written;
}

}  // namespace orvane::store
