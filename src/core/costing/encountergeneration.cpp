/*
 * Runs encounter generation and then the costing steps that depend on it. generateEncounters calls
 * the claims generator and, only when that run completes, calls addProductsAfterGeneration. That
 * step stores baseline products for the final cost centres and observed activity types, then
 * replaces the mapping issues using the full product list. Its warnings go into the result's
 * errors. missingCostCentersFor works out which default final cost centres are absent.
 * addMissingCostCenters inserts them and always finishes with a full regeneration, so the new
 * centres get products and mapping issues in the same call.
 */
#include "costing/encountergeneration.h"

#include "common/log.h"
#include "common/timeutil.h"
#include "costing/baselineproducts.h"
#include "costing/costingproducts.h"
#include "costing/mappingissues.h"
#include "ledger/costcenters.h"
#include "reference/catalogue.h"
#include "reference/vocabulary.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <algorithm>
#include <exception>
#include <set>

namespace orvane::costing {

// Mutates the passed result: it sets baselineProductsAdded and mappingIssuesFound and appends
// human-readable notes to errors. Those notes are informational and do not mark the run as failed.
void addProductsAfterGeneration(store::Store& store, std::string_view workspaceId, GenerationResult& result) {
    auto products = listProducts(store, workspaceId);
    // Taken before the new products are appended, so the "none generated" note only appears when
    // the workspace had no products at all and none were added.
    const bool hadProducts = !products.empty();
    auto added = generateBaselineProducts(workspaceId, finalCostCenters(store, workspaceId), products,
                                          result.observedActivityTypes);
    if (!added.empty()) {
        const std::string now = timeutil::isoUtcNow();
        for (std::size_t i = 0; i < added.size(); ++i) {
            // IDs combine the generation start time with the position in this batch. For example,
            // a start of 5000 ms and two added products give "prod-5000-0" and "prod-5000-1". Two
            // runs with the same start millisecond would produce the same IDs.
            added[i].id = "prod-" + std::to_string(result.generationStartMs) + "-" + std::to_string(i);
            added[i].createdAt = now;
            added[i].updatedAt = now;
        }
        // All added products go in one transaction scoped to the product table, so a failed insert
        // leaves none of them stored. The exception reaches the catch in generateEncounters.
        store.runTransaction({store::RecordTraits<store::CostingProduct>::table}, [&] { store.insertRecords(added); });
        result.errors.push_back("Added " + std::to_string(added.size()) + " DOH baseline products from standards catalog.");
        // The new products are appended so that mapping issue detection below sees them. Without
        // this, codes covered by the new baseline products would still be reported as unmapped.
        products.insert(products.end(), added.begin(), added.end());
    } else if (!hadProducts) {
        result.errors.push_back(
            "No relevant DOH baseline products were generated from current final cost centers and imported claim "
            "activity. Add products manually if needed.");
    }
    result.baselineProductsAdded = static_cast<std::int64_t>(added.size());

    auto issues = detectMappingIssues(workspaceId, result.activityVolumes, products);
    // The count is read before issues is moved into saveMappingIssues, because the vector cannot
    // be used after the move.
    const auto n = static_cast<std::int64_t>(issues.size());
    saveMappingIssues(store, workspaceId, std::move(issues));
    result.mappingIssuesFound = n;
    // Singular or plural wording: n = 1 gives "1 activity code need…", and n = 3 gives "3 activity
    // codes need…".
    if (n > 0)
        result.errors.push_back(std::to_string(n) + " activity code" + (n > 1 ? "s" : "") +
                                " need product mapping review.");
}

GenerationResult generateEncounters(store::Store& store, std::string_view workspaceId,
                                    const claims::GenerationOptions& options, Progress<ProgressSnapshot>* progress,
                                    const CancelToken* cancel) {
    // The encounter write leaves a log of a gigabyte for a large year; its copy
    // into the database waits until the products are saved, so that their
    // small commits do not stop for it, and then runs in the background.
    const store::Store::CheckpointHold holdCopies(store);
    GenerationResult result;
    // Only the claims base part of result is assigned, so baselineProductsAdded and
    // mappingIssuesFound stay 0 until the product step sets them.
    static_cast<claims::GenerationResult&>(result) =
        claims::generateEncounters(store, workspaceId, options, progress, cancel);
    // A cancelled or incomplete claims run skips products and mapping issues and returns the
    // claims result unchanged.
    if (!result.completed) return result;
    try {
        if (progress)
            progress->report({"products", "Adding baseline products", result.encountersCreated, result.encountersCreated});
        addProductsAfterGeneration(store, workspaceId, result);
    } catch (const std::exception& e) {
        // Any exception in the product step replaces the whole result with a default one. It keeps
        // only the exception message and the claims duration, so encounter counts from the
        // completed run are not reported.
        GenerationResult failed;
        failed.errors = {e.what()};
        failed.durationMs = result.durationMs;
        return failed;
    }
    return result;
}

std::vector<MissingCostCenter> missingCostCentersFor(store::Store& store, std::string_view workspaceId,
                                                     const std::vector<std::string>& missingBuckets) {
    // When the caller passes no buckets, the candidate list is each activity type's default
    // bucket, deduplicated and kept in first-seen order.
    std::vector<std::string> buckets = missingBuckets;
    if (buckets.empty())
        for (const auto& t : reference::activityTypes())
            if (std::find(buckets.begin(), buckets.end(), t.defaultBucket) == buckets.end())
                buckets.emplace_back(t.defaultBucket);
    // Both sets are built from final cost centres only. A bucket counts as covered when
    // costCenterBucket yields one for a centre, whether from its field or by inference.
    std::set<std::string, std::less<>> covered;
    std::set<std::string, std::less<>> finalCodes;
    for (const auto& cc : ledger::listCostCenters(store, workspaceId)) {
        if (!ledger::isFinal(cc)) continue;
        finalCodes.insert(cc.code);
        if (const auto b = claims::costCenterBucket(cc)) covered.insert(*b);
    }
    std::vector<MissingCostCenter> out;
    for (const auto& b : buckets) {
        // The candidate is skipped if it is not a known cost bucket, is already covered, has no
        // default centre, or its default code is already taken by a final centre.
        if (!reference::isCostBucket(b) || covered.contains(b)) continue;
        const auto* def = reference::defaultFinalCostCenterForBucket(b);
        if (!def || finalCodes.contains(def->code)) continue;
        // Two buckets that share a default code yield a single entry, which keeps the first
        // bucket's details. Output order follows the bucket list.
        if (std::any_of(out.begin(), out.end(), [&](const MissingCostCenter& m) { return m.code == def->code; }))
            continue;
        out.push_back({std::string(def->bucket), std::string(def->code), std::string(def->name),
                       std::string(def->clinicalService)});
    }
    return out;
}

AddMissingResult addMissingCostCenters(store::Store& store, std::string_view workspaceId,
                                       const std::vector<std::string>& missingBuckets,
                                       const claims::GenerationOptions& options, Progress<ProgressSnapshot>* progress,
                                       const CancelToken* cancel) {
    AddMissingResult r;
    const auto noteFailure = [&](const std::string& message) {
        log::write("Encounters", "Adding a missing cost center failed: " + message);
        r.addErrors.push_back(message);
    };
    try {
        // If the ledger is locked, nothing is inserted and the message is recorded, but the
        // regeneration below still runs.
        if (auto unlocked = ledger::requireUnlocked(store, workspaceId); !unlocked) {
            noteFailure(unlocked.error());
        } else {
            for (const auto& m : missingCostCentersFor(store, workspaceId, missingBuckets)) {
                // Each insert has its own try, so one failing cost centre does not stop the rest.
                // Only centres that were actually inserted are listed in addedCostCenterIds.
                try {
                    const auto cc = ledger::buildCostCenter(ledger::newCostCenterId(), workspaceId,
                                                            {m.code, m.name, ledger::kTypeFinal, m.bucket,
                                                             m.clinicalService, {}});
                    store.insertRecord(cc);
                    r.addedCostCenterIds.push_back(cc.id);
                } catch (const std::exception& e) {
                    noteFailure(e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        noteFailure(e.what());
    }
    // Regeneration runs whatever happened above. Its own failures show up in r.generation.errors,
    // not in addErrors.
    r.generation = costing::generateEncounters(store, workspaceId, options, progress, cancel);
    return r;
}

}  // namespace orvane::costing
