#include "claims/claimscanner.h"

#include "claims/xmlfragment.h"

#include <openssl/evp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace orvane::claims::detail {

// ================================================================ values

std::optional<std::int64_t> readInteger(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    std::uint64_t v = 0;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (v > limit) return std::nullopt;  // no code or count is this long; treat as unreadable
    }
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

double readReal(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (!(digit(i) || (i < s.size() && s[i] == '.' && digit(i + 1)))) return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Either huge (infinite) or tiny (zero): decide by the exponent's sign.
        const std::string_view rest(s.data() + i, static_cast<std::size_t>(r.ptr - (s.data() + i)));
        const bool tiny = rest.find("e-") != std::string_view::npos || rest.find("E-") != std::string_view::npos;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return negative ? -v : v;
}

void appendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Integers that a double holds exactly print directly.
    if (value < 1e15 && value == std::floor(value)) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
        out.append(buf, r.ptr);
        return;
    }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // buf holds "d[.ddd]e±XX": split into digits and exponent.
    const char* p = buf;
    const char* last = r.ptr;
    const char* e = std::find(p, last, 'e');
    char digits[24];
    int k = 0;
    for (const char* q = p; q < e; ++q)
        if (*q != '.') digits[k++] = *q;
    int exp10 = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), last, exp10);
    const int n = exp10 + 1;  // position of the decimal point relative to the digits
    if (k <= n && n <= 21) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        char eb[8];
        const auto er = std::to_chars(eb, eb + sizeof eb, std::abs(n - 1));
        out.append(eb, er.ptr);
    }
}

void appendJsonString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string uuidV5(const unsigned char (&ns)[16], std::string_view name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) throw std::runtime_error("SHA-1 is not available");
    const bool ok = EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 && EVP_DigestUpdate(ctx, ns, 16) == 1 &&
                    EVP_DigestUpdate(ctx, name.data(), name.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || len < 16) throw std::runtime_error("SHA-1 failed");
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// ================================================================ cutting

std::size_t findToken(std::string_view text, std::size_t from, std::string_view token) {
    if (from >= text.size() || token.empty() || text.size() - from < token.size()) return std::string_view::npos;
    const std::size_t n = token.size();
    const char* const base = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    if (n >= 2) {
        // Sixteen positions at a time: the token's first byte there and a
        // second probe byte further on must both match before the rest is
        // compared. '>' ends every tag, so a token ending in it is probed on
        // the byte before.
        const std::size_t k = token.back() == '>' && n > 2 ? n - 2 : n - 1;
        const __m128i first = _mm_set1_epi8(token[0]);
        const __m128i probe = _mm_set1_epi8(token[k]);
        for (; i + k + 16 <= size; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + k));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, probe))));
            while (mask) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (at + n <= size && std::memcmp(base + at + 1, token.data() + 1, n - 1) == 0) return at;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i + n <= size; ++i)
        if (base[i] == token[0] && std::memcmp(base + i + 1, token.data() + 1, n - 1) == 0) return i;
    return std::string_view::npos;
}

