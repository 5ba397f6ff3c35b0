/*
 * Screens costed encounters against a fixed catalogue of internal QA checks. qaEncounterView
 * builds one view per encounter: addQaCostLine adds each cost line into per-bucket and
 * per-cost-type totals, then finishQaView derives the total and dominant bucket, so it must run
 * after the last line is added. runInternalQaChecks builds a Screen, which splits the views by
 * patient type and evaluates each catalogue entry in order. Each entry yields ok, flagged or not
 * evaluated, with match counts, a capped list of sample IDs and optional notes, and the results
 * are tallied into a summary. All bucket and cost-type positions come from one lazily built Keys
 * table, which matches the vocabulary's order.
 */
#include "costing/internalqa.h"

#include "reference/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace orvane::costing {

namespace {

constexpr double kZero = 0.01;  // amounts within a fil of zero count as zero
constexpr double kMsPerDay = 86'400'000.0;

// Both helpers use the same tolerance: -0.005 and 0.01 count as zero, while 0.02 is above zero and
// -0.02 is neither.
bool isZero(double amount) { return std::fabs(amount) <= kZero; }
bool aboveZero(double amount) { return amount > kZero; }

// Maps vocabulary keys to array positions, so bucketTotals[i] and costTypeTotals[i] refer to the
// i-th bucket and cost type in vocabulary order. The named fields cache the positions the check
// rules read.
struct Keys {
    std::array<std::string_view, kQaBucketCount> buckets{};
    std::array<std::string_view, kQaCostTypeCount> costTypes{};
    std::size_t physician = 0, ed = 0, icu = 0, orRoom = 0, sps = 0, ward = 0, pharmacy = 0, laboratory = 0,
                anaesthesia = 0, other = 0, op = 0, imaging = 0, supplies = 0, prosthesis = 0, swNurs = 0;

