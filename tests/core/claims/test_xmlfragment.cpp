/*
 * Tests XmlFragment, a parser for a single XML document in a caller's buffer. parse returns null
 * on success or a message naming the problem. elements lists elements in document order with depth
 * and name, and textOf gives an element's decoded text pieces, those of its descendants included.
 * One object can parse again, and the helper flattens each result into an outline line per
 * element, so a case compares one vector.
 */
#include "claims/xmlfragment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvane::claims::XmlFragment;

namespace {

struct Parsed {
    std::string error;                 // empty when well formed
    std::vector<std::string> outline;  // "depth:name=joined text" per element
};

// An error returns at once with an empty outline; otherwise each element's pieces are joined in
// order.
Parsed parse(std::string text) {
    XmlFragment xml;
    Parsed out;
    if (const char* problem = xml.parse(text.data(), text.size())) {
        out.error = problem;
        return out;
    }
    for (const auto& e : xml.elements()) {
        std::string joined;
        for (const auto piece : xml.textOf(e)) joined += piece;
        out.outline.push_back(std::to_string(e.depth) + ":" + std::string(e.name) + "=" + joined);
    }
    return out;
}

}  // namespace

TEST(XmlFragment, TextRunsAreClassifiedWhereverTheirCharactersFall) {
    // Text is examined in blocks: a character that needs care must be found at
    // every position of a run, and nothing after the run's end may count.
    struct Case {
        const char* what;
        std::string inserted;
        std::string kept;  // what the inserted text becomes; "!" for an error
    };
    const Case cases[] = {
        {"a plain character", "x", "x"},
        {"a carriage return", "\r", "\n"},
        {"a reference", "&amp;", "&"},
        {"a forbidden control character", std::string(1, '\x01'), "!"},
        {"the last control character", "\x1F", "!"},
        {"a character above ASCII", "\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // Shifting the insertion through 35 pad lengths moves it across block boundaries; blank
        // padding also tests a run that may turn out to be white space only.
        for (std::size_t before = 0; before <= 34; ++before) {
            for (const bool blankAround : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(before) +
                             (blankAround ? " blanks" : " letters"));
                const std::string pad(before, blankAround ? ' ' : 'a');
                const std::string tail = blankAround ? "\n  " : "b";
                // The tab after </w> is white space between markup and adds nothing to C's text.
                const Parsed p = parse("<C><v>" + pad + c.inserted + tail + "</v><w>" + c.inserted + "</w>\t</C>");
                if (c.kept == "!") {
                    EXPECT_EQ(p.error, "Invalid character");
                    continue;
                }
                ASSERT_EQ(p.error, "");
                // A carriage return becomes a line feed, so inside blank padding the whole run is
                // white space and is dropped; in w on its own it leaves nothing either.
                const std::string text = pad + (c.kept == "\n" && blankAround ? "" : c.kept) + tail;
                const bool blankOnly = blankAround && c.kept == "\n";
                // outline[0] is C itself, whose text gathers all of its children's.
                EXPECT_EQ(p.outline[1], "1:v=" + (blankOnly ? std::string() : text));
                EXPECT_EQ(p.outline[2], "1:w=" + (c.kept == "\n" ? std::string() : c.kept));
            }
        }
    }
    // A '<' inside a block ends the run there, and what follows it is markup.
    for (std::size_t before = 0; before <= 20; ++before) {
        // The control character after <d/> must still be found when the run before the '<' ends
        // mid-block; in q the blanks before <d/> are dropped, so C's text is only the z's.
        const Parsed p = parse("<C>" + std::string(before, 'a') + "<d/>&amp;\x01</C>");
        EXPECT_EQ(p.error, "Invalid character") << before;
        const Parsed q = parse("<C>" + std::string(before, ' ') + "<d/>" + std::string(before, 'z') + "</C>");
        ASSERT_EQ(q.error, "") << before;
        EXPECT_EQ(q.outline.front(), "0:C=" + std::string(before, 'z'));
    }
}

TEST(XmlFragment, ElementsInDocumentOrderWithTheirText) {
    // A '>' inside a quoted attribute value does not end the tag. The blanks around C1 stay
    // because their run holds other text, while the line break between elements is dropped.
    const Parsed p = parse("<Claim a=\"1\" b='>'><ID> C1 </ID>\n  <Encounter><Type>3</Type><x/></Encounter></Claim>");
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.outline, (std::vector<std::string>{"0:Claim= C1 3", "1:ID= C1 ", "1:Encounter=3", "2:Type=3", "2:x="}));
}

