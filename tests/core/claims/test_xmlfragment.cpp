#include "claims/xmlfragment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvane::claims::detail::XmlFragment;

namespace {

struct Parsed {
    std::string error;                 // empty when well formed
    std::vector<std::string> outline;  // "depth:name=joined text" per element
};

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

TEST(XmlFragment, ElementsInDocumentOrderWithTheirText) {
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
    const Parsed p = parse("<Claim/>\r\n<!-- end --><?pi?> ");
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.outline, (std::vector<std::string>{"0:Claim="}));
}

TEST(XmlFragment, BuffersAreReusedWithoutCarryingAnythingOver) {
    XmlFragment xml;
    std::string first = "<Claim><a>1</a><b>2</b><c>3</c></Claim>";
    std::string second = "<Claim><z>9</z></Claim>";
    ASSERT_EQ(xml.parse(first.data(), first.size()), nullptr);
    ASSERT_EQ(xml.parse(second.data(), second.size()), nullptr);
    ASSERT_EQ(xml.elements().size(), 2u);
    ASSERT_EQ(xml.textOf(xml.elements()[0]).size(), 1u);
    EXPECT_EQ(xml.textOf(xml.elements()[0])[0], "9");
}
