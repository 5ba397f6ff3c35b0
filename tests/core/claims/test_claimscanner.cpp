// Cutting claims out of a document: start tags, malformed text, chunked files.

#include "claims/claimscanner.h"
#include "claims/documentwindow.h"
#include "claims/importfailure.h"
#include "claims/tokensearch.h"

#include "scanrecorder.h"
#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvane::claims;
using orvane::testing::claimXml;
using orvane::testing::scanText;
using orvane::testing::submission;

namespace {

// Wraps the text in an in-memory window and counts the Claim start tags in it.
std::int64_t countIn(std::string_view text) {
    DocumentWindow window(text);
    return countClaimElements(window);
}

}  // namespace

// A start tag counts only when "<Claim" is followed by whitespace, attributes or ">". Self-closing
// forms, longer names such as Claim.Submission or ClaimX, end tags, and a tag never closed by ">"
// all count zero.
TEST(ClaimStartTags, OnlyClaimElementsCount) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"<Claim>", 1},
        {"<Claim >", 1},
        {"<Claim\n>", 1},
        {"<Claim id=\"1\">", 1},
        {"<Claims><Claim.Submission>", 0},
        {"<Claim/>", 0},
        {"<Claim />", 0},
        {"<ClaimX>", 0},
        {"</Claim>", 0},
        {"text <Claim", 0},
        {"<Claim.Submission><Claim><ID>1</ID></Claim><Claim><ID>2</ID></Claim></Claim.Submission>", 2},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(countIn(text), n) << text;
}

TEST(ClaimStartTags, TokenSearchFindsWhatAPlainSearchFinds) {
    // The search looks at sixteen bytes at a time: every alignment, the ends of
    // the text, near misses and overlapping starts must agree with find().
    const std::string tokens[] = {"<Claim", "</Claim>", "<>", "x"};
    const std::string decoys[] = {"<Clai", "<Claxm", "</Claim", "</Clam>", "<<Claim", "</Claim>>", "<Claim"};
    for (const std::string& token : tokens) {
        for (std::size_t length = 0; length <= 48; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                // Every position is tried once with the real token and once with a decoy, the
                // decoy chosen in turn by position.
                for (const std::string& insert : {token, decoys[at % std::size(decoys)]}) {
                    std::string text(length, ' ');
                    // The filler repeats an 8-byte pattern of '<', '/', 'C' and '>', so near
                    // matches occur throughout the text.
                    for (std::size_t i = 0; i < length; ++i) text[i] = "ab <m>/C"[i % 8];
                    // The insert is cut at the end of the text, so partial tokens at the very end
                    // are also searched.
                    text.replace(at, std::min(insert.size(), length - at), insert.substr(0, length - at));
                    // Starting offsets run in steps of 3 and include the text length itself. Where
                    // the token is absent, both searches must give npos.
                    for (std::size_t from = 0; from <= length; from += 3)
                        ASSERT_EQ(findToken(text, from, token), std::string_view(text).find(token, from))
                            << "token " << token << " in \"" << text << "\" from " << from;
                }
            }
        }
    }
}

// The Claims and Claim.Submission wrappers and the self-closing Claim are skipped. Claims with an
// attribute or a trailing space still count, so the total is 3 with no errors.
TEST(ClaimScan, WrapperElementsAreNotClaims) {
    const std::string doc = "<Claims><Claim.Submission><Header/>" + claimXml("C1") +
                            "<Claim attr=\"x\"><ID>C2</ID><Encounter/></Claim>"
                            "<Claim ><ID>C3</ID><Encounter/></Claim><Claim/></Claim.Submission></Claims>";
    const auto s = scanText(doc);
    EXPECT_EQ(s.claimIds, (std::vector<std::string>{"C1", "C2", "C3"}));
    EXPECT_EQ(s.total, 3);
    EXPECT_TRUE(s.errors.empty());
}

// A missing end tag keeps the claims before it, and the message carries index 2 after the two
// complete claims. An unclosed start tag ends the scan with an error that has no index. An
// unparsable claim is reported with its 1-based index and skipped, and C3 after it is still read.
TEST(ClaimScan, MalformedClaimText) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> ids;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"missing </Claim> at the end",
         claimXml("C1") + claimXml("C2") + "<Claim><ID>C3</ID><Encounter/>",
         {"C1", "C2"},
         {"Malformed XML: missing </Claim> after claim index 2"}},
        {"start tag without its closing bracket", claimXml("C1") + "<Claim \n ID", {"C1"},
         {"Malformed XML: found <Claim without closing \">\""}},
        {"an unparsable claim is reported and skipped",
         claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>" + claimXml("C3"),
         {"C1", "C3"},
         {"Claim parse error at index 2: Start-end tags mismatch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = scanText(c.text);
        EXPECT_EQ(s.claimIds, c.ids);
        EXPECT_EQ(s.errors, c.errors);
    }
}

