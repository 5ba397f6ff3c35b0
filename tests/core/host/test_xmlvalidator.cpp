/*
 * Tests the checking of cost submission XML against the schema text held by costsubmissionschema.
 * A small builder writes a pretty-printed document with one element per line, and each table case
 * changes it by one text replacement, so the expected error line can be counted in the builder's
 * output. The same table is run through the validator, through xmllint with the same schema, and
 * from four threads at once. Separate tests cover error columns, which error wins, refused
 * DOCTYPEs, the size limit and stripping of the namespace declaration.
 */
#include "host/costsubmissionschema.h"
#include "host/xmlvalidator.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

using namespace orvane::host;

namespace {

// These buckets are written in this order inside both CostBucketDirect and CostBucketOverheads;
// Ward gets 100.123 and every other bucket 0.000.
const char* const kBuckets[] = {"Allied", "Anaesthesia", "ED",    "ICU",   "Imaging",  "Laboratory", "Physician", "OP",
                                "OR",     "Other",       "Pharmacy", "Prosthesis", "Supplies", "SPS", "Ward"};
// These cost types are written in this order inside CostTypeDetails; SWNurs gets 200.246 and the
// rest 0.000.
const char* const kCostTypes[] = {"SWNurs", "SWDoc", "SWAllied", "SWNonClin", "Laboratory", "Imaging", "Pharmacy", "Prostheses",
                                  "MS",     "Hotel", "GS",       "Depreciation", "OHF",     "OHC",     "NABMs"};

// A pretty-printed document as the builder writes it, one line per element.
struct Doc {
    std::vector<std::string> lines;
    // Each depth level adds two spaces of indentation.
    void add(int depth, const std::string& text) { lines.push_back(std::string(depth * 2, ' ') + text); }
    void leaf(int depth, const std::string& name, const std::string& value) {
        add(depth, "<" + name + ">" + value + "</" + name + ">");
    }
    std::string text() const {
        std::string out;
        // Lines are joined with "\n" and no trailing newline, so line N of the text is lines[N-1];
        // this is what fixes the error lines expected by the table.
        for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
        return out;
    }
};

// Writes one Claim whose Encounter ID repeats the claim ID; ProviderID holds an escaped ampersand,
// which the undefined-entity cases change; the Resubmission, when asked for, comes after the
// Encounter.
void addClaim(Doc& d, const std::string& id, bool withResubmission) {
    d.add(1, "<Claim>");
    d.leaf(2, "ID", id);
    d.leaf(2, "ProviderID", "PR&amp;1");
    d.add(2, "<Encounter>");
    // The order of the pairs is the element order, and empty values still produce a start tag and
    // an end tag.
    for (auto [k, v] : {std::pair{"FacilityID", "MF1234"}, {"ID", id.c_str()}, {"PatientID", "P1"}, {"Type", "1"},
                        {"Start", "05/03/2024 09:05"}, {"End", "05/03/2024 10:05"}, {"StartType", "1"},
                        {"Specialty", "ENT"}, {"SubSpecialty", ""}, {"DRGCode", ""}, {"EndType", "1"}})
        d.leaf(3, k, v);
    d.add(3, "<Diagnosis>");
    d.leaf(4, "Type", "Principal");
    d.leaf(4, "Code", "J06.9");
    d.add(3, "</Diagnosis>");
    d.add(3, "<Procedure>");
    d.leaf(4, "Type", "");
    d.leaf(4, "Code", "");
    d.leaf(4, "Duration", "0");
    d.add(3, "</Procedure>");
    for (auto [k, v] : {std::pair{"EDTriageLevel", "0"}, {"OPAttendanceType", "First Visit"},
                        {"TheatreAttendanceFlag", "0"}, {"CriticalCareTime", "0"}, {"VentilationTime", "0"}})
        d.leaf(3, k, v);
    for (const char* group : {"CostBucketDirect", "CostBucketOverheads"}) {
        d.add(3, std::string("<") + group + ">");
        for (const char* b : kBuckets) d.leaf(4, b, std::string(b) == "Ward" ? "100.123" : "0.000");
        d.add(3, std::string("</") + group + ">");
    }
    d.add(3, "<CostTypeDetails>");
    for (const char* t : kCostTypes) d.leaf(4, t, std::string(t) == "SWNurs" ? "200.246" : "0.000");
    d.add(3, "</CostTypeDetails>");
    d.add(2, "</Encounter>");
    if (withResubmission) {
        d.add(2, "<Resubmission>");
        d.leaf(3, "Type", "correction");
        d.leaf(3, "Comment", "R-17: Cancellation - duplicate");
        d.add(2, "</Resubmission>");
    }
    d.add(1, "</Claim>");
}

std::string document(int claims = 1, const std::string& transactionDate = "01/02/2024 10:00",
                     bool withResubmission = false) {
    Doc d;
    d.add(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    d.add(0, std::string("<Cost.Submission ") + std::string(commonTypesDeclaration()) + ">");
    d.add(1, "<Header>");
    d.leaf(2, "SenderID", "MF1234");
    d.leaf(2, "ReceiverID", "HAAD");
    d.leaf(2, "TransactionDate", transactionDate);
    // RecordCount follows the claim count, so document(0) gives a header with no Claim at all.
    d.leaf(2, "RecordCount", std::to_string(claims));
    d.leaf(2, "DispositionFlag", "TEST");
    d.add(1, "</Header>");
    for (int i = 0; i < claims; ++i) addClaim(d, "C" + std::to_string(i + 1), withResubmission);
    d.add(0, "</Cost.Submission>");
    return d.text();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Only newlines and the spaces at the start of each line are dropped; a space inside a line, such
// as the one before the namespace declaration, is kept.
std::string oneLine(const std::string& pretty) {
    std::string out;
    bool lineStart = true;
    for (char c : pretty) {
        if (c == '\n') {
            lineStart = true;
            continue;
        }
        if (lineStart && c == ' ') continue;
        lineStart = false;
        out += c;
    }
    return out;
}

std::string resubmissionBeforeEncounter() {
    std::string doc = document(1, "01/02/2024 10:00", true);
    // The indentation must match what Doc writes: four spaces at depth 2 and six at depth 3,
    // otherwise replaced finds nothing.
    const std::string resub = "\n    <Resubmission>\n      <Type>correction</Type>\n      <Comment>R-17: Cancellation - "
                              "duplicate</Comment>\n    </Resubmission>";
    doc = replaced(doc, resub, "");
    return replaced(doc, "\n    <Encounter>", resub + "\n    <Encounter>");
}

// With the default empty mentions, find returns 0 and the check always passes.
struct Case {
    const char* name;
    std::string xml;
    bool valid;
    int line = 0;                 // expected line of the error, 0 = not checked
    const char* mentions = "";    // text the error message must hold
};

std::vector<Case> cases() {
    // Every call builds the documents anew, so each thread in the parallel test reads its own
    // shared copy only through the const table.
    const std::string doc = document();
    return {
        {"a document as the builder writes it", doc, true},
        {"the same on one line", oneLine(doc), true},
        {"without the CommonTypes namespace declaration", replaced(doc, " " + std::string(commonTypesDeclaration()), ""), true},
        {"two claims, one with a resubmission after its encounter", document(2, "01/02/2024 10:00", true), true},
        {"a ReceiverID other than HAAD", replaced(doc, "<ReceiverID>HAAD<", "<ReceiverID>DOH<"), false, 5, "enumeration"},
        {"a date with a one-digit day", document(1, "1/02/2024 10:00"), false, 6},
        {"a date with a one-digit hour and minute", document(1, "01/02/2024 7:5"), true},
        {"hour 23", document(1, "31/12/2024 23:59"), true},
        {"hour 24", document(1, "01/02/2024 24:00"), false, 6},
        {"a date with seconds", document(1, "01/02/2024 10:00:00"), false, 6},
        {"an ISO date", document(1, "2024-02-01T10:00"), false, 6},
        {"an encounter start that is no date", replaced(doc, "<Start>05/03/2024 09:05<", "<Start>soon<"), false, 18},
        {"a Resubmission before the Encounter", resubmissionBeforeEncounter(), false, 13, "Resubmission"},
        {"no Claim", document(0), false, 0, "Claim"},
        {"an amount that is no number", replaced(doc, "<Ward>100.123<", "<Ward>1OO<"), false, 54},
        {"an amount with four decimals", replaced(doc, "<Ward>100.123<", "<Ward>100.1234<"), true},
        {"a Type that is no integer", replaced(doc, "<Type>1<", "<Type>OP<"), false, 17},
        {"a missing SubSpecialty", replaced(doc, "      <SubSpecialty></SubSpecialty>\n", ""), false, 22},
        {"an unknown element", replaced(doc, "<DRGCode></DRGCode>", "<DRG></DRG>"), false, 23},
        {"an end tag that does not match", replaced(doc, "<PatientID>P1</PatientID>", "<PatientID>P1</Patient>"), false, 16,
         "PatientID"},
        {"a document cut short", doc.substr(0, doc.find("<CostTypeDetails>")), false, 73},
        {"an undefined entity", replaced(doc, "PR&amp;1", "PR&nbsp;1"), false, 12, "nbsp"},
        {"empty text", "", false},
    };
}

}  // namespace

// The validator must return a result even for an invalid document, and an invalid document must
// produce exactly one error.
TEST(XmlValidator, DocumentsTable) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto r = validateCostSubmissionXml(c.xml);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->valid, c.valid) << (r->errors.empty() ? "" : r->errors[0].message);
        if (c.valid) {
            EXPECT_TRUE(r->errors.empty());
            continue;
        }
        ASSERT_EQ(r->errors.size(), 1u);
        const auto& e = r->errors[0];
        EXPECT_FALSE(e.message.empty());
        if (c.line) EXPECT_EQ(e.line, c.line) << e.message;
        EXPECT_NE(e.message.find(c.mentions), std::string::npos) << e.message;
    }
}

