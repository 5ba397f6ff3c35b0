/*
 * Turns the claims' activity codes that no costing product takes into a stored queue of mapping
 * issues and resolves them. activityVolumesOfClaims sums quantities per activity type and
 * normalized code, detectMappingIssues keeps the pairs the product matcher rejects, and
 * saveMappingIssues merges them with the stored queue. Each issue is resolved by
 * mapIssueToProduct, which adds its code to an existing product, or by createProductFromIssue,
 * which builds a new one. The bulk helpers choose issue-to-product pairs from suggestions and hand
 * them to mapIssues. Every lookup and merge goes through issueKey, so codes that differ only
 * before normalizedCode count as one.
 */
#include "costing/mappingissues.h"

#include "claims/activitylist.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"
#include "store/keyorder.h"
#include "store/recordkeys.h"
#include "store/records/claimrecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace orvane::costing {

namespace {

// The identity of an issue across detection, saving and merging: the integer type and the
// normalized code joined by '|', so type 3 with " a1" and with "A1" give one key if normalizedCode
// trims and upper-cases as the header says.
std::string issueKey(std::int64_t type, std::string_view code) {
    return std::to_string(type) + '|' + normalizedCode(code);
}

// A linear search keeps the list in insertion order with no duplicates; the lists here are short
// per product, so the quadratic cost does not matter.
template <class T>
void appendOnce(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Shared by both resolution paths so that an unknown issue id gives the same NotFound error.
Result<store::ProductMappingIssue> findIssue(store::Store& store, std::string_view issueId) {
    auto issue = store.getRecord<store::ProductMappingIssue>(issueId);
    if (!issue) return Result<store::ProductMappingIssue>::failure("Mapping issue not found", ErrorKind::NotFound);
    return *issue;
}

// Largest volume first; equal volumes fall back to ascending activity type, then code, so the
// order does not depend on how the store returned the records.
bool byVolumeThenTypeAndCode(const store::ProductMappingIssue& a, const store::ProductMappingIssue& b) {
    if (a.volume != b.volume) return a.volume > b.volume;
    if (a.activityType != b.activityType) return a.activityType < b.activityType;
    return a.activityCode < b.activityCode;
}

}  // namespace

// at maps each issue key to its slot in volumes, so the output keeps first-seen order while later
// hits only add quantity.
std::vector<ActivityCodeVolume> activityVolumesOfClaims(store::Store& store, std::string_view workspaceId) {
    std::vector<ActivityCodeVolume> volumes;
    std::unordered_map<std::string, std::size_t> at;
    store::forEachWhereInKeyOrder<store::Claim>(store, "workspaceId", {store::iv(workspaceId)}, [&](const store::Claim& claim) {
        claims::forEachActivity(claim.activitiesJson, [&](const claims::ActivityItem& a) {
            // A missing, non-finite or zero type and a missing code are skipped; the type is then
            // truncated to an integer, so 3.7 is counted under type 3.
            if (!a.type || !std::isfinite(*a.type) || *a.type == 0 || !a.code) return;
            const std::string code = normalizedCode(*a.code);
            if (code.empty()) return;
            const auto type = static_cast<std::int64_t>(*a.type);
            const double quantity = claims::volumeQuantity(a);
            // Only the first claim to carry a key supplies sampleClaimId; claims arrive in key
            // order, so that is the earliest one.
            const auto [it, fresh] = at.emplace(issueKey(type, code), volumes.size());
            if (fresh) volumes.push_back({type, code, quantity, claim.claimId});
            else volumes[it->second].volume += quantity;
        });
    });
    return volumes;
}

std::vector<store::ProductMappingIssue> detectMappingIssues(std::string_view workspaceId,
                                                            const std::vector<ActivityCodeVolume>& volumes,
                                                            const std::vector<store::CostingProduct>& products) {
    // Built once so every volume is tested against the same product set.
    const ProductMatcher matcher(products);
    std::vector<store::ProductMappingIssue> issues;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& v : volumes) {
        const std::string code = normalizedCode(v.code);
        if (v.activityType == 0 || code.empty()) continue;
        // A pair some product already takes is not an issue at all.
        if (matcher.anyTakes(v.activityType, code)) continue;
        // A code written with and without surrounding blanks is one issue.
        const auto [it, fresh] = at.emplace(issueKey(v.activityType, code), issues.size());
        if (!fresh) {
            issues[it->second].volume += v.volume;
            continue;
        }
        store::ProductMappingIssue issue;
        // This id has no collision suffix; saveMappingIssues sets the final id when the issue is
        // written.
        issue.id = store::productMappingIssueKey(workspaceId, static_cast<int>(v.activityType), code);
        issue.workspaceId = std::string(workspaceId);
        issue.activityType = v.activityType;
        issue.activityCode = code;
        issue.volume = v.volume;
        issue.sampleClaimId = v.sampleClaimId;
        issue.suggestedBucket = suggestedBucketFor(v.activityType, code);
        issue.status = "open";
        issues.push_back(std::move(issue));
    }
    // Suggestions run only after all duplicates are merged, so each issue is suggested once, with
    // its final volume.
    for (auto& issue : issues) issue.suggestedProductId = suggestProductForIssue(issue, products);
    // Stable, so equal volumes keep the first-seen order of the claims.
    std::stable_sort(issues.begin(), issues.end(), [](const auto& a, const auto& b) { return a.volume > b.volume; });
    return issues;
}