namespace {
constexpr std::string_view kClaimOpen = "<Claim";
constexpr std::string_view kClaimClose = "</Claim>";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

bool isClaimStartTag(std::string_view text, std::size_t at) {
    const std::size_t next = at + kClaimOpen.size();
    if (next >= text.size()) return false;
    const char c = text[next];
    if (c == '>') return true;
    if (!isXmlSpace(c)) return false;
    // "<Claim />" is an empty element, not the start of a claim.
    const void* gt = std::memchr(text.data() + next, '>', text.size() - next);
    if (!gt) return true;  // reported as malformed by the scan
    const char* g = static_cast<const char*>(gt);
    return g[-1] != '/';
}

// ================================================================ run sets

bool RunSets::addClinician(std::string_view id) {
    // The activities of a claim mostly name the same one or two clinicians.
    for (const std::string* recent : m_recentClinicians)
        if (recent && *recent == id) return false;
    auto it = m_clinicians.find(id);
    const bool added = it == m_clinicians.end();
    if (added) it = m_clinicians.emplace(id).first;
    m_recentClinicians[1] = m_recentClinicians[0];
    m_recentClinicians[0] = &*it;
    return added;
}

bool RunSets::addCode(int type, std::string_view code) {
    if (type < 0 || type > 9) return false;
    const std::string*& recent = m_recentCodes[type];
    if (recent && *recent == code) return false;
    Set& set = m_codes[type];
    auto it = set.find(code);
    const bool added = it == set.end();
    if (added) it = set.emplace(code).first;
    recent = &*it;
    return added;
}

// ================================================================ reading a claim

namespace {

// The names a value is looked up by: as given, then with the first letter lower-cased, then upper-cased.
struct Name {
    std::string spellings[3];
    int count = 0;
    explicit Name(std::string_view given) {
        add(std::string(given));
        std::string lower(given), upper(given);
        if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        if (!upper.empty()) upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        add(lower);
        add(upper);
    }
    void add(std::string s) {
        for (int i = 0; i < count; ++i)
            if (spellings[i] == s) return;
        spellings[count++] = std::move(s);
    }
};

// The value names of a claim, each looked up in one kind of scope.
enum ValueName : int {
    vProviderId, vGross, vPatientShare, vNet,                            // the claim
    vFacilityId, vType, vPatientId, vStart, vEnd, vStartType, vEndType,  // the encounter, and more
    vId, vCode, vQuantity, vClinician, vOrderingClinician, vPriorAuth,   // an activity, and more
    kValueNames
};
// The elements whose descendants hold values; the claim itself is kind -1.
enum ScopeKind : int { kClaimScope = -1, kActivityScope, kDiagnosisScope, kEncounterScope };

// The names each scope reads, in its own slot order.
constexpr std::array<ValueName, 4> kClaimValues{vProviderId, vGross, vPatientShare, vNet};
constexpr std::array<ValueName, 7> kEncounterValues{vFacilityId, vType,      vPatientId, vStart,
                                                    vEnd,        vStartType, vEndType};
constexpr std::array<ValueName, 9> kActivityValues{vId,       vStart, vType,      vCode,
                                                   vQuantity, vNet,   vClinician, vOrderingClinician,
                                                   vPriorAuth};
constexpr std::array<ValueName, 2> kDiagnosisValues{vType, vCode};
constexpr std::size_t kMaxSlots = 9;

// Element names the walk recognises: every spelling of every value name, and
// the scope elements (matched as written only).
class NameTable {
public:
    struct Hit {
        int value = -1;    // ValueName, or -1
        int spelling = 0;  // 0 as given, 1 first letter lower-cased, 2 upper-cased
        int scope = -2;    // ScopeKind of a scope element, or -2
    };
    NameTable() {
        const std::pair<ValueName, const char*> values[] = {
            {vProviderId, "ProviderID"}, {vGross, "Gross"},
            {vPatientShare, "PatientShare"}, {vNet, "Net"},
            {vFacilityId, "FacilityID"}, {vType, "Type"},
            {vPatientId, "PatientID"}, {vStart, "Start"},
            {vEnd, "End"}, {vStartType, "StartType"},
            {vEndType, "EndType"}, {vId, "ID"},
            {vCode, "Code"}, {vQuantity, "Quantity"},
            {vClinician, "Clinician"}, {vOrderingClinician, "OrderingClinician"},
            {vPriorAuth, "PriorAuthorizationID"}};
        for (const auto& [value, given] : values) {
            const Name n(given);
            for (int sp = 0; sp < n.count; ++sp) {
                Hit h;
                h.value = value;
                h.spelling = n.spellings[sp] == given ? 0
                             : std::islower(static_cast<unsigned char>(n.spellings[sp][0])) ? 1
                                                                                             : 2;
                add(n.spellings[sp], h);
            }
        }
        const std::pair<ScopeKind, const char*> scopes[] = {
            {kActivityScope, "Activity"}, {kDiagnosisScope, "Diagnosis"}, {kEncounterScope, "Encounter"}};
        for (const auto& [scope, name] : scopes) {
            Hit h;
            h.scope = scope;
            add(name, h);
        }
    }
    Hit find(std::string_view name) const {
        const std::size_t len = name.size();
        if (len == 0 || len >= m_byLength.size()) return {};
        for (const auto& [spelling, hit] : m_byLength[len])
            if (spelling[0] == name[0] && std::memcmp(spelling.data(), name.data(), len) == 0) return hit;
        return {};
    }

private:
    void add(const std::string& spelling, const Hit& hit) {
        if (spelling.size() >= m_byLength.size()) m_byLength.resize(spelling.size() + 1);
        m_byLength[spelling.size()].emplace_back(spelling, hit);
    }
    std::vector<std::vector<std::pair<std::string, Hit>>> m_byLength;
};

const NameTable& nameTable() {
    static const NameTable table;
    return table;
}

// Slot of each value name in each kind of scope, or -1.
class SlotMap {
public:
    SlotMap() {
        for (auto& row : m_slot) row.fill(-1);
        fill(kClaimScope, kClaimValues);
        fill(kActivityScope, kActivityValues);
        fill(kDiagnosisScope, kDiagnosisValues);
        fill(kEncounterScope, kEncounterValues);
    }
    int of(int kind, int value) const {
        return m_slot[static_cast<std::size_t>(kind + 1)][static_cast<std::size_t>(value)];
    }

private:
    template <std::size_t N>
    void fill(int kind, const std::array<ValueName, N>& names) {
        for (std::size_t i = 0; i < N; ++i) m_slot[static_cast<std::size_t>(kind + 1)][names[i]] = static_cast<int>(i);
    }
    std::array<std::array<int, kValueNames>, 4> m_slot{};
};

const SlotMap& slotMap() {
    static const SlotMap map;
    return map;
}

// One scope element and, for each name it reads, the first descendant element
// of each spelling, in document order (indices into the claim's elements; -1 none).
struct Scope {
    std::uint32_t element = 0;
    std::uint32_t end = 0;  // index after the scope element's last descendant
    int kind = kClaimScope;
    std::array<std::array<int, 3>, kMaxSlots> found{};

