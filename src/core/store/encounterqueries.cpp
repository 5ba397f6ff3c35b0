#include "store/encounterqueries.h"

#include "store/internal/connection.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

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

char asciiLowerChar(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = asciiLowerChar(ch);
    return out;
}

// Whether `text` holds `lowerNeedle` (already in ASCII lower case), without
// regard to the ASCII case of `text`: instr(lower(text), needle) > 0 without
// making the lower-case copy.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view lowerNeedle) {
    if (lowerNeedle.empty()) return true;
    if (text.size() < lowerNeedle.size()) return false;
    const char first = lowerNeedle.front();
    const std::size_t last = text.size() - lowerNeedle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (asciiLowerChar(text[i]) != first) continue;
        std::size_t k = 1;
        while (k < lowerNeedle.size() && asciiLowerChar(text[i + k]) == lowerNeedle[k]) ++k;
        if (k == lowerNeedle.size()) return true;
    }
    return false;
}

// orvane_encounter_search(encounterNumber, patientId, lower-case needle): the
// review table's search. One call per row instead of two lower() copies and
// two instr() calls; this runs over every encounter of the workspace.
void searchFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 3) {
        sqlite3_result_error(ctx, "orvane_encounter_search: three arguments", -1);
        return;
    }
    const std::string_view needle = valueText(argv[2]);
    const auto holds = [&](sqlite3_value* v) {
        return sqlite3_value_type(v) != SQLITE_NULL && containsIgnoringAsciiCase(valueText(v), needle);
    };
    sqlite3_result_int(ctx, holds(argv[0]) || holds(argv[1]) ? 1 : 0);
}