std::vector<store::ProductMappingIssue> detectMappingIssues(store::Store& store, std::string_view workspaceId) {
    return detectMappingIssues(workspaceId, activityVolumesOfClaims(store, workspaceId),
                               listProducts(store, workspaceId));
}

std::size_t saveMappingIssues(store::Store& store, std::string_view workspaceId,
                              std::vector<store::ProductMappingIssue> issues) {
    using Issue = store::ProductMappingIssue;
    // Reading the existing queue, deleting and writing all happen in one transaction, so the queue
    // is never seen half replaced.
    store.runTransaction({store::RecordTraits<Issue>::table}, [&] {
        const auto existing = store.queryWhere<Issue>("workspaceId", {store::iv(workspaceId)});
        std::unordered_map<std::string, const Issue*> byKey;
        // byKey points into existing, which lives until the lambda ends; with two stored records
        // of one key, emplace keeps the first.
        for (const auto& e : existing) byKey.emplace(issueKey(e.activityType, e.activityCode), &e);
        const std::string now = timeutil::isoUtcNow();
        std::set<std::string> kept;
        // Ids in use by another code: two codes may read the same in an id ("A-1" and "A_1").
        std::set<std::string> usedIds;
        // Every stored id counts as taken, matched or not, so a new issue can never overwrite a
        // record of another key.
        for (const auto& e : existing) usedIds.insert(e.id);
        for (auto& issue : issues) {
            issue.workspaceId = std::string(workspaceId);
            // Normalized again here because callers may pass issues that did not come from
            // detectMappingIssues.
            issue.activityCode = normalizedCode(issue.activityCode);
            const std::string key = issueKey(issue.activityType, issue.activityCode);
            if (const auto found = byKey.find(key); found != byKey.end()) {
                issue.id = found->second->id;
                issue.createdAt = found->second->createdAt;
            } else {
                const std::string id = store::productMappingIssueKey(workspaceId, static_cast<int>(issue.activityType),
                                                                     issue.activityCode);
                issue.id = id;
                // Suffixes count up from 2: if id and id-2 are taken, the new issue gets id-3.
                for (int n = 2; usedIds.count(issue.id); ++n) issue.id = id + "-" + std::to_string(n);
                usedIds.insert(issue.id);
                issue.createdAt = now;
            }
            // An empty status defaults to open; a status the caller set is kept.
            if (issue.status.empty()) issue.status = "open";
            issue.updatedAt = now;
            kept.insert(key);
        }
        std::vector<std::string> stale;
        for (const auto& e : existing)
            if (e.status == "open" && !kept.count(issueKey(e.activityType, e.activityCode))) stale.push_back(e.id);
        if (!stale.empty()) store.deleteRecords<Issue>(stale);
        if (!issues.empty()) store.putRecords(issues);
    });
    // Counts the issues written, which is zero when the list was empty and nothing was put.
    return issues.size();
}