TEST(XmlFragment, CharacterDataIsDecoded) {
    struct Case {
        const char* what;
        std::string body;
        std::string text;
    };
    // A reference is decoded only when it names a predefined entity or a legal code point;
    // anything else, even one missing its semicolon, is kept as written. CDATA keeps markup
    // literal but still normalises line ends.
    const Case cases[] = {
        {"predefined entities", "&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"character references", "&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
        {"unknown or invalid references stay as written", "&nbsp;&#0;&#xD800;&#x110000;&#;&#x;&lt", "&nbsp;&#0;&#xD800;&#x110000;&#;&#x;&lt"},
        {"a decoded ampersand is not decoded again", "&amp;amp;", "&amp;"},
        {"line ends", "a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"CDATA keeps markup characters and white space", "<![CDATA[ <x>&amp;\r\n ]]>", " <x>&amp;\n "},
        {"comments and processing instructions split the text", "a<!-- c -->b<?pi x?>c", "abc"},
        {"white space between markup is dropped", "<a>x</a>\n  <b>y</b>", "xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse("<Claim>" + c.body + "</Claim>");
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.outline.front(), "0:Claim=" + c.text);
    }
}

TEST(XmlFragment, TextThatIsNotWellFormedIsRejected) {
    struct Case {
        std::string text;
        std::string error;
    };
    // An end tag may have blanks before '>' but not after '</'. A start tag's name must follow '<'
    // at once and not begin with a digit. Attributes need quoted values with no '<' and a blank
    // between them. Control characters are refused, even inside CDATA and as a NUL passed by
    // length.
    const Case cases[] = {
        {"<Claim><ID>1</Claim>", "Start-end tags mismatch"},
        {"<Claim><ID>1</ID>", "Start-end tags mismatch"},
        {"<Claim></ID></Claim>", "Start-end tags mismatch"},
        {"<Claim></ ID></Claim>", "Error parsing end element tag"},
        {"<Claim>< a/></Claim>", "Error parsing start element tag"},
        {"<Claim><1a/></Claim>", "Error parsing start element tag"},
        {"<Claim><a/ ></Claim>", "Error parsing start element tag"},
        {"<Claim><a x></a></Claim>", "Error parsing attribute"},
        {"<Claim><a x=1></a></Claim>", "Error parsing attribute"},
        {"<Claim><a x=\"1\"y=\"2\"></a></Claim>", "Error parsing attribute"},
        {"<Claim><a x=\"<\"></a></Claim>", "Error parsing attribute"},
        {"<Claim><a x=\"1></a></Claim>", "Error parsing attribute"},
        {"<Claim><!-- open </Claim>", "Error parsing comment"},
        {"<Claim><![CDATA[ open </Claim>", "Error parsing CDATA section"},
        {"<Claim><? open </Claim>", "Error parsing processing instruction"},
        {"<Claim><!DOCTYPE x></Claim>", "Error parsing document type declaration"},
        {"<Claim><!ELEMENT x></Claim>", "Unrecognized tag"},
        {"<Claim>a\x01z</Claim>", "Invalid character"},
        {std::string("<Claim>a\0z</Claim>", 18), "Invalid character"},
        {"<Claim><![CDATA[\x0B]]></Claim>", "Invalid character"},
        {"<Claim></Claim ><Claim></Claim>", "Only one document element is allowed"},
        {"<Claim></Claim > text", "Text outside the document element"},
        {"  ", "No document element found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text).error, c.error);
    }
}

TEST(XmlFragment, WhiteSpaceCommentsAndInstructionsMayFollowTheDocumentElement) {
    // Only white space, comments and processing instructions may follow the document element.
    const Parsed p = parse("<Claim/>\r\n<!-- end --><?pi?> ");
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.outline, (std::vector<std::string>{"0:Claim="}));
}

TEST(XmlFragment, BuffersAreReusedWithoutCarryingAnythingOver) {
    XmlFragment xml;
    std::string first = "<Claim><a>1</a><b>2</b><c>3</c></Claim>";
    std::string second = "<Claim><z>9</z></Claim>";
    // The second, shorter document must leave nothing from the first: two elements, and a single
    // piece "9" for the root.
    ASSERT_EQ(xml.parse(first.data(), first.size()), nullptr);
    ASSERT_EQ(xml.parse(second.data(), second.size()), nullptr);
    ASSERT_EQ(xml.elements().size(), 2u);
    ASSERT_EQ(xml.textOf(xml.elements()[0]).size(), 1u);
    EXPECT_EQ(xml.textOf(xml.elements()[0])[0], "9");
}
