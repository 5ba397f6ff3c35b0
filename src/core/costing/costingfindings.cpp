/*
 * Turns a costing run's checklist, totals, product diagnostics, unassigned claims, encounter
 * screen and internal QA results into findings graded critical, major or minor, and decides
 * whether the run may be approved. screenPeriodEncounters walks the workspace's encounters and
 * screens only those whose number is among the period's overlapping claims; it counts triage,
 * attendance and date problems and runs the internal QA checks on their views.
 * evaluateCostingFindings passes that screen, the period's stored QA acknowledgements and the
 * caller's run figures to evaluateFindings, which appends findings in a fixed order and then
 * counts them. A flagged warning check blocks approval unless a live acknowledgement covers its
 * current match count. The JSON helpers convert findings, summaries, QA results and
 * acknowledgements to and from stored form.
 */
#include "costing/costingfindings.h"

#include "claims/encounterrules.h"
#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "reference/guidance.h"
#include "reference/vocabulary.h"
#include "store/costingmanifests.h"
#include "store/decodeahead.h"
#include "store/keyorder.h"
#include "store/records/claimrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::costing {

namespace {

using store::iv;

std::string grouped(std::int64_t n) { return text::groupDigits(n); }

// Copies the views into an owned finding, with fields in the CostingFinding order: severity, code,
// entity type, message, action path.
CostingFinding finding(std::string_view severity, std::string code, std::string_view entity, std::string message,
                       std::string_view actionPath) {
    return CostingFinding{std::string(severity), std::move(code), std::string(entity), std::move(message),
                          std::string(actionPath)};
}

// Coverage-gap reasons are shown with each hyphen turned into a blank, so "a-b" reads "a b".
std::string hyphensAsBlanks(std::string s) {
    std::replace(s.begin(), s.end(), '-', ' ');
    return s;
}

}  // namespace

// A failed checklist check keeps its own severity, message and action path, takes the reference
// code for its id, and always has the entity "preflight".
CostingFinding preflightFinding(const PreflightCheck& c) {
    return finding(c.severity, reference::costingPreflightCode(c.id), "preflight", c.message, c.actionPath);
}

// ---------------------------------------------------------------- QA gate

std::vector<QaCheckStatus> qaCheckStatuses(const InternalQaResult& qa) {
    // One status per run result, in the same order, carrying only what the acknowledgement gate
    // needs.
    std::vector<QaCheckStatus> out;
    out.reserve(qa.results.size());
    for (const auto& r : qa.results) out.push_back({r.id, r.title, r.flag, r.status, r.matchCount});
    return out;
}

// Reads statuses back from stored JSON. A non-array gives an empty list and non-object entries are
// skipped. Missing strings become empty, and matchCount keeps its default unless the stored value
// is a number.
std::vector<QaCheckStatus> qaCheckStatuses(const nlohmann::json& stored) {
    std::vector<QaCheckStatus> out;
    if (!stored.is_array()) return out;
    for (const auto& j : stored) {
        if (!j.is_object()) continue;
        QaCheckStatus s;
        s.id = j.value("id", std::string{});
        s.title = j.value("title", std::string{});
        s.flag = j.value("flag", std::string{});
        s.status = j.value("status", std::string{});
        if (const auto it = j.find("matchCount"); it != j.end() && it->is_number()) s.matchCount = it->get<std::int64_t>();
        out.push_back(std::move(s));
    }
    return out;
}

QaGate applyQaAcknowledgements(const std::vector<QaCheckStatus>& checks,
                               const std::vector<store::CostingQaAcknowledgement>& acknowledgements) {
    QaGate gate;
    for (const auto& c : checks) {
        // Only checks that are both flagged and carry the warning flag reach the gate; every other
        // check is passed over here.
        if (c.status != kQaFlagged || c.flag != kQaWarning) continue;
        ++gate.flaggedWarningChecks;
        // Takes the first acknowledgement for this check id that has not lapsed.
        const auto ack = std::find_if(acknowledgements.begin(), acknowledgements.end(), [&](const auto& a) {
            return a.checkId == c.id && !a.lapsedAt;
        });
        if (ack == acknowledgements.end()) {
            ++gate.unacknowledgedWarningChecks;
        } else if (c.matchCount > ack->flaggedCount) {
            ++gate.unacknowledgedWarningChecks;
            gate.lapsed.push_back(*ack);
        } else {
            gate.acknowledged.push_back(*ack);
        }
    }
    return gate;
}