Status updateMappingIssue(store::Store& store, std::string_view issueId, const store::Json& fields) {
    store::Json merged = fields;
    // Set after copying, so it wins over any updatedAt the caller put in fields.
    merged["updatedAt"] = timeutil::isoUtcNow();
    // The store reports how many records changed; zero is read as an unknown id.
    if (store.updateRecord<store::ProductMappingIssue>(issueId, merged) == 0)
        return Status::failure("Mapping issue not found", ErrorKind::NotFound);
    return Status::success();
}

std::vector<store::ProductMappingIssue> listMappingIssues(store::Store& store, std::string_view workspaceId,
                                                          std::optional<std::string_view> status) {
    // The status filter uses the composite index; without it, the whole workspace is read.
    auto issues = status ? store.queryWhere<store::ProductMappingIssue>("workspaceId+status",
                                                                         {store::iv(workspaceId), store::iv(*status)})
                         : store.queryWhere<store::ProductMappingIssue>("workspaceId", {store::iv(workspaceId)});
    std::stable_sort(issues.begin(), issues.end(), byVolumeThenTypeAndCode);
    return issues;
}

Result<store::CostingProduct> mapIssueToProduct(store::Store& store, std::string_view issueId,
                                                std::string_view productId) {
    using R = Result<store::CostingProduct>;
    auto issue = findIssue(store, issueId);
    if (!issue) return issue.errorValue();
    auto product = store.getRecord<store::CostingProduct>(productId);
    // A product of another workspace is reported as not found rather than being mapped across
    // workspaces.
    if (!product || product->workspaceId != issue->workspaceId) return R::failure("Product not found", ErrorKind::NotFound);

    appendOnce(product->activityTypes, issue->activityType);
    appendOnce(product->activityCodes, issue->activityCode);
    store::ProductInclusionRule rule;
    // The first existing rule is the base and any later rules are dropped, so the product ends
    // with exactly one rule.
    if (!product->inclusionRules.empty()) rule = product->inclusionRules.front();
    // The rule takes the product's full type list, which already includes the issue's type from
    // the line above.
    rule.activityTypes = product->activityTypes;
    appendOnce(rule.activityCodePatterns, issue->activityCode);
    // A rule without a priority gets 1, the same as createProductFromIssue gives.
    if (!rule.priority) rule.priority = 1;
    product->inclusionRules = {rule};
    product->mappingStatus = "mapped";
    const std::string now = timeutil::isoUtcNow();
    product->updatedAt = now;

    issue->status = "resolved";
    issue->resolution = "mapped_existing";
    issue->resolvedProductId = product->id;
    issue->suggestedProductId = product->id;
    issue->updatedAt = now;
    // Product and issue are written together, so a mapped product never sits beside an open issue
    // for its code.
    store.runTransaction({store::RecordTraits<store::CostingProduct>::table,
                          store::RecordTraits<store::ProductMappingIssue>::table},
                         [&] {
                             store.putRecord(*product);
                             store.putRecord(*issue);
                         });
    return *product;
}