    void reset(std::uint32_t e, std::uint32_t elementEnd, int k) {
        element = e;
        end = elementEnd;
        kind = k;
        for (auto& f : found) f.fill(-1);
    }
    // The element a value is read from: the first spelling that was found.
    int value(std::size_t slot) const {
        for (const int n : found[slot])
            if (n >= 0) return n;
        return -1;
    }
};

bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        len = 1;
        return true;
    }
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {  // no-break space
        len = 2;
        return true;
    }
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
        static_cast<unsigned char>(s[i + 2]) == 0xBF) {  // byte-order mark
        len = 3;
        return true;
    }
    return false;
}

std::string_view trimUnicode(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && isSpaceAt(s, 0, len)) s.remove_prefix(len);
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            s.remove_suffix(1);
        } else if (c == 0xA0 && s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2) {
            s.remove_suffix(2);
        } else if (c == 0xBF && s.size() >= 3 && static_cast<unsigned char>(s[s.size() - 2]) == 0xBB &&
                   static_cast<unsigned char>(s[s.size() - 3]) == 0xEF) {
            s.remove_suffix(3);
        } else {
            break;
        }
    }
    return s;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const std::size_t left = s.size() - i;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && (b(i + 1) & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

struct ClaimReader::Impl {
    XmlFragment xml;
    std::vector<char> buffer;
    // Texts that are not a plain slice of the claim (joined text, repaired UTF-8, generated IDs).
    std::deque<std::string> arena;
    std::size_t arenaUsed = 0;

    // What one walk over the claim found. The deques keep their scopes in
    // place while the walk holds pointers to them, and are reused claim after claim.
    Scope claimScope;
    Scope encounterScope;
    bool hasEncounter = false;
    std::deque<Scope> activities;
    std::size_t activityCount = 0;
    std::deque<Scope> diagnoses;
    std::size_t diagnosisCount = 0;
    std::vector<Scope*> open;  // the scopes the walk is inside, innermost last
    std::array<int, 3> ownId{};  // the claim's first direct ID child, by spelling

    static Scope& nextScope(std::deque<Scope>& scopes, std::size_t& count) {
        if (count == scopes.size()) scopes.emplace_back();
        return scopes[count++];
    }

    // One pass over the claim's elements in document order: every element is
    // offered to each scope it lies in, and the scope elements open scopes of their own.
    void walk() {
        const NameTable& names = nameTable();
        const SlotMap& slots = slotMap();
        const auto& elements = xml.elements();
        claimScope.reset(0, elements.front().end, kClaimScope);
        hasEncounter = false;
        activityCount = diagnosisCount = 0;
        ownId.fill(-1);
        open.clear();
        open.push_back(&claimScope);
        for (std::uint32_t i = 1; i < elements.size(); ++i) {
            const XmlFragment::Element& e = elements[i];
            while (open.back()->end <= i) open.pop_back();
            const NameTable::Hit hit = names.find(e.name);
            if (hit.value >= 0) {
                if (hit.value == vId && e.depth == 1 && ownId[static_cast<std::size_t>(hit.spelling)] < 0)
                    ownId[static_cast<std::size_t>(hit.spelling)] = static_cast<int>(i);
                for (Scope* scope : open) {
                    const int slot = slots.of(scope->kind, hit.value);
                    if (slot < 0) continue;
                    int& first = scope->found[static_cast<std::size_t>(slot)][static_cast<std::size_t>(hit.spelling)];
                    if (first < 0) first = static_cast<int>(i);
                }
            }
            Scope* opened = nullptr;
            if (hit.scope == kActivityScope) {
                opened = &nextScope(activities, activityCount);
            } else if (hit.scope == kDiagnosisScope) {
                opened = &nextScope(diagnoses, diagnosisCount);
            } else if (hit.scope == kEncounterScope && !hasEncounter) {
                hasEncounter = true;
                opened = &encounterScope;
            }
            if (opened) {
                opened->reset(i, e.end, hit.scope);
                open.push_back(opened);
            }
        }
    }

    std::string& scratch() {
        if (arenaUsed == arena.size()) arena.emplace_back();
        std::string& s = arena[arenaUsed++];
        s.clear();
        return s;
    }

    // Text content of an element, trimmed, with invalid UTF-8 replaced by U+FFFD. Empty means absent.
    std::string_view text(int element) {
        if (element < 0) return {};
        const auto pieces = xml.textOf(xml.elements()[static_cast<std::size_t>(element)]);
        std::string_view raw;
        if (pieces.empty()) return {};
        if (pieces.size() == 1) {
            raw = pieces.front();
        } else {
            std::string& joinedText = scratch();
            for (const std::string_view piece : pieces) joinedText += piece;
            raw = joinedText;
        }
        raw = trimUnicode(raw);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (static_cast<unsigned char>(raw[i]) < 0x80) continue;
            const std::size_t len = utf8SequenceAt(raw, i);
            if (len) {
                i += len - 1;
                continue;
            }
            return repair(raw);
        }
        return raw;
    }

    std::string_view repair(std::string_view raw) {
        std::string& out = scratch();
        out.reserve(raw.size() + 8);
        for (std::size_t i = 0; i < raw.size();) {
            const std::size_t len = utf8SequenceAt(raw, i);
            if (len) {
                out.append(raw.data() + i, len);
                i += len;
            } else {
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
        return out;
    }

    std::string_view claimOwnId() {
        for (const int e : ownId)
            if (e >= 0) return text(e);
        return {};
    }
};

ClaimReader::ClaimReader() : m_impl(std::make_unique<Impl>()) {}
ClaimReader::~ClaimReader() = default;

namespace {

const unsigned char kClaimNamespace[16] = {0xe6, 0x06, 0xc2, 0xe9, 0x68, 0xfe, 0x4b, 0x0d,
                                           0x95, 0xb8, 0x9d, 0x2b, 0xf7, 0x69, 0x9b, 0x83};

template <class S>
void appendInt(std::string& out, const std::optional<std::int64_t>& v) {
    if (!v) {
        out += "NaN";
        return;
    }
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, *v);
    out.append(buf, r.ptr);
}

void appendJsonInt(std::string& out, const std::optional<std::int64_t>& v) {
    if (!v) {
        out += "null";
        return;
    }
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, *v);
    out.append(buf, r.ptr);
}

void appendJsonNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    appendNumber(out, v);
}

}  // namespace