std::vector<CostingFinding> qaFindings(const QaGate& gate) {
    std::vector<CostingFinding> out;
    // Any uncovered warning check raises one major finding, which blocks approval. Acknowledged
    // checks add only a minor finding that names each by title, or by id when the title is empty.
    if (gate.unacknowledgedWarningChecks > 0)
        out.push_back(finding(kMajor, "INTERNAL_QA_WARNINGS", "qa",
                              fmt::format("Internal QA flagged {} warning check(s).",
                                          grouped(gate.unacknowledgedWarningChecks)),
                              "/costing"));
    if (!gate.acknowledged.empty()) {
        std::vector<std::string> parts;
        for (const auto& a : gate.acknowledged)
            parts.push_back(fmt::format("{} ({} encounter(s))", a.checkTitle.empty() ? a.checkId : a.checkTitle,
                                        grouped(a.flaggedCount)));
        out.push_back(finding(kMinor, "INTERNAL_QA_ACKNOWLEDGED", "qa",
                              fmt::format("{} flagged QA warning check(s) acknowledged: {}.",
                                          grouped(static_cast<std::int64_t>(gate.acknowledged.size())),
                                          text::join(parts, ", ")),
                              "/costing"));
    }
    return out;
}

// ---------------------------------------------------------------- evaluation

void countFindings(CostingFindings& out) {
    // Counts are reset first, so recounting after findings change does not add up twice. Any
    // severity other than critical or major counts as minor.
    out.criticalCount = out.majorCount = out.minorCount = 0;
    for (const auto& f : out.findings) {
        if (f.severity == kCritical) ++out.criticalCount;
        else if (f.severity == kMajor) ++out.majorCount;
        else ++out.minorCount;
    }
    // Minor findings never block approval; a single critical or major one does.
    out.canApprove = out.criticalCount == 0 && out.majorCount == 0;
}

