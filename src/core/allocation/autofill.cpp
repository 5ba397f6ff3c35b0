/*
 * Derives allocation statistics for every cost centre of a period from its included GL rows and
 * its encounters, and writes them as derived values. GL balances are summed by cost type into
 * expense and salary figures, and encounters inside the period are counted into patient,
 * inpatient, outpatient and bed-day volumes, with progress reports and cancel checks every 65536
 * encounters. Existing values that autoFillMayReplace rejects are left untouched, and proxy
 * statistics copy a positive value of a related statistic. All new values and one audit entry are
 * written in a single transaction over the statistic and audit tables.
 */
#include "allocation/autofill.h"

#include "allocation/allocationdata.h"
#include "allocation/statistics.h"
#include "allocation/statvalues.h"
#include "claims/encounterrules.h"
#include "common/money.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace orvane::allocation {

namespace {

// Milliseconds in one day, used to turn a stay's length into fractional occupied bed days.
constexpr double kMsPerDay = 86'400'000.0;

struct GlFigures {
    double totalExp = 0;
    double salAll = 0;
    double salMed = 0;
    double salNurse = 0;
    double salAh = 0;
};

struct Proxy {
    const char* statistic;
    const char* from;
    const char* tag;
};
// Each proxy fills `statistic` from the cost centre's value under `from` in the grouped merged
// statistics; `tag` becomes the entry's derivedFrom.
constexpr std::array<Proxy, 5> kProxies = {{
    {"HeadcountAll", "AllFTE", "Proxy:HeadcountAll<-AllFTE"},
    {"HeadcountMed", "MedFTE", "Proxy:HeadcountMed<-MedFTE"},
    {"HeadcountNurse", "NurseFTE", "Proxy:HeadcountNurse<-NurseFTE"},
    {"HeadcountAH", "AlliedFTE", "Proxy:HeadcountAH<-AlliedFTE"},
    {"Floorfrq", "Floor", "Proxy:Floorfrq<-Floor"},
}};

// Every included row adds to totalExp; salAll sums four salary cost types, and SWNonClin has no
// figure of its own beyond salAll.
void addGlRow(GlFigures& f, const store::GlAccount& gl) {
    const double v = gl.adjustedBalance;
    f.totalExp += v;
    const auto& t = gl.costType;
    if (t == "SWDoc" || t == "SWNurs" || t == "SWAllied" || t == "SWNonClin") f.salAll += v;
    if (t == "SWDoc") f.salMed += v;
    if (t == "SWNurs") f.salNurse += v;
    if (t == "SWAllied") f.salAh += v;
}

struct Report {
    Progress<ProgressSnapshot>* progress;
    // A null progress pointer turns reporting into a no-op; the phase text fills both label fields
    // of the snapshot.
    void operator()(const char* phase, std::int64_t done, std::int64_t total) const {
        if (progress) progress->report({phase, phase, done, total});
    }
};

}  // namespace

// Counts one encounter if claims::isInPeriod accepts it and returns whether it did. Inpatient bed
// days are clipped to the period: admitted 2 days before the start and discharged 1.5 days after
// it gives from = period start and to = start + 1.5 days, so obd grows by 1.5.
bool countEncounter(EncounterVolumes& volumes, std::string_view type, std::optional<std::int64_t> admissionMs,
                    std::optional<std::int64_t> dischargeMs, std::int64_t periodStartMs, std::int64_t periodEndMs) {
    const bool inpatient = type == "inpatient";
    const auto end = claims::effectiveEndMs(admissionMs, dischargeMs, inpatient, periodEndMs);
    if (!claims::isInPeriod(admissionMs, end, periodStartMs, periodEndMs)) return false;
    volumes.allPats += 1;
    if (inpatient) {
        volumes.inpatAll += 1;
        const std::int64_t from = std::max(*admissionMs, periodStartMs);
        const std::int64_t to = std::min(*end, periodEndMs);
        if (to > from) volumes.obd += static_cast<double>(to - from) / kMsPerDay;
    } else if (type == "outpatient" || type == "day_case") {
        volumes.outpatOcc += 1;
    }
    return true;
}

