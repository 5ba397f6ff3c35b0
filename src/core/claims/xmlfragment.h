#pragma once
// A small, strict-enough XML reader for one cut claim: it checks that the text
// is well formed and lists its elements in document order with their decoded
// text, in buffers reused from one claim to the next.
//
// It reads no DTD, expands no entity other than the five predefined ones and
// character references, and never fetches anything. Attributes are checked for
// form and skipped: nothing in a claim is read from them, but namespace
// declarations are noted, because a prefixed name whose prefix the claim does
// not declare makes the claim unreadable on its own. Names are taken as
// written, prefixes included.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::claims {

class XmlFragment {
public:
    struct Element {
        std::string_view name;
        std::uint32_t depth = 0;      // 0 for the document element
        std::uint32_t end = 0;        // index after the element's last descendant
        std::uint32_t textBegin = 0;  // its text pieces and its descendants', in order
        std::uint32_t textEnd = 0;
    };

    // Reads the text, decoding character data in place. Returns nullptr when the
    // text is a well-formed document, otherwise the reason it is not. The
    // element names and text pieces point into `text`.
    const char* parse(char* text, std::size_t size);

    // The elements of the first document element, in document order; the first is that element.
    const std::vector<Element>& elements() const { return m_elements; }
    // Character data (text and CDATA sections) inside an element, in document
    // order; text made only of white space between markup is not kept.
    std::span<const std::string_view> textOf(const Element& e) const {
        return {m_text.data() + e.textBegin, e.textEnd - e.textBegin};
    }

private:
    void open(std::string_view name);
    void close();
    bool addText(char* begin, char* end, bool markupText);
    const char* checkPrefixes(std::string_view elementName);

    std::vector<Element> m_elements;
    std::vector<std::string_view> m_text;
    std::vector<std::uint32_t> m_open;  // indices of the elements not yet closed
    bool m_rootClosed = false;
    // Namespace prefixes declared by the open elements and the start tag being
    // read; m_pending is where the start tag's own begin, m_declaredBefore the
    // same for each open element.
    std::vector<std::string_view> m_declared;
    std::vector<std::uint32_t> m_declaredBefore;
    std::size_t m_pending = 0;
    std::vector<std::string_view> m_prefixedAttributes;
    std::string m_problem;
};

}  // namespace orvane::claims
