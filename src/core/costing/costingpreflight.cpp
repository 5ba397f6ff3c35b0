/*
 * Builds the Costing stage's pre-run checklist from the store: it reads the workspace, the period,
 * the included GL rows, the claims, the encounters, the products, the open mapping issues and the
 * approved allocation run, tallies them into the summary, and then turns those tallies into twelve
 * checks with pass or fail text and an action link. Claims are deduplicated by claim ID, and the
 * first row met in key order is the one that counts. CoverageBuckets maps each overlap activity to
 * a bucket, which is then compared with the buckets that products cover. periodClaimIds applies
 * the same overlap test but decodes rows on a second thread. Failed checks are counted by
 * severity, and the run is allowed only when no critical check fails.
 */
#include "costing/costingpreflight.h"

#include "allocation/runs.h"
#include "claims/activitylist.h"
#include "claims/clinicianmappings.h"
#include "claims/encounterrules.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/costingrules.h"
#include "costing/productrules.h"
#include "reference/vocabulary.h"
#include "store/decodeahead.h"
#include "store/keyorder.h"
#include "store/records/ledgerrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane::costing {

namespace {

using store::iv;

// Digit-grouped counts, used in every numeric message below.
std::string grouped(std::int64_t n) { return text::groupDigits(n); }

// Only the text that matches `passed` is kept as the message. Severity is copied from the
// kCritical/kMajor/kMinor constants, so the later string comparisons against them match exactly.
PreflightCheck check(const char* id, const char* label, std::string_view severity, bool passed, std::string passText,
                     std::string failText, const char* actionLabel, const char* actionPath) {
    PreflightCheck c;
    c.id = id;
    c.label = label;
    c.severity = std::string(severity);
    c.passed = passed;
    c.message = passed ? std::move(passText) : std::move(failText);
    c.actionLabel = actionLabel;
    c.actionPath = actionPath;
    return c;
}

}  // namespace

// `coverage` holds one entry per overlap bucket, so this is at most `coverage.size()`.
std::int64_t CostingPreflight::coveredBuckets() const {
    return std::count_if(coverage.begin(), coverage.end(), [](const BucketCoverage& b) { return b.covered; });
}

