#include "claims/xmlfragment.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::claims {

namespace {

enum : unsigned char { kNameStart = 1, kName = 2, kSpace = 4 };

constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kNameStart | kName;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kNameStart | kName;
    for (int c = '0'; c <= '9'; ++c) t[c] = kName;
    for (int c = 0x80; c <= 0xFF; ++c) t[c] = kNameStart | kName;
    t['_'] = t[':'] = kNameStart | kName;
    t['-'] = t['.'] = kName;
    t[' '] = t['\t'] = t['\n'] = t['\r'] = kSpace;
    return t;
}
constexpr std::array<unsigned char, 256> kClass = makeClasses();

// Character data between markup, classified in the one pass that finds its end:
// anything but white space, and anything the plain copy cannot keep as written
// (a carriage return, a reference, a forbidden control character).
enum : unsigned char { kTextContent = 1, kTextSpecial = 2 };

constexpr std::array<unsigned char, 256> makeTextClasses() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = kTextContent;
    t[' '] = t['\t'] = t['\n'] = 0;
    t['\r'] = kTextSpecial;
    t['&'] = kTextContent | kTextSpecial;
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r') t[c] = kTextContent | kTextSpecial;
    return t;
}
constexpr std::array<unsigned char, 256> kTextClass = makeTextClasses();

// Finds the end of a run of character data (the next '<', or the end) and
// adds the classes of its characters to `seen`.
char* scanText(char* p, char* const end, unsigned char& seen) {
#if defined(__SSE2__)
    // Sixteen characters at a time; the tail, shorter than that, one by one.
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned ltMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)));
        const __m128i tabOrLf = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf));
        const __m128i blank = _mm_or_si128(_mm_or_si128(tabOrLf, _mm_cmpeq_epi8(v, space)), _mm_cmpeq_epi8(v, cr));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, lastControl), lastControl);
        const __m128i special = _mm_or_si128(_mm_andnot_si128(tabOrLf, control), _mm_cmpeq_epi8(v, amp));
        // Only the characters before the first '<' belong to the run.
        const unsigned inRun = ltMask ? (ltMask & (0u - ltMask)) - 1u : 0xFFFFu;
        if (~static_cast<unsigned>(_mm_movemask_epi8(blank)) & inRun) seen |= kTextContent;
        if (static_cast<unsigned>(_mm_movemask_epi8(special)) & inRun) seen |= kTextSpecial;
        if (ltMask) return p + __builtin_ctz(ltMask);
        p += 16;
    }
#endif
    while (p < end && *p != '<') seen |= kTextClass[static_cast<unsigned char>(*p++)];
    return p;
}

// Element names are short: a plain loop beats a library call.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool is(char c, unsigned char cls) { return (kClass[static_cast<unsigned char>(c)] & cls) != 0; }

// Control characters other than tab, line feed and carriage return cannot appear in XML.
bool isForbidden(char c) { return static_cast<unsigned char>(c) < 0x20 && !is(c, kSpace); }

constexpr const char* kInvalidCharacter = "Invalid character";

