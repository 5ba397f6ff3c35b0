/*
 * Generates costing products for a workspace from a fixed catalogue of baseline templates.
 * generateBaselineProducts feeds a BaselineBuilder, which first records which buckets the final
 * cost centres carry, which codes and name/centre/bucket keys already exist, and which buckets an
 * active, linked, mapped product already covers. It then runs two passes. The first pass adds
 * every relevant template whose bucket is present. The second adds one template for each bucket
 * still uncovered. addBaselineProducts reads those inputs from the store, stamps ids and times on
 * the result, and inserts all products in one transaction.
 */
#include "costing/baselineproducts.h"

#include "common/keys.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "reference/vocabulary.h"
#include "store/records/claimrecords.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace orvane::costing {

namespace {

// Upper bound on a generated product code; uniqueCode trims the base and any suffix to fit it.
constexpr std::size_t kMaxCodeLength = 60;

// Built once on first call and kept in this order. The order matters: the second pass of
// generateBaselineProducts picks the first fitting template of a bucket. Each template's
// activityTypes drive isRelevant.
const std::vector<BaselineTemplate>& catalogue() {
    static const std::vector<BaselineTemplate> templates = {
        {"DOH_WARD_PATIENT_TIME_ON_THE_WARD", "Patient time on the ward", "Ward", "Ward", "Duration", "RVU",
         "doh_table4", "Wards and ICU", {8}},
        {"DOH_WARD_ADMISSIONS_TO_THE_WARD", "Admissions to the ward", "Ward", "Ward", "Duration", "RVU", "doh_table4",
         "Wards and ICU", {8}},
        {"DOH_WARD_DISCHARGES_FROM_THE_WARD", "Discharges from the ward", "Ward", "Ward", "Duration", "RVU",
         "doh_table4", "Wards and ICU", {8}},
        {"DOH_WARD_PATIENT_TRANSFERS_E_G_TO_FROM_ANOTHER_W",
         "Patient transfers (e.g., to/from another wards/Operating Room)", "Ward", "Ward", "Duration", "RVU",
         "doh_table4", "Wards and ICU", {8}},
        {"DOH_WARD_NURSE_ACTIVITIES", "Nurse activities", "Ward", "Ward", "Duration", "RVU", "doh_table4",
         "Wards and ICU", {8}},
        {"DOH_WARD_VENTILATION_SUPPORT", "Ventilation support", "Ward", "Ward", "Duration", "RVU", "doh_table4",
         "Wards and ICU", {8}},
        {"DOH_PHYSICIAN_OUTPATIENT_CLINIC_ATTENDANCES_FIRS", "Outpatient Clinic Attendances (First and Follow up)",
         "Physician", "Physician", "Duration", "RVU", "doh_table4", "Phsicians", {3, 8}},
        {"DOH_SURGICAL_OPERATING_ROOM_AND_OTHER_PROCEDURE_", "Operating Room and Other Procedure Suite Procedures",
         "Surgical", "OR", "Duration", "RVU", "doh_table4", "Phsicians", {3, 8}},
        {"DOH_WARD_WARD_ROUNDS", "Ward Rounds", "Ward", "Ward", "LOS", "", "manual", "Phsicians", {8}},
        {"DOH_OTHER_ADMISSIONS", "Admissions", "Other", "Other", "Count", "RVU", "manual", "Phsicians", {8}},
        {"DOH_OTHER_DISCHARGES", "Discharges", "Other", "Other", "Count", "RVU", "manual", "Phsicians", {8}},
        {"DOH_PHYSICIAN_INTERNAL_CONSULTATIONS", "Internal Consultations", "Physician", "Physician", "Count", "RVU",
         "manual", "Phsicians", {3, 8}},
        {"DOH_SURGICAL_PROCEDURES_MEASURED_IN_MINUTES", "Procedures (measured in minutes)", "Surgical", "OR",
         "Duration", "RVU", "doh_table4", "Operating Room and Other Procedure Suites", {3, 8}},
        {"DOH_OTHER_PROSTHESES_IMPLANTS_OTHER_HIGH_COST_CO",
         "Prostheses, Implants, other high-cost consumables (e.g., HCPCS)", "Other", "Supplies", "Quantity", "",
         "manual", "Medical Supplies", {4}},
        {"DOH_LABORATORY_TESTS_BY_LABORATORY_TYPE_E_G_BIOC",
         "Tests by laboratory type (e.g., biochemistry, microbiology etc.)", "Laboratory", "Laboratory", "Count",
         "RVU", "doh_table4", "Laboratories", {3, 8}},
        {"DOH_RADIOLOGY_TESTS_BY_IMAGING_TYPE_E_G_X_RAY_CT",
         "Tests by imaging type (e.g., x-ray, CT, MRI, PET, Ultrasound etc.)", "Radiology", "Imaging", "Count", "RVU",
         "doh_table4", "Imaging", {3, 8}},
        {"DOH_PHARMACY_DRUGS_DISPENSED_TO_PATIENTS", "Drugs dispensed to patients", "Pharmacy", "Pharmacy",
         "Duration", "RVU", "doh_table4", "Pharmacy", {5}},
        {"DOH_ALLIED_HEALTH_PROCEDURES_OR_INTERVENTIONS", "Procedures or interventions", "Allied Health", "Allied",
         "Duration", "RVU", "doh_table4", "Allied Health", {6, 8}},
        {"DOH_PHYSICIAN_ATTENDANCES_F2F_TELE_FIRST_AND_FOL", "Attendances (F2F, Tele) (First and Follow up)",
         "Physician", "Physician", "Count", "RVU", "manual", "Outpatient Clinics", {3, 8}},
        {"DOH_EMERGENCY_TRIAGE_CATEGORY_1_TO_5", "Triage Category (1 to 5)", "Emergency", "ED", "Duration", "RVU",
         "doh_table4", "Emergency Departments", {3, 8}},
        {"DOH_SURGICAL_EEG_ECG_SLEEP_LABS_ETC", "EEG, ECG, Sleep labs etc.", "Surgical", "SPS", "Count", "RVU",
         "manual", "Other Diagnostic", {3, 8}},
        {"DOH_SURGICAL_E_G_OTHER_PROCEDURES_SUCH_AS_RADIOT", "E.g., Other procedures such as Radiotherapy",
         "Surgical", "SPS", "Duration", "RVU", "doh_table4", "Other", {3, 8}},
    };
    return templates;
}

// Lower case, every run of characters other than a-z and 0-9 one blank.
std::string normalizeWords(std::string_view s) {
    std::string out;
    bool gap = false;
    for (unsigned char c : s) {
        const char lower = static_cast<char>(std::tolower(c));
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            // The blank is written only before the next kept character, so leading and trailing
            // separators vanish. For example, "  Wards and ICU!" gives "wards and icu".
            if (gap && !out.empty()) out += ' ';
            gap = false;
            out += lower;
        } else {
            gap = true;
        }
    }
    return out;
}