    Keys() {
        const auto b = reference::costBuckets();
        const auto t = reference::costTypes();
        // The array sizes are compile-time constants, so a vocabulary of a different length is
        // rejected here rather than indexed out of range.
        if (b.size() != kQaBucketCount || t.size() != kQaCostTypeCount)
            throw std::logic_error("internal QA: unexpected vocabulary size");
        for (std::size_t i = 0; i < kQaBucketCount; ++i) buckets[i] = b[i].key;
        for (std::size_t i = 0; i < kQaCostTypeCount; ++i) costTypes[i] = t[i].key;
        namespace bk = reference::bucket;
        physician = bucket(bk::Physician);
        ed = bucket(bk::ED);
        icu = bucket(bk::ICU);
        orRoom = bucket(bk::OR);
        sps = bucket(bk::SPS);
        ward = bucket(bk::Ward);
        pharmacy = bucket(bk::Pharmacy);
        laboratory = bucket(bk::Laboratory);
        anaesthesia = bucket(bk::Anaesthesia);
        other = bucket(bk::Other);
        op = bucket(bk::OP);
        imaging = bucket(bk::Imaging);
        supplies = bucket(bk::Supplies);
        prosthesis = bucket(bk::Prosthesis);
        for (std::size_t i = 0; i < kQaCostTypeCount; ++i)
            if (costTypes[i] == reference::costtype::SWNurs) swNurs = i;
    }
    // Throws for a key missing from the vocabulary, so a vocabulary without one of the named
    // buckets fails on the first call to keys().
    std::size_t bucket(std::string_view key) const {
        for (std::size_t i = 0; i < kQaBucketCount; ++i)
            if (buckets[i] == key) return i;
        throw std::logic_error("internal QA: unknown bucket");
    }
    // Index of a key in the list, or the list's size when absent. Keys are
    // compared by length first, which settles most misses at once.
    template <std::size_t N>
    static std::size_t find(const std::array<std::string_view, N>& keys, std::string_view key) {
        // Unlike bucket(), a miss here returns N instead of throwing, which lets addQaCostLine
        // silently drop lines with unknown keys.
        for (std::size_t i = 0; i < N; ++i)
            if (keys[i].size() == key.size() && keys[i] == key) return i;
        return N;
    }
};

// Built once on first use. Because it is a function-local static, if the constructor throws, the
// next call tries to build it again.
const Keys& keys() {
    static const Keys k;
    return k;
}

// ---------------------------------------------------------------- the catalogue

struct CheckDef {
    const char* id;
    QaPatientType patientType;
    const char* title;
    const char* description;
    const char* tolerance;
    // Selects the result's flag: informative checks report kQaInformative when they match, all
    // others kQaWarning. The summary counts the two kinds separately.
    bool informative = false;
};

using PT = QaPatientType;

// In catalogue order; the results come back in this order.
const CheckDef kChecks[] = {
    {"emergency_high_cost_low_triage", PT::Emergency, "High Cost Low Triage",
     "Identify encounters in low triage codes (3,4,5) with high costs",
     "Where triage category is 3, 4, or 5 and total cost of the encounter is >10,000 Dhs"},
    {"emergency_low_cost_high_triage", PT::Emergency, "Low Cost High Triage",
     "Identify encounters in triage codes 1 and 2 with low costs",
     "Where triage category is 1 or 2 and the total cost of the encounter is <500 Dhs"},
    {"emergency_high_cost_high_triage", PT::Emergency, "High Cost High Triage",
     "Identify encounters in triage codes 1 and 2 with high costs",
     "Where triage category is 1 or 2 and the total cost of the encounter is >20,000 Dhs"},
    {"emergency_no_triage", PT::Emergency, "No Triage", "Missing triage data at the encounter level",
     "Identify encounters with no triage data"},
    {"emergency_no_physician_cost", PT::Emergency, "No Physician Cost",
     "Identify emergency encounters without physician costs", ""},
    {"emergency_no_ed_cost", PT::Emergency, "No ED Cost",
     "Identify emergency department encounters with no associated costs", ""},
    {"emergency_no_triage_data", PT::Emergency, "No Triage Data",
     "Identify the missing triage data at the encounter level", ""},
    {"emergency_frequent_user", PT::Emergency, "Frequent User",
     "Identify patients with > 10 emergency encounters in the year", ""},

    {"inpatient_low_los_costs", PT::Inpatient, "Low LOS Costs", "Identify all same day encounters that are low cost",
     "Where LOS = Same day and total encounter costs less than or equal to 100 Dhs by DRG"},
    {"inpatient_low_multi_day_costs", PT::Inpatient, "Low Multi-Day Costs",
     "Identify all multiday or one day encounters that have a low per day cost",
     "Where LOS = Multiday and total encounter cost per day is less than or equal to 500 Dhs by DRG"},
    {"inpatient_high_costs", PT::Inpatient, "High Costs", "Identify total high-cost encounters (excluded LTC type)",
     "Total encounter cost is \u2265 500,000 Dhs by DRG"},
    {"inpatient_icu_hours_no_cost_1", PT::Inpatient, "ICU Hours No Cost",
     "Identify encounters where ICU hours have been reported but no corresponding ICU cost",
     "Where ICU Hours > 0 and total cost for ICU = 0 by DRG"},
    {"inpatient_icu_hours_no_cost_2", PT::Inpatient, "ICU Hours No Cost",
     "Identify encounters where ICU costs have been reported but no corresponding ICU hours",
     "Where ICU cost is > 0 and ICU hours = 0 by DRG"},
    {"inpatient_surgical_no_or_cost", PT::Inpatient, "Surgical DRG No OR Cost",
     "Identify encounters with surgical DRGs with no Operating Room or Special Procedure Suites cost",
     "Where encounters are grouped to surgical DRGs but OR and SPS cost buckets have zero cost"},
    {"inpatient_prostheses_no_cost", PT::Inpatient, "Prostheses DRG No Cost",
     "Identify encounters in DRGs with expected prostheses consumption but no prosthesis cost",
     "Where encounters are grouped to DRGs with expected prostheses consumption, but the prosthesis cost bucket has "
     "zero cost"},
    {"inpatient_no_ward_cost", PT::Inpatient, "No Ward/HDU Cost", "Identify inpatient encounters without Ward/HDU costs",
     "Encounter IP with ward/HDU cost = 0 Dhs"},
    {"inpatient_longest_los", PT::Inpatient, "Longest LOS",
     "Identify the top 10 IP encounters with the longest LOS for the facility", "", true},
    {"inpatient_no_physician_cost", PT::Inpatient, "No Physician Cost",
     "Identify inpatient encounters where physician costs are missing", ""},
    {"inpatient_no_pharmacy_cost", PT::Inpatient, "No Pharmacy Cost",
     "Identify inpatient encounters with no pharmacy costs", ""},
    {"inpatient_no_laboratory_cost", PT::Inpatient, "No Laboratory Cost",
     "Identify inpatient encounters without laboratory costs", ""},
    {"inpatient_or_cost_no_anaesthesia_cost", PT::Inpatient, "OR Cost But No Anaesthesia Cost",
     "Identify encounters with OR cost but no Anaesthesia cost", ""},
    {"inpatient_high_other_services", PT::Inpatient, "Identify High Cost Other Services",
     "Identify encounters with >10,000 Dhs in Other Services", ""},
    {"inpatient_los_gt_3_months", PT::Inpatient, "Encounter LOS > 3 Months",
     "Identify inpatient encounters with a length of stay greater than 3 months", ""},
    {"inpatient_no_nursing_cost_type", PT::Inpatient, "No Nursing Cost type",
     "Identify inpatient encounters missing nursing costs", ""},
    {"inpatient_duplicate_encounter_ids", PT::Inpatient, "Duplicate Encounter IDs",
     "Identify duplicate IDs across inpatient encounters", ""},

    {"outpatient_high_clinic_costs", PT::Outpatient, "High Clinic Costs",
     "Identify non admitted encounters with high total costs for clinic attendances",
     "Total encounter cost is > 3,000 Dhs"},
    {"outpatient_low_clinic_costs", PT::Outpatient, "Low Clinic Costs",
     "Identify non admitted encounters with low total costs for clinic attendances", "Total encounter cost is < 50 Dhs"},
    {"outpatient_unexpected_clinic_costs", PT::Outpatient, "Unexpected Clinic Costs",
     "Identify non admitted clinic encounters with unexpected costs",
     "Identify where ICU, OR, SPS, ED cost buckets have cost against these encounters"},
    {"outpatient_high_day_procedure_costs", PT::Outpatient, "High Day Procedure Costs",
     "Identify non admitted procedure encounters with high costs", "Total encounter costs is > 25,000 Dhs"},
    {"outpatient_low_day_procedure_costs", PT::Outpatient, "Low Day Procedure Costs",
     "Identify non admitted procedure encounters with low costs", "Total encounter cost is < 500 Dhs"},
    {"outpatient_high_laboratory_costs", PT::Outpatient, "High Laboratory Costs",
     "Identify non admitted laboratory encounters with high costs", "Total encounter cost is > 1,000 Dhs"},
    {"outpatient_low_laboratory_costs", PT::Outpatient, "Low Laboratory Costs",
     "Identify non admitted laboratory encounters with low costs", "Total encounter cost is < 10 Dhs"},
    {"outpatient_high_imaging_costs", PT::Outpatient, "High Imaging Costs",
     "Identify non admitted imaging encounters with high costs", "Total encounter cost is > 5,000 Dhs"},
    {"outpatient_low_imaging_costs", PT::Outpatient, "Low Imaging Costs",
     "Identify non admitted imaging encounters with low costs", "Total encounter cost is < 50 Dhs"},
    {"outpatient_high_pharmacy_costs", PT::Outpatient, "High Pharmacy Costs",
     "Identify non admitted pharmacy encounters with high costs", "Total encounter cost is > 1,000 Dhs"},
    {"outpatient_low_pharmacy_costs", PT::Outpatient, "Low Pharmacy Costs",
     "Identify non admitted pharmacy encounters with low costs", "Total encounter cost is < 10 Dhs"},
    {"outpatient_other_unexpected_costs", PT::Outpatient, "Other Unexpected Costs",
     "Identify non admitted encounters with unexpected cost buckets",
     "Identify Imaging, Laboratory, Pharmacy encounter costs with costs in unexpected cost buckets: Ward, ICU, OR, "
     "SPS, ED, PROS, ANAES"},
    {"outpatient_no_supplies_cost", PT::Outpatient, "No Supplies Cost",
     "Identify outpatient encounters without any supplies costs", ""},
    {"outpatient_high_other_services", PT::Outpatient, "Identify High Cost Other Services",
     "Identify encounters with >10,000 Dhs in Other Services", ">10,000 Dhs in Other Services"},
    {"outpatient_unexpected_cost_buckets", PT::Outpatient, "Unexpected Cost Buckets",
     "Identify encounters with unexpected cost buckets", ""},
};
// Keeps the catalogue length equal to kQaCheckCount, which is also used to reserve the results
// vector.
static_assert(std::size(kChecks) == static_cast<std::size_t>(kQaCheckCount));

// Notes attached to checks that cannot be evaluated with the data available.
constexpr const char* kNoTriageNote =
    "No emergency encounters currently have EDTriageLevel captured; complete triage before evaluating this check.";
constexpr const char* kNoEmergencyNote = "No emergency encounters available in the selected dataset.";
constexpr const char* kNoMinutesNote = "ICU/procedure minutes not available; import minutes feed to evaluate this check.";
constexpr const char* kProsthesesNote =
    "DRG and prosthesis indicators are not captured in v1; this check cannot be evaluated.";

// ---------------------------------------------------------------- evaluation

class Screen {
public:
    // Stores indices rather than copies, keeping input order within each group. Minute-based
    // checks treat a null or empty minutes map as "no minutes feed".
    explicit Screen(const InternalQaInput& input) : m_in(input), m_k(keys()) {
        const auto& all = m_in.encounters;
        for (std::size_t i = 0; i < all.size(); ++i) {
            switch (all[i].patientType) {
                case PT::Emergency: m_emergency.push_back(i); break;
                case PT::Inpatient: m_inpatient.push_back(i); break;
                case PT::Outpatient: m_outpatient.push_back(i); break;
            }
        }
        m_hasMinutes = m_in.minutesByEncounterId && !m_in.minutesByEncounterId->empty();
    }

