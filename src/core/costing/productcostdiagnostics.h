#pragma once
// What a product costing run reports about how it spread the buckets: driver
// fallbacks, synthetic rows and the buckets no linked product could carry.
// Stored as JSON on the product cost run and on its manifest, read back by
// the findings.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::costing {

struct CoverageGap {
    std::string bucket;
    std::string reason;  // "no-activity-weight-support", "bucket-mismatch", "no-applicable-linked-products"
    std::int64_t rowCount = 0;
    double totalCost = 0;
};

// "{bucket} ({reason with hyphens as blanks})", as findings and the Products stage name a gap.
inline std::string coverageGapLabel(const CoverageGap& gap) {
    std::string reason = gap.reason;
    for (auto& c : reason)
        if (c == '-') c = ' ';
    return gap.bucket + " (" + reason + ")";
}

struct ProductCostDiagnostics {
    std::int64_t fallbackDriverUsageCount = 0;
    std::int64_t expectedProxyFallbackCount = 0;
    std::int64_t trueMissingDriverFallbackCount = 0;
    std::int64_t unsupportedDriverFallbackCount = 0;
    std::int64_t syntheticUnmappedRowCount = 0;
    std::int64_t syntheticOverheadRowCount = 0;
    double syntheticUnmappedCost = 0;
    double syntheticOverheadCost = 0;
    std::int64_t noLinkageFallbackCount = 0;
    std::vector<CoverageGap> linkageCoverageGaps;  // by bucket, then reason
};

inline nlohmann::json toJson(const ProductCostDiagnostics& d) {
    nlohmann::json gaps = nlohmann::json::array();
    for (const auto& g : d.linkageCoverageGaps)
        gaps.push_back({{"bucket", g.bucket}, {"reason", g.reason}, {"rowCount", g.rowCount}, {"totalCost", g.totalCost}});
    return {{"fallbackDriverUsageCount", d.fallbackDriverUsageCount},
            {"expectedProxyFallbackCount", d.expectedProxyFallbackCount},
            {"trueMissingDriverFallbackCount", d.trueMissingDriverFallbackCount},
            {"unsupportedDriverFallbackCount", d.unsupportedDriverFallbackCount},
            {"syntheticUnmappedRowCount", d.syntheticUnmappedRowCount},
            {"syntheticOverheadRowCount", d.syntheticOverheadRowCount},
            {"syntheticUnmappedCost", d.syntheticUnmappedCost},
            {"syntheticOverheadCost", d.syntheticOverheadCost},
            {"noLinkageFallbackCount", d.noLinkageFallbackCount},
            {"linkageCoverageGaps", std::move(gaps)}};
}

// Missing or mistyped members read as zero, so diagnostics of older runs load.
inline ProductCostDiagnostics diagnosticsFromJson(const nlohmann::json& j) {
    ProductCostDiagnostics d;
    if (!j.is_object()) return d;
    auto count = [&](const char* key) -> std::int64_t {
        const auto it = j.find(key);
        return it != j.end() && it->is_number() ? it->get<std::int64_t>() : 0;
    };
    auto amount = [&](const char* key) -> double {
        const auto it = j.find(key);
        return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    d.fallbackDriverUsageCount = count("fallbackDriverUsageCount");
    d.expectedProxyFallbackCount = count("expectedProxyFallbackCount");
    d.trueMissingDriverFallbackCount = count("trueMissingDriverFallbackCount");
    d.unsupportedDriverFallbackCount = count("unsupportedDriverFallbackCount");
    d.syntheticUnmappedRowCount = count("syntheticUnmappedRowCount");
    d.syntheticOverheadRowCount = count("syntheticOverheadRowCount");
    d.syntheticUnmappedCost = amount("syntheticUnmappedCost");
    d.syntheticOverheadCost = amount("syntheticOverheadCost");
    d.noLinkageFallbackCount = count("noLinkageFallbackCount");
    if (const auto it = j.find("linkageCoverageGaps"); it != j.end() && it->is_array()) {
        for (const auto& g : *it) {
            if (!g.is_object()) continue;
            CoverageGap gap;
            gap.bucket = g.value("bucket", std::string{});
            gap.reason = g.value("reason", std::string{});
            if (const auto r = g.find("rowCount"); r != g.end() && r->is_number()) gap.rowCount = r->get<std::int64_t>();
            if (const auto c = g.find("totalCost"); c != g.end() && c->is_number()) gap.totalCost = c->get<double>();
            d.linkageCoverageGaps.push_back(std::move(gap));
        }
    }
    return d;
}

}  // namespace orvane::costing