Result<store::CostingProduct> createProductFromIssue(store::Store& store, std::string_view issueId) {
    using R = Result<store::CostingProduct>;
    auto issue = findIssue(store, issueId);
    if (!issue) return issue.errorValue();
    const auto finals = finalCostCenters(store, issue->workspaceId);
    // A product needs a cost centre, so without any final one this fails as a conflict and the
    // issue stays open.
    if (finals.empty())
        return R::failure("No final cost center exists to take a product for this activity code.", ErrorKind::Conflict);
    const store::CostCenter* target = &finals.front();
    // The first final cost centre whose bucket equals the suggested bucket wins; otherwise the
    // first final one is kept.
    for (const auto& cc : finals)
        if (cc.bucket && *cc.bucket == issue->suggestedBucket) {
            target = &cc;
            break;
        }

    std::string base = "AUTO_" + std::to_string(issue->activityType) + "_" + issue->activityCode;
    // Non-alphanumeric and non-ASCII bytes become '_' and letters are upper-cased: type 3 with
    // code "a.1" gives "AUTO_3_A_1".
    for (auto& c : base) {
        const auto u = static_cast<unsigned char>(c);
        c = std::isalnum(u) && u < 128 ? static_cast<char>(std::toupper(u)) : '_';
    }
    // Truncation comes before any suffix, so a code with "_2" can be up to 42 characters.
    base = base.substr(0, 40);
    std::set<std::string> taken;
    // Existing codes are upper-cased before comparison, so a product coded "auto_3_a1" blocks
    // "AUTO_3_A1".
    for (const auto& p : listProducts(store, issue->workspaceId)) taken.insert(text::toUpper(p.code));
    std::string code = base;
    for (int n = 2; taken.count(code); ++n) code = base + "_" + std::to_string(n);

    store::CostingProduct p;
    p.workspaceId = issue->workspaceId;
    p.code = code;
    // The bucket is the target's when it has one, else the issue's suggestion, else the Other
    // bucket.
    p.costBucket = target->bucket && !target->bucket->empty()
                       ? *target->bucket
                       : (!issue->suggestedBucket.empty() ? issue->suggestedBucket : std::string(reference::bucket::Other));
    p.primaryCostDriver = std::string(reference::defaultDriverForBucket(p.costBucket));
    // Count and Duration drivers get RVU as their secondary driver; other drivers have none.
    if (p.primaryCostDriver == "Count" || p.primaryCostDriver == "Duration") p.secondaryCostDriver = "RVU";
    p.baseUnitValue = reference::driverDefaultBaseValue(p.primaryCostDriver);
    p.baseUnitLabel = std::string(reference::driverUnitLabel(p.primaryCostDriver));
    p.name = target->name + " " + issue->activityCode;
    p.category = ledger::productCategoryFor(target->name, target->clinicalService.value_or(""));
    p.type = "Both";
    p.productScope = std::string(reference::ProductScope::Patient);
    p.costCenterId = target->id;
    p.bindings = {{target->id, true}};
    p.description =
        "Auto-created from unresolved activity " + std::to_string(issue->activityType) + ":" + issue->activityCode;
    p.activityTypes = {issue->activityType};
    p.activityCodes = {issue->activityCode};
    store::ProductInclusionRule rule;
    rule.activityTypes = {issue->activityType};
    rule.activityCodePatterns = {issue->activityCode};
    rule.priority = 1;
    p.inclusionRules = {rule};
    p.rvuWeight = 1;
    p.rvuSource = std::string(reference::RvuSource::Manual);
    p.mappingStatus = "mapped";
    p.isActive = true;

    store.runTransaction({store::RecordTraits<store::CostingProduct>::table,
                          store::RecordTraits<store::ProductMappingIssue>::table},
                         [&] {
                             // createProduct returns the stored product, and its id and createdAt
                             // are copied to the issue, so the issue's updatedAt equals the
                             // product's creation time.
                             p = createProduct(store, p);
                             issue->status = "resolved";
                             issue->resolution = "created_product";
                             issue->resolvedProductId = p.id;
                             issue->updatedAt = p.createdAt;
                             store.putRecord(*issue);
                         });
    return p;
}