// Upper-cases letters and digits and keeps them, optionally keeping underscores too. Every other
// character becomes the replacement, or is dropped when the replacement is 0. For example, "a-b_c"
// gives "A_B_C" with (true, '_') and "ABC" with (false, 0).
std::string keepChars(std::string_view s, bool underscore, char replacement) {
    std::string out;
    for (unsigned char c : s) {
        const char upper = static_cast<char>(std::toupper(c));
        const bool keep = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') || (underscore && c == '_');
        if (keep) out += upper;
        else if (replacement) out += replacement;
    }
    return out;
}

std::string productKey(std::string_view name, std::string_view costCenterId, std::string_view bucket) {
    // The name is trimmed and lower-cased, so names differing only in case or surrounding blanks
    // give the same key. The \x1f separator keeps the three parts apart, provided none of them
    // contains that character.
    return text::toLower(text::trimView(name)) + '\x1f' + std::string(costCenterId) + '\x1f' + std::string(bucket);
}

// Holds a reference to the final cost centres, so the vector passed in must outlive the builder.
// It accumulates the products added in this run.
class BaselineBuilder {
public:
    BaselineBuilder(std::string_view workspaceId, const std::vector<store::CostCenter>& finals,
                    const std::vector<store::CostingProduct>& existing)
        : m_workspaceId(workspaceId), m_finals(finals) {
        // Distinct non-empty buckets in first-appearance order; the second pass walks buckets in
        // this order.
        for (const auto& cc : finals)
            if (cc.bucket && !cc.bucket->empty() &&
                std::find(m_buckets.begin(), m_buckets.end(), *cc.bucket) == m_buckets.end())
                m_buckets.push_back(*cc.bucket);
        for (const auto& p : existing) {
            // Codes are stored upper-cased, matching the upper-case codes uniqueCode builds, so
            // code clashes are found regardless of case.
            m_codes.insert(text::toUpper(p.code));
            m_keys.insert(productKey(p.name, p.costCenterId.value_or(""), p.costBucket));
            // Only an active product that is both linked and mapped counts as coverage; other
            // existing products still block duplicates through m_keys.
            if (p.isActive && isProductLinked(p, finals) && isProductMapped(p)) m_covered.insert(p.costBucket);
        }
    }

    const std::vector<std::string>& presentBuckets() const { return m_buckets; }
    bool covered(const std::string& bucket) const { return m_covered.count(bucket) > 0; }

