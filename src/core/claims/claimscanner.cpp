#include "claims/claimscanner.h"

#include "claims/claimreader.h"
#include "claims/scansink.h"
#include "claims/tokensearch.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace orvane::claims {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the text held decides if "<Claim" at `at` starts a claim: it needs
// the next character and, after white space, the tag's closing bracket.
bool startTagDecided(std::string_view text, std::size_t at) {
    const std::size_t next = at + kClaimOpen.size();
    if (next >= text.size()) return false;
    if (!isXmlSpace(text[next])) return true;
    return std::memchr(text.data() + next, '>', text.size() - next) != nullptr;
}

// Where to keep the held text from when no "<Claim" was found after `pos`: a
// start of one may be cut off at the end.
std::size_t keepForToken(std::string_view text, std::size_t pos) {
    const std::size_t tail = kClaimOpen.size() - 1;
    return std::max(pos, text.size() > tail ? text.size() - tail : 0);
}

// The next claim start tag at or after `pos` in the window, reading on as
// needed; npos at the end of the document. Leaves `pos` where the text held
// starts over after a read.
std::size_t nextStartTag(DocumentWindow& w, std::size_t& pos) {
    while (true) {
        const std::string_view text = w.text();
        const std::size_t at = findToken(text, pos, kClaimOpen);
        if (at == std::string_view::npos) {
            if (w.atEnd()) return std::string_view::npos;
            w.advance(keepForToken(text, pos));
            pos = 0;
            continue;
        }
        if (!w.atEnd() && !startTagDecided(text, at)) {
            w.advance(at);
            pos = 0;
            continue;
        }
        if (isClaimStartTag(text, at)) return at;
        pos = at + kClaimOpen.size();
    }
}

}  // namespace

bool isClaimStartTag(std::string_view text, std::size_t at) {
    const std::size_t next = at + kClaimOpen.size();
    if (next >= text.size()) return false;
    const char c = text[next];
    if (c == '>') return true;
    if (!isXmlSpace(c)) return false;
    const void* gt = std::memchr(text.data() + next, '>', text.size() - next);
    if (!gt) return true;  // reported as malformed by the scan
    return static_cast<const char*>(gt)[-1] != '/';
}

std::int64_t countClaimElements(DocumentWindow& w) {
    std::int64_t n = 0;
    std::size_t pos = 0;
    for (std::size_t at; (at = nextStartTag(w, pos)) != std::string_view::npos; pos = at + kClaimOpen.size()) ++n;
    w.rewind();
    return n;
}

void scanDocument(DocumentWindow& w, ClaimReader& reader, RunSets& sets, ScanSink& sink) {
    sink.counted(countClaimElements(w));
    scanClaims(w, reader, sets, sink);
}

void scanClaims(DocumentWindow& w, ClaimReader& reader, RunSets& sets, ScanSink& sink) {
    std::int64_t n = 0;   // claims cut so far
    std::size_t pos = 0;  // in the held text
    ParsedClaim claim;
    std::string parseMessage;
    while (true) {
        if ((n & 63) == 0 && sink.stopRequested()) return;
        const std::size_t open = nextStartTag(w, pos);
        if (open == std::string_view::npos) return;
        const std::string_view text = w.text();
        const std::size_t afterName = open + kClaimOpen.size();
        const void* gtp = std::memchr(text.data() + afterName, '>', text.size() - afterName);
        const std::size_t close =
            gtp ? findToken(text, static_cast<std::size_t>(static_cast<const char*>(gtp) - text.data()) + 1,
                            kClaimClose)
                : std::string_view::npos;
        if (close == std::string_view::npos) {
            if (!w.atEnd()) {
                // The claim goes on after the text held: keep it and read more.
                w.advance(open);
                pos = 0;
                continue;
            }
            sink.error(gtp ? "Malformed XML: missing </Claim> after claim index " + std::to_string(n)
                           : std::string("Malformed XML: found <Claim without closing \">\""));
            return;
        }
        const std::size_t end = close + kClaimClose.size();
        pos = end;
        ++n;
        ClaimReader::Outcome outcome;
        try {
            outcome = reader.read(text.substr(open, end - open), claim, sets, sink, parseMessage);
        } catch (const std::exception& e) {
            sink.error("Error parsing claim at index " + std::to_string(n) + ": " + e.what());
            continue;
        }
        if (outcome == ClaimReader::Outcome::ParseError)
            sink.error("Claim parse error at index " + std::to_string(n) + ": " + parseMessage);
        else if (outcome == ClaimReader::Outcome::Parsed)
            sink.claim(claim);
    }
}

}  // namespace orvane::claims