Result<AutoFillResult> deriveAllocationStatistics(store::Store& store, const std::string& workspaceId,
                                                  const std::string& periodId, Progress<ProgressSnapshot>* progress,
                                                  const CancelToken* cancel) {
    using R = Result<AutoFillResult>;
    if (auto writable = requireWritablePeriod(store, workspaceId, periodId); !writable) return writable.errorValue();
    // The period record is known to exist here because requireWritablePeriod has just checked it.
    const auto period = store.getRecord<store::CostingPeriod>(periodId);
    const auto start = timeutil::parseIsoUtc(period->startDate);
    const auto end = timeutil::parseIsoUtc(period->endDate);
    if (!start || !end) return R::failure("Costing period has unreadable start or end dates.", ErrorKind::InvalidInput);
    const Report report{progress};

    const store::IndexKey wsKey{store::iv(workspaceId)};
    std::map<std::string, GlFigures> gl;
    store.forEachWhere<store::GlAccount>("workspaceId", wsKey, [&](const store::GlAccount& row) {
        if (row.isIncluded) addGlRow(gl[row.costCenterId], row);
    });

    const std::int64_t encounterTotal = store.countWhere<store::Encounter>("workspaceId", wsKey);
    std::map<std::string, EncounterVolumes> volumes;
    std::int64_t seen = 0;
    bool cancelled = false;
    report("Reading encounters", 0, encounterTotal);
    store.forEachWhere<store::Encounter>("workspaceId", wsKey, [&](const store::Encounter& e) {
        // Progress and the cancel flag are checked only every 65536th encounter; returning false
        // stops the scan. A cancel requested after the last check is still caught when the scan
        // ends.
        if (++seen % 65536 == 0) {
            report("Reading encounters", seen, encounterTotal);
            if (cancel && cancel->requested()) {
                cancelled = true;
                return false;
            }
        }
        // Encounters with no cost centre are skipped, but they still count towards the progress
        // figure.
        if (e.costCenterId.empty()) return true;
        // Counting into a fresh record first means an encounter outside the period creates no map
        // entry for its cost centre.
        EncounterVolumes v;
        if (countEncounter(v, e.type, reference::readDohDate(std::string_view(e.admissionDate)), reference::readDohDate(e.dischargeDate),
                           *start, *end)) {
            auto& into = volumes[e.costCenterId];
            into.allPats += v.allPats;
            into.inpatAll += v.inpatAll;
            into.outpatOcc += v.outpatOcc;
            into.obd += v.obd;
        }
        return true;
    });
    if (cancelled || (cancel && cancel->requested())) return R::failure("Auto-fill cancelled", ErrorKind::Cancelled);
    report("Writing statistics", 0, 0);

    const auto merged = loadAllocationStatistics(store, workspaceId, periodId);
    AutoFillResult result;
    std::map<std::pair<std::string, std::string>, const store::AllocationStatValue*> kept;
    for (const auto& r : merged) {
        // skippedManual counts every merged value whose source is not Derived, whether or not it
        // ends up blocking a new value.
        if (r.source != source::Derived) ++result.skippedManual;
        // Pairs recorded here are never produced again, so values auto-fill may not replace
        // survive the run unchanged.
        if (!autoFillMayReplace(r)) kept[{r.costCenterId, r.statistic}] = &r;
    }
    const auto grouped = groupStatisticValues(merged);

    // Targets are the union of cost centres with included GL rows or in-period encounters; a
    // centre with only GL rows still gets zero-valued encounter statistics, and one with neither
    // gets none.
    std::set<std::string> targets;
    for (const auto& [cc, f] : gl) targets.insert(cc);
    for (const auto& [cc, v] : volumes) targets.insert(cc);

    std::vector<StatisticEntry> entries;
    auto produce = [&](const std::string& cc, const char* statistic, double value, const char* tag, const char* provenance) {
        if (kept.contains({cc, statistic})) return;
        StatisticEntry e;
        e.workspaceId = workspaceId;
        e.periodId = periodId;
        e.costCenterId = cc;
        e.statistic = statistic;
        // Values are rounded to three decimals before they are stored.
        e.value = money::roundTo3Decimals(value);
        e.source = std::string(source::Derived);
        e.provenance = provenance;
        e.derivedFrom = tag;
        entries.push_back(std::move(e));
    };
    for (const auto& cc : targets) {
        const GlFigures f = gl.contains(cc) ? gl.at(cc) : GlFigures{};
        const EncounterVolumes v = volumes.contains(cc) ? volumes.at(cc) : EncounterVolumes{};
        produce(cc, "TotalExp", f.totalExp, "GL:TotalExp", "derived");
        produce(cc, "ExpSalwageAll", f.salAll, "GL:ExpSalwageAll", "derived");
        produce(cc, "ExpSalwageMed", f.salMed, "GL:ExpSalwageMed", "derived");
        produce(cc, "ExpSalwageNurse", f.salNurse, "GL:ExpSalwageNurse", "derived");
        produce(cc, "ExpSalwageAH", f.salAh, "GL:ExpSalwageAH", "derived");
        produce(cc, "AllPats", v.allPats, "Encounters:AllPats", "derived");
        produce(cc, "InpatAll", v.inpatAll, "Encounters:InpatAll", "derived");
        produce(cc, "OutpatOcc", v.outpatOcc, "Encounters:OutpatOcc", "derived");
        produce(cc, "OBD", v.obd, "Encounters:OBD", "derived");
        for (const auto& proxy : kProxies) {
            const auto byStat = grouped.find(proxy.from);
            if (byStat == grouped.end()) continue;
            const auto it = byStat->second.find(cc);
            // Proxies read the values merged before this run and need a source value above zero,
            // so a proxy never copies a value this run produces or a zero.
            if (it == byStat->second.end() || !(it->second.value > 0)) continue;
            produce(cc, proxy.statistic, it->second.value, proxy.tag, "proxy");
        }
    }

    // Both tables are written in one transaction; result.updated is the count
    // upsertAllocationStatistics returns, and it is recorded in the audit details together with
    // skippedManual.
    store.runTransaction({store::RecordTraits<store::AllocationStatValue>::table,
                          store::RecordTraits<store::AuditEntry>::table},
                         [&] {
                             result.updated = static_cast<std::int64_t>(upsertAllocationStatistics(store, entries));
                             auditStatisticsChange(store, workspaceId, periodId, store::Json{{"updated", result.updated},
                                                            {"skippedManual", result.skippedManual}});
                         });
    report("Complete", 1, 1);
    return result;
}

}  // namespace orvane::allocation
