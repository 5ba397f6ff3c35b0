// orvane costing engine|preflight|run|findings|qa|acknowledge|approve

#include "cli/activeperiod.h"
#include "cli/commands.h"

#include "common/money.h"
#include "common/text.h"
#include "costing/costingengine.h"
#include "costing/costingrun.h"
#include "reference/guidance.h"
#include "store/costingmanifests.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <csignal>
#include <memory>
#include <set>

namespace orvane::cli {

namespace {

using store::Json;

// Declared here so addCostingCommands can attach the preflight, run, findings, qa, acknowledge and
// approve subcommands defined further down.
void addRunCommands(CLI::App& group, Context& ctx);

void addCostingCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("costing", "Patient costing of the active period");
    // Exactly one of engine, preflight, run, findings, qa, acknowledge or approve must follow
    // "costing".
    group->require_subcommand(1);

    auto* engine = group->add_subcommand("engine", "Cost every encounter of the active period by bucket and cost type");
    engine->callback([&ctx] {
        const std::string workspaceId = ctx.workspaceId();
        StatusLine status(ctx);
        const auto r = costing::runPatientCosting(ctx.store(), workspaceId, &status);
        // The status line is cleared before any result is printed, so the output does not share a
        // line with the progress text.
        status.finish();
        // A Cancelled error kind exits with kExitCancelled; any other failure exits with 1.
        if (!r) throw CliError(r.error(), r.errorValue().kind == ErrorKind::Cancelled ? kExitCancelled : kExitFailure);
        Json buckets = Json::object();
        std::string text = fmt::format("Costed {} encounter(s) of {} period claim(s).\n", r->updatedEncounters, r->periodClaims);
        // The header and every row use the same widths, so columns line up: the bucket name is
        // left-aligned in 12 characters and the amounts are right-aligned.
        text += fmt::format("{:<12} {:>18} {:>18} {:>16} {:>16}\n", "Bucket", "Pool", "Lines", "Unassigned", "Not spread");
        for (const auto& [bucket, c] : r->buckets) {
            buckets[bucket] = Json{{"pool", c.pool}, {"lines", c.lines}, {"unassigned", c.unassigned},
                                   {"unspread", c.unspread}, {"lineCount", c.lineCount}};
            // Amounts use the kAedWithFils format. Buckets appear in the order r->buckets
            // iterates.
            text += fmt::format("{:<12} {:>18} {:>18} {:>16} {:>16}\n", bucket, money::formatAed(c.pool, money::kAedWithFils),
                                money::formatAed(c.lines, money::kAedWithFils),
                                money::formatAed(c.unassigned, money::kAedWithFils),
                                money::formatAed(c.unspread, money::kAedWithFils));
        }
        // The prior-year line appears only for a positive amount.
        if (r->priorYearAmount > 0)
            text += fmt::format("Prior-year costs merged: {}\n", money::formatAed(r->priorYearAmount, money::kAedWithFils));
        for (const auto& w : r->warnings) text += "Warning: " + w + "\n";
        // The final newline is dropped because print adds one back, which avoids a trailing blank
        // line.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        ctx.emit(Json{{"updatedEncounters", r->updatedEncounters},
                      {"costedClaims", r->costedClaims},
                      {"periodClaims", r->periodClaims},
                      {"claimsWithoutEncounter", r->claimsWithoutEncounter},
                      {"unassignedAmount", r->unassignedAmount},
                      {"priorYearAmount", r->priorYearAmount},
                      {"buckets", buckets},
                      {"warnings", r->warnings}},
                 text);
    });
    addRunCommands(*group, ctx);
}

const CommandRegistration reg("costing", &addCostingCommands);

}  // namespace

}  // namespace orvane::cli

// ---------------------------------------------------------------- runs, findings, QA and approval