// The reference validator of libxml2 judges every document of the table alike,
// given the schema text the validator holds.
TEST(XmlValidator, XmllintAgreesOnTheTable) {
    // A missing xmllint fails the test rather than skipping it.
    ASSERT_EQ(std::system("xmllint --version >/dev/null 2>&1"), 0) << "xmllint (libxml2-utils) is not installed";
    orvane::testing::TempDir dir;
    const auto schema = dir.path() / "Cost.Submission.xsd";
    // The schema is written in binary so that xmllint reads exactly the bytes the validator holds.
    std::ofstream(schema, std::ios::binary) << costSubmissionSchema();
    int n = 0;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path() / ("doc" + std::to_string(n++) + ".xml");
        std::ofstream(file, std::ios::binary) << c.xml;
        // --nonet stops xmllint from fetching anything, and an exit status of 0 counts as valid.
        const std::string cmd = "xmllint --noout --nonet --schema '" + schema.string() + "' '" + file.string() +
                                "' >/dev/null 2>&1";
        const bool xmllintValid = std::system(cmd.c_str()) == 0;
        EXPECT_EQ(xmllintValid, c.valid);
    }
}

TEST(XmlValidator, ErrorOnAOneLineDocumentHasItsColumn) {
    const std::string doc = oneLine(replaced(document(), "<ReceiverID>HAAD<", "<ReceiverID>DOH<"));
    const auto r = validateCostSubmissionXml(doc);
    ASSERT_TRUE(r.ok());
    ASSERT_FALSE(r->valid);
    EXPECT_EQ(r->errors[0].line, 1);
    // end is the 0-based offset just past the end tag, so with 1-based columns the expected value
    // is end + 1.
    const auto end = doc.find("</ReceiverID>") + std::string("</ReceiverID>").size();
    // libxml2 counts columns from 1 and stands just past the end tag of the element.
    EXPECT_EQ(r->errors[0].column, static_cast<int>(end) + 1) << r->errors[0].message;
}

