/*
 * Prior-year WIP cost records are built from a claim list and stored per workspace, period and
 * claim. The import finds the claim, year and prior-amount columns by aliases. It reads any other
 * column whose header names a cost bucket plus a total kind or a cost type as a cost column. Each
 * row becomes one record in the most detailed mode its amounts allow. Every id comes from
 * putUnder, so saving, importing and listing use the same key, and writes happen only inside store
 * transactions.
 */
#include "costing/wipprioryear.h"

#include "claims/listfile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace orvane::costing {

namespace {

using store::iv;

// A cost column holding less than this, either way, is taken as empty.
constexpr double kSmallestAmount = 0.01;

// What a cost column of the file feeds: a bucket's direct or overhead total, or
// one cost type of a bucket.
struct CostColumn {
    std::size_t column = 0;
    std::string bucket;
    std::string costType;  // empty for a total
    // Chooses which half of the bucket's WipBucketTotal a total column adds to; it only matters
    // when costType is empty.
    bool overhead = false;
};

// The header is compared with normalizeColumnName output, so it must already be in that form. A
// bucket matches by prefix, and the remainder decides the kind: "direct" or "overhead" gives a
// total, and a normalized cost-type key gives an entry. When the remainder fits nothing, the loop
// moves on to the next bucket, so a bucket key that is a prefix of a longer key does not hide it.
std::optional<CostColumn> costColumn(std::string_view header, std::size_t column) {
    for (const auto& b : reference::costBuckets()) {
        const std::string key = claims::normalizeColumnName(b.key);
        if (!header.starts_with(key)) continue;
        const auto rest = header.substr(key.size());
        if (rest == "direct" || rest == "overhead")
            return CostColumn{column, std::string(b.key), {}, rest == "overhead"};
        for (const auto& t : reference::costTypes())
            if (rest == claims::normalizeColumnName(t.key))
                return CostColumn{column, std::string(b.key), std::string(t.key), false};
    }
    return std::nullopt;
}

// Reads the run of digits at the start of the trimmed text: "2023-24" gives 2023, while "FY2023"
// and an empty cell give nothing. At most 18 digits are read, so the value cannot overflow a
// 64-bit integer.
std::optional<std::int64_t> leadingYear(std::string_view value) {
    const auto t = text::trimView(value);
    std::int64_t year = 0;
    std::size_t digits = 0;
    for (; digits < t.size() && digits < 18 && t[digits] >= '0' && t[digits] <= '9'; ++digits)
        year = year * 10 + (t[digits] - '0');
    if (digits == 0) return std::nullopt;
    return year;
}

std::string joinedId(std::string_view workspaceId, std::string_view periodId, std::string_view claimId) {
    std::string id;
    id.reserve(workspaceId.size() + periodId.size() + claimId.size() + 2);
    id.append(workspaceId).append("|").append(periodId).append("|").append(claimId);
    return id;
}

// Must run after claimId is set, because the id is built from it.
void putUnder(store::WipPriorYearCost& r, std::string_view workspaceId, std::string_view periodId) {
    r.workspaceId = std::string(workspaceId);
    r.periodId = std::string(periodId);
    r.id = joinedId(workspaceId, periodId, r.claimId);
}

}  // namespace

std::string wipPriorYearCostId(std::string_view workspaceId, std::string_view periodId, std::string_view claimId) {
    return joinedId(workspaceId, periodId, claimId);
}

// Only the mode's own field is summed, and only when it is present; a mode whose field is missing
// falls through to totalAmount. For example, a bucket_total record with direct 100 and overhead 20
// in one bucket gives 120.
double priorYearAmount(const store::WipPriorYearCost& record) {
    double sum = 0;
    if (record.mode == kWipModeBucketType && record.costsByBucketType) {
        for (const auto& e : *record.costsByBucketType) sum += e.amount;
        return sum;
    }
    if (record.mode == kWipModeBucketTotal && record.bucketTotals) {
        for (const auto& [bucket, t] : *record.bucketTotals) sum += t.direct + t.overhead;
        return sum;
    }
    return record.totalAmount.value_or(0);
}

std::int64_t saveWipPriorYearCosts(store::Store& store, std::string_view workspaceId, std::string_view periodId,
                                   std::vector<store::WipPriorYearCost> records) {
    // Every record is placed under the given workspace and period whatever it carried before, so
    // its id matches the key used for listing.
    for (auto& r : records) putUnder(r, workspaceId, periodId);
    store.runTransaction({"wipPriorYearCosts"}, [&] { store.putRecords(records); });
    return static_cast<std::int64_t>(records.size());
}

std::vector<store::WipPriorYearCost> listWipPriorYearCosts(store::Store& store, std::string_view workspaceId,
                                                           std::string_view periodId) {
    std::vector<store::WipPriorYearCost> out;
    store.forEachWhere<store::WipPriorYearCost>("workspaceId+periodId", {iv(workspaceId), iv(periodId)},
                                                [&](const store::WipPriorYearCost& r) { out.push_back(r); });
    // Sorted here so that callers get claim order whatever order the index walk yields.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.claimId < b.claimId; });
    return out;
}