std::optional<std::string> issueSuggestion(const store::ProductMappingIssue& issue,
                                           const std::vector<store::CostingProduct>& products) {
    if (issue.suggestedProductId) {
        const auto stored = std::find_if(products.begin(), products.end(),
                                         [&](const auto& p) { return p.id == *issue.suggestedProductId; });
        // A stored suggestion counts only if that product is in the given list and still active;
        // otherwise it is worked out again.
        if (stored != products.end() && stored->isActive) return stored->id;
    }
    return suggestProductForIssue(issue, products);
}

std::vector<IssueMapping> suggestedMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                            const std::vector<store::CostingProduct>& products) {
    std::vector<IssueMapping> out;
    for (const auto& issue : openIssues) {
        // Issues that are not open are skipped even when passed in.
        if (issue.status != "open") continue;
        if (auto product = issueSuggestion(issue, products)) out.push_back({issue.id, *product});
    }
    return out;
}

std::vector<IssueMapping> highVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                             const std::vector<IssueMapping>& suggested, double minVolume) {
    // NaN, infinities and values below 1 all fall back to 1; a minVolume of 0.5 keeps every
    // mapping with volume 1 or more.
    const double minimum = std::isfinite(minVolume) && minVolume >= 1 ? minVolume : 1;
    // The views point at the ids in openIssues, which must outlive this call; a duplicate issue id
    // keeps its first volume.
    std::unordered_map<std::string_view, double> volumeOf;
    for (const auto& issue : openIssues) volumeOf.emplace(issue.id, issue.volume);
    std::vector<IssueMapping> out;
    for (const auto& m : suggested)
        if (const auto v = volumeOf.find(m.issueId); v != volumeOf.end() && v->second >= minimum) out.push_back(m);
    return out;
}

std::vector<IssueMapping> topVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                            const std::vector<IssueMapping>& suggested, std::size_t k) {
    std::unordered_map<std::string_view, const store::ProductMappingIssue*> issueOf;
    for (const auto& issue : openIssues) issueOf.emplace(issue.id, &issue);
    std::vector<std::pair<const store::ProductMappingIssue*, const IssueMapping*>> ranked;
    for (const auto& m : suggested)
        if (const auto i = issueOf.find(m.issueId); i != issueOf.end()) ranked.emplace_back(i->second, &m);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return byVolumeThenTypeAndCode(*a.first, *b.first); });
    std::vector<IssueMapping> out;
    for (const auto& [issue, m] : ranked) {
        // k = 0 gives an empty list; a k above the count gives all ranked mappings.
        if (out.size() >= k) break;
        out.push_back(*m);
    }
    return out;
}

std::vector<IssueMapping> highVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                             const std::vector<store::CostingProduct>& products, double minVolume) {
    // Both wrappers work out suggestions first and then apply the selection over them.
    return highVolumeMappings(openIssues, suggestedMappings(openIssues, products), minVolume);
}

std::vector<IssueMapping> topVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                            const std::vector<store::CostingProduct>& products, std::size_t k) {
    return topVolumeMappings(openIssues, suggestedMappings(openIssues, products), k);
}

BulkOutcome mapIssues(store::Store& store, const std::vector<IssueMapping>& mappings) {
    BulkOutcome outcome;
    // One commit for the lot: a failure ends the loop, and what was mapped before it is committed.
    store.runTransaction({store::RecordTraits<store::CostingProduct>::table,
                          store::RecordTraits<store::ProductMappingIssue>::table},
                         [&] {
                             for (const auto& m : mappings) {
                                 // mapIssueToProduct opens its own transaction, inside the one
                                 // opened above.
                                 auto mapped = mapIssueToProduct(store, m.issueId, m.productId);
                                 if (!mapped) {
                                     // Only the first error is kept; done counts the mappings made
                                     // before it.
                                     outcome.failure = mapped.errorValue();
                                     break;
                                 }
                                 ++outcome.done;
                             }
                         });
    return outcome;
}

}  // namespace orvane::costing
