/*
 * Prepares, runs, checks, stores, reproduces, lists and approves allocation runs for a workspace
 * period. prepareAllocation gates every run on a writable period, a known method, readiness and
 * buildable steps. runAllocation then computes with step-down or reciprocal, validates the results
 * with checkAllocationRun, and stores the run with a snapshot of its inputs and an audit entry in
 * one transaction. reproduceAllocationRun replays that snapshot. Approval is allowed only for the
 * newest run of the period, in the order given by listAllocationRuns.
 */
#include "allocation/runs.h"

#include "allocation/allocationconfig.h"
#include "allocation/readiness.h"
#include "common/keys.h"
#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "ledger/costcenters.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orvane::allocation {

namespace {

// Snapshots the pool fields, steps, overhead order and overrides into the stored run. poolsOf
// reads back only these five pool fields when a run is reproduced.
store::AllocationRunInputs inputsOf(const AllocationRequest& request, const std::vector<CostPool>& pools,
                                    const std::vector<AllocationStep>& steps) {
    store::AllocationRunInputs in;
    for (const auto& p : pools)
        in.pools.push_back({p.costCenterId, p.costCenterName, p.costCenterType, p.costBucket, p.totalCost});
    in.steps = steps;
    in.overheadOrder = request.overheadOrder;
    in.statisticOverrides = request.overrides;
    return in;
}

std::vector<CostPool> poolsOf(const store::AllocationRunInputs& in) {
    std::vector<CostPool> pools;
    for (const auto& p : in.pools) {
        CostPool pool;
        pool.costCenterId = p.costCenterId;
        pool.costCenterName = p.costCenterName;
        pool.costCenterType = p.costCenterType;
        pool.costBucket = p.costBucket;
        pool.totalCost = p.totalCost;
        pools.push_back(std::move(pool));
    }
    return pools;
}

MethodResult runMethod(const std::string& m, const std::vector<CostPool>& pools, const std::vector<AllocationStep>& steps) {
    // Any name other than step-down selects reciprocal. Names that come from requests have already
    // been parsed by prepareAllocation.
    return m == method::StepDown ? runStepDownAllocation(pools, steps) : runReciprocalAllocation(pools, steps);
}

// A new run's stamp is later than every earlier run of the period, so that
// "newest by createdAt" is always the run just made.
std::string nextCreatedAt(const std::vector<store::AllocationRun>& existing) {
    // With the clock at 1000 ms and an earlier run stamped 1000 ms, the new stamp is 1001 ms.
    // Stamps that fail to parse are ignored.
    std::int64_t now = timeutil::nowEpochMs();
    for (const auto& r : existing)
        if (const auto t = timeutil::parseIsoUtc(r.createdAt); t && *t >= now) now = *t + 1;
    return timeutil::isoUtc(now);
}

void audit(store::Store& store, const store::AllocationRun& run, const char* action, store::Json after) {
    store::AuditEntry e;
    e.action = action;
    e.entityType = "allocationRun";
    e.entityId = run.id;
    e.workspaceId = run.workspaceId;
    e.periodId = run.periodId;
    e.afterValue = std::move(after);
    store::addAuditEntry(store, e);
}

}  // namespace

// The order matters. Nothing is loaded for a locked or foreign period or for an unknown method,
// and readiness errors stop the request before pools and steps are built, with only the first
// error reported.
Result<PreparedAllocation> prepareAllocation(store::Store& store, const AllocationRequest& request) {
    using R = Result<PreparedAllocation>;
    if (auto writable = requireWritablePeriod(store, request.workspaceId, request.periodId); !writable)
        return writable.errorValue();
    const auto m = parseMethod(request.method);
    if (!m) return R::failure("Unknown allocation method \"" + request.method + "\".");
    PreparedAllocation p;
    p.method = *m;
    p.data = loadAllocationData(store, request.workspaceId, request.periodId);
    const auto readiness = checkAllocationReadiness(p.data, request.overrides);
    if (!readiness.isReady) return R::failure(readiness.firstErrorMessage());
    p.pools = buildCostPools(p.data);
    auto steps = buildAllocationSteps(p.data, request.overheadOrder, request.overrides);
    if (!steps) return steps.errorValue();
    p.steps = std::move(*steps);
    return R(std::move(p));
}