namespace orvane::cli {

namespace {

// Ctrl-C during a costing run requests cancellation; a commit under way finishes first.
AtomicCancelToken g_costingCancel;
// The handler only sets the atomic flag. runCosting receives g_costingCancel as its token and
// checks it there.
extern "C" void onCostingInterrupt(int) { g_costingCancel.request(); }

// Swaps SIGINT for onCostingInterrupt for as long as the run callback lives, and restores the
// saved action when it is destroyed.
class CostingInterruptScope {
public:
    CostingInterruptScope() {
        // The flag is cleared per run so a Ctrl-C from an earlier run does not cancel this one.
        g_costingCancel.reset();
        struct sigaction sa {};
        sa.sa_handler = &onCostingInterrupt;
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_previous);
    }
    ~CostingInterruptScope() { sigaction(SIGINT, &m_previous, nullptr); }

private:
    struct sigaction m_previous {};
};

// Turns an Error into the CLI exit: Cancelled gives kExitCancelled and any other kind gives 1.
// [[noreturn]] lets callers use it without a return afterwards.
[[noreturn]] void fail(const Error& e) {
    throw CliError(e.message, e.kind == ErrorKind::Cancelled ? kExitCancelled : kExitFailure);
}

Json checkJson(const costing::PreflightCheck& c) {
    return Json{{"id", c.id},         {"label", c.label},           {"severity", c.severity},
                {"passed", c.passed}, {"message", c.message},       {"actionLabel", c.actionLabel},
                {"actionPath", c.actionPath}};
}

// Mirrors the preflight result for --json, including the per-bucket coverage list and the summary
// counts. checklistText renders the same data as text.
Json checklistJson(const costing::CostingPreflight& p) {
    Json checks = Json::array();
    for (const auto& c : p.checks) checks.push_back(checkJson(c));
    Json coverage = Json::array();
    for (const auto& b : p.coverage) coverage.push_back(Json{{"bucket", b.bucket}, {"covered", b.covered}});
    const auto& s = p.summary;
    return Json{{"canRun", p.canRun},
                {"criticalCount", p.criticalCount},
                {"majorCount", p.majorCount},
                {"minorCount", p.minorCount},
                {"checks", checks},
                {"coverage", coverage},
                {"summary",
                 {{"periodId", s.periodId},
                  {"totalClaims", s.totalClaims},
                  {"overlapClaims", s.overlapClaims},
                  {"totalEncounters", s.totalEncounters},
                  {"overlapEncounters", s.overlapEncounters},
                  {"overlapActivityBuckets", s.overlapActivityBuckets},
                  {"uncoveredActivityBuckets", s.uncoveredActivityBuckets},
                  {"activePatientProducts", s.activePatientProducts},
                  {"linkedPatientProducts", s.linkedPatientProducts},
                  {"unlinkedPatientProducts", s.unlinkedPatientProducts},
                  {"productsWithoutMapping", s.productsWithoutMapping},
                  {"openProductMappingIssues", s.openProductMappingIssues}}}};
}

std::string checklistText(const costing::CostingPreflight& p) {
    std::string text = fmt::format("Pre-run Checklist  Critical: {} | Major: {} | Minor: {}\n", p.criticalCount,
                                   p.majorCount, p.minorCount);
    // Each check prints pass or FAIL with its severity padded to eight characters. A failed check
    // also shows where to act, as "(label: path)".
    for (const auto& c : p.checks) {
        text += fmt::format("  [{}] {:<8} {}: {}", c.passed ? "pass" : "FAIL", c.severity, c.label, c.message);
        if (!c.passed) text += fmt::format(" ({}: {})", c.actionLabel, c.actionPath);
        text += "\n";
    }
    text += fmt::format("Activity Bucket Coverage: Covered: {} / {}", p.coveredBuckets(), p.coverage.size());
    // An empty coverage list gets a note after the count.
    if (p.coverage.empty()) text += " (No overlap activities detected yet.)";
    text += "\n";
    for (const auto& b : p.coverage) text += fmt::format("  {:<12} {}\n", b.bucket, b.covered ? "covered" : "missing");
    return text;
}

std::string findingText(const costing::CostingFinding& f) {
    std::string text = fmt::format("  [{}] {}: {}", f.severity, f.code, f.message);
    // The guidance meaning is added only when the finding's code has a reference entry. The fix
    // path is added only when non-empty.
    if (const auto g = reference::lookupGuidance(f.code)) text += "\n      Meaning: " + g->meaning;
    if (!f.actionPath.empty()) text += "\n      Fix now: " + f.actionPath;
    return text + "\n";
}

// Critical and major findings count as unresolved and are always listed. Minor ones appear only
// with findings --all.
bool blocking(const costing::CostingFinding& f) { return f.severity == costing::kCritical || f.severity == costing::kMajor; }

std::string acknowledgementsText(const std::vector<Json>& acks) {
    // With no acknowledgements this returns an empty string, so callers can append it
    // unconditionally.
    if (acks.empty()) return {};
    std::string text = "Acknowledged QA warning checks:\n";
    for (const auto& a : acks)
        text += fmt::format("  {} ({} encounter(s)) by {} at {}: {}\n", a.value("checkId", ""),
                            text::groupDigits(a.value("flaggedCount", std::int64_t{0})), a.value("acknowledgedBy", ""),
                            costing::formatLocalDateTime(a.value("acknowledgedAt", "")), a.value("reason", ""));
    return text;
}

Json findingsJson(const std::vector<costing::CostingFinding>& findings) {
    Json out = Json::array();
    for (const auto& f : findings) out.push_back(costing::toJson(f));
    return out;
}

// Every command that reads a previous run uses this, so each gives the same message when the
// active period has no manifest.
store::CostingRunManifest latestManifestOrFail(Context& ctx, const std::string& ws, const std::string& period) {
    auto m = store::latestCostingRunManifest(ctx.store(), ws, period);
    if (!m) throw CliError("No costing run available. Run costing first.");
    return *m;
}

void addRunCommands(CLI::App& group, Context& ctx) {
    group.add_subcommand("preflight", "Show the pre-run checklist and bucket coverage of the active period")
        ->callback([&ctx] {
            const std::string ws = ctx.workspaceId();
            const std::string period = activePeriodOf(ctx, ws).id;
            const auto p = costing::runCostingPreflight(ctx.store(), ws, period);
            std::string text = checklistText(p);
            // A blocked preflight still emits the full checklist, then exits with code 1 so
            // scripts see the failure.
            if (!p.canRun) text += "Costing run is blocked until all critical checklist items are resolved.";
            ctx.emit(checklistJson(p), text);
            if (!p.canRun) throw CliError("Costing preflight: critical checks failed.");
        });

    group.add_subcommand("run", "Run patient and product costing, evaluate findings and store the run manifest")
        ->callback([&ctx] {
            const std::string ws = ctx.workspaceId();
            const std::string period = activePeriodOf(ctx, ws).id;
            // The interrupt scope is made before the status line, so on exit the status line is
            // destroyed first and SIGINT is restored after it.
            CostingInterruptScope interrupt;
            StatusLine status(ctx);
            auto r = costing::runCosting(ctx.store(), ws, period, &status, &g_costingCancel);
            status.finish();
            // Failures go through fail, so a Ctrl-C during the run exits with kExitCancelled.
            if (!r) fail(r.errorValue());
            Json data{{"blocked", r->blocked},
                      {"notice", {{"title", r->notice.title}, {"message", r->notice.message}}},
                      {"checklist", checklistJson(r->checklist)},
                      {"findings", findingsJson(r->findings.findings)},
                      {"warnings", r->warnings}};
            // A blocked run emits the checklist and notice, then exits with code 1 before any run
            // or manifest field is read.
            if (r->blocked) {
                std::string text = checklistText(r->checklist);
                ctx.emit(data, text + r->notice.title + ": " + r->notice.message);
                throw CliError(r->message);
            }
            // An unblocked result must carry both run and manifest, because they are dereferenced
            // here without a check.
            data["runId"] = r->run->id;
            data["recordCount"] = r->run->recordCount;
            data["totalCost"] = r->run->totalCost;
            data["criticalFindingCount"] = r->manifest->criticalFindingCount;
            data["majorFindingCount"] = r->manifest->majorFindingCount;
            data["minorFindingCount"] = r->manifest->minorFindingCount;
            data["canApprove"] = r->manifest->canApprove;
            // The total uses kAedWhole here, whereas the engine table uses kAedWithFils.
            std::string text = fmt::format("Run {}: {} record(s), total {}\n", r->run->id,
                                           text::groupDigits(r->run->recordCount),
                                           money::formatAed(r->run->totalCost, money::kAedWhole));
            if (!r->warnings.empty()) {
                text += fmt::format("Warnings ({})\n", r->warnings.size());
                // At most ten warnings are listed in text. For example, 14 warnings show ten lines
                // and then "...and 4 more"; JSON keeps all of them.
                for (std::size_t i = 0; i < r->warnings.size() && i < 10; ++i) text += "- " + r->warnings[i] + "\n";
                if (r->warnings.size() > 10) text += fmt::format("...and {} more\n", r->warnings.size() - 10);
            }
            text += fmt::format("Findings: Critical: {} | Major: {} | Minor: {}\n", r->manifest->criticalFindingCount,
                                r->manifest->majorFindingCount, r->manifest->minorFindingCount);
            // Only blocking findings are detailed here, while JSON carries the full list.
            for (const auto& f : r->findings.findings)
                if (blocking(f)) text += findingText(f);
            text += r->notice.title + ": " + r->notice.message;
            ctx.emit(data, text);
        });

    auto showAll = std::make_shared<bool>(false);
    auto* findings = group.add_subcommand("findings", "List the findings of the latest costing run");
    findings->add_flag("--all", *showAll, "Show minor findings too");
    findings->callback([&ctx, showAll] {
        const std::string ws = ctx.workspaceId();
        // Findings come from the latest stored manifest of the active period, not from a fresh
        // evaluation.
        const auto m = latestManifestOrFail(ctx, ws, activePeriodOf(ctx, ws).id);
        const auto all = costing::manifestFindings(m);
        std::int64_t unresolved = 0;
        std::string list;
        for (const auto& f : all) {
            // The unresolved count covers blocking findings whether or not --all is given.
            if (blocking(f)) ++unresolved;
            if (*showAll || blocking(f)) list += findingText(f);
        }
        std::string text = fmt::format("Run {} ({}): {}\nUnresolved: {}\n", m.runId, costing::formatLocalDateTime(m.createdAt),
                                       m.canApprove ? "Ready To Approve" : "Approval Blocked", unresolved);
        text += list.empty() ? "No unresolved rows. Use --all to review the full diagnostics.\n" : list;
        text += acknowledgementsText(m.qaAcknowledgements);
        ctx.emit(Json{{"runId", m.runId},
                      {"manifestId", m.id},
                      {"canApprove", m.canApprove},
                      {"criticalFindingCount", m.criticalFindingCount},
                      {"majorFindingCount", m.majorFindingCount},
                      {"minorFindingCount", m.minorFindingCount},
                      {"findings", findingsJson(all)},
                      {"qaAcknowledgements", m.qaAcknowledgements},
                      {"approvedAt", m.approvedAt ? Json(*m.approvedAt) : Json(nullptr)}},
                 text);
    });

    auto samples = std::make_shared<bool>(false);
    auto* qa = group.add_subcommand("qa", "Show the internal QA checks of the latest costing run");
    qa->add_flag("--samples", *samples, "List the sample encounter IDs of flagged checks");
    qa->callback([&ctx, samples] {
        const std::string ws = ctx.workspaceId();
        const auto m = latestManifestOrFail(ctx, ws, activePeriodOf(ctx, ws).id);
        // A manifest without QA results is refused with a hint to run costing again.
        if (!m.qaChecks) throw CliError("The latest costing run has no QA results. Run costing again.");
        std::set<std::string> acknowledged;
        // Acknowledged check ids are collected so their rows can be tagged in the table.
        for (const auto& a : m.qaAcknowledgements) acknowledged.insert(a.value("checkId", ""));
        std::string text = fmt::format("{:<40} {:<11} {:<13} {:>9}\n", "Check", "Flag", "Status", "Matches");
        for (const auto& c : *m.qaChecks) {
            const std::string id = c.value("id", "");
            std::string status = c.value("status", "");
            // The tag changes only the shown status text. The flagged test below still reads the
            // raw status.
            if (acknowledged.contains(id)) status += " (acknowledged)";
            text += fmt::format("{:<40} {:<11} {:<13} {:>9}\n", id, c.value("flag", ""), status,
                                text::groupDigits(c.value("matchCount", std::int64_t{0})));
            if (c.contains("note")) text += "    " + c.value("note", "") + "\n";
            // Sample encounter IDs are listed only with --samples, and only for checks whose
            // status is exactly "flagged".
            if (*samples && c.value("status", "") == "flagged") {
                std::vector<std::string> ids = c.value("sampleEncounterIds", std::vector<std::string>{});
                text += "    " + text::join(ids, ", ") + "\n";
            }
        }
        // The summary line appears only when the manifest has a QA summary. Its acknowledged count
        // is the number of acknowledgement entries.
        if (m.qaSummary)
            text += fmt::format("Checks: {} | Evaluated: {} | Flagged: {} | Flagged warnings: {} | Acknowledged: {}",
                                m.qaSummary->totalChecks, m.qaSummary->evaluatedChecks, m.qaSummary->flaggedChecks,
                                m.qaSummary->flaggedWarningChecks, m.qaAcknowledgements.size());
        // In JSON the summary stays an empty object, not null, when the manifest has none.
        Json summary = Json::object();
        if (m.qaSummary)
            summary = Json{{"totalChecks", m.qaSummary->totalChecks},
                           {"evaluatedChecks", m.qaSummary->evaluatedChecks},
                           {"flaggedChecks", m.qaSummary->flaggedChecks},
                           {"flaggedWarningChecks", m.qaSummary->flaggedWarningChecks}};
        ctx.emit(Json{{"runId", m.runId}, {"checks", *m.qaChecks}, {"summary", summary},
                      {"qaAcknowledgements", m.qaAcknowledgements}},
                 text);
    });

    auto checkId = std::make_shared<std::string>();
    auto reason = std::make_shared<std::string>();
    auto* ack = group.add_subcommand("acknowledge", "Acknowledge a flagged QA warning check of the latest run");
    ack->add_option("check", *checkId, "The QA check id (see orvane costing qa)")->required();
    ack->add_option("--reason", *reason, "Why the flagged encounters are correct (at least 10 characters)")->required();
    ack->callback([&ctx, checkId, reason] {
        const std::string ws = ctx.workspaceId();
        const auto r = costing::acknowledgeQaCheck(ctx.store(), ws, activePeriodOf(ctx, ws).id, *checkId, *reason);
        // A failure from acknowledgeQaCheck goes through fail, with the same exit-code mapping as
        // run.
        if (!r) fail(r.errorValue());
        const auto& a = r->acknowledgement;
        // The updated manifest's counts and canApprove are reported, so the user sees at once
        // whether approval is now possible.
        ctx.emit(Json{{"acknowledgement", costing::toJson(a)},
                      {"canApprove", r->manifest.canApprove},
                      {"criticalFindingCount", r->manifest.criticalFindingCount},
                      {"majorFindingCount", r->manifest.majorFindingCount}},
                 fmt::format("Acknowledged {} ({} encounter(s)).\nFindings: Critical: {} | Major: {} | Minor: {} — {}",
                             a.checkId, text::groupDigits(a.flaggedCount), r->manifest.criticalFindingCount,
                             r->manifest.majorFindingCount, r->manifest.minorFindingCount,
                             r->manifest.canApprove ? "Ready To Approve" : "Approval Blocked"));
    });

    group.add_subcommand("approve", "Approve the latest costing run when it has no critical or major finding")
        ->callback([&ctx] {
            const std::string ws = ctx.workspaceId();
            const auto r = costing::approveCosting(ctx.store(), ws, activePeriodOf(ctx, ws).id);
            // A refusal joins the error and the blocked-approval notice's message into one
            // CliError line, exiting with code 1.
            if (!r) {
                const auto notice = costing::approvalBlockedNotice(r.errorValue());
                throw CliError(r.error() + " " + notice.message);
            }
            // approvedAt is emitted as an empty string when the approved run carries none.
            ctx.emit(Json{{"runId", r->run.id}, {"status", r->run.status}, {"approvedAt", r->run.approvedAt.value_or("")}},
                     r->notice.title + ": " + r->notice.message);
        });
}

}  // namespace

}  // namespace orvane::cli
