#pragma once
// The inner loop of the claim import: cutting claim elements out of a document,
// reading one claim with the Shafafiya value rules, and building its record.
// Internal to the claims module (the import, its tests, the fuzz target and the
// benchmark use it); the public face is claimimport.h.
//
// A claim is read into string views that point into the parsed claim text or
// into a reused scratch arena, so the hot loop allocates nothing per value; the
// views live until the next claim is read.

#include "claims/claimimport.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvane::claims::detail {

using ClaimView = BasicParsedClaim<std::string_view>;
using ActivityView = BasicParsedActivity<std::string_view>;

// A cut claim larger than this is reported as a parse error instead of being
// parsed: no real claim comes near it, and a hostile one made of tiny elements
// would cost about twelve times its size in element entries.
inline constexpr std::size_t kMaxClaimBytes = 16u << 20;

// ---------------------------------------------------------------- values

// Leading decimal integer with an optional sign; nullopt when the text does not start with one.
std::optional<std::int64_t> readInteger(std::string_view text);
// Leading decimal number; NaN when the text does not start with one.
double readReal(std::string_view text);
// Shortest decimal form of a number as a script engine prints it: 1, 2.5, 1e+21, NaN.
void appendNumber(std::string& out, double value);
// JSON string literal with its quotes.
void appendJsonString(std::string& out, std::string_view text);
// Name-based UUID (version 5, SHA-1) in lower-case hex with hyphens.
std::string uuidV5(const unsigned char (&ns)[16], std::string_view name);

// Finds claim elements: an occurrence of "<Claim" followed by ">" or white space
// whose tag does not close itself.
std::size_t findToken(std::string_view text, std::size_t from, std::string_view token);
bool isClaimStartTag(std::string_view text, std::size_t at);

// ---------------------------------------------------------------- events of a scan

// Distinct clinicians and tracked activity codes of a run, in first-seen order.
class RunSets {
public:
    RunSets() = default;
    RunSets(const RunSets&) = delete;
    RunSets& operator=(const RunSets&) = delete;
    RunSets(RunSets&&) = default;
    RunSets& operator=(RunSets&&) = default;

    // True when the value was not seen before.
    bool addClinician(std::string_view id);
    bool addCode(int type, std::string_view code);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;
    Set m_clinicians;
    Set m_codes[10];
    // The values added or found last (the sets' nodes do not move), checked
    // before a hash lookup.
    std::array<const std::string*, 2> m_recentClinicians{};
    std::array<const std::string*, 10> m_recentCodes{};
};

// What a scan reports, in document order.
class ScanSink {
public:
    virtual void counted(std::int64_t claimElements) = 0;
    virtual void error(std::string message) = 0;
    virtual void warning(std::string message) = 0;
    virtual void newClinician(std::string_view id) = 0;
    virtual void newCode(int type, std::string_view code) = 0;
    // A parsed claim; its views are valid during the call only.
    virtual void claim(const ClaimView& claim) = 0;
    // Polled between claims; true ends the scan early.
    virtual bool stopRequested() { return false; }
    virtual ~ScanSink() = default;
};

// ---------------------------------------------------------------- one claim

class ClaimReader {
public:
    ClaimReader();
    ~ClaimReader();
    ClaimReader(const ClaimReader&) = delete;
    ClaimReader& operator=(const ClaimReader&) = delete;

    enum class Outcome { Parsed, Dropped, ParseError };
    // Parses one cut claim element into `out`. ParseError leaves the parser's
    // message in `parseMessage`. Conversion failures throw (the caller reports
    // them per claim).
    Outcome read(std::string_view claimXml, ClaimView& out, RunSets& sets, ScanSink& sink, std::string& parseMessage);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The text of a document as the scan sees it: all of it at once, or a plain
// file read chunk by chunk into one reused buffer. Reading a large file that
// way touches no fresh memory and never holds more than a chunk and the claim
// in progress (a claim without its end tag can still draw in the rest of the
// file, as a whole-text read would).
class DocumentWindow {
public:
    static constexpr std::size_t kDefaultChunkBytes = 4u << 20;

    explicit DocumentWindow(std::string_view text);
    // Throws std::runtime_error when the file cannot be opened.
    DocumentWindow(const std::filesystem::path& file, std::string name, std::size_t chunkBytes = kDefaultChunkBytes);
    ~DocumentWindow();
    DocumentWindow(const DocumentWindow&) = delete;
    DocumentWindow& operator=(const DocumentWindow&) = delete;

    // The text held, from where the last advance kept it.
    std::string_view text() const { return m_text; }
    // No text follows what is held.
    bool atEnd() const { return m_atEnd; }
    // Drops the held text before `keepFrom` and reads the next chunk after the
    // rest. Throws std::runtime_error on a read error.
    void advance(std::size_t keepFrom);
    // Back to the beginning of the document.
    void rewind();

private:
    std::FILE* m_file = nullptr;
    std::string m_name;
    std::size_t m_chunk = 0;
    std::vector<char> m_buffer;
    std::string_view m_text;
    bool m_atEnd = true;
};

// Number of claim start tags; rewinds the window afterwards.
std::int64_t countClaimElements(DocumentWindow& window);

// Cuts and reads every claim of a document, reporting to `sink`: first the
// number of claim start tags, then the claims.
void scanDocument(std::string_view text, ClaimReader& reader, RunSets& sets, ScanSink& sink);
void scanDocument(DocumentWindow& window, ClaimReader& reader, RunSets& sets, ScanSink& sink);
// The same without the count, for a caller that counts the claim start tags
// itself (on another thread, through a window of its own).
void scanClaims(DocumentWindow& window, ClaimReader& reader, RunSets& sets, ScanSink& sink);

// ---------------------------------------------------------------- records

// Fills a (possibly reused) record from a claim; `stamp` is the build time.
template <class S>
void buildClaimRecord(std::string_view workspaceId, std::string_view importId, const BasicParsedClaim<S>& claim,
                      std::string_view stamp, store::Claim& out);
template <class S>
void appendActivitiesJson(std::string& out, const std::vector<BasicParsedActivity<S>>& activities);
template <class S>
std::string autoClaimId(const BasicParsedClaim<S>& claim);

ParsedClaim toOwned(const ClaimView& view);

}  // namespace orvane::claims::detail
