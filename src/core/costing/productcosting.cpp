/*
 * Turns encounter bucket costs into product cost rows in two ways, both feeding claims one at a
 * time into a single ProductCostSplitter and turning its SplitRows into store::ProductCost
 * records. computeProductCosts works on records held in memory and keeps every row unmerged.
 * runProductCosting reads a workspace's stored records: first the encounters into a map keyed by
 * claim ID, then the claims as a stream, splitting each period claim once. It then checks
 * conservation and writes the run, then its rows in batches that merge rows, then an audit entry.
 * The CSV writers share one row format, and the export writes through a temporary file that is
 * renamed into place.
 */
#include "costing/productcosting.h"

#include "claims/encounterrules.h"
#include "claims/numbertext.h"
#include "common/keys.h"
#include "common/timeutil.h"
#include "costing/costingrules.h"
#include "costing/productcostsplit.h"
#include "reference/vocabulary.h"
#include "sheets/csv.h"
#include "store/decodeahead.h"
#include "store/keyorder.h"
#include "store/productcostruns.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace orvane::costing {

namespace {

using store::iv;

// The least number of records a batch is filled to before it is handed on. A claim's rows are
// never cut, so a batch can pass this by up to one claim's rows less one.
constexpr std::size_t kRowBatch = 20000;
// How many of the run's warnings are copied into the audit entry.
constexpr std::size_t kAuditWarnings = 20;

// Assigns every field of the row that the split decides, reusing the texts it holds.
void fillRecord(store::ProductCost& row, const ProductCostSplitter& splitter, const SplitRow& r,
                std::string_view claimId) {
    const auto& product = splitter.product(r.product);
    row.claimId.assign(claimId);
    row.productId.assign(product.id);
    row.productCode.assign(product.code);
    row.productName.assign(product.name);
    row.costBucket.assign(ProductCostSplitter::bucketKey(r.bucket));
    row.quantity = r.quantity;
    row.rvuWeight = r.rvuWeight;
    row.weight = r.weight;
    row.directCost = r.directCost;
    row.overheadCost = r.overheadCost;
    // The total is derived here, so a merge of two rows must add to totalCost as well as to the
    // parts.
    row.totalCost = r.directCost + r.overheadCost;
}

// Builds a fresh record for the in-memory computation, which returns every split row as its own
// record.
store::ProductCost toRecord(const ProductCostSplitter& splitter, const SplitRow& r, const std::string& claimId) {
    store::ProductCost row;
    fillRecord(row, splitter, r, claimId);
    return row;
}

// The start and end texts are read with claims::readClaimDate. An absent end stays empty, and a
// start that is not read leaves startMs empty, which the split treats as a length of stay of zero.
ClaimFacts factsOf(std::string_view claimId, std::int64_t encounterType, const std::string& start,
                   const std::optional<std::string>& end, std::string_view activitiesJson) {
    ClaimFacts f;
    f.claimId = claimId;
    f.encounterType = encounterType;
    f.startMs = claims::readClaimDate(start);
    f.endMs = end ? claims::readClaimDate(*end) : std::nullopt;
    f.activitiesJson = activitiesJson;
    return f;
}

}  // namespace

// ---------------------------------------------------------------- the pure computation