    // Does nothing when no final centre carries the template's bucket, or when a product with the
    // same name, target centre and bucket already exists, whether stored earlier or added in this
    // run.
    void add(const BaselineTemplate& t) {
        const std::string bucket(t.bucket);
        if (std::find(m_buckets.begin(), m_buckets.end(), bucket) == m_buckets.end()) return;
        // The bucket is in m_buckets, so at least one final centre carries it and targetFor has a
        // first candidate.
        const store::CostCenter& target = targetFor(t);
        const std::string key = productKey(t.name, target.id, bucket);
        if (m_keys.count(key)) return;

        store::CostingProduct p;
        p.workspaceId = m_workspaceId;
        p.code = uniqueCode(t, target);
        p.name = std::string(t.name);
        p.category = std::string(t.category);
        p.type = "Both";
        p.productScope = std::string(reference::ProductScope::Patient);
        p.costCenterId = target.id;
        // The product is bound only to the chosen target centre.
        p.bindings = {{target.id, true}};
        p.costBucket = bucket;
        p.primaryCostDriver = std::string(t.primaryDriver);
        if (!t.secondaryDriver.empty()) p.secondaryCostDriver = std::string(t.secondaryDriver);
        // The base value and unit label come from the vocabulary for the primary driver, for
        // example "Duration" or "Count".
        p.baseUnitValue = reference::driverDefaultBaseValue(t.primaryDriver);
        p.baseUnitLabel = std::string(reference::driverUnitLabel(t.primaryDriver));
        p.rvuWeight = 1;
        p.rvuSource = std::string(t.rvuSource);
        p.activityTypes = t.activityTypes;
        store::ProductInclusionRule rule;
        rule.activityTypes = t.activityTypes;
        rule.priority = 1;
        p.inclusionRules = {rule};
        p.mappingStatus = "unresolved";
        p.description = "DOH baseline: " + std::string(t.costCenterHint);
        p.isActive = true;

        // Registering the key, code and bucket right away stops a later template in the same run
        // from reusing the code or key. It also keeps the second pass from adding another product
        // for this bucket.
        m_keys.insert(key);
        m_codes.insert(p.code);
        m_covered.insert(bucket);
        m_added.push_back(std::move(p));
    }

    // Moves the list out; a second call would return the moved-from vector.
    std::vector<store::CostingProduct> take() { return std::move(m_added); }

private:
    // Keeps the hint's words longer than two letters and scores each final centre of the
    // template's bucket by how many of those words occur as substrings of its name, code and
    // clinical service. The first strictly higher score wins, so ties keep the earlier centre.
    // With no match at all, the first centre of the bucket is used. For example, the hint "Wards
    // and ICU" gives the words "wards", "and" and "icu"; a centre named "ICU North" scores 1.
    const store::CostCenter& targetFor(const BaselineTemplate& t) const {
        std::vector<std::string> words;
        for (const auto& w : text::split(normalizeWords(t.costCenterHint), ' '))
            if (w.size() > 2) words.push_back(w);
        const store::CostCenter* best = nullptr;
        std::size_t bestScore = 0;
        const store::CostCenter* first = nullptr;
        for (const auto& cc : m_finals) {
            // A centre without a bucket compares as an empty string and is never a candidate.
            if (cc.bucket.value_or("") != t.bucket) continue;
            if (!first) first = &cc;
            const std::string hay = normalizeWords(cc.name) + ' ' + normalizeWords(cc.code) + ' ' +
                                    normalizeWords(cc.clinicalService.value_or(""));
            std::size_t score = 0;
            for (const auto& w : words)
                if (hay.find(w) != std::string::npos) ++score;
            if (score > bestScore) {
                bestScore = score;
                best = &cc;
            }
        }
        return best ? *best : *first;
    }

    // The template code with the target's code; a taken code gets "_2" ... "_199",
    // then "_" and four digits of the clock. The suffix always fits the 60 characters.
    std::string uniqueCode(const BaselineTemplate& t, const store::CostCenter& target) const {
        // For example, the template "DOH_WARD_NURSE_ACTIVITIES" with the target code "cc-101"
        // gives "DOH_WARD_NURSE_ACTIVITIES_CC101". The target code keeps at most 10 letters and
        // digits, and the whole base is cut to 60 characters.
        const std::string base =
            (keepChars(t.code, true, '_') + "_" + keepChars(target.code, false, 0).substr(0, 10)).substr(0, kMaxCodeLength);
        if (!m_codes.count(base)) return base;
        const auto withSuffix = [&](const std::string& suffix) {
            // Cuts the base so base plus suffix is at most 60 characters; a 60-character base with
            // "_2" keeps its first 58 characters.
            return base.substr(0, kMaxCodeLength - suffix.size()) + suffix;
        };
        for (int n = 2; n <= 199; ++n) {
            const std::string candidate = withSuffix("_" + std::to_string(n));
            if (!m_codes.count(candidate)) return candidate;
        }
        // Once 2 to 199 are all taken, the suffix is the last four digits of the current epoch
        // milliseconds.
        const std::string ms = std::to_string(timeutil::nowEpochMs());
        return withSuffix("_" + ms.substr(ms.size() - 4));
    }