template <class S>
std::string autoClaimId(const BasicParsedClaim<S>& c) {
    std::string name;
    name.reserve(256);
    name += c.providerId;
    name += "||";
    name += c.encounter.facilityId;
    name += "||";
    name += c.encounter.patientId;
    name += "||";
    appendInt<S>(name, c.encounter.type);
    name += "||";
    name += c.encounter.start;
    name += "||";
    if (c.encounter.end) name += *c.encounter.end;
    name += "||";
    for (std::size_t i = 0; i < c.diagnoses.size(); ++i) {
        if (i) name += '|';
        name += c.diagnoses[i].type;
        name += ':';
        name += c.diagnoses[i].code;
    }
    name += "||";
    const std::size_t n = std::min<std::size_t>(c.activities.size(), 50);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = c.activities[i];
        if (i) name += '|';
        appendInt<S>(name, a.type);
        name += ':';
        name += a.code;
        name += ':';
        appendNumber(name, a.quantity);
        name += ':';
        name += a.start;
    }
    return "AUTO-" + uuidV5(kClaimNamespace, name);
}

template std::string autoClaimId(const BasicParsedClaim<std::string>&);
template std::string autoClaimId(const BasicParsedClaim<std::string_view>&);

ClaimReader::Outcome ClaimReader::read(std::string_view claimXml, ClaimView& out, RunSets& sets, ScanSink& sink,
                                       std::string& parseMessage) {
    Impl& im = *m_impl;
    im.arenaUsed = 0;
    if (claimXml.size() > kMaxClaimBytes) {
        parseMessage = "claim element is larger than " + std::to_string(kMaxClaimBytes >> 20) + " MB";
        return Outcome::ParseError;
    }
    im.buffer.assign(claimXml.begin(), claimXml.end());
    if (const char* problem = im.xml.parse(im.buffer.data(), im.buffer.size())) {
        parseMessage = problem;
        return Outcome::ParseError;
    }

    // 1. The claim's own ID (direct children only) and the claim-level values.
    im.walk();
    const std::string_view ownId = im.claimOwnId();
    out.claimId = ownId;
    out.providerId = im.text(im.claimScope.value(0));

    // 2. Without an encounter the claim is dropped.
    if (!im.hasEncounter) {
        sink.warning("Claim " + (ownId.empty() ? std::string("(missing ID)") : std::string(ownId)) +
                     ": No encounter found");
        return Outcome::Dropped;
    }

    // 3. The encounter.
    const Scope& encounter = im.encounterScope;
    auto& enc = out.encounter;
    enc.facilityId = im.text(encounter.value(0));
    {
        const std::string_view t = im.text(encounter.value(1));
        enc.type = t.empty() ? std::optional<std::int64_t>(1) : readInteger(t);
    }
    enc.patientId = im.text(encounter.value(2));
    enc.start = im.text(encounter.value(3));
    {
        const std::string_view e = im.text(encounter.value(4));
        enc.end = e.empty() ? std::nullopt : std::optional<std::string_view>(e);
        const std::string_view st = im.text(encounter.value(5));
        enc.startType = st.empty() ? std::nullopt : readInteger(st);
        const std::string_view et = im.text(encounter.value(6));
        enc.endType = et.empty() ? std::nullopt : readInteger(et);
    }

    // 4. Activities with a code.
    out.activities.clear();
    for (std::size_t i = 0; i < im.activityCount; ++i) {
        const Scope& act = im.activities[i];
        const std::string_view code = im.text(act.value(3));
        if (code.empty()) continue;
        ActivityView& a = out.activities.emplace_back();
        a.code = code;
        const std::string_view type = im.text(act.value(2));
        a.type = type.empty() ? std::optional<std::int64_t>(0) : readInteger(type);
        if (a.type && std::find(kTrackedActivityTypes.begin(), kTrackedActivityTypes.end(), *a.type) !=
                          kTrackedActivityTypes.end()) {
            const int t = static_cast<int>(*a.type);
            if (sets.addCode(t, code)) sink.newCode(t, code);
        }
        const std::string_view clinician = im.text(act.value(6));
        const std::string_view ordering = im.text(act.value(7));
        if (!clinician.empty() && sets.addClinician(clinician)) sink.newClinician(clinician);
        if (!ordering.empty() && ordering != clinician && sets.addClinician(ordering)) sink.newClinician(ordering);

        const std::string_view id = im.text(act.value(0));
        a.id = id.empty() ? std::nullopt : std::optional<std::string_view>(id);
        a.start = im.text(act.value(1));
        const std::string_view qty = im.text(act.value(4));
        a.quantity = qty.empty() ? 1.0 : readReal(qty);
        const std::string_view net = im.text(act.value(5));
        a.net = net.empty() ? 0.0 : readReal(net);
        a.clinicianId = clinician.empty() ? std::nullopt : std::optional<std::string_view>(clinician);
        a.orderingClinicianId = !ordering.empty() && ordering != clinician
                                    ? std::optional<std::string_view>(ordering)
                                    : std::nullopt;
        const std::string_view auth = im.text(act.value(8));
        a.priorAuthId = auth.empty() ? std::nullopt : std::optional<std::string_view>(auth);
    }

    // 5. Diagnoses with both a type and a code.
    out.diagnoses.clear();
    for (std::size_t i = 0; i < im.diagnosisCount; ++i) {
        const Scope& dx = im.diagnoses[i];
        const std::string_view type = im.text(dx.value(0));
        const std::string_view code = im.text(dx.value(1));
        if (type.empty() || code.empty()) continue;
        out.diagnoses.push_back({type, code});
    }

    // 6. A claim without an ID gets one from its content, stable across imports.
    if (out.claimId.empty()) {
        std::string& generated = im.scratch();
        generated = autoClaimId(out);
        out.claimId = generated;
        sink.warning("Claim without ID found: generated stable ClaimID " + generated);
    }

    // 7. Amounts.
    const std::string_view gross = im.text(im.claimScope.value(1));
    const std::string_view share = im.text(im.claimScope.value(2));
    const std::string_view net = im.text(im.claimScope.value(3));
    out.gross = gross.empty() ? 0.0 : readReal(gross);
    out.patientShare = share.empty() ? 0.0 : readReal(share);
    out.net = net.empty() ? 0.0 : readReal(net);
    return Outcome::Parsed;
}