ProductCostingResult computeProductCosts(const ProductCostingInput& input) {
    // One splitter serves every encounter, so its warnings, statistics, diagnostics and caches add
    // up over the whole input.
    ProductCostSplitter splitter(input.products, input.activityCodeMappings, input.periodStartMs, input.periodEndMs);
    std::unordered_map<std::string_view, const ProductCostingClaim*> claims;
    // try_emplace keeps the first claim of an ID and ignores later ones. The keys are views into
    // input.claims, which outlives the map.
    for (const auto& c : input.claims) claims.try_emplace(c.claimId, &c);
    std::unordered_map<std::string_view, ClaimMinutes> minutes;
    // As with the claims, the first minutes record of a claim ID wins.
    for (const auto& m : input.minutes) minutes.try_emplace(m.claimId, claimMinutesOf(m));

    SplitRows rows;
    // The encounter's position is the claim index carried by its rows, and it is mapped back to a
    // claim ID when the records are built.
    for (std::size_t i = 0; i < input.encounters.size(); ++i) {
        const auto& e = input.encounters[i];
        if (!input.includeWip2And3 && (e.wipCategory == 2 || e.wipCategory == 3)) continue;
        const auto claim = claims.find(e.claimId);
        // An encounter without claim data yields a warning and no rows; its cost appears in
        // neither the rows nor the conservation figures.
        if (claim == claims.end()) {
            splitter.warnings().add(fmt::format(
                "Missing claim data for ClaimID {}; skipping product costing for this encounter", e.claimId));
            continue;
        }
        const auto& c = *claim->second;
        // Cost lines are summed per bucket, with allocated lines kept apart as overhead.
        BucketCosts costs;
        for (const auto& line : e.costs) costs.add(line);
        const auto m = minutes.find(e.claimId);
        // Without a primary cost centre the pointer is null, which makes every product applicable.
        splitter.split(factsOf(c.claimId, c.encounterType, c.encounterStart, c.encounterEnd, c.activitiesJson),
                       static_cast<std::uint32_t>(i), e.primaryCostCenterId ? &*e.primaryCostCenterId : nullptr, costs,
                       m == minutes.end() ? nullptr : &m->second, rows);
    }

    ProductCostingResult result;
    result.rows.reserve(rows.size());
    // r.claim is the encounter index passed to split above.
    for (const auto& r : rows) result.rows.push_back(toRecord(splitter, r, input.encounters[r.claim].claimId));
    result.warnings = splitter.warnings().finish();
    result.warningCount = splitter.warnings().count();
    result.activityStats = splitter.activityStats();
    result.diagnostics = splitter.diagnostics();
    result.conservation = splitter.conservation();
    return result;
}

// ---------------------------------------------------------------- the stored run

namespace {

// An encounter as the split needs it: its cost centre and its bucket costs.
struct EncounterEntry {
    // Every record of the claim ID is counted, but only the first one seen carries the costs.
    std::uint32_t records = 0;  // encounter records with this claim ID
    // Set once the entry has been handed to the split, so it is split at most once.
    bool used = false;
    std::optional<std::int64_t> wipCategory;
    // Index 0 is the empty entry that costCenters starts with, so it never names a real cost
    // centre.
    std::uint32_t costCenter = 0;  // index into the interned cost centres; 0 = none
    BucketCosts costs;
};

// The activity statistics in the shape used by the audit entry.
nlohmann::json statsJson(const ActivityStats& s) {
    return {{"totalActivities", s.totalActivities},
            {"unmappedActivities", s.unmappedActivities},
            {"unmappedByBucket", s.unmappedByBucket}};
}

nlohmann::json metricsJson(const PeriodMetrics& m) {
    return {{"totalClaims", m.totalClaims},
            {"overlapClaims", m.overlapClaims},
            {"totalEncounters", m.totalEncounters},
            {"overlapEncounters", m.overlapEncounters}};
}

// Forwards progress only when a sink was given, so the phases can report unconditionally.
struct Report {
    Progress<ProgressSnapshot>* progress;
    void operator()(const char* phase, const char* message, std::int64_t done, std::int64_t total) const {
        if (progress) progress->report(ProgressSnapshot{phase, message, done, total});
    }
};

}  // namespace

