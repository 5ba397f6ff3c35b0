#pragma once

#include <stdexcept>
#include <string>

namespace orvane::store {

// A failing store operation (I/O, constraint, corrupt record). Callers at the
// service boundary turn it into their own message; nothing is retried.
class StoreError : public std::runtime_error {
public:
    enum class Kind { Io, KeyExists, Corrupt, Usage };
    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

}  // namespace orvane::store
