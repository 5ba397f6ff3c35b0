/*
 * Linux probes for the benchmarks: a self-removing scratch folder with a random name, peak
 * resident memory read from /proc, CPU time from getrusage, and the on-disk size of a store with
 * its WAL.
 */
#include "support/benchutil.h"

#include "common/platform.h"
#include "store/store.h"

#include <fstream>
#include <random>
#include <sys/resource.h>

namespace orvane::bench {

ScratchDir::ScratchDir(const std::string& name) {
    const auto base = platform::env("BENCH_DIR");
    std::random_device rd;
    m_path = (base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base)) /
             ("orvane-bench-" + name + "-" + std::to_string(rd()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::int64_t peakRssBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // VmHWM is given in kB after the label, so "VmHWM:  2048 kB" gives 2097152.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// Writing 5 to clear_refs resets the kernel's peak RSS mark to the current resident size.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::int64_t storeBytes(const std::filesystem::path& dataDir) {
    std::int64_t total = 0;
    std::error_code ec;
    const auto file = store::Store::fileIn(dataDir);
    // A missing database file or WAL adds nothing.
    for (const auto& suffix : {"", "-wal"}) {
        const auto n = std::filesystem::file_size(file.string() + suffix, ec);
        if (!ec) total += static_cast<std::int64_t>(n);
    }
    return total;
}

}  // namespace orvane::bench