Result<store::AllocationRun> runAllocation(store::Store& store, const AllocationRequest& request) {
    using R = Result<store::AllocationRun>;
    auto prepared = prepareAllocation(store, request);
    if (!prepared) return prepared.errorValue();
    const std::string& m = prepared->method;
    const auto& pools = prepared->pools;
    const auto& steps = prepared->steps;

    // Results are checked before anything is written. All violations are joined with spaces into
    // one Conflict failure.
    const auto computed = runMethod(m, pools.pools, steps);
    auto checks = checkAllocationRun(m, pools.pools, steps, computed.results);
    if (!checks.violations.empty())
        return R::failure("Allocation stopped: " + text::join(checks.violations, " "), ErrorKind::Conflict);

    // Runs are listed before the insert so that the new createdAt can be stamped past every
    // earlier run of the period.
    const auto existing = listAllocationRuns(store, request.workspaceId, request.periodId);
    store::AllocationRun run;
    run.id = keys::makeKey("run");
    run.workspaceId = request.workspaceId;
    run.periodId = request.periodId;
    run.method = m;
    run.configId = allocationConfigId(request.workspaceId, request.periodId);
    run.status = "completed";
    std::int64_t overheadCents = 0, finalCents = 0;
    // Overhead results contribute their original cost and all others their final cost. Both sums
    // are taken in cents before converting back, so adding many amounts does not build up
    // floating-point error.
    for (const auto& r : computed.results) {
        if (r.costCenterType == "overhead") overheadCents += money::toCents(r.originalCost);
        else finalCents += money::toCents(r.finalCost);
    }
    run.totalOverheadCost = money::fromCents(overheadCents);
    run.totalAllocatedCost = money::fromCents(finalCents);
    run.iterations = computed.summary.iterationsRequired;
    run.results = computed.results;
    run.createdAt = nextCreatedAt(existing);
    run.inputs = inputsOf(request, pools.pools, steps);
    run.checks = std::move(checks);
    // The run and its audit entry are written inside one transaction over the two tables.
    store.runTransaction({store::RecordTraits<store::AllocationRun>::table, store::RecordTraits<store::AuditEntry>::table},
                         [&] {
                             store.insertRecord(run);
                             audit(store, run, "ALLOCATION_RUN",
                                   store::Json{{"method", run.method},
                                               {"totalOverheadCost", run.totalOverheadCost},
                                               {"totalAllocatedCost", run.totalAllocatedCost}});
                         });
    return run;
}

store::AllocationRunChecks checkAllocationRun(const std::string& m, const std::vector<CostPool>& pools,
                                              const std::vector<AllocationStep>& steps,
                                              const std::vector<store::AllocationResult>& results) {
    // Each flag starts true and is cleared by the first offending result. Every offending result
    // adds its own message to violations.
    store::AllocationRunChecks c;
    std::int64_t original = 0, finals = 0;
    c.overheadsCleared = true;
    c.receivedBalanced = true;
    for (const auto& r : results) {
        const std::int64_t o = money::toCents(r.originalCost);
        const std::int64_t f = money::toCents(r.finalCost);
        original += o;
        finals += f;
        if (r.costCenterType == "overhead") {
            if (f != 0) {
                c.overheadsCleared = false;
                // An overhead counts as cleared only when its final cost is exactly zero cents.
                c.violations.push_back(fmt::format("{} keeps {:.2f} after allocation.", r.costCenterName, money::fromCents(f)));
                // In step-down an overhead keeps its pool when every recipient under its statistic was emptied before it.
                const auto step = std::find_if(steps.begin(), steps.end(),
                                               [&](const auto& s) { return s.fromCostCenter == r.costCenterId; });
                // The hint is added only for step-down, and only for an overhead that has a
                // positive original pool and a step of its own.
                if (m == method::StepDown && step != steps.end() && o > 0)
                    c.violations.back() += fmt::format(
                        " None of its recipients under {} was still open when its turn came; choose a statistic that "
                        "reaches a final cost center.",
                        statisticDisplayLabel(step->statistic));
            }
            continue;
        }
        std::int64_t received = 0;
        for (const auto& [from, amount] : r.receivedAllocations) received += money::toCents(amount);
        // For a non-overhead result, the received amounts must sum to its rise over its own cost.
        // For example, original 100.00 and final 130.00 need received amounts totalling 30.00.
        if (received != f - o) {
            c.receivedBalanced = false;
            c.violations.push_back(fmt::format("{} received {:.2f} but its final cost is {:.2f} above its own.",
                                               r.costCenterName, money::fromCents(received), money::fromCents(f - o)));
        }
    }
    c.conserved = original == finals;
    // The conservation failure is placed first among the violations, so it leads the joined
    // message.
    if (!c.conserved)
        c.violations.insert(c.violations.begin(),
                            fmt::format("Final costs total {:.2f} but the original pools total {:.2f}.",
                                        money::fromCents(finals), money::fromCents(original)));

    // Only reciprocal runs are compared with the exact solution. A singular system leaves
    // exactSolved false and produces no comparison lines.
    if (m != method::Reciprocal) return c;
    const auto exact = solveReciprocalExactly(pools, steps);
    c.exactSolved = exact.has_value();
    if (!exact) return c;
    double largest = 0;
    for (std::size_t i = 0; i < exact->costCenterIds.size(); ++i) {
        const auto it = std::find_if(results.begin(), results.end(),
                                     [&](const auto& r) { return r.costCenterId == exact->costCenterIds[i]; });
        if (it == results.end()) continue;
        store::AllocationExactLine line;
        line.costCenterId = it->costCenterId;
        line.finalCost = it->finalCost;
        line.exactFinalCost = exact->finalCosts[i];
        // The difference is the stored iterative cost minus the exact one, in currency units.
        // maxExactDifference is the largest absolute difference, or 0 when nothing was compared.
        line.difference = it->finalCost - exact->finalCosts[i];
        largest = std::max(largest, std::fabs(line.difference));
        c.exactComparison.push_back(std::move(line));
    }
    c.maxExactDifference = largest;
    return c;
}