CostingFindings evaluateFindings(const FindingsInput& in) {
    // Findings are appended in the numbered order below, so stored lists keep that order. canRun
    // keeps its default when no checklist is given.
    CostingFindings out;
    auto& f = out.findings;
    const auto& d = in.diagnostics;

    // 1. The failed checklist checks.
    if (in.checklist) {
        out.canRun = in.checklist->canRun;
        for (const auto& c : in.checklist->failedChecks) f.push_back(preflightFinding(c));
    }
    // 2-7. The run's totals, diagnostics and warnings.
    if (in.recordCount <= 0)
        f.push_back(finding(kCritical, "NO_COSTING_RECORDS", "run", "Costing run produced zero records.", "/costing"));
    // Written as a negated comparison so that a NaN total also raises the critical finding; zero
    // and negative totals raise it too.
    if (!(in.totalCost > 0))
        f.push_back(finding(kCritical, "NON_POSITIVE_TOTAL_COST", "run",
                            "Costing run total cost must be greater than zero.", "/gl-accounts"));
    if (d.syntheticUnmappedRowCount > 0)
        f.push_back(finding(kMajor, "UNMAPPED_SYNTHETIC_COST", "product",
                            fmt::format("Found {} synthetic unmapped product row(s) ({} AED).",
                                        grouped(d.syntheticUnmappedRowCount),
                                        money::formatAmount(d.syntheticUnmappedCost, money::kAedWhole)),
                            "/products"));
    if (d.syntheticOverheadRowCount > 0) {
        std::string message = fmt::format("Found {} synthetic overhead row(s) ({} AED).",
                                          grouped(d.syntheticOverheadRowCount),
                                          money::formatAmount(d.syntheticOverheadCost, money::kAedWhole));
        if (!d.linkageCoverageGaps.empty()) {
            std::vector<std::string> gaps;
            for (const auto& g : d.linkageCoverageGaps)
                gaps.push_back(fmt::format("{} ({})", g.bucket, hyphensAsBlanks(g.reason)));
            message += " Coverage gaps: " + text::join(gaps, ", ") + ".";
        }
        f.push_back(finding(kMajor, "NO_LINKAGE_SYNTHETIC_COST", "product", std::move(message), "/products"));
    }
    // A true missing-driver fallback is reported as major and takes precedence. The minor proxy
    // finding appears only when there are no true-missing fallbacks.
    if (d.trueMissingDriverFallbackCount > 0)
        f.push_back(finding(kMajor, "FALLBACK_DRIVER_USED", "product",
                            fmt::format("{} product allocation row(s) used fallback driver logic due to "
                                        "missing/unsupported driver data.",
                                        grouped(d.trueMissingDriverFallbackCount)),
                            "/products"));
    else if (d.expectedProxyFallbackCount > 0)
        f.push_back(finding(kMinor, "FALLBACK_DRIVER_PROXY", "product",
                            fmt::format("{} product allocation row(s) used expected proxy fallback logic.",
                                        grouped(d.expectedProxyFallbackCount)),
                            "/products"));
    if (in.runWarningCount > 0)
        f.push_back(finding(kMinor, "RUN_WARNINGS_PRESENT", "run",
                            fmt::format("Costing run has {} warning(s).", grouped(in.runWarningCount)), "/costing"));
    // Shares of period claims without an encounter reached no encounter: the
    // ledger no longer reconciles, so the run must not pass unseen.
    if (in.claimsWithoutEncounter > 0)
        f.push_back(finding(kMajor, "UNASSIGNED_PERIOD_CLAIMS", "run",
                            fmt::format("{} period claim(s) have no encounter; {} AED of bucket cost was not "
                                        "assigned. Regenerate encounters.",
                                        grouped(in.claimsWithoutEncounter),
                                        money::formatAmount(in.unassignedAmount, money::kAedWithFils)),
                            "/encounters"));

    // 8. The encounters' triage, attendance and dates.
    const auto& s = in.semantic;
    out.semanticSummary = s;
    if (s.missingEdTriageCount > 0)
        f.push_back(finding(kMajor, "MISSING_ED_TRIAGE", "encounter",
                            fmt::format("{} encounter(s) are missing valid ED triage levels.",
                                        grouped(s.missingEdTriageCount)),
                            "/encounters"));
    if (s.missingOpAttendanceCount > 0)
        f.push_back(finding(kMajor, "MISSING_OP_ATTENDANCE", "encounter",
                            fmt::format("{} OP encounter(s) are missing OP attendance type.",
                                        grouped(s.missingOpAttendanceCount)),
                            "/encounters"));
    if (s.invalidDateCount > 0)
        f.push_back(finding(kMajor, "INVALID_ENCOUNTER_DATES", "encounter",
                            fmt::format("{} encounter(s) have invalid or inconsistent dates.", grouped(s.invalidDateCount)),
                            "/encounters"));

    // 9. The internal QA checks, less the acknowledged ones.
    if (in.qa) {
        // The whole QA result is copied into the output, and the gate is rebuilt from its statuses
        // against the current acknowledgements on every evaluation.
        out.qa = *in.qa;
        out.qaSummary.totalChecks = in.qa->summary.totalChecks;
        out.qaSummary.evaluatedChecks = in.qa->summary.evaluatedChecks;
        out.qaSummary.flaggedChecks = in.qa->summary.flaggedChecks;
        out.qaSummary.flaggedWarningChecks = in.qa->summary.flaggedWarningChecks;
        out.qaGate = applyQaAcknowledgements(qaCheckStatuses(*in.qa), in.acknowledgements);
        for (auto& q : qaFindings(out.qaGate)) f.push_back(std::move(q));
    }
    // Counting runs last, so canApprove reflects every finding added above.
    countFindings(out);
    return out;
}

