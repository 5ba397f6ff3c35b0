#pragma once
// The one place for operating-system specific calls. Everything else uses
// the standard library only, so that the code builds on Windows as well.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace orvane::platform {

// The per-user data directory of the application:
// ORVANE_DATA_DIR if set, else $XDG_DATA_HOME/orvane-costing (~/.local/share/orvane-costing),
// on Windows %LOCALAPPDATA%\OrvaneCosting.
std::filesystem::path defaultDataDir();

// Thread-safe localtime.
void localTime(std::time_t t, std::tm& out);
void reloadTimeZone();

// Whether standard output or standard error is an interactive terminal.
enum class Stream { Out, Err };
bool isTerminal(Stream stream);

// Environment variable or empty.
std::string env(const char* name);
void setEnv(const char* name, const std::string& value);
void unsetEnv(const char* name);

// Tells the system that a freshly reserved buffer of several hundred megabytes
// (a whole claim file) is about to be filled: where huge pages are available it
// is backed by them, so filling it does not fault in every 4 KB page on its own.
// A hint only; does nothing where unsupported.
void adviseLargeBuffer(void* data, std::size_t bytes);

// Has the system back a range of a fresh buffer with memory now, without
// writing to it (the pages read as zeros). Meant for a second thread to run
// while the first fills the start of the buffer, so that two processors share
// the cost of fresh memory. Does nothing where unsupported.
void populateLargeBuffer(void* data, std::size_t bytes);

// The machine's physical memory in bytes; 0 when it cannot be told.
std::uint64_t physicalMemoryBytes();

}  // namespace orvane::platform
