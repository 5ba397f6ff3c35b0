// refreshWorkflowState on a large synthetic workspace: 1,000,000 claims and
// encounters, a reviewed encounter set (so every encounter is read), cost
// centres, GL rows, products and statistic values.
//
//   bench_workflow --benchmark_filter=Refresh/1000000

#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

using namespace orvane::store;

// Holds the store directory, workspace id and period id of one built workspace, kept so Refresh
// can reopen it.
struct Fixture {
    std::filesystem::path dir;
    std::string ws;
    std::string period;
};

Fixture build(int encounters) {
    Fixture f;
    // The process id and size in the name keep concurrent runs and different sizes apart. The
    // remove_all below clears any leftover from the same name.
    f.dir = std::filesystem::temp_directory_path() /
            ("orvane-bench-workflow-" + std::to_string(::getpid()) + "-" + std::to_string(encounters));
    std::filesystem::remove_all(f.dir);
    auto st = Store::openInDir(f.dir);
    AppState app(*st);
    // value() throws if workspace creation fails, aborting the build.
    f.ws = app.createWorkspace("Bench", "Bench Hospital", "DOH-1", "hospital").value().id;
    f.period = findOrCreatePeriod(*st, f.ws, 2024).id;

    std::vector<CostCenter> ccs;
    // Sixty cost centres: cc-0 to cc-44 are final with a Ward bucket, and cc-45 to cc-59 are
    // overhead with two allocation statistics.
    for (int i = 0; i < 60; ++i) {
        CostCenter cc;
        cc.id = "cc-" + std::to_string(i);
        cc.workspaceId = f.ws;
        cc.code = "CC" + std::to_string(i);
        cc.name = cc.code;
        cc.type = i < 45 ? "final" : "overhead";
        if (i < 45) cc.bucket = "Ward";
        else cc.allocationStats = std::vector<std::string>{"TotalExp", "AllPats"};
        ccs.push_back(cc);
    }
    st->putRecords(ccs);
    std::vector<GlAccount> gl;
    std::vector<AllocationStatValue> stats;
    // Each centre gets four GL accounts and one TotalExp value, 240 and 60 records in all.
    for (const auto& cc : ccs) {
        for (const char* type : {"SWDoc", "SWNurs", "MS", "OHF"}) {
            GlAccount g;
            g.id = "gl-" + f.ws + "-" + cc.id + "-" + type;
            g.workspaceId = f.ws;
            g.costCenterId = cc.id;
            g.costType = type;
            g.adjustedBalance = 1000;
            gl.push_back(g);
        }
        AllocationStatValue v;
        v.id = "stat-" + cc.id;
        v.workspaceId = f.ws;
        v.periodId = f.period;
        v.costCenterId = cc.id;
        v.statistic = "TotalExp";
        v.value = 4000;
        v.source = "derived";
        stats.push_back(v);
    }
    st->putRecords(gl);
    st->putRecords(stats);

    ClaimsImport imp;
    imp.id = "cimp-1";
    imp.workspaceId = f.ws;
    imp.importedAt = "2024-01-01T00:00:00.000Z";
    // The import lists 300 clinicians, each with a mapping below. Claims cycle through them by i %
    // 300, so every claim's clinician is mapped.
    for (int i = 0; i < 300; ++i) imp.clinicianIds.push_back("GD" + std::to_string(i));
    st->putRecord(imp);
    std::vector<ClinicianMapping> maps;
    for (int i = 0; i < 300; ++i) {
        ClinicianMapping m;
        m.id = "cmap-" + std::to_string(i);
        m.workspaceId = f.ws;
        m.clinicianId = "GD" + std::to_string(i);
        m.specialty = "General";
        maps.push_back(m);
    }
    st->putRecords(maps);

    // For 1,000,000 encounters this writes 50 batches, each putting claims before their matching
    // encounters.
    const int batch = 20000;
    for (int start = 0; start < encounters; start += batch) {
        std::vector<Claim> claims;
        std::vector<Encounter> encs;
        for (int i = start; i < std::min(encounters, start + batch); ++i) {
            Claim c;
            c.claimId = "C" + std::to_string(i);
            c.id = f.ws + "-cimp-1-" + c.claimId;
            c.workspaceId = f.ws;
            c.importId = "cimp-1";
            c.clinicianIds = {"GD" + std::to_string(i % 300)};
            c.encounterStart = "01/03/2024 10:00";
            c.activitiesJson = R"([{"type":3,"code":"99213","net":120.5}])";
            claims.push_back(std::move(c));
            Encounter e;
            e.id = "enc-1-" + std::to_string(i);
            e.workspaceId = f.ws;
            e.encounterNumber = "C" + std::to_string(i);
            // Every third encounter, starting at i = 0, is inpatient.
            e.type = i % 3 == 0 ? "inpatient" : "outpatient";
            e.sourceEncounterTypeCode = i % 3 == 0 ? 3 : 1;
            e.opAttendanceType = "new";
            // Uses only cc-0 to cc-44, so encounters point at final cost centres only.
            e.costCenterId = "cc-" + std::to_string(i % 45);
            e.admissionDate = "01/03/2024 10:00";
            encs.push_back(std::move(e));
        }
        st->putRecords(claims);
        st->putRecords(encs);
    }
    // Marks the encounters reviewed, which the check in Refresh expects to see as
    // hasEncountersReviewed.
    st->updateRecord<Workspace>(f.ws, Json{{"encountersReviewedAt", "2024-05-01T00:00:00.000Z"}});
    return f;
}

void Refresh(benchmark::State& state) {
    // Fixtures are cached per size for the process, so each size is built once and reused across
    // repetitions.
    static std::map<int, Fixture> fixtures;
    const int n = static_cast<int>(state.range(0));
    if (!fixtures.count(n)) fixtures[n] = build(n);
    const auto& f = fixtures[n];
    auto st = Store::openInDir(f.dir);
    for (auto _ : state) {
        auto snap = orvane::workflow::refreshWorkflowState(*st, f.ws, f.period);
        // Fails the run if the refresh returns nothing, does not see the review, or counts other
        // than n encounters.
        if (!snap || !snap->state.hasEncountersReviewed || snap->state.encounterCount != n)
            state.SkipWithError("unexpected workflow state");
        benchmark::DoNotOptimize(snap);
    }
    state.counters["encounters"] = n;
}
BENCHMARK(Refresh)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
