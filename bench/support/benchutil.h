#pragma once
// Helpers shared by the benchmarks: scratch folders, peak memory, file sizes.

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::bench {

// A scratch folder under BENCH_DIR (or the system temp folder), removed on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Peak resident memory of this process in bytes (VmHWM), 0 where unknown.
std::int64_t peakRssBytes();
// Starts the peak over from the current resident memory.
void resetPeakMemory();
// CPU time of all threads of this process, in seconds.
double cpuSeconds();
// Bytes of a store's database file and its WAL.
std::int64_t storeBytes(const std::filesystem::path& dataDir);

}  // namespace orvane::bench