// ================================================================ scanning

DocumentWindow::DocumentWindow(std::string_view text) : m_text(text) {}

DocumentWindow::DocumentWindow(const std::filesystem::path& file, std::string name, std::size_t chunkBytes)
    : m_name(std::move(name)), m_chunk(std::max<std::size_t>(chunkBytes, 1)) {
    m_file = std::fopen(file.string().c_str(), "rb");
    if (!m_file) throw std::runtime_error("Cannot read " + m_name + ": " + std::strerror(errno));
    m_atEnd = false;
    advance(0);
}

DocumentWindow::~DocumentWindow() {
    if (m_file) std::fclose(m_file);
}

void DocumentWindow::advance(std::size_t keepFrom) {
    if (!m_file || m_atEnd) return;
    keepFrom = std::min(keepFrom, m_text.size());
    const std::size_t kept = m_text.size() - keepFrom;
    // The kept tail moves to the front; the buffer only grows while one claim
    // is larger than what is held.
    if (kept) std::memmove(m_buffer.data(), m_text.data() + keepFrom, kept);
    if (m_buffer.size() < kept + m_chunk) m_buffer.resize(kept + m_chunk);
    const std::size_t got = std::fread(m_buffer.data() + kept, 1, m_chunk, m_file);
    if (got < m_chunk) {
        if (std::ferror(m_file)) throw std::runtime_error("Cannot read " + m_name + ": read error");
        m_atEnd = true;
    }
    m_text = std::string_view(m_buffer.data(), kept + got);
}

