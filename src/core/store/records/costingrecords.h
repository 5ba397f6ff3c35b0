/*
 * Declares the product cost rows and the activity mapping issue queue, each with a Describe tuple
 * naming every member in declaration order through ORVANE_FIELD and a RecordTraits giving its
 * table.
 */
#pragma once
// Product cost rows and the queue of activity mapping issues.

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::store {

struct ProductCost {
    std::string id;  // "{runId}|{claimId}|{costBucket}|{productId}"
    std::string runId;
    std::string workspaceId;
    std::string periodId;
    std::string claimId;
    std::string productId;
    std::string productCode;
    std::string productName;
    std::string costBucket;
    double quantity = 0;
    double rvuWeight = 0;
    double weight = 0;
    double directCost = 0;  // unrounded shares
    double overheadCost = 0;
    double totalCost = 0;
    std::string createdAt;
};

// An activity code "a b.1" under type 3 in workspace "ws1" gives the id "pmi-ws1-3-A-B-1", while
// activityCode, trimmed and upper-cased only, reads "A B.1": the id replaces the space and dot,
// the stored code keeps them.
struct ProductMappingIssue {
    // Codes that differ only in case or in characters other than A-Z and 0-9 share an id, e.g.
    // "a.b" and "A B" both end in "-A-B".
    std::string id;  // productMappingIssueKey()
    std::string workspaceId;
    std::int64_t activityType = 0;
    std::string activityCode;  // trimmed, upper-cased
    double volume = 0;
    std::string sampleClaimId;
    std::string suggestedBucket;
    // Optional, while suggestedBucket is a plain string defaulting to empty.
    std::optional<std::string> suggestedProductId;
    // Starts "open"; resolution and resolvedProductId stay optional, so an open issue can leave
    // them absent.
    std::string status = "open";            // "open" or "resolved"
    std::optional<std::string> resolution;  // "mapped_existing" or "created_product"
    std::optional<std::string> resolvedProductId;
    std::optional<std::string> note;
    std::string createdAt;
    std::string updatedAt;
};

template <>
struct Describe<ProductCost> {
    // Lists all 16 ProductCost members in declaration order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ProductCost, id), ORVANE_FIELD(ProductCost, runId), ORVANE_FIELD(ProductCost, workspaceId),
        ORVANE_FIELD(ProductCost, periodId), ORVANE_FIELD(ProductCost, claimId), ORVANE_FIELD(ProductCost, productId),
        ORVANE_FIELD(ProductCost, productCode), ORVANE_FIELD(ProductCost, productName),
        ORVANE_FIELD(ProductCost, costBucket), ORVANE_FIELD(ProductCost, quantity), ORVANE_FIELD(ProductCost, rvuWeight),
        ORVANE_FIELD(ProductCost, weight), ORVANE_FIELD(ProductCost, directCost), ORVANE_FIELD(ProductCost, overheadCost),
        ORVANE_FIELD(ProductCost, totalCost), ORVANE_FIELD(ProductCost, createdAt));
};
template <>
struct RecordTraits<ProductCost> {
    static constexpr const char* table = "productCosts";
};

template <>
struct Describe<ProductMappingIssue> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ProductMappingIssue, id), ORVANE_FIELD(ProductMappingIssue, workspaceId),
        ORVANE_FIELD(ProductMappingIssue, activityType), ORVANE_FIELD(ProductMappingIssue, activityCode),
        ORVANE_FIELD(ProductMappingIssue, volume), ORVANE_FIELD(ProductMappingIssue, sampleClaimId),
        ORVANE_FIELD(ProductMappingIssue, suggestedBucket), ORVANE_FIELD(ProductMappingIssue, suggestedProductId),
        ORVANE_FIELD(ProductMappingIssue, status), ORVANE_FIELD(ProductMappingIssue, resolution),
        ORVANE_FIELD(ProductMappingIssue, resolvedProductId), ORVANE_FIELD(ProductMappingIssue, note),
        ORVANE_FIELD(ProductMappingIssue, createdAt), ORVANE_FIELD(ProductMappingIssue, updatedAt));
};
template <>
struct RecordTraits<ProductMappingIssue> {
    static constexpr const char* table = "productMappingIssues";
};

}  // namespace orvane::store