Result<ProductCostingRunResult> runProductCosting(store::Store& store, std::string_view workspaceId,
                                                  const ProductCostingOptions& options,
                                                  Progress<ProgressSnapshot>* progress, const CancelToken* cancel) {
    using R = Result<ProductCostingRunResult>;
    const Report report{progress};
    const auto cancelled = [cancel] { return cancel && cancel->requested(); };
    // Every query below is limited to this workspace through this index key.
    const store::IndexKey wsKey{iv(workspaceId)};

    // 1. The period.
    std::optional<std::string> periodId = options.periodId;
    // Without an explicit period the workspace settings' active period is used; if neither is set
    // the run fails before anything is read.
    if (!periodId) periodId = store::getSettings(store).activePeriodId;
    if (!periodId) return R::failure(store::kNoActivePeriodMessage);
    const auto period = store.getRecord<store::CostingPeriod>(*periodId);
    const auto periodStart = period ? timeutil::parseIso8601(period->startDate) : std::nullopt;
    const auto periodEnd = period ? timeutil::parseIso8601(period->endDate) : std::nullopt;
    // A missing period, one that belongs to another workspace, or dates that do not parse all fail
    // as NotFound before anything is stored.
    if (!period || period->workspaceId != workspaceId || !periodStart || !periodEnd)
        return R::failure("Active costing period not found for this workspace.", ErrorKind::NotFound);

    ProductCostingRunResult out;
    auto& metrics = out.periodMetrics;

    // Products, mappings and minutes, indexed once.
    const auto products = store.queryWhere<store::CostingProduct>("workspaceId", wsKey);
    const auto mappings = store.queryWhere<store::ActivityCodeMapping>("workspaceId", wsKey);
    std::unordered_map<std::string, ClaimMinutes> minutes;
    // The first minutes record stored for a claim ID is the one used.
    store.forEachWhere<store::EncounterMinutes>("workspaceId", wsKey, [&](const store::EncounterMinutes& m) {
        minutes.try_emplace(m.claimId, claimMinutesOf(m));
    });
    std::optional<std::unordered_set<std::string>> only;
    // When claim IDs are given, only those claims are split. An empty list gives an empty set, so
    // no claim is split, although totalClaims still counts every claim.
    if (options.claimIds) only.emplace(options.claimIds->begin(), options.claimIds->end());

    // The encounters by claim ID: the first in key order carries the costs, as
    // the engine writes them to that one.
    std::unordered_map<std::string, EncounterEntry> encounters;
    // The empty first entry reserves index 0 for "no cost centre".
    std::vector<std::string> costCenters{""};
    std::unordered_map<std::string, std::uint32_t> costCenterIndex;
    // read is reset by each readAll call; stopped tells the caller that cancellation cut the walk
    // short.
    std::int64_t read = 0;
    bool stopped = false;
    // Rows are stepped through on this thread and decoded on a second one, in order.
    const auto readAll = [&](std::string_view table, const char* phase, const char* message, std::int64_t total,
                             auto& decode) {
        read = 0;
        store.rawQuery(table, "workspaceId", wsKey, store::Store::QueryOrder::KeyWalk,
                       [&](std::string_view, std::string_view body) {
                           decode.push(body);
                           // The mask 4095 makes the cancel check and the progress report run once
                           // every 4096 rows, for example after rows 4096 and 8192.
                           if ((++read & 4095) == 0) {
                               if (cancelled()) {
                                   stopped = true;
                                   // Returning false ends the walk; finish below still runs, so
                                   // everything already pushed is decoded.
                                   return false;
                               }
                               report(phase, message, read, total);
                           }
                           return true;
                       });
        // The maps filled by the decode callbacks are read only after finish returns.
        decode.finish();
    };
    {
        store::DecodeOnSecondThread<store::Encounter> decode([&](const store::Encounter& e) {
            // totalEncounters counts every encounter record, duplicates included.
            ++metrics.totalEncounters;
            auto [it, added] = encounters.try_emplace(e.encounterNumber);
            ++it->second.records;
            // Only the first record of an encounter number in key order sets the category, cost
            // centre and costs; later ones only add to records.
            if (!added) return;
            auto& entry = it->second;
            entry.wipCategory = e.wipCategory;
            if (!e.costCenterId.empty()) {
                // Cost centre IDs are interned: a new ID gets the next index, so the first ID seen
                // gets 1 because costCenters already holds the empty entry.
                const auto [cc, fresh] =
                    costCenterIndex.try_emplace(e.costCenterId, static_cast<std::uint32_t>(costCenters.size()));
                if (fresh) costCenters.push_back(e.costCenterId);
                entry.costCenter = cc->second;
            }
            for (const auto& line : e.costs) entry.costs.add(line);
        });
        // A total of 0 reports this phase without a known end.
        readAll(store::RecordTraits<store::Encounter>::table, "read", "Reading encounters", 0, decode);
    }
    // Cancelling while encounters are read stores nothing.
    if (stopped) return R::failure("Product costing cancelled", ErrorKind::Cancelled);

    // 2-3. The period claims, one row per claim ID (the earliest import's), split as they stream.
    ProductCostSplitter splitter(products, mappings, *periodStart, *periodEnd);
    SplitRows rows;
    std::vector<std::string> claimIds;
    std::unordered_set<std::string> seen;
    // The claim count is the progress total for the split phase and sizes the set of seen IDs.
    const std::int64_t claimCount = store.countWhere<store::Claim>("workspaceId", wsKey);
    seen.reserve(static_cast<std::size_t>(claimCount));
    {
        store::DecodeOnSecondThread<store::Claim> decode([&](const store::Claim& c) {
            // Later claims with an ID already seen are ignored entirely, so the first in key order
            // is the one costed and counted.
            if (!seen.insert(c.claimId).second) return;
            ++metrics.totalClaims;
            const auto facts = factsOf(c.claimId, c.encounterType, c.encounterStart, c.encounterEnd, c.activitiesJson);
            // Claims outside the period count only in totalClaims.
            if (!overlapsCostingPeriod(facts.startMs, facts.endMs, *periodStart, *periodEnd)) return;
            // The claim ID filter is applied after the period check, so overlapClaims counts only
            // the selected period claims.
            if (only && !only->contains(c.claimId)) return;
            ++metrics.overlapClaims;
            const auto e = encounters.find(c.claimId);
            // A period claim without an encounter is counted but gets no rows and, unlike in
            // computeProductCosts, no warning.
            if (e == encounters.end()) return;
            auto& entry = e->second;
            // Every encounter record with this number adds to overlapEncounters, even though only
            // the first one carries the costs.
            metrics.overlapEncounters += entry.records;
            if (entry.used) return;
            entry.used = true;
            // WIP categories 2 and 3 are always left out of a stored run.
            if (entry.wipCategory == 2 || entry.wipCategory == 3) return;
            const auto m = minutes.find(c.claimId);
            // The claim's position in claimIds is the index its rows carry, and the write phase
            // uses it to recover the ID.
            const auto index = static_cast<std::uint32_t>(claimIds.size());
            claimIds.push_back(c.claimId);
            // Cost centre index 0 passes a null pointer, so every product applies.
            splitter.split(facts, index, entry.costCenter ? &costCenters[entry.costCenter] : nullptr, entry.costs,
                           m == minutes.end() ? nullptr : &m->second, rows);
        });
        readAll(store::RecordTraits<store::Claim>::table, "split", "Costing products", claimCount, decode);
    }
    if (stopped) return R::failure("Product costing cancelled", ErrorKind::Cancelled);
    // Frees the encounter map and seen IDs before the rows are written.
    encounters.clear();
    seen.clear();

    out.conservation = splitter.conservation();
    // A bucket whose rows drift from its cost by more than the tolerance aborts the run before the
    // run record or any row is stored.
    if (out.conservation.maxBucketDrift > kProductSplitTolerance)
        return R::failure(fmt::format("Product costing stopped: the rows of an encounter's bucket differ from its cost "
                                      "by {:.6f}; nothing was stored.",
                                      out.conservation.maxBucketDrift));
    // This is the last point at which cancellation takes effect; once the run record is created,
    // writing goes on to the end.
    if (cancelled()) return R::failure("Product costing cancelled", ErrorKind::Cancelled);

    // 4. The run, then its rows.
    double totalCost = 0;
    // The total is taken over the unmerged rows. Merging only adds rows together, so the stored
    // rows keep the same total.
    for (const auto& r : rows) totalCost += r.directCost + r.overheadCost;
    out.rowCount = static_cast<std::int64_t>(rows.size());
    out.totalCost = totalCost;
    out.warnings = splitter.warnings().finish();
    out.activityStats = splitter.activityStats();
    out.diagnostics = splitter.diagnostics();

    auto& run = out.run;
    run.id = store::newProductCostRunId();
    run.workspaceId = std::string(workspaceId);
    run.periodId = period->id;
    run.status = "completed";
    // recordCount is the number of rows before merging; storedRowCount below gives the count after
    // merging.
    run.recordCount = out.rowCount;
    run.totalCost = totalCost;
    run.warningCount = splitter.warnings().count();
    run.warnings = out.warnings;
    run.diagnostics = toJson(out.diagnostics);
    run.createdAt = timeutil::isoUtcNow();
    // The run record is created before its rows are written.
    store::createProductCostRun(store, run);

    // Rows of one claim are contiguous; a batch never cuts a claim, so they merge within it.
    std::size_t next = 0;
    std::int64_t written = 0;
    // The callback fills the batch and returns whether rows remain. Records left in the batch by
    // an earlier call are overwritten in place by fillRecord, so their strings are reused, and the
    // resize drops any surplus.
    out.storedRowCount = store::saveProductCostsInBatches(store, run, [&](std::vector<store::ProductCost>& batch) {
        std::size_t filled = 0;
        while (next < rows.size() && filled < kRowBatch) {
            const std::uint32_t claim = rows[next].claim;
            const std::size_t from = filled;
            // Takes every contiguous row of one claim, even when that passes kRowBatch.
            for (; next < rows.size() && rows[next].claim == claim; ++next) {
                const SplitRow& r = rows[next];
                const auto& product = splitter.product(r.product);
                const std::string_view bucket = ProductCostSplitter::bucketKey(r.bucket);
                bool merged = false;
                // The merge search is limited to this claim's records, from index from up to
                // filled. Two rows with the same product and bucket, such as a Duration product
                // that gets one row from its bucket and one from its activities, become one
                // record; costs of 3 and 5 become 8. rvuWeight keeps the first row's value.
                for (std::size_t i = from; i < filled && !merged; ++i) {
                    auto& b = batch[i];
                    if (b.costBucket != bucket || b.productId != product.id) continue;
                    b.quantity += r.quantity;
                    b.weight += r.weight;
                    b.directCost += r.directCost;
                    b.overheadCost += r.overheadCost;
                    b.totalCost += r.directCost + r.overheadCost;
                    merged = true;
                }
                if (merged) continue;
                if (filled == batch.size()) batch.emplace_back();
                fillRecord(batch[filled++], splitter, r, claimIds[claim]);
            }
        }
        batch.resize(filled);
        written += static_cast<std::int64_t>(filled);
        // written counts merged records, so it can end below the computed rowCount used as the
        // total.
        report("write", "Writing product costs", written, out.rowCount);
        return next < rows.size();
    });
    // The split rows are no longer needed once they are stored.
    rows.clear();

    // 5. The audit entry.
    nlohmann::json firstWarnings = nlohmann::json::array();
    // The audit entry carries at most kAuditWarnings of the run's warnings, in the order they were
    // kept.
    for (std::size_t i = 0; i < out.warnings.size() && i < kAuditWarnings; ++i) firstWarnings.push_back(out.warnings[i]);
    store::AuditEntry entry;
    entry.workspaceId = std::string(workspaceId);
    entry.periodId = period->id;
    entry.action = "PRODUCT_COSTING_RUN";
    entry.entityType = "productCostRun";
    entry.entityId = run.id;
    // The warning count is the number of warnings raised, including those dropped from the kept
    // list.
    entry.afterValue = store::Json{{"periodId", period->id},
                                   {"recordCount", run.recordCount},
                                   {"totalCost", totalCost},
                                   {"warningCount", *run.warningCount},
                                   {"warnings", std::move(firstWarnings)},
                                   {"activityStats", statsJson(out.activityStats)},
                                   {"diagnostics", *run.diagnostics},
                                   {"periodMetrics", metricsJson(metrics)}};
    // The audit entry is added only after the run and its rows are stored.
    store::addAuditEntry(store, std::move(entry));
    return out;
}

