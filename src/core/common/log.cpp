/*
 * Writes developer log lines as "[component] message", to the installed sink or else to standard
 * error.
 */
#include "common/log.h"

#include <cstdio>
#include <mutex>

namespace orvane::log {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
Sink& sink() {
    static Sink s;
    return s;
}
}  // namespace

void write(std::string_view component, std::string_view message) {
    std::string line;
    line.reserve(component.size() + message.size() + 3);
    line += '[';
    line += component;
    line += "] ";
    line += message;
    // One mutex serializes output and sink swaps, so lines from different threads do not
    // interleave.
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void setSink(Sink s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace orvane::log