// An unparseable instant is returned verbatim. Otherwise the local time is zero-padded and the
// seconds are dropped, so hour 9 and minute 7 print as "09:07".
std::string formatLocalDateTime(std::string_view isoInstant) {
    const auto ms = timeutil::parseIso8601(isoInstant);
    if (!ms) return std::string(isoInstant);
    const auto t = timeutil::epochMsToLocal(*ms);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

// The callback fills `out` and `seen`, so `out` is complete only after `decode.finish()` returns;
// reading it earlier would see a partial count.
PeriodClaimIds periodClaimIds(store::Store& store, std::string_view workspaceId, std::int64_t periodStartMs,
                              std::int64_t periodEndMs) {
    PeriodClaimIds out;
    std::unordered_set<std::string> seen;
    // This thread steps through the rows in key order; a second one decodes them.
    store::DecodeOnSecondThread<store::Claim> decode([&](const store::Claim& c) {
        // A repeated claim ID is neither counted nor tested. Because rows are walked in key order,
        // the first row for an ID is the one that decides its overlap.
        if (!seen.insert(c.claimId).second) return;
        ++out.total;
        const auto start = claims::readClaimDate(c.encounterStart);
        // A claim with no encounterEnd passes nullopt, and overlapsCostingPeriod decides how an
        // open end is treated.
        const auto end = (c.encounterEnd ? claims::readClaimDate(*c.encounterEnd) : std::nullopt);
        if (overlapsCostingPeriod(start, end, periodStartMs, periodEndMs)) out.overlap.insert(c.claimId);
    });
    // KeyWalk order is what makes "first row per claim ID" repeatable from one call to the next.
    store.rawQuery(store::RecordTraits<store::Claim>::table, "workspaceId", {iv(workspaceId)},
                   store::Store::QueryOrder::KeyWalk, [&](std::string_view, std::string_view body) {
                       decode.push(body);
                       return true;
                   });
    decode.finish();
    return out;
}

// Inactive mappings are dropped first. Patterns are trimmed and uppercased here so that bucketOf
// can match them against codes normalized the same way.
CoverageBuckets::CoverageBuckets(std::vector<store::ActivityCodeMapping> mappings) {
    for (auto& m : mappings)
        if (m.isActive) m_mappings.push_back(std::move(m));
    for (auto& m : m_mappings) m.codePattern = text::toUpper(text::trimView(m.codePattern));
    // Within a type, longer patterns sort first, and stable_sort keeps the input order among
    // patterns of equal length. For example, "A123" is tried before "A1".
    std::stable_sort(m_mappings.begin(), m_mappings.end(), [](const auto& a, const auto& b) {
        if (a.activityType != b.activityType) return a.activityType < b.activityType;
        return a.codePattern.size() > b.codePattern.size();
    });
}

// The first matching mapping of the activity's type wins. Codes " a12 " and "A12" normalize alike,
// and when nothing matches, the vocabulary's default bucket is returned.
std::string CoverageBuckets::bucketOf(int activityType, std::string_view code) const {
    const std::string normalized = text::toUpper(text::trimView(code));
    for (const auto& m : m_mappings) {
        if (m.activityType != activityType) continue;
        if (claims::matchCodePattern(normalized, m.codePattern)) return m.costBucket;
    }
    return std::string(reference::defaultActivityBucket(activityType, code));
}

CostingPreflight runCostingPreflight(store::Store& store, std::string_view workspaceId, std::string_view periodId) {
    CostingPreflight out;
    auto& s = out.summary;
    s.periodId = std::string(periodId);
    const store::IndexKey wsKey{iv(workspaceId)};

    const auto workspace = store.getRecord<store::Workspace>(workspaceId);
    const auto period = store.getRecord<store::CostingPeriod>(periodId);
    // A period that belongs to another workspace counts as missing. Its start and end then stay
    // nullopt, which leaves every overlap tally at zero.
    const bool periodOk = period && period->workspaceId == workspaceId;
    const auto periodStart = periodOk ? timeutil::parseIso8601(period->startDate) : std::nullopt;
    const auto periodEnd = periodOk ? timeutil::parseIso8601(period->endDate) : std::nullopt;

    std::int64_t includedGl = 0;
    store.forEachWhere<store::GlAccount>("workspaceId", wsKey, [&](const store::GlAccount& g) {
        if (g.isIncluded) ++includedGl;
    });

    // Claims, their activity buckets and the encounters of the overlap claims.
    std::set<std::string> overlapBuckets;
    {
        const CoverageBuckets coverage(claims::listActivityCodeMappings(store, workspaceId));
        std::unordered_set<std::string> seen;
        std::unordered_set<std::string> overlapIds;
        // Same first-row-wins deduplication as periodClaimIds, but on this thread. totalClaims is
        // counted before the period test, so it is filled even without a usable period.
        store::forEachWhereInKeyOrder<store::Claim>(store, "workspaceId", wsKey, [&](const store::Claim& c) {
            if (!seen.insert(c.claimId).second) return;
            ++s.totalClaims;
            if (!periodStart || !periodEnd) return;
            const auto start = claims::readClaimDate(c.encounterStart);
            const auto end = (c.encounterEnd ? claims::readClaimDate(*c.encounterEnd) : std::nullopt);
            if (!overlapsCostingPeriod(start, end, *periodStart, *periodEnd)) return;
            overlapIds.insert(c.claimId);
            (void)claims::forEachActivity(c.activitiesJson, [&](const claims::ActivityItem& a) {
                // Activities with no type, a non-finite type, or no code are skipped. The type is
                // truncated to int before lookup.
                if (!a.type || !std::isfinite(*a.type) || !a.code) return;
                overlapBuckets.insert(coverage.bucketOf(static_cast<int>(*a.type), *a.code));
            });
        });
        s.overlapClaims = static_cast<std::int64_t>(overlapIds.size());
        // An encounter counts as overlapping when its encounterNumber equals an overlapping claim
        // ID. Encounters are not deduplicated.
        store.forEachWhere<store::Encounter>("workspaceId", wsKey, [&](const store::Encounter& e) {
            ++s.totalEncounters;
            if (overlapIds.contains(e.encounterNumber)) ++s.overlapEncounters;
        });
    }
    // The std::set yields unique, sorted buckets, and uncoveredActivityBuckets inherits that order
    // below.
    s.overlapActivityBuckets.assign(overlapBuckets.begin(), overlapBuckets.end());

    // Products and their coverage.
    const auto finals = finalCostCenters(store, workspaceId);
    std::set<std::string> coveredBuckets;
    // A bucket is covered only by an active patient product that is both linked to a final cost
    // centre and mapped. A linked but unmapped product raises productsWithoutMapping and covers
    // nothing.
    for (const auto& p : listProducts(store, workspaceId)) {
        if (!isActivePatientProduct(p)) continue;
        ++s.activePatientProducts;
        const bool linked = isProductLinked(p, finals);
        const bool mapped = isProductMapped(p);
        if (linked) ++s.linkedPatientProducts;
        else ++s.unlinkedPatientProducts;
        if (!mapped) ++s.productsWithoutMapping;
        if (linked && mapped) coveredBuckets.insert(p.costBucket);
    }
    for (const auto& b : s.overlapActivityBuckets) {
        const bool covered = coveredBuckets.contains(b);
        out.coverage.push_back({b, covered});
        if (!covered) s.uncoveredActivityBuckets.push_back(b);
    }
    const store::IndexKey openKey{iv(workspaceId), iv("open")};
    // Counted through the workspaceId+status index with status "open".
    s.openProductMappingIssues = store.rawCount("productMappingIssues", "workspaceId+status", &openKey);

    // The approved run is looked up only for a period of this workspace.
    const auto approved = periodOk ? allocation::approvedAllocationRun(store, std::string(workspaceId), period->id)
                                   : std::nullopt;

    // The twelve checks.
    auto& c = out.checks;
    // The push order is the checklist order: seven critical checks, then three major, then two
    // minor.
    c.push_back(check("workspace", "Workspace selected", kCritical, workspace.has_value(),
                      fmt::format("Workspace selected: {}",
                                  workspace && !workspace->name.empty() ? workspace->name : std::string(workspaceId)),
                      "Select a workspace before running costing.", "Go to Setup", "/setup"));
    // When the period check fails, its pass text is formatted with 0 but then discarded in favour
    // of the fail text.
    c.push_back(check("period", "Active period for workspace", kCritical, periodOk,
                      fmt::format("Active period: {}", periodOk ? period->year : 0),
                      "Set an active period for this workspace before running costing.", "Set Period", "/setup"));
    c.push_back(check("gl-data", "Included GL rows", kCritical, includedGl > 0,
                      fmt::format("{} included GL row(s) available.", grouped(includedGl)),
                      "Import or complete GL data before costing.", "Go to GL Entry", "/gl-accounts"));
    c.push_back(check("period-overlap-claims", "Claims overlapping active period", kCritical, s.overlapClaims > 0,
                      fmt::format("{} claim(s) overlap the active period.", grouped(s.overlapClaims)),
                      "No claims overlap the active period. Verify period dates or import correct claims year.",
                      "Review Setup", "/setup"));
    c.push_back(check("period-overlap-encounters", "Generated encounters for period-overlap claims", kCritical,
                      s.overlapEncounters > 0,
                      fmt::format("{} encounter(s) available for overlap claims.", grouped(s.overlapEncounters)),
                      "Generate encounters for the active period before costing.", "Go to Encounters", "/encounters"));
    c.push_back(check("allocation-approved", "Approved allocation run", kCritical, approved.has_value(),
                      fmt::format("Allocation approved on {}",
                                  approved ? formatLocalDateTime(approved->approvedAt.value_or(approved->createdAt))
                                           : std::string()),
                      "Run and approve allocation for the active period before costing.", "Go to Allocation",
                      "/allocation"));
    c.push_back(check("active-products", "Active patient products", kCritical, s.activePatientProducts > 0,
                      fmt::format("{} active patient product(s) found.", grouped(s.activePatientProducts)),
                      "Create or activate at least one patient-scoped product.", "Go to Products", "/products"));
    c.push_back(check("product-mapping", "Product mapping completeness", kMajor, s.productsWithoutMapping == 0,
                      "All active patient products have activity mapping.",
                      fmt::format("{} active product(s) are missing activity mapping.", grouped(s.productsWithoutMapping)),
                      "Resolve Products", "/products"));
    // With no overlap activities, the uncovered list is empty, so this check passes with its own
    // pass text.
    c.push_back(check("product-linkage-coverage", "Linked product coverage for overlap activity buckets", kMajor,
                      s.uncoveredActivityBuckets.empty(),
                      s.overlapActivityBuckets.empty() ? "No overlap activities detected yet."
                                                       : "Linked products cover all overlap activity buckets.",
                      fmt::format("Missing linked product coverage for bucket(s): {}.",
                                  text::join(s.uncoveredActivityBuckets, ", ")),
                      "Fix Linkage", "/products"));
    c.push_back(check("open-product-issues", "Unresolved activity mapping queue", kMajor,
                      s.openProductMappingIssues == 0, "No unresolved activity mapping issues.",
                      fmt::format("{} unresolved activity mapping issue(s) remain.", grouped(s.openProductMappingIssues)),
                      "Resolve Queue", "/products"));
    // With 120 claims and 100 overlapping, 20 are reported as ignored. Without a usable period
    // every claim lands here, although the critical period check fails as well.
    const std::int64_t outClaims = s.totalClaims - s.overlapClaims;
    c.push_back(check("out-of-period-claims", "Out-of-period claims excluded", kMinor, s.totalClaims == 0 || outClaims == 0,
                      "All imported claims are in the active period.",
                      fmt::format("{} claim(s) are outside the active period and will be ignored.", grouped(outClaims)),
                      "Review Setup", "/setup"));
    // Encounters whose number matches no overlapping claim ID, including those of claims outside
    // the period, are counted here.
    const std::int64_t outEncounters = s.totalEncounters - s.overlapEncounters;
    c.push_back(check("out-of-period-encounters", "Out-of-period encounters excluded", kMinor,
                      s.totalEncounters == 0 || outEncounters == 0,
                      "All generated encounters match active period claims.",
                      fmt::format("{} encounter(s) are outside active-period overlap and will be ignored.",
                                  grouped(outEncounters)),
                      "Regenerate Encounters", "/encounters"));

    // Any severity other than critical or major is counted as minor.
    for (const auto& k : c) {
        if (k.passed) continue;
        out.failedChecks.push_back(k);
        if (k.severity == kCritical) ++out.criticalCount;
        else if (k.severity == kMajor) ++out.majorCount;
        else ++out.minorCount;
    }
    // Major and minor failures still allow a run; only critical ones block it.
    out.canRun = out.criticalCount == 0;
    return out;
}

}  // namespace orvane::costing