TEST(XmlValidator, NotWellFormedWinsOverAnEarlierSchemaError) {
    std::string doc = replaced(document(), "<ReceiverID>HAAD<", "<ReceiverID>DOH<");
    doc = replaced(doc, "<PatientID>P1</PatientID>", "<PatientID>P1</Patient>");
    const auto r = validateCostSubmissionXml(doc);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->valid);
    EXPECT_EQ(r->errors[0].line, 16) << r->errors[0].message;
}

// Nothing in a document may make the parser expand entities, read files or
// reach the network: a DOCTYPE is refused before its subset is read.
TEST(XmlValidator, HostileDocumentsAnswerWithOneError) {
    orvane::testing::TempDir dir;
    const auto secret = dir.path() / "receiver.txt";
    std::ofstream(secret) << "HAAD";
    // Entity a is ten characters long, and each of b through k holds ten references to the one
    // before it, so &k; would expand to 10^11 characters.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Cost.Submission [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    for (char e = 'b'; e <= 'k'; ++e) {
        bomb += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + static_cast<char>(e - 1) + ";";
        bomb += "\">\n";
    }
    // The builder's own XML declaration is removed because the bomb text already starts with one,
    // placed before the DOCTYPE.
    bomb += "]>\n" + replaced(document(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "");
    bomb = replaced(bomb, "<SenderID>MF1234<", "<SenderID>&k;<");
    // The entity points at a file that holds the valid receiver value; expanding it would make the
    // document pass, so an expected DOCTYPE error shows it was refused instead.
    std::string external = replaced(document(), "<Cost.Submission ",
                                    "<!DOCTYPE Cost.Submission [<!ENTITY r SYSTEM \"file://" + secret.string() +
                                        "\">]>\n<Cost.Submission ");
    external = replaced(external, "<ReceiverID>HAAD<", "<ReceiverID>&r;<");
    const std::string externalSubset = replaced(
        document(), "<Cost.Submission ", "<!DOCTYPE Cost.Submission SYSTEM \"http://192.0.2.1/x.dtd\">\n<Cost.Submission ");
    // The root names a permissive schema location and ReceiverID is wrong; the enumeration error
    // shows the built-in schema was still the one applied.
    std::string schemaHint = replaced(document(), "<Cost.Submission ",
                                      "<Cost.Submission xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                      "xsi:noNamespaceSchemaLocation=\"http://192.0.2.1/permissive.xsd\" ");
    schemaHint = replaced(schemaHint, "<ReceiverID>HAAD<", "<ReceiverID>DOH<");

    struct Hostile {
        const char* name;
        std::string xml;
        const char* mentions;
    };
    const Hostile hostile[] = {
        {"an entity expansion bomb", bomb, "DOCTYPE"},
        {"an external entity", external, "DOCTYPE"},
        {"an external DTD", externalSubset, "DOCTYPE"},
        {"a schema location hint is ignored", schemaHint, "enumeration"},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        const auto r = validateCostSubmissionXml(h.xml);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(r->valid);
        ASSERT_EQ(r->errors.size(), 1u);
        EXPECT_NE(r->errors[0].message.find(h.mentions), std::string::npos) << r->errors[0].message;
    }
}