// ---------------------------------------------------------------- CSV

void writeProductCostsCsvHeader(std::ostream& out) {
    // The header has no line break; callers write '\n' before each row, so the text never ends
    // with a line feed.
    out << "ClaimID,ProductCode,ProductName,CostBucket,Quantity,RVUWeight,Weight,DirectCost,OverheadCost,TotalCost";
}

// Builds the whole line in one string and writes it once; text fields go through csvField, and
// values that are not finite are written as 0.
void writeProductCostsCsvRow(std::ostream& out, const store::ProductCost& row) {
    std::string line;
    const auto field = [&](std::string_view text) {
        line += sheets::csvField(text);
        line.push_back(',');
    };
    const auto number = [&](double value) {
        // Quantities and weights are written by claims::appendNumber rather than with fixed
        // decimals.
        claims::appendNumber(line, std::isfinite(value) ? value : 0.0);
        line.push_back(',');
    };
    field(row.claimId);
    field(row.productCode);
    field(row.productName);
    field(row.costBucket);
    number(row.quantity);
    number(row.rvuWeight);
    number(row.weight);
    // Costs use six fixed decimals. A tiny negative such as -0.0000001 formats as "-0.000000", and
    // its sign is removed so that it reads "0.000000".
    const auto cost = [&](double value, bool last) {
        std::string text = fmt::format("{:.6f}", std::isfinite(value) ? value : 0.0);
        if (text == "-0.000000") text.erase(0, 1);
        line += text;
        if (!last) line.push_back(',');
    };
    cost(row.directCost, false);
    cost(row.overheadCost, false);
    cost(row.totalCost, true);
    out << line;
}

