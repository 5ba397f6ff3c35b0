#pragma once
// A failure that ends an import run, thrown inside the run (on either of its
// threads) and turned into the run's Result at its boundary with its kind.

#include "common/result.h"

#include <stdexcept>
#include <string>

namespace orvane::claims {

class ImportFailure : public std::runtime_error {
public:
    ImportFailure(ErrorKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    explicit ImportFailure(const Error& error) : ImportFailure(error.kind, error.message) {}
    ErrorKind kind() const { return m_kind; }

private:
    ErrorKind m_kind;
};

// The failure of a run stopped by its cancel token.
inline ImportFailure importCancelled() { return ImportFailure(ErrorKind::Cancelled, "Import cancelled"); }

}  // namespace orvane::claims