TEST(XmlValidator, ADocumentAboveTheSizeLimitIsRefusedUnread) {
    std::string big = document();
    big.insert(big.size() - std::string("</Cost.Submission>").size(),
               std::string(100 * 1024 * 1024 - big.size(), ' '));
    const auto r = validateCostSubmissionXml(big);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->valid);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_EQ(r->errors[0].line, 0);
    EXPECT_NE(r->errors[0].message.find("104,857,600 bytes"), std::string::npos) << r->errors[0].message;
    EXPECT_NE(r->errors[0].message.find("64 MB"), std::string::npos) << r->errors[0].message;
}

TEST(XmlValidator, ThreadsValidateInParallelWithTheirOwnErrors) {
    const auto all = cases();
    std::vector<std::future<std::vector<std::pair<bool, int>>>> runs;
    for (int t = 0; t < 4; ++t) {
        // Each of four threads runs the whole table five times in order, so entry i of its results
        // belongs to case i % all.size(); -1 marks a failed call or an empty error list.
        runs.push_back(std::async(std::launch::async, [&all] {
            std::vector<std::pair<bool, int>> seen;
            for (int round = 0; round < 5; ++round)
                for (const auto& c : all) {
                    const auto r = validateCostSubmissionXml(c.xml);
                    seen.emplace_back(r.ok() && r->valid, r.ok() && !r->errors.empty() ? r->errors[0].line : -1);
                }
            return seen;
        }));
    }
    for (auto& run : runs) {
        const auto seen = run.get();
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const auto& c = all[i % all.size()];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(seen[i].first, c.valid);
            if (!c.valid && c.line) EXPECT_EQ(seen[i].second, c.line);
        }
    }
}

TEST(XmlValidator, StripsExactlyTheCommonTypesDeclaration) {
    const std::string decl(commonTypesDeclaration());
    EXPECT_EQ(decl, "xmlns:tns=\"http://www.haad.ae/DataDictionary/CommonTypes\"");
    // Every occurrence is removed but the space before it stays, hence "<a >"; a declaration with
    // any other namespace URI is left unchanged.
    EXPECT_EQ(stripCommonTypesDeclaration("<a " + decl + "><b " + decl + "/></a>"), "<a ><b /></a>");
    const std::string other = "<a xmlns:tns=\"http://www.haad.ae/DataDictionary/Other\"/>";
    EXPECT_EQ(stripCommonTypesDeclaration(other), other);
}