void DocumentWindow::rewind() {
    if (!m_file) return;
    if (std::fseek(m_file, 0, SEEK_SET) != 0) throw std::runtime_error("Cannot read " + m_name + ": seek failed");
    m_text = {};
    m_atEnd = false;
    advance(0);
}

namespace {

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

}  // namespace

std::int64_t countClaimElements(DocumentWindow& w) {
    std::int64_t n = 0;
    std::size_t pos = 0;
    while (true) {
        const std::string_view text = w.text();
        const std::size_t at = findToken(text, pos, kClaimOpen);
        if (at == std::string_view::npos) {
            if (w.atEnd()) break;
            w.advance(keepForToken(text, pos));
            pos = 0;
            continue;
        }
        if (!w.atEnd() && !startTagDecided(text, at)) {
            w.advance(at);
            pos = 0;
            continue;
        }
        if (isClaimStartTag(text, at)) ++n;
        pos = at + kClaimOpen.size();
    }
    w.rewind();
    return n;
}

void scanDocument(std::string_view text, ClaimReader& reader, RunSets& sets, ScanSink& sink) {
    DocumentWindow window(text);
    scanDocument(window, reader, sets, sink);
}

void scanDocument(DocumentWindow& w, ClaimReader& reader, RunSets& sets, ScanSink& sink) {
    sink.counted(countClaimElements(w));
    scanClaims(w, reader, sets, sink);
}