    // Every result counts toward totalChecks. Not-evaluated results count only there, ok results
    // also count as evaluated, and flagged results are further split by their flag.
    InternalQaResult run() {
        InternalQaResult out;
        out.results.reserve(kQaCheckCount);
        for (const auto& def : kChecks) out.results.push_back(evaluate(def));
        for (const auto& r : out.results) {
            ++out.summary.totalChecks;
            if (r.status == kQaNotEvaluated) {
                ++out.summary.notEvaluatedChecks;
                continue;
            }
            ++out.summary.evaluatedChecks;
            if (r.status != kQaFlagged) continue;
            ++out.summary.flaggedChecks;
            if (r.flag == kQaWarning) ++out.summary.flaggedWarningChecks;
            else ++out.summary.flaggedInformativeChecks;
        }
        return out;
    }

private:
    using Pred = std::function<bool(const QaEncounterView&)>;

    const std::vector<std::size_t>& group(PT type) const {
        return type == PT::Emergency ? m_emergency : type == PT::Inpatient ? m_inpatient : m_outpatient;
    }
    const QaEncounterView& at(std::size_t i) const { return m_in.encounters[i]; }

    // Fills the catalogue fields only. The status is left for settle or notEvaluated to set.
    static QaCheckResult start(const CheckDef& def) {
        QaCheckResult r;
        r.id = def.id;
        r.patientType = std::string(qaPatientTypeName(def.patientType));
        r.title = def.title;
        r.description = def.description;
        r.tolerance = def.tolerance;
        r.flag = std::string(def.informative ? kQaInformative : kQaWarning);
        return r;
    }
    // Every match increases matchCount, but only the first kQaSampleLimit encounter IDs, in group
    // order, are kept as samples.
    static void take(QaCheckResult& r, const QaEncounterView& e) {
        if (r.sampleEncounterIds.size() < kQaSampleLimit) r.sampleEncounterIds.push_back(e.encounterId);
        ++r.matchCount;
    }
    static void settle(QaCheckResult& r) { r.status = std::string(r.matchCount > 0 ? kQaFlagged : kQaOk); }
    // Also wipes any matches already taken, so it can override a result that matching has already
    // computed.
    static void notEvaluated(QaCheckResult& r, const char* note) {
        r.status = std::string(kQaNotEvaluated);
        r.matchCount = 0;
        r.sampleEncounterIds.clear();
        r.note = note;
    }