Status reproduceAllocationRun(const store::AllocationRun& run) {
    // The recorded inputs are required because the method reruns on the snapshotted pools and
    // steps, not on current data.
    if (!run.inputs) return Status::failure("This run was stored without its inputs and cannot be recomputed.", ErrorKind::NotFound);
    const auto again = runMethod(run.method, poolsOf(*run.inputs), run.inputs->steps);
    if (again.results.size() != run.results.size())
        return Status::failure("The recomputed run has a different number of cost centres.", ErrorKind::Conflict);
    // Results are compared position by position, so the rerun must list cost centres in the same
    // order. Final costs and every received amount must agree in cents, and the received maps must
    // have the same senders.
    for (std::size_t i = 0; i < again.results.size(); ++i) {
        const auto& a = again.results[i];
        const auto& b = run.results[i];
        bool same = a.costCenterId == b.costCenterId && money::toCents(a.finalCost) == money::toCents(b.finalCost) &&
                    a.receivedAllocations.size() == b.receivedAllocations.size();
        for (const auto& [from, amount] : a.receivedAllocations) {
            const auto it = b.receivedAllocations.find(from);
            same = same && it != b.receivedAllocations.end() && money::toCents(it->second) == money::toCents(amount);
        }
        if (!same)
            return Status::failure(fmt::format("Recomputing the run gives a different result for {}.", b.costCenterName),
                                   ErrorKind::Conflict);
    }
    return Status::success();
}

std::vector<store::AllocationRun> listAllocationRuns(store::Store& store, const std::string& workspaceId,
                                                     const std::string& periodId) {
    auto runs = store.queryWhere<store::AllocationRun>("periodId", {store::iv(periodId)});
    std::erase_if(runs, [&](const auto& r) { return r.workspaceId != workspaceId; });
    // createdAt strings are compared as text, newest first. stable_sort keeps the store's order
    // for equal stamps.
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return runs;
}

std::optional<store::AllocationRun> approvedAllocationRun(store::Store& store, const std::string& workspaceId,
                                                          const std::string& periodId) {
    // Because the runs come newest first, the first approved run found is the newest approved one.
    for (auto& run : listAllocationRuns(store, workspaceId, periodId))
        if (run.status == "approved") return std::move(run);
    return std::nullopt;
}

Result<store::AllocationRun> approveAllocationRun(store::Store& store, const std::string& runId,
                                                  const std::string& userName) {
    using R = Result<store::AllocationRun>;
    // Checks run in this order: unknown run, locked workspace, already approved, then not the
    // newest of its period. The first one that applies decides the error.
    auto run = store.getRecord<store::AllocationRun>(runId);
    if (!run) return R::failure("Allocation run not found: " + runId, ErrorKind::NotFound);
    if (auto unlocked = ledger::requireUnlocked(store, run->workspaceId); !unlocked)
        return R::failure(unlocked.error(), ErrorKind::Conflict);
    if (run->status == "approved") return R::failure("This allocation run is already approved.", ErrorKind::Conflict);
    const auto runs = listAllocationRuns(store, run->workspaceId, run->periodId);
    // Approving the newest run leaves any earlier approved run untouched. approvedAllocationRun
    // then returns the newest approved run by createdAt.
    if (!runs.empty() && runs.front().id != run->id)
        return R::failure("Only the latest allocation run of the period can be approved.", ErrorKind::Conflict);
    run->status = "approved";
    run->approvedAt = timeutil::isoUtcNow();
    run->approvedBy = userName.empty() ? std::string(store::kUnknownUser) : userName;
    store.runTransaction({store::RecordTraits<store::AllocationRun>::table, store::RecordTraits<store::AuditEntry>::table},
                         [&] {
                             // putRecord stores the run with its approved status, and the audit
                             // entry is added in the same transaction.
                             store.putRecord(*run);
                             audit(store, *run, "ALLOCATION_APPROVE",
                                   store::Json{{"approvedBy", *run->approvedBy}, {"method", run->method}});
                         });
    return *run;
}

}  // namespace orvane::allocation