void scanClaims(DocumentWindow& w, ClaimReader& reader, RunSets& sets, ScanSink& sink) {
    std::int64_t n = 0;
    std::size_t pos = 0;  // in the held text
    ClaimView view;
    std::string parseMessage;
    // Keeps the held text from `from` on and reads more; the search resumes there.
    const auto more = [&](std::size_t from) {
        w.advance(from);
        pos = 0;
    };
    while (true) {
        if ((n & 63) == 0 && sink.stopRequested()) return;
        const std::string_view text = w.text();
        const std::size_t open = findToken(text, pos, kClaimOpen);
        if (open == std::string_view::npos) {
            if (w.atEnd()) break;
            more(keepForToken(text, pos));
            continue;
        }
        if (!w.atEnd() && !startTagDecided(text, open)) {
            more(open);
            continue;
        }
        if (!isClaimStartTag(text, open)) {
            pos = open + kClaimOpen.size();
            continue;
        }
        const void* gtp = std::memchr(text.data() + open + kClaimOpen.size(), '>',
                                      text.size() - open - kClaimOpen.size());
        if (!gtp) {
            if (!w.atEnd()) {
                more(open);
                continue;
            }
            sink.error("Malformed XML: found <Claim without closing \">\"");
            break;
        }
        const std::size_t gt = static_cast<std::size_t>(static_cast<const char*>(gtp) - text.data());
        const std::size_t close = findToken(text, gt + 1, kClaimClose);
        if (close == std::string_view::npos) {
            if (!w.atEnd()) {
                more(open);
                continue;
            }
            sink.error("Malformed XML: missing </Claim> after claim index " + std::to_string(n));
            break;
        }
        const std::size_t end = close + kClaimClose.size();
        const std::string_view claimText = text.substr(open, end - open);
        pos = end;
        ++n;
        ClaimReader::Outcome outcome;
        try {
            outcome = reader.read(claimText, view, sets, sink, parseMessage);
        } catch (const std::exception& e) {
            sink.error("Error parsing claim at index " + std::to_string(n) + ": " + e.what());
            continue;
        }
        if (outcome == ClaimReader::Outcome::ParseError) {
            sink.error("Claim parse error at index " + std::to_string(n) + ": " + parseMessage);
            continue;
        }
        if (outcome == ClaimReader::Outcome::Dropped) continue;
        sink.claim(view);
    }
}

// ================================================================ records

template <class S>
void appendActivitiesJson(std::string& out, const std::vector<BasicParsedActivity<S>>& activities) {
    out += '[';
    bool first = true;
    for (const auto& a : activities) {
        if (!first) out += ',';
        first = false;
        out += '{';
        if (a.id) {
            out += "\"id\":";
            appendJsonString(out, *a.id);
            out += ',';
        }
        out += "\"start\":";
        appendJsonString(out, a.start);
        out += ",\"type\":";
        appendJsonInt(out, a.type);
        out += ",\"code\":";
        appendJsonString(out, a.code);
        out += ",\"quantity\":";
        appendJsonNumber(out, a.quantity);
        out += ",\"net\":";
        appendJsonNumber(out, a.net);
        if (a.clinicianId) {
            out += ",\"clinicianId\":";
            appendJsonString(out, *a.clinicianId);
        }
        if (a.orderingClinicianId) {
            out += ",\"orderingClinicianId\":";
            appendJsonString(out, *a.orderingClinicianId);
        }
        if (a.priorAuthId) {
            out += ",\"priorAuthId\":";
            appendJsonString(out, *a.priorAuthId);
        }
        out += '}';
    }
    out += ']';
}

template void appendActivitiesJson(std::string&, const std::vector<BasicParsedActivity<std::string>>&);
template void appendActivitiesJson(std::string&, const std::vector<BasicParsedActivity<std::string_view>>&);

namespace {
template <class S>
void assignOptional(std::optional<std::string>& dst, const std::optional<S>& src) {
    if (!src) {
        dst.reset();
        return;
    }
    if (!dst) dst.emplace();
    dst->assign(src->data(), src->size());
}
}  // namespace