bool startsWith(const char* p, const char* end, std::string_view s) {
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

const char* find(const char* p, const char* end, std::string_view s) {
    if (p >= end) return nullptr;
    return static_cast<const char*>(::memmem(p, static_cast<std::size_t>(end - p), s.data(), s.size()));
}

char* writeUtf8(char* w, std::uint32_t cp) {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

// Decodes the reference at r ("&..."), writing its character at w. Returns the
// position after it, or nullptr when it is not one this reader expands (the
// ampersand then stays as written).
const char* decodeReference(const char* r, const char* end, char*& w) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    if (r + 1 < end && r[1] == '#') {
        const bool hex = r + 2 < end && r[2] == 'x';
        const char* q = r + (hex ? 3 : 2);
        std::uint32_t cp = 0;
        int digits = 0;
        for (; q < end && digits <= 8; ++q, ++digits) {
            const char c = *q;
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else break;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        if (digits == 0 || digits > 8 || q >= end || *q != ';' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return nullptr;
        w = writeUtf8(w, cp);
        return q + 1;
    }
    for (const auto& [ref, c] : named) {
        if (startsWith(r, end, ref)) {
            *w++ = c;
            return r + ref.size();
        }
    }
    return nullptr;
}

}  // namespace

// A prefixed name must have its prefix declared on its element or an
// ancestor inside the claim: the claim is read on its own, so a declaration
// outside it does not count. "xml" is bound by definition.
const char* XmlFragment::checkPrefixes(std::string_view elementName) {
    const auto bound = [&](std::string_view name) -> std::string_view {
        const auto colon = name.find(':');
        if (colon == std::string_view::npos) return {};
        const auto prefix = name.substr(0, colon);
        if (prefix == "xml") return {};
        for (const auto declared : m_declared)
            if (declared == prefix) return {};
        return prefix.empty() ? name : prefix;
    };
    std::string_view unbound = bound(elementName);
    std::string_view owner = elementName;
    for (const auto attr : m_prefixedAttributes) {
        if (!unbound.empty()) break;
        unbound = bound(attr);
        owner = attr;
    }
    m_prefixedAttributes.clear();
    if (unbound.empty()) return nullptr;
    m_problem = "Namespace prefix ";
    m_problem += unbound;
    m_problem += " on ";
    m_problem += owner;
    m_problem += " is not defined";
    return m_problem.c_str();
}

void XmlFragment::open(std::string_view name) {
    m_declaredBefore.push_back(static_cast<std::uint32_t>(m_pending));
    Element e;
    e.name = name;
    e.depth = static_cast<std::uint32_t>(m_open.size());
    e.textBegin = static_cast<std::uint32_t>(m_text.size());
    m_open.push_back(static_cast<std::uint32_t>(m_elements.size()));
    m_elements.push_back(e);
}

void XmlFragment::close() {
    // The element's declarations go out of scope with it.
    m_declared.resize(m_declaredBefore.back());
    m_declaredBefore.pop_back();
    Element& e = m_elements[m_open.back()];
    m_open.pop_back();
    e.end = static_cast<std::uint32_t>(m_elements.size());
    e.textEnd = static_cast<std::uint32_t>(m_text.size());
    if (m_open.empty()) m_rootClosed = true;
}

// Character data between markup (markupText) or inside a CDATA section. Line
// ends become "\n"; between markup, references are decoded and text made only
// of white space is dropped.
bool XmlFragment::addText(char* begin, char* end, bool markupText) {
    if (markupText) {
        const char* p = begin;
        while (p < end && is(*p, kSpace)) ++p;
        if (p == end) return true;
    }
    char* w = begin;
    const char* r = begin;
    while (r < end) {
        const char c = *r;
        if (c == '\r') {
            *w++ = '\n';
            r += (r + 1 < end && r[1] == '\n') ? 2 : 1;
        } else if (c == '&' && markupText) {
            const char* next = decodeReference(r, end, w);
            if (next) {
                r = next;
            } else {
                *w++ = '&';
                ++r;
            }
        } else {
            if (isForbidden(c)) return false;
            *w++ = c;
            ++r;
        }
    }
    if (m_open.empty() || m_rootClosed) return true;  // outside the document element: not kept
    m_text.emplace_back(begin, static_cast<std::size_t>(w - begin));
    return true;
}

const char* XmlFragment::parse(char* text, std::size_t size) {
    m_elements.clear();
    m_text.clear();
    m_open.clear();
    m_rootClosed = false;
    m_declared.clear();
    m_declaredBefore.clear();
    m_prefixedAttributes.clear();
    m_pending = 0;
    char* p = text;
    char* const end = text + size;
    while (p < end) {
        if (*p != '<') {
            // Most runs are the indentation between tags or a short value: one
            // pass finds the end and says whether the run needs more than a view.
            unsigned char seen = 0;
            char* const stop = scanText(p, end, seen);
            if (seen & kTextContent) {
                // Only white space may stand outside the document element.
                if (m_open.empty()) return "Text outside the document element";
                if (!(seen & kTextSpecial))
                    m_text.emplace_back(p, static_cast<std::size_t>(stop - p));
                else if (!addText(p, stop, true))
                    return kInvalidCharacter;
            }
            p = stop;
            continue;
        }
        if (p + 1 >= end) return "Error parsing start element tag";
        const char c = p[1];
        if (c == '/') {
            char* n = p + 2;
            char* q = n;
            while (q < end && is(*q, kName)) ++q;
            const std::string_view name(n, static_cast<std::size_t>(q - n));
            while (q < end && is(*q, kSpace)) ++q;
            if (q >= end || *q != '>' || name.empty()) return "Error parsing end element tag";
            if (m_open.empty() || !sameName(name, m_elements[m_open.back()].name)) return "Start-end tags mismatch";
            close();
            p = q + 1;
            continue;
        }
        if (c == '!') {
            if (startsWith(p, end, "<!--")) {
                const char* close = find(p + 4, end, "-->");
                if (!close) return "Error parsing comment";
                p += (close - p) + 3;
                continue;
            }
            if (startsWith(p, end, "<![CDATA[")) {
                if (m_open.empty()) return "Error parsing CDATA section";
                const char* close = find(p + 9, end, "]]>");
                if (!close) return "Error parsing CDATA section";
                char* const body = p + 9;
                char* const bodyEnd = p + (close - p);
                if (!addText(body, bodyEnd, false)) return kInvalidCharacter;
                p = bodyEnd + 3;
                continue;
            }
            if (startsWith(p, end, "<!DOCTYPE")) return "Error parsing document type declaration";
            return "Unrecognized tag";
        }
        if (c == '?') {
            const char* close = find(p + 2, end, "?>");
            if (!close) return "Error parsing processing instruction";
            p += (close - p) + 2;
            continue;
        }
        // A start tag.
        if (m_rootClosed) return "Only one document element is allowed";
        char* n = p + 1;
        if (!is(*n, kNameStart)) return "Error parsing start element tag";
        char* q = n + 1;
        while (q < end && is(*q, kName)) ++q;
        const std::string_view name(n, static_cast<std::size_t>(q - n));
        m_pending = m_declared.size();
        bool empty = false;
        while (true) {
            const char* before = q;
            while (q < end && is(*q, kSpace)) ++q;
            if (q >= end) return "Error parsing start element tag";
            if (*q == '>') {
                ++q;
                break;
            }
            if (*q == '/') {
                if (q + 1 < end && q[1] == '>') {
                    q += 2;
                    empty = true;
                    break;
                }
                return "Error parsing start element tag";
            }
            // An attribute: white space, a name, "=", a quoted value.
            if (q == before || !is(*q, kNameStart)) return "Error parsing attribute";
            char* const attrName = q;
            while (q < end && is(*q, kName)) ++q;
            const std::string_view attr(attrName, static_cast<std::size_t>(q - attrName));
            while (q < end && is(*q, kSpace)) ++q;
            if (q >= end || *q != '=') return "Error parsing attribute";
            ++q;
            while (q < end && is(*q, kSpace)) ++q;
            if (q >= end || (*q != '"' && *q != '\'')) return "Error parsing attribute";
            const char quote = *q++;
            char* closing = static_cast<char*>(std::memchr(q, quote, static_cast<std::size_t>(end - q)));
            if (!closing) return "Error parsing attribute";
            for (const char* v = q; v < closing; ++v)
                if (isForbidden(*v) || *v == '<') return "Error parsing attribute";
            q = closing + 1;
            if (attr.starts_with("xmlns:")) m_declared.push_back(attr.substr(6));
            else if (attr.find(':') != std::string_view::npos) m_prefixedAttributes.push_back(attr);
        }
        if (const char* problem = checkPrefixes(name)) return problem;
        open(name);
        if (empty) close();
        p = q;
    }
    if (!m_open.empty()) return "Start-end tags mismatch";
    if (m_elements.empty()) return "No document element found";
    return nullptr;
}

}  // namespace orvane::claims