// ---------------------------------------------------------------- over the store

Result<PeriodScreen> screenPeriodEncounters(store::Store& store, std::string_view workspaceId, std::string_view periodId,
                                            Progress<ProgressSnapshot>* progress, const CancelToken* cancel) {
    using R = Result<PeriodScreen>;
    const auto period = store.getRecord<store::CostingPeriod>(periodId);
    // A period id that belongs to another workspace is reported as not found, the same as an
    // unknown one.
    if (!period || period->workspaceId != workspaceId)
        return R::failure("Active costing period not found for this workspace. Set the active period in Setup.",
                          ErrorKind::NotFound);
    const auto start = timeutil::parseIso8601(period->startDate);
    const auto end = timeutil::parseIso8601(period->endDate);
    // Both dates must parse before any encounter is read.
    if (!start || !end) return R::failure("The active period has unreadable dates.");

    const auto claims = periodClaimIds(store, workspaceId, *start, *end);
    const store::IndexKey wsKey{iv(workspaceId)};
    QaMinutesMap minutes;
    // Minutes are keyed by claim id; emplace keeps the first record for a claim and ignores any
    // later duplicate.
    store.forEachWhere<store::EncounterMinutes>("workspaceId", wsKey, [&](const store::EncounterMinutes& m) {
        minutes.emplace(m.claimId, qaMinutesOf(m));
    });

    PeriodScreen out;
    auto& s = out.semantic;
    std::vector<QaEncounterView> views;
    views.reserve(claims.overlap.size());
    // Counts all of the workspace's encounters, not only the period's, because progress reports
    // rows read from the walk.
    const std::int64_t total = store.countWhere<store::Encounter>("workspaceId", wsKey);
    std::int64_t read = 0;
    bool stopped = false;
    // This thread steps through the rows in key order; a second one decodes and screens them.
    store::DecodeOnSecondThread<store::Encounter> decode([&](const store::Encounter& e) {
        if (!claims.overlap.contains(e.encounterNumber)) return;
        ++s.checkedEncounters;
        // A valid triage level is present and between 1 and 5 inclusive. A missing level, 0 or 6
        // all count as missing.
        if (claims::isEmergencyEncounter(e) && !(e.edTriageLevel && *e.edTriageLevel >= 1 && *e.edTriageLevel <= 5))
            ++s.missingEdTriageCount;
        if (claims::isOutpatientEncounter(e) && text::trimView(e.opAttendanceType.value_or("")).empty())
            ++s.missingOpAttendanceCount;
        const auto admitted = reference::readDohDate(std::string_view(e.admissionDate));
        // An encounter without a discharge date is judged by its admission date alone, so it is
        // invalid only when that date is unreadable.
        const auto discharged =
            e.dischargeDate ? reference::readDohDate(std::string_view(*e.dischargeDate)) : admitted;
        // Discharge on the admission day is valid; only an earlier discharge or an unreadable date
        // counts.
        if (!admitted || !discharged || *discharged < *admitted) ++s.invalidDateCount;
        views.push_back(qaEncounterView(e));
    });
    store.rawQuery(store::RecordTraits<store::Encounter>::table, "workspaceId", wsKey,
                   store::Store::QueryOrder::KeyWalk, [&](std::string_view, std::string_view body) {
                       decode.push(body);
                       // Every 4096 rows (at 4096, 8192, ...) the walk checks for cancellation and
                       // reports progress. Returning false ends the walk early.
                       if ((++read & 4095) == 0) {
                           if (cancel && cancel->requested()) {
                               stopped = true;
                               return false;
                           }
                           if (progress) progress->report({"screen", "Screening encounters", read, total});
                       }
                       return true;
                   });
    // Called on both paths, cancelled or not, before the counts and views are used.
    decode.finish();
    if (stopped) return R::failure("Costing cancelled", ErrorKind::Cancelled);
    // The QA checks see only the screened views and the workspace's minutes map, which lives until
    // this call returns.
    out.qa = runInternalQaChecks({views, &minutes});
    return out;
}