template <class S>
void buildClaimRecord(std::string_view workspaceId, std::string_view importId, const BasicParsedClaim<S>& c,
                      std::string_view stamp, store::Claim& r) {
    r.id.assign(workspaceId);
    r.id += '-';
    r.id += importId;
    r.id += '-';
    r.id.append(c.claimId.data(), c.claimId.size());
    r.workspaceId.assign(workspaceId);
    r.importId.assign(importId);
    r.claimId.assign(c.claimId.data(), c.claimId.size());
    r.providerId.assign(c.providerId.data(), c.providerId.size());
    r.patientId.assign(c.encounter.patientId.data(), c.encounter.patientId.size());
    r.facilityId.assign(c.encounter.facilityId.data(), c.encounter.facilityId.size());
    // An encounter type that is written but unreadable matches no EncounterType code.
    r.encounterType = c.encounter.type.value_or(0);
    r.encounterStart.assign(c.encounter.start.data(), c.encounter.start.size());
    assignOptional(r.encounterEnd, c.encounter.end);
    r.startType = c.encounter.startType;
    r.endType = c.encounter.endType;
    r.gross = c.gross;
    r.net = c.net;
    r.patientShare = c.patientShare;

    r.primaryDiagnosisCode.reset();
    std::size_t secondary = 0;
    for (const auto& d : c.diagnoses) {
        if (d.type == "Principal") {
            if (!r.primaryDiagnosisCode) r.primaryDiagnosisCode.emplace(d.code.data(), d.code.size());
        } else if (d.type == "Secondary") {
            if (!r.secondaryDiagnosisCodes) r.secondaryDiagnosisCodes.emplace();
            auto& list = *r.secondaryDiagnosisCodes;
            if (secondary < list.size()) list[secondary].assign(d.code.data(), d.code.size());
            else list.emplace_back(d.code.data(), d.code.size());
            ++secondary;
        }
    }
    if (secondary == 0) r.secondaryDiagnosisCodes.reset();
    else r.secondaryDiagnosisCodes->resize(secondary);

    // Distinct clinicians, sorted by character code.
    std::string_view ids[64];
    std::vector<std::string_view> many;
    std::size_t count = 0;
    const auto add = [&](std::string_view id) {
        if (count < 64) ids[count] = id;
        else {
            if (many.empty()) many.assign(ids, ids + 64);
            many.push_back(id);
        }
        ++count;
    };
    for (const auto& a : c.activities) {
        if (a.clinicianId) add(*a.clinicianId);
        if (a.orderingClinicianId) add(*a.orderingClinicianId);
    }
    std::string_view* begin = many.empty() ? ids : many.data();
    std::string_view* end = begin + count;
    std::sort(begin, end);
    end = std::unique(begin, end);
    const std::size_t distinct = static_cast<std::size_t>(end - begin);
    r.clinicianIds.resize(distinct);
    for (std::size_t i = 0; i < distinct; ++i) r.clinicianIds[i].assign(begin[i].data(), begin[i].size());

    // The entries of the record's previous claim are reused: most claims have
    // the same few activity types, and a map node per type per claim adds up.
    for (auto& [type, entry] : r.activitySummary) entry = {};
    for (const auto& a : c.activities) {
        // An unreadable type is summed under 0, and an unreadable net adds nothing.
        auto& entry = r.activitySummary[static_cast<int>(a.type.value_or(0))];
        entry.count += 1;
        if (std::isfinite(a.net)) entry.totalNet += a.net;
    }
    std::erase_if(r.activitySummary, [](const auto& kv) { return kv.second.count == 0; });

    r.activitiesJson.clear();
    appendActivitiesJson(r.activitiesJson, c.activities);
    r.status.assign("pending");
    r.createdAt.assign(stamp);
    r.updatedAt.assign(stamp);
}

template void buildClaimRecord(std::string_view, std::string_view, const BasicParsedClaim<std::string>&,
                               std::string_view, store::Claim&);
template void buildClaimRecord(std::string_view, std::string_view, const BasicParsedClaim<std::string_view>&,
                               std::string_view, store::Claim&);

namespace {
std::optional<std::string> own(const std::optional<std::string_view>& v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}
}  // namespace

ParsedClaim toOwned(const ClaimView& v) {
    ParsedClaim c;
    c.claimId = std::string(v.claimId);
    c.providerId = std::string(v.providerId);
    c.gross = v.gross;
    c.patientShare = v.patientShare;
    c.net = v.net;
    c.encounter.facilityId = std::string(v.encounter.facilityId);
    c.encounter.type = v.encounter.type;
    c.encounter.patientId = std::string(v.encounter.patientId);
    c.encounter.start = std::string(v.encounter.start);
    c.encounter.end = own(v.encounter.end);
    c.encounter.startType = v.encounter.startType;
    c.encounter.endType = v.encounter.endType;
    for (const auto& d : v.diagnoses) c.diagnoses.push_back({std::string(d.type), std::string(d.code)});
    for (const auto& a : v.activities) {
        ParsedActivity o;
        o.id = own(a.id);
        o.start = std::string(a.start);
        o.type = a.type;
        o.code = std::string(a.code);
        o.quantity = a.quantity;
        o.net = a.net;
        o.clinicianId = own(a.clinicianId);
        o.orderingClinicianId = own(a.orderingClinicianId);
        o.priorAuthId = own(a.priorAuthId);
        c.activities.push_back(std::move(o));
    }
    return c;
}

}  // namespace orvane::claims::detail