    // Applies the predicate only to the check's own patient-type group. The same predicate
    // therefore gives separate results for inpatient and outpatient entries.
    QaCheckResult matching(const CheckDef& def, const Pred& pred) const {
        auto r = start(def);
        for (const auto i : group(def.patientType))
            if (pred(at(i))) take(r, at(i));
        settle(r);
        return r;
    }

    // Returns null when there is no minutes feed or no entry for this encounter ID, so callers
    // treat both cases as "no minutes".
    const QaMinutes* minutesOf(const QaEncounterView& e) const {
        if (!m_hasMinutes) return nullptr;
        const auto it = m_in.minutesByEncounterId->find(e.encounterId);
        return it == m_in.minutesByEncounterId->end() ? nullptr : &it->second;
    }

    // Only levels 1 to 5 count. A level of 0 or 6, or none at all, is treated as untriaged.
    static bool triaged(const QaEncounterView& e) {
        return e.edTriageLevel && *e.edTriageLevel >= 1 && *e.edTriageLevel <= 5;
    }
    double b(const QaEncounterView& e, std::size_t bucket) const { return e.bucketTotals[bucket]; }
    bool dominantIs(const QaEncounterView& e, std::size_t bucket) const {
        return e.dominantBucket && *e.dominantBucket == bucket;
    }
    // A clinic encounter is an outpatient-typed encounter whose dominant bucket is OP or
    // physician. Encounters with no dominant bucket are never clinics.
    bool clinic(const QaEncounterView& e) const {
        return e.type == "outpatient" && (dominantIs(e, m_k.op) || dominantIs(e, m_k.physician));
    }
    static bool dayProcedure(const QaEncounterView& e) { return e.type == "day_case"; }
    bool labImagingPharmacy(const QaEncounterView& e) const {
        return dominantIs(e, m_k.laboratory) || dominantIs(e, m_k.imaging) || dominantIs(e, m_k.pharmacy);
    }