Result<WipImportResult> importWipPriorYearCosts(store::Store& store, std::string_view workspaceId,
                                                std::string_view periodId, const std::filesystem::path& file,
                                                bool acknowledged) {
    using R = Result<WipImportResult>;
    // These checks run in this order before the file is read: the workspace exists, it is not
    // submitted, and the period belongs to it.
    const auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return R::failure("Workspace not found", ErrorKind::NotFound);
    if (store::isSubmitted(*ws)) return R::failure("Workspace is submitted - prior-year costs are locked", ErrorKind::Conflict);
    const auto period = store.getRecord<store::CostingPeriod>(periodId);
    if (!period || period->workspaceId != workspaceId)
        return R::failure("Costing period not found in this workspace", ErrorKind::NotFound);

    auto list = claims::readClaimListFile(file);
    if (!list) return R(list.errorValue());
    if (list->rows.empty()) return R::failure("No rows found in file");

    const auto claimCols = claims::columnsAmong(*list, {"claimid", "claim"});
    const auto yearCols = claims::columnsAmong(*list, {"priorperiodyear", "prioryear", "priorfinancialyear"});
    const auto amountCols = claims::columnsAmong(*list, {"prioryearamount", "previousyearamount", "prioramount"});
    std::vector<CostColumn> costCols;
    // Columns already taken as claim, year or prior amount are skipped, so a header matched by an
    // alias is never read as a cost column as well.
    for (std::size_t i = 0; i < list->headers.size(); ++i) {
        const auto named = [i](const std::vector<std::size_t>& cols) {
            return std::find(cols.begin(), cols.end(), i) != cols.end();
        };
        if (named(claimCols) || named(yearCols) || named(amountCols)) continue;
        if (auto c = costColumn(list->headers[i], i)) costCols.push_back(std::move(*c));
    }

    const std::string now = timeutil::isoUtcNow();
    std::vector<store::WipPriorYearCost> records;
    std::unordered_map<std::string, std::size_t> byClaim;  // claim -> its record; a later row replaces it
    // Counts every approximated row, including rows that a later row of the same claim replaces,
    // so it can exceed the number of approximated records stored.
    std::int64_t approximated = 0;
    for (const auto& row : list->rows) {
        const std::string claimId = claims::firstValue(row, claimCols);
        if (claimId.empty()) continue;
        store::WipPriorYearCost r;
        r.claimId = claimId;
        r.priorPeriodYear = leadingYear(claims::firstValue(row, yearCols));
        std::vector<store::WipCostByBucketType> entries;
        std::map<std::string, store::WipBucketTotal> totals;
        for (const auto& c : costCols) {
            // A row shorter than the header gives 0 for its missing cells.
            const double v = c.column < row.size() ? claims::listNumber(row[c.column]) : 0;
            // The negated comparison also skips NaN, along with amounts under 0.01 either way;
            // negative amounts of at least that size are kept.
            if (!(std::fabs(v) >= kSmallestAmount)) continue;
            if (!c.costType.empty()) entries.push_back({c.bucket, c.costType, v});
            else (c.overhead ? totals[c.bucket].overhead : totals[c.bucket].direct) += v;
        }
        // A bucket whose direct and overhead add up to exactly zero does not count as a total.
        const bool anyTotal = std::any_of(totals.begin(), totals.end(),
                                          [](const auto& t) { return t.second.direct != 0 || t.second.overhead != 0; });
        const double prior = claims::listNumber(claims::firstValue(row, amountCols));
        // The most detailed data wins. A row with a cost-type amount of 50 and a direct total of
        // 200 becomes bucket_type with only the 50, and the 200 is dropped. The prior amount is
        // used only when no cost column holds anything, and it must be positive; otherwise the row
        // is skipped.
        if (!entries.empty()) {
            r.mode = kWipModeBucketType;
            r.costsByBucketType = std::move(entries);
            r.isApproximated = false;
        } else if (anyTotal) {
            r.mode = kWipModeBucketTotal;
            r.bucketTotals = std::move(totals);
        } else if (prior > 0) {
            r.mode = kWipModeTotalOnly;
            r.totalAmount = prior;
        } else {
            continue;
        }
        // Every mode other than bucket_type is an approximation and carries the caller's
        // acknowledgment flag.
        if (r.mode != kWipModeBucketType) {
            r.isApproximated = true;
            r.acknowledgedApproximation = acknowledged;
            ++approximated;
        }
        r.source = "imported";
        r.sourceFile = file.string();
        r.importedAt = now;
        r.updatedAt = now;
        putUnder(r, workspaceId, periodId);
        // The first row of a claim fixes its position. A later row overwrites that record in
        // place, so the records keep the order in which claims first appear.
        if (const auto [it, added] = byClaim.try_emplace(claimId, records.size()); added) records.push_back(std::move(r));
        else records[it->second] = std::move(r);
    }
    // Both failures come before any write, so a rejected file leaves the store unchanged.
    if (records.empty()) return R::failure("No usable rows found. Expected ClaimID + amounts.");
    if (approximated > 0 && !acknowledged)
        return R::failure("File contains " + std::to_string(approximated) +
                          " row(s) that require approximation. Check the acknowledgment box and import again.");

    WipImportResult result;
    result.recordCount = static_cast<std::int64_t>(records.size());
    result.approximatedCount = approximated;
    result.message = "Imported " + std::to_string(result.recordCount) + " prior-year cost records.";
    // Records and the audit entry share one transaction, so neither is stored without the other.
    store.runTransaction({"wipPriorYearCosts", "auditLogs"}, [&] {
        store.putRecords(records);
        store::AuditEntry entry;
        entry.workspaceId = std::string(workspaceId);
        entry.periodId = std::string(periodId);
        entry.action = "WIP_IMPORT";
        entry.entityType = "wipPriorYearCosts";
        entry.entityId = "ws:" + std::string(workspaceId);
        entry.afterValue = store::Json{{"recordCount", result.recordCount},
                                       {"approximatedCount", result.approximatedCount},
                                       {"sourceFile", file.string()}};
        store::addAuditEntry(store, entry);
    });
    return result;
}

}  // namespace orvane::costing