// orvane_encounter_with_triage(body, level): the encounter body with its ED
// triage level set (NULL clears it). Only the level's bytes change.
void withTriageFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 2) {
        sqlite3_result_error(ctx, "orvane_encounter_with_triage: two arguments", -1);
        return;
    }
    std::optional<std::int64_t> level;
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) level = sqlite3_value_int64(argv[1]);
    const auto* data = static_cast<const char*>(sqlite3_value_blob(argv[0]));
    const std::string_view body(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    thread_local std::string out;
    try {
        if (!patchBodyField(body, &Encounter::edTriageLevel, level, out)) {
            Encounter e;
            decodeBodyInto(body, e);
            e.edTriageLevel = level;
            encodeBody(e, out);
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return;
    }
    sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void registerFunctions(Connection& c) {
    if (c.encounterFunctionsRegistered) return;
    int rc = sqlite3_create_function_v2(c.db, "orvane_encounter_keep", 9, SQLITE_UTF8, nullptr, &keepFunction,
                                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(c.db, "orvane_encounter_with_triage", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        nullptr, &withTriageFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(c.db, "orvane_encounter_search", 3,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                        &searchFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) c.fail("registering the encounter functions failed", rc);
    c.encounterFunctionsRegistered = true;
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
            where += " AND orvane_encounter_search(\"encounterNumber\", \"patientId\", " + p + ")";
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

// Visits each distinct set of review columns among the encounters of the
// filter (its keep term left out) with the number of encounters that have it.
// The review index holds the columns in this order, so SQLite groups them as
// it walks the index; a year's encounters come to a few dozen groups.
void forEachReviewGroup(Connection& c, std::string_view workspaceId, const EncounterPageQuery& query,
                        const EncounterGroupVisitor& visit) {
    EncounterPageQuery unkept = query;
    unkept.keep = {};
    unkept.search.clear();
    const PageFilter filter(unkept, PageFilter::Use::Match);
    sqlite3_stmt* st = c.prepare(std::string("SELECT ") + kReviewColumns + ", COUNT(*) FROM \"encounters\"" +
                                 filter.where + " GROUP BY " + kReviewColumns);
    ResetGuard guard{st};
    filter.bind(st, workspaceId, unkept);
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("counting the encounters' review columns failed", rc);
        visit(readColumns([&](int i) { return sqlite3_column_value(st, i); }), sqlite3_column_int64(st, 8));
    }
}

// The number of matches. A keep term is asked once per group of equal review
// columns rather than once per encounter.
std::int64_t countMatches(Connection& c, const PageFilter& match, std::string_view workspaceId,
                          const EncounterPageQuery& query) {
    if (!match.hasKeep || match.hasSearch) return countWhere(c, match, workspaceId, query);
    std::int64_t n = 0;
    forEachReviewGroup(c, workspaceId, query, [&](const EncounterReviewColumns& cols, std::int64_t count) {
        if (query.keep(cols)) n += count;
    });
    return n;
}

// The rows of the matches, in the order the filter's index gives them.
std::vector<std::int64_t> rowsWhere(Connection& c, const PageFilter& filter, std::string_view workspaceId,
                                    const EncounterPageQuery& query) {
    sqlite3_stmt* st = c.prepare("SELECT rowid FROM \"encounters\"" + filter.where);
    ResetGuard guard{st};
    filter.bind(st, workspaceId, query);
    std::vector<std::int64_t> rows;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading encounters failed", rc);
        rows.push_back(sqlite3_column_int64(st, 0));
    }
    return rows;
}

// Binds the parameters of a page statement ahead of its LIMIT and OFFSET; returns the next parameter number.
using PageBinder = std::function<int(sqlite3_stmt*)>;

void readPage(Connection& c, const std::string& sql, const PageBinder& bind, std::int64_t limit, std::int64_t offset,
              EncounterPage& page) {
    sqlite3_stmt* st = c.prepare(sql + " LIMIT ? OFFSET ?");
    ResetGuard guard{st};
    const int next = bind(st);
    sqlite3_bind_int64(st, next, limit);
    sqlite3_bind_int64(st, next + 1, offset);
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) c.fail("reading a page of encounters failed", rc);
        decodeBodyInto(columnBlob(st, 1), page.encounters.emplace_back());
    }
}

PageBinder filterBinder(const PageFilter& filter, std::string_view workspaceId, const EncounterPageQuery& query) {
    return [&filter, workspaceId, &query](sqlite3_stmt* st) { return filter.bind(st, workspaceId, query); };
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

void forEachEncounterReviewGroup(Store& store, std::string_view workspaceId, const EncounterGroupVisitor& visit) {
    forEachReviewGroup(store.connection(), workspaceId, {}, visit);
}

EncounterPage queryEncounterPage(Store& store, std::string_view workspaceId, const EncounterPageQuery& query) {
    Connection& c = store.connection();
    registerFunctions(c);
    const PageFilter match(query, PageFilter::Use::Match);
    EncounterPage page;
    // A search is checked on every encounter of the workspace to count its
    // matches; their rows are kept, so that reading the page of a narrow
    // search does not check them all a second time.
    std::vector<std::int64_t> found;
    if (match.hasSearch) {
        found = rowsWhere(c, match, workspaceId, query);
        page.totalCount = static_cast<std::int64_t>(found.size());
    } else {
        page.totalCount = countMatches(c, match, workspaceId, query);
    }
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
        if (match.hasSearch) {
            std::string list = "[";
            for (const auto row : found) {
                if (list.size() > 1) list += ',';
                list += std::to_string(row);
            }
            list += ']';
            readPage(c,
                     "SELECT id, body FROM \"encounters\" WHERE rowid IN (SELECT value FROM json_each(?1))" +
                         orderBy(query.sort, query.descending),
                     [&](sqlite3_stmt* st) {
                         sqlite3_bind_text(st, 1, list.data(), static_cast<int>(list.size()), SQLITE_STATIC);
                         return 2;
                     },
                     limit, offset, page);
            return page;
        }
        readPage(c,
                 "SELECT id, body FROM \"encounters\" WHERE rowid IN (SELECT rowid FROM \"encounters\"" + match.where +
                     ")" + orderBy(query.sort, query.descending),
                 filterBinder(match, workspaceId, query), limit, offset, page);
        return page;
    }
    // From the far end the order is reversed, and so is the page read.
    const bool descending = fromEnd ? !query.descending : query.descending;
    const PageFilter walk(query, walkUse(query.sort));
    readPage(c, "SELECT id, body FROM \"encounters\"" + walk.where + orderBy(query.sort, descending),
             filterBinder(walk, workspaceId, query), limit, fromEnd ? fromEndOffset : offset, page);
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
    registerFunctions(c);
    // In row order, so that the table's pages are met in sequence.
    std::vector<TriageLevelWrite> ordered(writes.begin(), writes.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const TriageLevelWrite& a, const TriageLevelWrite& b) { return a.row < b.row; });
    std::int64_t written = 0;
    // Nearly every page of the table holds an emergency encounter, so the
    // write dirties most of it: a larger cache for its length keeps those
    // pages from being spilled to the log and dirtied again.
    const std::int64_t cacheSize = c.queryInt("PRAGMA cache_size");
    c.exec("PRAGMA cache_size=-262144");
    struct CacheRestore {
        Connection& c;
        std::int64_t size;
        ~CacheRestore() { sqlite3_exec(c.db, ("PRAGMA cache_size=" + std::to_string(size)).c_str(), nullptr, nullptr, nullptr); }
    } restore{c, cacheSize};
    store.runTransaction({"encounters"}, [&] {
        // Only the level's column changes, so only the index that holds it is
        // rewritten; the body keeps all its bytes but the level's.
        sqlite3_stmt* write = c.prepare(
            "UPDATE \"encounters\" SET \"edTriageLevel\" = ?2, body = orvane_encounter_with_triage(body, ?2) "
            "WHERE rowid = ?1");
        ResetGuard writeGuard{write};
        for (const auto& w : ordered) {
            sqlite3_bind_int64(write, 1, w.row);
            sqlite3_bind_int64(write, 2, w.level);
            const int rc = sqlite3_step(write);
            sqlite3_reset(write);
            if (rc != SQLITE_DONE) c.fail("writing an encounter's triage level failed", rc);
            written += sqlite3_changes(c.db);
        }
    });
    return written;
}

}  // namespace orvane::store
