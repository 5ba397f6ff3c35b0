// A year's Cost.Submission: building it from a store of a million costed
// encounters (claims, clinician mappings, minutes and cost lines read, claims
// built and checked, XML written, cut into batches and saved), then
// validating every batch against the schema on all processors.
//
// Reports the wall time, the CPU time of all threads and the peak resident
// memory (VmHWM, reset before each run) of each step. The generated year is
// kept in $ORVANE_BENCH_DIR/costed-year-{n} (default the system temp folder)
// and reused by later runs; writing it takes a few minutes and is not timed.
//
//   build/bench/bench_submission
//   ORVANE_BENCH_ENCOUNTERS=100000 build/bench/bench_submission   (smaller run)

#include "host/fileaccess.h"
#include "host/xmlvalidator.h"
#include "submission/batchfiles.h"
#include "support/costedyear.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane;

std::int64_t encounterCount() {
    const char* v = std::getenv("ORVANE_BENCH_ENCOUNTERS");
    return v ? std::atoll(v) : 1000000;
}

fs::path benchDir() {
    const char* v = std::getenv("ORVANE_BENCH_DIR");
    fs::path p = v ? fs::path(v) : fs::temp_directory_path() / "orvane-bench-submission";
    fs::create_directories(p);
    return p;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::int64_t peakRssBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const bench::CostedYear& year() {
    static const bench::CostedYear y = [] {
        const auto n = encounterCount();
        return bench::openCostedYear(benchDir() / ("costed-year-" + std::to_string(n)), {n});
    }();
    return y;
}

fs::path outDir(const std::string& flag) { return benchDir() / ("batches-" + flag); }

void BM_BuildSubmission(benchmark::State& state, const std::string& flag) {
    const auto& y = year();
    auto store = store::Store::openInDir(benchDir() / ("costed-year-" + std::to_string(encounterCount())));
    for (auto _ : state) {
        fs::remove_all(outDir(flag));
        resetPeakMemory();
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = submission::writeSubmissionFiles(*store, y.workspaceId, {outDir(flag), flag});
        const double seconds = since(t0);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        std::int64_t bytes = 0;
        for (const auto& f : r->files) bytes += f.bytes;
        state.SetIterationTime(seconds);
        state.counters["encounters"] = static_cast<double>(y.encounters);
        state.counters["claims"] = static_cast<double>(r->summary.encounterCount);
        state.counters["batches"] = static_cast<double>(r->files.size());
        state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["build_s"] = seconds;
        state.counters["cpu_s"] = cpuSeconds() - cpu0;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
    }
}
BENCHMARK_CAPTURE(BM_BuildSubmission, PRODUCTION, std::string("PRODUCTION"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_BuildSubmission, TEST, std::string("TEST"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// Each thread reads and validates one batch file at a time.
void BM_ValidateBatches(benchmark::State& state, const std::string& flag) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(outDir(flag))) files.push_back(e.path());
    if (files.empty()) {
        state.SkipWithError("no batches: run BM_BuildSubmission first");
        return;
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        resetPeakMemory();
        std::atomic<std::size_t> next{0};
        std::atomic<std::int64_t> invalid{0};
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        auto work = [&] {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                const auto text = host::readWholeFile(files[i], host::kMaxValidatedXmlBytes);
                const auto v = text ? host::validateCostSubmissionXml(*text) : Result<host::XmlValidationResult>(text.errorValue());
                if (!v || !v->valid) ++invalid;
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        const double seconds = since(t0);
        if (invalid > 0) state.SkipWithError("invalid batches");
        state.SetIterationTime(seconds);
        state.counters["files"] = static_cast<double>(files.size());
        state.counters["threads"] = threads;
        state.counters["invalid"] = static_cast<double>(invalid.load());
        state.counters["validate_s"] = seconds;
        state.counters["cpu_s"] = cpuSeconds() - cpu0;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
    }
}
BENCHMARK_CAPTURE(BM_ValidateBatches, PRODUCTION, std::string("PRODUCTION"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_ValidateBatches, TEST, std::string("TEST"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