Result<std::int64_t> exportProductCostsCsv(store::Store& store, std::string_view runId,
                                           const std::filesystem::path& file) {
    using R = Result<std::int64_t>;
    std::filesystem::path temp = file;
    // The temporary file sits beside the target with a random suffix, so the rename stays within
    // one directory.
    temp += ".part-" + keys::randomBase36();
    std::int64_t count = 0;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return R::failure(fmt::format("Cannot write {}: {}", file.string(), std::strerror(errno)), ErrorKind::Io);
        writeProductCostsCsvHeader(out);
        // The callback returns the stream's state, so a failed write can end the walk early.
        store::forEachProductCostOfRun(store, runId, [&](const store::ProductCost& row) {
            out << '\n';
            writeProductCostsCsvRow(out, row);
            ++count;
            return static_cast<bool>(out);
        });
        out.flush();
        // errno is saved before close and remove can change it; the partial temporary file is then
        // deleted and the target is left untouched.
        if (!out) {
            const int error = errno;
            out.close();
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return R::failure(fmt::format("Cannot write {}: {}", file.string(), std::strerror(error)), ErrorKind::Io);
        }
    }
    std::error_code ec;
    // The rename replaces any existing file; if it fails, the temporary file is removed and the
    // old file stays.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return R::failure(fmt::format("Cannot write {}: {}", file.string(), ec.message()), ErrorKind::Io);
    }
    // The count is the number of rows written, not counting the header.
    return count;
}

// Builds the same text as the streaming writers, in memory.
std::string productCostsCsv(const std::vector<store::ProductCost>& rows) {
    std::ostringstream out;
    writeProductCostsCsvHeader(out);
    for (const auto& row : rows) {
        out << '\n';
        writeProductCostsCsvRow(out, row);
    }
    return out.str();
}

}  // namespace orvane::costing