// Each claim is parsed as its own text, so prefixes declared on an outer element are undefined
// there. A prefix declared inside the claim parses, but x:ID and x:Encounter do not match ID and
// Encounter, so the claim is dropped with a warning. The xml prefix needs no declaration.
TEST(ClaimScan, PrefixesDeclaredOutsideTheClaimMakeItUnreadable) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> ids;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"prefix declared on the root only",
         "<x:Root xmlns:x=\"urn:x\"><Claim><x:ID>1</x:ID><x:Encounter/></Claim></x:Root>",
         {},
         {"Claim parse error at index 1: Namespace prefix x on x:ID is not defined"},
         {}},
        {"a prefixed attribute counts too, and the next claim is still read",
         "<Root xmlns:x=\"urn:x\"><Claim><ID x:kind=\"a\">C1</ID><Encounter/></Claim>" + claimXml("C2") + "</Root>",
         {"C2"},
         {"Claim parse error at index 1: Namespace prefix x on x:kind is not defined"},
         {}},
        // Declared inside the claim the text reads; prefixed elements are still not its values.
        {"prefix declared inside the claim",
         "<Root><Claim xmlns:x=\"urn:x\"><x:ID>1</x:ID><x:Encounter/></Claim></Root>",
         {},
         {},
         {"Claim (missing ID): No encounter found"}},
        {"a declaration ends with its element",
         "<Root><Claim><ID>C1</ID><Encounter xmlns:x=\"urn:x\"/><x:Note/></Claim></Root>",
         {},
         {"Claim parse error at index 1: Namespace prefix x on x:Note is not defined"},
         {}},
        {"the xml prefix needs no declaration", "<Root>" + claimXml("C1").insert(6, " xml:lang=\"en\"") + "</Root>",
         {"C1"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = scanText(c.text);
        EXPECT_EQ(s.claimIds, c.ids);
        EXPECT_EQ(s.errors, c.errors);
        EXPECT_EQ(s.warnings, c.warnings);
    }
}

// A byte-order mark, an XML declaration, any root and wrapper names, or no root at all must not
// change what is read.
TEST(ClaimScan, ByteOrderMarkAndOtherRoots) {
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& doc : {bom + submission(claimXml("C1")),
                                   bom + "<?xml version=\"1.0\"?><Export><Batch>" + claimXml("C1") +
                                       "</Batch></Export>",
                                   claimXml("C1")}) {
        EXPECT_EQ(scanText(doc).claimIds, (std::vector<std::string>{"C1"})) << doc;
    }
}

TEST(ClaimScan, NoEntityExpansionOrExternalEntities) {
    // A claim cannot carry a DTD, and entity references stay as written.
    const std::string doc =
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\"><!ENTITY b \"bbbbbbbb\">]>"
        "<Claim><ID>&e;&b;</ID><Encounter/></Claim>";
    // The ID text must equal the raw references: nothing from either entity may appear.
    EXPECT_EQ(scanText(doc).claimIds, (std::vector<std::string>{"&e;&b;"}));
}

// stopRequested is true from the start, so not even the first of the three claims is read. The
// check must run before each claim.
TEST(ClaimScan, StopsWhenAskedBetweenClaims) {
    struct Stopping final : orvane::testing::ScanRecorder {
        bool stopRequested() override { return true; }
    };
    DocumentWindow window(orvane::testing::submissionOf(3));
    ClaimReader reader;
    RunSets sets;
    Stopping sink;
    scanClaims(window, reader, sets, sink);
    EXPECT_TRUE(sink.claimIds.empty());
}

// A plain claim file is scanned as it is read, in chunks. Whatever the chunk
// size, the scan must see exactly what it sees in the whole text: claims cut
// across chunk ends, start tags split between chunks, the self-closing check
// that looks ahead to the next ">", and the malformed endings.
TEST(ClaimScan, ChunkedFileReadsLikeTheWholeText) {
    const std::vector<std::pair<const char*, std::string>> documents = {
        {"submission", submission(claimXml("C1") + claimXml("C2") + claimXml("C3"))},
        {"wrappers and self-closing claims",
         "<Claims><Claim.Submission>" + claimXml("C1") + "<Claim    \n  />" + claimXml("C2") +
             "<Claim attr=\"x y z\"><ID>C3</ID><Encounter/></Claim></Claim.Submission></Claims>"},
        {"missing end tag", claimXml("C1") + "<Claim><ID>C2</ID><Encounter/>" + std::string(300, ' ')},
        {"start tag never closed", claimXml("C1") + "<Claim \n ID" + std::string(50, 'x')},
        {"unparsable claim between good ones",
         claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>" + claimXml("C3")},
        {"start tag at the very end", claimXml("C1") + "<Claim"},
        {"no claims", "<Root>" + std::string(200, '.') + "</Root>"},
    };
    orvane::testing::TempDir dir;
    for (const auto& [what, text] : documents) {
        // The in-memory scan of the whole text is the reference every chunk size must match.
        const auto whole = scanText(text);
        const auto path = dir.path() / "claims.xml";
        // Written in binary mode so the file holds the exact bytes, with no newline translation.
        std::ofstream(path, std::ios::binary) << text;
        // A chunk of 1 splits every tag; 5 and 7 fall at uneven points; 100000 reads each file in
        // one chunk.
        for (const std::size_t chunk : {1u, 5u, 7u, 64u, 100000u}) {
            SCOPED_TRACE(std::string(what) + ", chunks of " + std::to_string(chunk));
            RunSets sets;
            ClaimReader reader;
            orvane::testing::ScanRecorder chunked;
            DocumentWindow window(path, "claims.xml", chunk);
            scanDocument(window, reader, sets, chunked);
            EXPECT_EQ(chunked.total, whole.total);
            // The full ordered list of events must match, not just the counts, so the order of
            // claims, warnings and errors is checked too.
            EXPECT_EQ(chunked.events, whole.events);
        }
    }
}

TEST(ClaimScan, UnreadableFileIsAnIoFailureNamingTheFile) {
    try {
        // The second argument is the name used in messages, so the failure names claims.xml rather
        // than the path.
        DocumentWindow window("/nonexistent/claims.xml", "claims.xml");
        FAIL() << "opened a missing file";
    } catch (const ImportFailure& e) {
        EXPECT_EQ(e.kind(), orvane::ErrorKind::Io);
        // rfind with position 0 tests for a prefix; the reason text after the colon is left
        // unchecked.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read claims.xml: ", 0), 0u) << e.what();
    }
}
