#pragma once
// The developer log: plain lines prefixed with a component tag, such as
// "[WorkflowStore] Failed to refresh workflow state: ...".

#include <functional>
#include <string>
#include <string_view>

namespace orvane::log {

void write(std::string_view component, std::string_view message);

// Where lines go: standard error by default; tests and the desktop may redirect.
using Sink = std::function<void(const std::string& line)>;
void setSink(Sink sink);

}  // namespace orvane::log
