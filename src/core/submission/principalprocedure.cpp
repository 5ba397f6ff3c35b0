/*
 * Picks the CPT code that a submission names as an encounter's procedure. cptCodesOfActivities
 * walks the stored activity list through claims::forEachActivity and collects the trimmed CPT
 * codes in order. principalProcedureCode then prefers the first code whose range bucket is OR or
 * SPS, and otherwise takes the first code found.
 */
#include "submission/principalprocedure.h"

#include "claims/activitylist.h"
#include "common/text.h"
#include "reference/vocabulary.h"

namespace orvane::submission {

std::optional<std::vector<std::string>> cptCodesOfActivities(std::string_view activitiesJson) {
    std::vector<std::string> codes;
    const bool readable = claims::forEachActivity(activitiesJson, [&](const claims::ActivityItem& a) {
        // Entries without a type or a code are passed over, and the type is compared as a number
        // against the CPT activity type.
        if (!a.type || *a.type != static_cast<double>(reference::ActivityType::CPT) || !a.code) return;
        const auto trimmed = text::trimView(*a.code);
        if (!trimmed.empty()) codes.emplace_back(trimmed);
    });
    // An activity list that cannot be read gives no result at all, which is different from an
    // empty list of codes.
    if (!readable) return std::nullopt;
    return codes;
}

bool isTheatreProcedure(std::string_view code) {
    const auto bucket = reference::cptRangeBucket(code);
    return bucket && (*bucket == reference::bucket::OR || *bucket == reference::bucket::SPS);
}

std::optional<std::string> principalProcedureCode(std::string_view activitiesJson) {
    const auto codes = cptCodesOfActivities(activitiesJson);
    if (!codes || codes->empty()) return std::nullopt;
    for (const auto& code : *codes)
        if (isTheatreProcedure(code)) return code;
    return codes->front();
}

std::optional<std::string> principalProcedureCode(const store::Claim& claim) {
    return principalProcedureCode(claim.activitiesJson);
}

}  // namespace orvane::submission