Result<CostingFindings> evaluateCostingFindings(store::Store& store, std::string_view workspaceId,
                                                std::string_view periodId, const CostingPreflight& checklist,
                                                std::int64_t runWarningCount, std::int64_t recordCount,
                                                double totalCost, const ProductCostDiagnostics& diagnostics,
                                                const UnassignedClaims& unassigned,
                                                Progress<ProgressSnapshot>* progress, const CancelToken* cancel) {
    // A screen failure (unknown period, unreadable dates or cancellation) is passed through
    // unchanged, and no findings are produced.
    auto screen = screenPeriodEncounters(store, workspaceId, periodId, progress, cancel);
    if (!screen) return screen.errorValue();
    FindingsInput in;
    // The input points to the caller's checklist and the screen's QA result, both alive until
    // evaluateFindings returns and copies what it keeps.
    in.checklist = &checklist;
    in.runWarningCount = runWarningCount;
    in.recordCount = recordCount;
    in.totalCost = totalCost;
    in.diagnostics = diagnostics;
    in.claimsWithoutEncounter = unassigned.claims;
    in.unassignedAmount = unassigned.amount;
    in.semantic = screen->semantic;
    in.qa = &screen->qa;
    // Acknowledgements are read for this workspace and period only, so ones made for another
    // period never cover a check here.
    in.acknowledgements = store::listQaAcknowledgements(store, workspaceId, periodId);
    return evaluateFindings(in);
}

// ---------------------------------------------------------------- JSON

nlohmann::json toJson(const CostingFinding& f) {
    return {{"severity", f.severity}, {"code", f.code}, {"entityType", f.entityType}, {"message", f.message},
            {"actionPath", f.actionPath}};
}

CostingFinding findingFromJson(const nlohmann::json& j) {
    CostingFinding f;
    // A non-object gives an empty finding; absent fields become empty strings.
    if (!j.is_object()) return f;
    f.severity = j.value("severity", std::string{});
    f.code = j.value("code", std::string{});
    f.entityType = j.value("entityType", std::string{});
    f.message = j.value("message", std::string{});
    f.actionPath = j.value("actionPath", std::string{});
    return f;
}

nlohmann::json toJson(const SemanticSummary& s) {
    return {{"checkedEncounters", s.checkedEncounters},
            {"missingEdTriageCount", s.missingEdTriageCount},
            {"missingOpAttendanceCount", s.missingOpAttendanceCount},
            {"invalidDateCount", s.invalidDateCount}};
}

nlohmann::json toJson(const QaCheckResult& r) {
    nlohmann::json j = {{"id", r.id},
                        {"patientType", r.patientType},
                        {"title", r.title},
                        {"description", r.description},
                        {"tolerance", r.tolerance},
                        {"flag", r.flag},
                        {"status", r.status},
                        {"matchCount", r.matchCount},
                        {"sampleEncounterIds", r.sampleEncounterIds}};
    // The note is written only when present, so a stored result without one reads back the same.
    if (r.note) j["note"] = *r.note;
    return j;
}

nlohmann::json toJson(const store::CostingQaAcknowledgement& a) {
    nlohmann::json j = {{"checkId", a.checkId},       {"checkTitle", a.checkTitle},
                        {"flaggedCount", a.flaggedCount}, {"reason", a.reason},
                        {"acknowledgedBy", a.acknowledgedBy}, {"acknowledgedAt", a.acknowledgedAt}};
    // The run id is likewise written only when the acknowledgement is tied to a run.
    if (a.runId) j["runId"] = *a.runId;
    return j;
}

}  // namespace orvane::costing