    std::string m_workspaceId;
    const std::vector<store::CostCenter>& m_finals;
    std::vector<std::string> m_buckets;
    // Upper-case codes of existing and newly added products.
    std::set<std::string> m_codes;
    // productKey values of existing and newly added products.
    std::set<std::string> m_keys;
    // Buckets that already have a qualifying product, or gained one in this run.
    std::set<std::string> m_covered;
    std::vector<store::CostingProduct> m_added;
};

// Everything is relevant when no activity was observed or the template lists no types. Otherwise
// at least one listed type must have been observed.
bool isRelevant(const BaselineTemplate& t, const std::set<std::int64_t>& observed) {
    if (observed.empty() || t.activityTypes.empty()) return true;
    return std::any_of(t.activityTypes.begin(), t.activityTypes.end(), [&](auto type) { return observed.count(type); });
}

}  // namespace

// A view over the function-local static vector, valid for the rest of the program.
std::span<const BaselineTemplate> baselineCatalogue() { return catalogue(); }

std::vector<store::CostingProduct> generateBaselineProducts(std::string_view workspaceId,
                                                            const std::vector<store::CostCenter>& finalCostCenters,
                                                            const std::vector<store::CostingProduct>& existingProducts,
                                                            const std::set<std::int64_t>& observedActivityTypes) {
    // Without final cost centres there is no bucket to place a product in, so nothing is
    // generated.
    if (finalCostCenters.empty()) return {};
    BaselineBuilder builder(workspaceId, finalCostCenters, existingProducts);
    for (const auto& t : catalogue())
        if (isRelevant(t, observedActivityTypes)) builder.add(t);
    // Second pass. Each uncovered bucket takes its first relevant template, or else its first
    // template of any kind. For example, with only type 5 observed, the first pass adds just the
    // pharmacy template, and the Ward bucket then gets "Patient time on the ward". add can still
    // skip the choice when its key already exists.
    for (const auto& bucket : builder.presentBuckets()) {
        if (builder.covered(bucket)) continue;
        const BaselineTemplate* chosen = nullptr;
        for (const auto& t : catalogue()) {
            if (t.bucket != bucket) continue;
            if (isRelevant(t, observedActivityTypes)) {
                chosen = &t;
                break;
            }
            if (!chosen) chosen = &t;
        }
        if (chosen) builder.add(*chosen);
    }
    return builder.take();
}

// Collects the keys of every claim's activitySummary across the workspace's claims, found through
// the workspaceId index.
std::set<std::int64_t> observedActivityTypes(store::Store& store, std::string_view workspaceId) {
    std::set<std::int64_t> types;
    store.forEachWhere<store::Claim>("workspaceId", {store::iv(workspaceId)}, [&](const store::Claim& claim) {
        for (const auto& [type, entry] : claim.activitySummary) types.insert(type);
    });
    return types;
}

Result<BaselineOutcome> addBaselineProducts(store::Store& store, std::string_view workspaceId) {
    auto products = generateBaselineProducts(workspaceId, finalCostCenters(store, workspaceId),
                                             listProducts(store, workspaceId),
                                             observedActivityTypes(store, workspaceId));
    BaselineOutcome outcome;
    // An empty result is still a success, reported with a message and a count of zero.
    if (products.empty()) {
        outcome.message =
            "No new baseline products were added. Existing products already cover current activity and final-bucket "
            "linkage.";
        return outcome;
    }
    // All products of one call share the same millisecond stamp and creation and update times.
    const std::int64_t ms = timeutil::nowEpochMs();
    const std::string now = timeutil::isoUtc(ms);
    for (std::size_t i = 0; i < products.size(); ++i) {
        // The index keeps ids apart within the batch despite the shared millisecond, and the six
        // random base-36 characters separate calls made in the same millisecond.
        products[i].id = "prod-" + std::to_string(ms) + "-" + std::to_string(i) + "-" + keys::randomBase36(6);
        products[i].createdAt = now;
        products[i].updatedAt = now;
    }
    // All products are inserted in one transaction on the products table.
    store.runTransaction({store::RecordTraits<store::CostingProduct>::table},
                         [&] { store.insertRecords(products); });
    outcome.added = products.size();
    outcome.message = "Added " + std::to_string(outcome.added) +
                      " DOH baseline products using observed activity plus minimum final-bucket coverage.";
    return outcome;
}

}  // namespace orvane::costing
