#pragma once
// The queue of activity mapping issues: activity codes of the claims that no
// product takes, their detection, the saved queue, and their resolution by
// mapping to a product or creating one.

#include "claims/encountergeneration.h"
#include "common/result.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::costing {

using claims::ActivityCodeVolume;

// The activity volumes of the workspace's claims in key order (the earliest
// import of a claim ID first): per activity type and trimmed, upper-cased code,
// the summed quantity (a quantity that is not positive counts 1) and the first
// claim ID. Activities without a type or code, and claims whose activity list
// cannot be read, are passed over.
std::vector<ActivityCodeVolume> activityVolumesOfClaims(store::Store& store, std::string_view workspaceId);

// The open issues of the activity codes no product takes, largest volume first
// (ties in first-seen order), each with its suggested bucket and product.
std::vector<store::ProductMappingIssue> detectMappingIssues(std::string_view workspaceId,
                                                            const std::vector<ActivityCodeVolume>& volumes,
                                                            const std::vector<store::CostingProduct>& products);
// The same over the workspace's stored claims and products.
std::vector<store::ProductMappingIssue> detectMappingIssues(store::Store& store, std::string_view workspaceId);

// Replaces the workspace's open queue with the issues in one transaction: an
// issue seen before keeps its id and createdAt; open issues no longer found are
// deleted, resolved ones stay. Returns the number written.
std::size_t saveMappingIssues(store::Store& store, std::string_view workspaceId,
                              std::vector<store::ProductMappingIssue> issues);

// Merges the fields into the issue and sets updatedAt; NotFound for an unknown id.
Status updateMappingIssue(store::Store& store, std::string_view issueId, const store::Json& fields);

// The workspace's issues, all or of one status, largest volume first, then
// activity type and code.
std::vector<store::ProductMappingIssue> listMappingIssues(store::Store& store, std::string_view workspaceId,
                                                          std::optional<std::string_view> status = std::nullopt);

// Adds the issue's type and code to the product (its lists and its first
// inclusion rule, which becomes its only one), marks it mapped and resolves the
// issue as "mapped_existing". Returns the updated product.
Result<store::CostingProduct> mapIssueToProduct(store::Store& store, std::string_view issueId,
                                                std::string_view productId);

// Creates the product "AUTO_{type}_{code}" for the issue on the final cost
// centre of its suggested bucket (else the first final one) and resolves the
// issue as "created_product". Conflict without a final cost centre.
Result<store::CostingProduct> createProductFromIssue(store::Store& store, std::string_view issueId);

// ---------------------------------------------------------------- bulk mapping

// The product an issue would be mapped to: its stored suggestion when that
// names an active product, else suggestProductForIssue.
std::optional<std::string> issueSuggestion(const store::ProductMappingIssue& issue,
                                           const std::vector<store::CostingProduct>& products);

struct IssueMapping {
    std::string issueId;
    std::string productId;
};

// The open issues with a suggestion, in the order given.
std::vector<IssueMapping> suggestedMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                            const std::vector<store::CostingProduct>& products);
// Those with a volume of at least the minimum (values below 1 count as 1).
std::vector<IssueMapping> highVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                             const std::vector<store::CostingProduct>& products, double minVolume);
// The first K by volume (largest first), then activity type, then code.
std::vector<IssueMapping> topVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                            const std::vector<store::CostingProduct>& products, std::size_t k);
// The same two selections over suggestions already worked out (suggestedMappings
// of these issues), so that a screen can count them as its inputs change.
std::vector<IssueMapping> highVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                             const std::vector<IssueMapping>& suggested, double minVolume);
std::vector<IssueMapping> topVolumeMappings(const std::vector<store::ProductMappingIssue>& openIssues,
                                            const std::vector<IssueMapping>& suggested, std::size_t k);

struct BulkOutcome {
    std::size_t done = 0;
    std::optional<Error> failure;  // the first failure; what was done before it stays done
};
// Maps one issue after another and stops at the first failure.
BulkOutcome mapIssues(store::Store& store, const std::vector<IssueMapping>& mappings);

}  // namespace orvane::costing