    // Chooses the rule by the check ID string. A catalogue entry with no branch here throws, so
    // every new entry in kChecks needs a matching rule.
    QaCheckResult evaluate(const CheckDef& def) const {
        const std::string_view id = def.id;
        const auto& k = m_k;

        // Emergency
        if (id.starts_with("emergency_")) {
            const bool anyEmergency = !m_emergency.empty();
            const bool anyTriaged = std::any_of(m_emergency.begin(), m_emergency.end(),
                                                [&](std::size_t i) { return triaged(at(i)); });
            const bool triageBased = id == "emergency_high_cost_low_triage" || id == "emergency_low_cost_high_triage" ||
                                     id == "emergency_high_cost_high_triage";
            // With emergency encounters present but none triaged, the triage-cost checks are not
            // evaluated. With no emergency encounters at all, they evaluate as ok with zero
            // matches.
            if (triageBased && anyEmergency && !anyTriaged) {
                auto r = start(def);
                notEvaluated(r, kNoTriageNote);
                return r;
            }
            if (id == "emergency_high_cost_low_triage")
                return matching(def, [](const auto& e) { return triaged(e) && *e.edTriageLevel >= 3 && e.totalCost > 10'000; });
            if (id == "emergency_low_cost_high_triage")
                return matching(def, [](const auto& e) { return triaged(e) && *e.edTriageLevel <= 2 && e.totalCost < 500; });
            if (id == "emergency_high_cost_high_triage")
                return matching(def, [](const auto& e) { return triaged(e) && *e.edTriageLevel <= 2 && e.totalCost > 20'000; });
            if (id == "emergency_no_triage") return matching(def, [](const auto& e) { return !triaged(e); });
            if (id == "emergency_no_physician_cost")
                return matching(def, [&](const auto& e) { return isZero(b(e, k.physician)); });
            if (id == "emergency_no_ed_cost") return matching(def, [&](const auto& e) { return isZero(b(e, k.ed)); });
            if (id == "emergency_no_triage_data") {
                auto r = matching(def, [](const auto& e) { return !triaged(e); });
                // Same predicate as emergency_no_triage, but with no emergency encounters this one
                // is reported as not evaluated, while the other is ok.
                if (!anyEmergency) notEvaluated(r, kNoEmergencyNote);
                return r;
            }
            // frequent_user is the only emergency ID left after the branches above.
            return frequentUsers(def);
        }

        // Inpatient
        if (id == "inpatient_icu_hours_no_cost_1" || id == "inpatient_icu_hours_no_cost_2" ||
            id == "inpatient_surgical_no_or_cost") {
            // All three checks depend on minutes. Only a missing feed makes them not evaluated; an
            // encounter absent from the feed is simply treated as having no minutes.
            if (!m_hasMinutes) {
                auto r = start(def);
                notEvaluated(r, kNoMinutesNote);
                return r;
            }
            if (id == "inpatient_icu_hours_no_cost_1")
                return matching(def, [&](const auto& e) {
                    const auto* m = minutesOf(e);
                    return m && m->icuMinutes && *m->icuMinutes > 0 && isZero(b(e, k.icu));
                });
            if (id == "inpatient_icu_hours_no_cost_2")
                return matching(def, [&](const auto& e) {
                    const auto* m = minutesOf(e);
                    // An encounter with ICU cost but no feed entry also matches, since missing
                    // minutes count as zero hours.
                    return aboveZero(b(e, k.icu)) && !(m && m->icuMinutes && *m->icuMinutes > 0);
                });
            return matching(def, [&](const auto& e) {
                const auto* m = minutesOf(e);
                const bool minutes = m && ((m->procedureMinutes && *m->procedureMinutes > 0) ||
                                           (m->anaesthesiaMinutes && *m->anaesthesiaMinutes > 0));
                // Positive procedure or anaesthesia minutes stand in for "surgical". OR and SPS
                // are summed, so for example 0.004 + 0.005 still counts as no cost.
                return minutes && b(e, k.orRoom) + b(e, k.sps) <= kZero;
            });
        }
        if (id == "inpatient_low_los_costs")
            return matching(def, [](const auto& e) { return e.losDays.value_or(0) < 1 && e.totalCost <= 100; });
        if (id == "inpatient_low_multi_day_costs")
            return matching(def, [](const auto& e) {
                // Cost per day divides by the stay rounded up. For example, LOS 2.3 and total 1200
                // gives 1200 / 3 = 400, which matches.
                return e.losDays && *e.losDays >= 1 && e.totalCost / std::max(1.0, std::ceil(*e.losDays)) <= 500;
            });
        if (id == "inpatient_high_costs") return matching(def, [](const auto& e) { return e.totalCost >= 500'000; });
        if (id == "inpatient_prostheses_no_cost") {
            // Always not evaluated, whatever the data.
            auto r = start(def);
            notEvaluated(r, kProsthesesNote);
            return r;
        }
        if (id == "inpatient_no_ward_cost") return matching(def, [&](const auto& e) { return isZero(b(e, k.ward)); });
        if (id == "inpatient_longest_los") return longestStays(def);
        if (id == "inpatient_no_physician_cost")
            return matching(def, [&](const auto& e) { return isZero(b(e, k.physician)); });
        if (id == "inpatient_no_pharmacy_cost")
            return matching(def, [&](const auto& e) { return isZero(b(e, k.pharmacy)); });
        if (id == "inpatient_no_laboratory_cost")
            return matching(def, [&](const auto& e) { return isZero(b(e, k.laboratory)); });
        if (id == "inpatient_or_cost_no_anaesthesia_cost")
            return matching(def, [&](const auto& e) { return aboveZero(b(e, k.orRoom)) && isZero(b(e, k.anaesthesia)); });
        // One rule serves both catalogue entries, and the group comes from each entry's patient
        // type.
        if (id == "inpatient_high_other_services" || id == "outpatient_high_other_services")
            return matching(def, [&](const auto& e) { return b(e, k.other) > 10'000; });
        if (id == "inpatient_los_gt_3_months")
            return matching(def, [](const auto& e) { return e.losDays && *e.losDays > 90; });
        if (id == "inpatient_no_nursing_cost_type")
            return matching(def, [&](const auto& e) { return isZero(e.costTypeTotals[k.swNurs]); });
        if (id == "inpatient_duplicate_encounter_ids") return duplicates(def);

        // Outpatient
        if (id == "outpatient_high_clinic_costs")
            return matching(def, [&](const auto& e) { return clinic(e) && e.totalCost > 3'000; });
        if (id == "outpatient_low_clinic_costs")
            return matching(def, [&](const auto& e) { return clinic(e) && e.totalCost < 50; });
        if (id == "outpatient_unexpected_clinic_costs")
            return matching(def, [&](const auto& e) {
                return clinic(e) && (aboveZero(b(e, k.icu)) || aboveZero(b(e, k.orRoom)) || aboveZero(b(e, k.sps)) ||
                                     aboveZero(b(e, k.ed)));
            });
        if (id == "outpatient_high_day_procedure_costs")
            return matching(def, [](const auto& e) { return dayProcedure(e) && e.totalCost > 25'000; });
        if (id == "outpatient_low_day_procedure_costs")
            return matching(def, [](const auto& e) { return dayProcedure(e) && e.totalCost < 500; });
        if (id == "outpatient_high_laboratory_costs")
            return matching(def, [&](const auto& e) { return dominantIs(e, k.laboratory) && e.totalCost > 1'000; });
        if (id == "outpatient_low_laboratory_costs")
            return matching(def, [&](const auto& e) { return dominantIs(e, k.laboratory) && e.totalCost < 10; });
        if (id == "outpatient_high_imaging_costs")
            return matching(def, [&](const auto& e) { return dominantIs(e, k.imaging) && e.totalCost > 5'000; });
        if (id == "outpatient_low_imaging_costs")
            return matching(def, [&](const auto& e) { return dominantIs(e, k.imaging) && e.totalCost < 50; });
        if (id == "outpatient_high_pharmacy_costs")
            return matching(def, [&](const auto& e) { return dominantIs(e, k.pharmacy) && e.totalCost > 1'000; });
        if (id == "outpatient_low_pharmacy_costs")
            return matching(def, [&](const auto& e) { return dominantIs(e, k.pharmacy) && e.totalCost < 10; });
        if (id == "outpatient_other_unexpected_costs")
            return matching(def, [&](const auto& e) {
                if (!labImagingPharmacy(e)) return false;
                // Only encounters whose dominant bucket is laboratory, imaging or pharmacy are
                // checked. Any one of these buckets above zero is enough to match.
                for (const auto bucket : {k.ward, k.icu, k.orRoom, k.sps, k.ed, k.prosthesis, k.anaesthesia})
                    if (aboveZero(b(e, bucket))) return true;
                return false;
            });
        if (id == "outpatient_no_supplies_cost")
            return matching(def, [&](const auto& e) { return isZero(b(e, k.supplies)); });
        if (id == "outpatient_unexpected_cost_buckets")
            return matching(def, [&](const auto& e) { return aboveZero(b(e, k.ward)) || aboveZero(b(e, k.icu)); });
        throw std::logic_error("internal QA: no rule for check " + std::string(id));
    }

    // Counts emergency visits per non-empty patient ID, then matches every visit of patients with
    // more than 10. For example, one patient with 12 visits gives matchCount 12 and the note
    // "Patients flagged: 1".
    QaCheckResult frequentUsers(const CheckDef& def) const {
        std::unordered_map<std::string_view, std::int64_t> visits;
        for (const auto i : m_emergency)
            if (!at(i).patientId.empty()) ++visits[at(i).patientId];
        std::int64_t patients = 0;
        for (const auto& [patient, n] : visits)
            if (n > 10) ++patients;
        auto r = matching(def, [&](const auto& e) {
            if (e.patientId.empty()) return false;
            const auto it = visits.find(e.patientId);
            return it != visits.end() && it->second > 10;
        });
        if (patients > 0) r.note = fmt::format("Patients flagged: {}", patients);
        return r;
    }

    // Sorts inpatient encounters that have a length of stay by descending days and keeps the top
    // 10. Any such encounter makes the check flagged with its informative flag. The note lists at
    // most five as "id=days" with one decimal, followed by ", ..." when more were taken. For
    // example, 7 stays gives matchCount 7 and five listed.
    QaCheckResult longestStays(const CheckDef& def) const {
        std::vector<std::size_t> withLos;
        for (const auto i : m_inpatient)
            if (at(i).losDays) withLos.push_back(i);
        const auto longer = [&](std::size_t a, std::size_t b) { return *at(a).losDays > *at(b).losDays; };
        const std::size_t top = std::min<std::size_t>(10, withLos.size());
        // A stable partial sort: ties keep encounter order.
        std::stable_sort(withLos.begin(), withLos.end(), longer);
        withLos.resize(top);
        auto r = start(def);
        std::vector<std::string> listed;
        for (const auto i : withLos) {
            take(r, at(i));
            if (listed.size() < 5) listed.push_back(fmt::format("{}={:.1f}", at(i).encounterId, *at(i).losDays));
        }
        settle(r);
        if (withLos.empty()) {
            r.note = "No inpatient encounters with valid LOS.";
        } else {
            std::string note = "Top LOS (days): ";
            for (std::size_t j = 0; j < listed.size(); ++j) note += (j ? ", " : "") + listed[j];
            if (withLos.size() > 5) note += ", ...";
            r.note = std::move(note);
        }
        return r;
    }

    // Every copy of a repeated ID matches, so two encounters sharing one ID give matchCount 2. The
    // lookup always finds the ID because every inpatient ID was counted first.
    QaCheckResult duplicates(const CheckDef& def) const {
        std::unordered_map<std::string_view, std::int64_t> seen;
        for (const auto i : m_inpatient) ++seen[at(i).encounterId];
        return matching(def, [&](const auto& e) { return seen.find(e.encounterId)->second > 1; });
    }

    // Held by reference, so a Screen must not outlive its input. The string_view map keys also
    // point into the input's strings.
    const InternalQaInput& m_in;
    const Keys& m_k;
    std::vector<std::size_t> m_emergency, m_inpatient, m_outpatient;
    bool m_hasMinutes = false;
};

}  // namespace

std::string_view qaPatientTypeName(QaPatientType type) {
    switch (type) {
        case PT::Emergency: return "Emergency";
        case PT::Inpatient: return "Inpatient";
        case PT::Outpatient: return "Outpatient";
    }
    // Reached only for a value outside the enumeration.
    return "Outpatient";
}

// Any other type, including "day_case" and the empty string, is outpatient.
QaPatientType qaPatientTypeOf(std::string_view encounterType) {
    if (encounterType == "emergency") return PT::Emergency;
    if (encounterType == "inpatient") return PT::Inpatient;
    return PT::Outpatient;
}

// Rounds to the nearest integer with halves away from zero, so 2.5 becomes 3. NaN and infinity
// give no level.
std::optional<std::int64_t> qaTriageLevel(std::optional<double> level) {
    if (!level || !std::isfinite(*level)) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*level));
}

// A line is added only when its amount is finite and both its bucket and cost type are known, so
// the bucket totals and cost-type totals always receive the same lines.
void addQaCostLine(QaEncounterView& view, std::string_view bucket, std::string_view costType, double amount) {
    if (!std::isfinite(amount)) return;
    const auto& k = keys();
    const auto bi = Keys::find(k.buckets, bucket);
    if (bi == kQaBucketCount) return;
    const auto ti = Keys::find(k.costTypes, costType);
    if (ti == kQaCostTypeCount) return;
    view.bucketTotals[bi] += amount;
    view.costTypeTotals[ti] += amount;
}

// The total sums every bucket, including negative ones. The dominant bucket is the largest one
// whose magnitude exceeds 0.01, and ties go to the earlier index. For example, totals {5, 0.005,
// 5} give dominant index 0, while a lone -3 is itself dominant.
void finishQaView(QaEncounterView& view) {
    double total = 0;
    std::optional<std::size_t> dominant;
    for (std::size_t i = 0; i < kQaBucketCount; ++i) {
        const double t = view.bucketTotals[i];
        total += t;
        if (std::fabs(t) > kZero && (!dominant || t > view.bucketTotals[*dominant])) dominant = i;
    }
    view.totalCost = total;
    view.dominantBucket = dominant;
}

// The encounter number, not the record ID, identifies the view in samples and duplicate checks.
// The length of stay is a fractional day count from the two dates: 36 hours gives 1.5, a negative
// span is clamped to 0, and a missing date leaves it empty.
QaEncounterView qaEncounterView(const store::Encounter& e) {
    QaEncounterView v;
    v.encounterId = e.encounterNumber;
    v.patientId = e.patientId;
    v.type = e.type;
    v.patientType = qaPatientTypeOf(e.type);
    if (e.edTriageLevel) v.edTriageLevel = qaTriageLevel(static_cast<double>(*e.edTriageLevel));
    for (const auto& l : e.costs) addQaCostLine(v, l.bucket, l.costType, l.amount);
    finishQaView(v);
    const auto admitted = reference::readDohDate(std::string_view(e.admissionDate));
    const auto discharged = reference::readDohDate(e.dischargeDate);
    if (admitted && discharged) {
        const double days = static_cast<double>(*discharged - *admitted) / kMsPerDay;
        v.losDays = days > 0 ? days : 0.0;
    }
    return v;
}

// Only fields that are present are copied, so missing minutes stay empty rather than becoming 0.
QaMinutes qaMinutesOf(const store::EncounterMinutes& m) {
    QaMinutes q;
    if (m.icuMinutes) q.icuMinutes = static_cast<double>(*m.icuMinutes);
    if (m.procedureMinutes) q.procedureMinutes = static_cast<double>(*m.procedureMinutes);
    if (m.anaesthesiaMinutes) q.anaesthesiaMinutes = static_cast<double>(*m.anaesthesiaMinutes);
    return q;
}

InternalQaResult runInternalQaChecks(const InternalQaInput& input) { return Screen(input).run(); }

// Flagged results with the informative flag, such as the longest-stay list, do not count.
bool isFlaggedWarning(const QaCheckResult& result) {
    return result.status == kQaFlagged && result.flag == kQaWarning;
}

}  // namespace orvane::costing
