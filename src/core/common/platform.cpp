/*
 * Wraps the calls that differ between Windows and POSIX systems behind plain functions:
 * environment access, the data directory, terminal detection, local time conversion and memory
 * hints. Each function picks its branch at compile time, and the memory hints compile to nothing
 * outside Linux, so callers need no preprocessor checks of their own.
 */
#include "common/platform.h"

#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvane::platform {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and one set to the empty string both come back empty, so callers cannot
    // tell them apart.
    return v ? std::string(v) : std::string();
}

std::filesystem::path defaultDataDir() {
    // The first non-empty candidate wins, so an empty ORVANE_DATA_DIR falls through to the
    // platform defaults; the current directory is the last resort.
    if (auto dir = env("ORVANE_DATA_DIR"); !dir.empty()) return dir;
#ifdef _WIN32
    if (auto local = env("LOCALAPPDATA"); !local.empty()) return std::filesystem::path(local) / "OrvaneCosting";
    return std::filesystem::current_path() / "OrvaneCosting";
#else
    if (auto xdg = env("XDG_DATA_HOME"); !xdg.empty()) return std::filesystem::path(xdg) / "orvane-costing";
    if (auto home = env("HOME"); !home.empty())
        return std::filesystem::path(home) / ".local" / "share" / "orvane-costing";
    return std::filesystem::current_path() / ".orvane-costing";
#endif
}

bool isTerminal(Stream stream) {
#ifdef _WIN32
    return _isatty(stream == Stream::Out ? 1 : 2) != 0;
#else
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) != 0;
#endif
}

void localTime(std::time_t t, std::tm& out) {
#ifdef _WIN32
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
}

void reloadTimeZone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void unsetEnv(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

namespace {

#if defined(__linux__)
// Gives the whole pages inside a buffer some advice; the system refuses advice
// it does not know, and then nothing happens.
void adviseWholePages(void* data, std::size_t bytes, int advice) {
    constexpr std::uintptr_t kPage = 4096;
    if (!data) return;
    // Rounds the start up and the end down to 4096-byte boundaries so that only pages lying wholly
    // inside the buffer are advised: data at 0x1001 with 0x3000 bytes gives 0x2000 to 0x4000, two
    // pages. The result of madvise is ignored.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}
#endif

}  // namespace

void adviseLargeBuffer(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kWorthIt = 8u << 20;
    // Buffers under 8 MiB are left alone.
    if (bytes >= kWorthIt) adviseWholePages(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populateLargeBuffer(void* data, std::size_t bytes) {
#if defined(__linux__)
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
    adviseWholePages(data, bytes, kPopulateWrite);
#else
    (void)data;
    (void)bytes;
#endif
}

std::uint64_t physicalMemoryBytes() {
#ifdef _WIN32
    return 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A failed or nonsensical sysconf answer gives 0, the same as an unknown size.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
}

}  // namespace orvane::platform
