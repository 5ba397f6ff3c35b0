#pragma once
// Reading one claim element cut from a claim file: the element is checked as a
// standalone XML document and its values are read by the Shafafiya rules into
// a ParsedClaim whose texts live in the reader until its next claim.

#include "claims/parsedclaim.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::claims {

class RunSets;
class ScanSink;

// A cut claim larger than this is reported as a parse error instead of being
// parsed: no real claim comes near it, and a hostile one made of tiny elements
// would cost about twelve times its size in element entries.
inline constexpr std::size_t kMaxClaimBytes = 16u << 20;

class ClaimReader {
public:
    ClaimReader();
    ~ClaimReader();
    ClaimReader(const ClaimReader&) = delete;
    ClaimReader& operator=(const ClaimReader&) = delete;

    enum class Outcome {
        Parsed,      // `out` holds the claim
        Dropped,     // no encounter: reported to the sink as a warning
        ParseError,  // not well-formed: the reason is in `parseMessage`
    };
    // Reads one claim element. The clinicians and tracked codes met for the
    // first time in the run (by `sets`) and the warnings go to `sink`.
    // Conversion failures throw (the caller reports them per claim).
    Outcome read(std::string_view claimXml, ParsedClaim& out, RunSets& sets, ScanSink& sink,
                 std::string& parseMessage);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orvane::claims
