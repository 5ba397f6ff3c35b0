// End-to-end claim import: a generated Claim.Submission file (plain XML and
// gzip) imported into a fresh store with its durable settings and all the
// claims indexes. Reports claims per second and the peak resident memory of
// the import (VmHWM, reset before each run), the CPU time of all threads per
// claim, and the time closing the store takes afterwards (it copies what is
// left of the write-ahead log into the database file).
//
// ORVANE_BENCH_CLAIMS sets the number of claims (default 200000);
// ORVANE_BENCH_DIR the scratch folder (default the system temp folder).

#include "claims/claimimport.h"
#include "claims/claimreader.h"
#include "claims/claimrecord.h"
#include "claims/claimscanner.h"
#include "claims/runsets.h"
#include "claims/scansink.h"
#include "common/timeutil.h"
#include "store/store.h"
#include "support/claimgenerator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::int64_t claimCount() {
    const char* v = std::getenv("ORVANE_BENCH_CLAIMS");
    return v ? std::atoll(v) : 200000;
}

fs::path scratchDir() {
    const char* v = std::getenv("ORVANE_BENCH_DIR");
    fs::path p = v ? fs::path(v) : fs::temp_directory_path() / "orvane-bench-claims";
    fs::create_directories(p);
    return p;
}

// Generated once per scratch folder and claim count; later runs reuse the files.
orvane::bench::GeneratedFile generated(const fs::path& path, bool gzip) {
    const fs::path meta = path.string() + ".meta";
    std::ifstream in(meta);
    orvane::bench::GeneratedFile f;
    if (in >> f.claims >> f.xmlBytes && f.claims == claimCount() && fs::exists(path)) {
        f.path = path;
        f.fileBytes = fs::file_size(path);
        return f;
    }
    f = orvane::bench::writeClaimsFile(path, claimCount(), gzip);
    std::ofstream(meta) << f.claims << ' ' << f.xmlBytes;
    return f;
}

const orvane::bench::GeneratedFile& file(bool gzip) {
    static const fs::path dir = scratchDir();
    static const auto plain = generated(dir / "claims.xml", false);
    static const auto gz = generated(dir / "claims.xml.gz", true);
    return gzip ? gz : plain;
}

// Reads the file through once, so that the import is timed against the page
// cache rather than the disk (the scratch folder's file may have been evicted
// since it was generated).
void warmPageCache(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    }
}

void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU time of all the process's threads, in seconds.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

double peakMemoryMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void importFile(benchmark::State& state, bool gzip) {
    const auto& f = file(gzip);
    std::int64_t imported = 0;
    double seconds = 0;
    double peak = 0;
    double cpu = 0;
    double closing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dataDir = fs::path(f.path).parent_path() / ("store-" + std::to_string(state.iterations()));
        fs::remove_all(dataDir);
        auto store = orvane::store::Store::openInDir(dataDir);
        warmPageCache(f.path);
        resetPeakMemory();
        state.ResumeTiming();

        const auto t0 = orvane::timeutil::nowEpochMs();
        const double cpu0 = processCpuSeconds();
        orvane::claims::ImportOptions options;
        options.workspaceId = "ws-bench";
        auto result = orvane::claims::importClaimFiles(*store, {orvane::claims::ClaimFile::fromPath(f.path)}, options);
        seconds += static_cast<double>(orvane::timeutil::nowEpochMs() - t0) / 1000.0;
        cpu += processCpuSeconds() - cpu0;
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        imported += result->claimsImported;
        peak = std::max(peak, peakMemoryMb());

        state.PauseTiming();
        // Closing copies what is left of the log into the database file: the
        // import's pages are then in their final place.
        const auto closeStart = orvane::timeutil::nowEpochMs();
        store.reset();
        closing += static_cast<double>(orvane::timeutil::nowEpochMs() - closeStart) / 1000.0;
        fs::remove_all(dataDir);
        state.ResumeTiming();
    }
    state.counters["claims_per_s"] = static_cast<double>(imported) / seconds;
    state.counters["claims"] = static_cast<double>(f.claims);
    state.counters["xml_MB"] = static_cast<double>(f.xmlBytes) / 1048576.0;
    state.counters["file_MB"] = static_cast<double>(f.fileBytes) / 1048576.0;
    state.counters["bytes_per_claim"] = static_cast<double>(f.xmlBytes) / static_cast<double>(f.claims);
    state.counters["peak_MB"] = peak;
    // All threads together: steadier than the wall time on a busy machine.
    state.counters["cpu_us_per_claim"] = imported ? cpu * 1e6 / static_cast<double>(imported) : 0;
    state.counters["s_to_close"] = closing / static_cast<double>(state.iterations());
}

void BM_ImportPlainXml(benchmark::State& state) { importFile(state, false); }
void BM_ImportGzip(benchmark::State& state) { importFile(state, true); }

// The parsing side alone, on one thread: cut, parse, build the records.
void BM_ParseAndBuildOnly(benchmark::State& state) {
    const auto& f = file(false);
    auto docs = orvane::claims::extractClaimDocuments(orvane::claims::ClaimFile::fromPath(f.path));
    if (!docs) {
        state.SkipWithError(docs.error().c_str());
        return;
    }
    const auto& doc = docs->front();
    struct Sink final : orvane::claims::ScanSink {
        orvane::store::Claim record;
        std::int64_t claims = 0;
        void counted(std::int64_t) override {}
        void error(std::string) override {}
        void warning(std::string) override {}
        void newClinician(std::string_view) override {}
        void newCode(int, std::string_view) override {}
        void claim(const orvane::claims::ParsedClaim& c) override {
            orvane::claims::buildClaimRecord("ws-bench", "cimp-1", c, "2024-01-01T00:00:00.000Z", record);
            ++claims;
        }
    };
    std::int64_t claims = 0;
    warmPageCache(f.path);
    for (auto _ : state) {
        Sink sink;
        orvane::claims::ClaimReader reader;
        orvane::claims::RunSets sets;
        // The file is read as it is scanned, as the import does.
        orvane::claims::DocumentWindow window(doc.file, doc.filename);
        orvane::claims::scanDocument(window, reader, sets, sink);
        claims += sink.claims;
    }
    state.counters["claims_per_s"] = benchmark::Counter(static_cast<double>(claims), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ImportPlainXml)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportGzip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseAndBuildOnly)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
