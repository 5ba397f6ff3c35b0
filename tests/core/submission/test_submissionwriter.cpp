/*
 * Tests writeCostSubmissionXml and buildSubmissionHeader with one sample claim whose dates come in
 * two input forms and whose amounts need rounding. The layout test compares whole documents byte
 * for byte for each mix of declaration and layout options, and it derives the one-line forms from
 * the pretty text with withoutLayout. Other tests check the summary totals, the failure on an
 * unreadable date, and that the header carries the current time. The fixture pins the time zone
 * for every test.
 */
#include "common/timeutil.h"
#include "submissionfixture.h"
#include "submission/formatting.h"
#include "submission/submissionwriter.h"

#include <gtest/gtest.h>

using namespace orvane::submission;

namespace {

SubmissionClaim sampleClaim() {
    SubmissionClaim c;
    c.claimId = "C1";
    c.providerId = "PR&1";
    auto& e = c.encounter;
    e.facilityId = "MF1234";
    e.id = "C1";
    e.patientId = "P1";
    e.type = 3;
    // The start is already day/month with a one-digit hour and is written unchanged. The ISO end
    // below is rewritten into day/month form.
    e.start = "05/03/2024 9:05";
    e.end = "2024-03-06T10:00";
    e.startType = 1;
    e.endType = 2;
    e.specialty = "ENT";
    e.diagnosis = SubmissionDiagnosis{"Principal", "J06.9"};
    e.procedure = SubmissionProcedure{"CPT", "45378", 90};
    e.theatreAttendanceFlag = 1;
    e.criticalCareTime = 120;
    e.costBucketDirect[14] = 100.1234;    // Ward
    e.costBucketOverheads[14] = 20;       // Ward
    // 3.0005 is written as 3.001 and OHF's 23.0005 as 23.001. The summary test uses the unrounded
    // values.
    e.costBucketOverheads[8] = 3.0005;    // OR
    e.costTypeDetails[0] = 100.1234;      // SWNurs
    e.costTypeDetails[12] = 23.0005;      // OHF
    // Type and comment are written exactly as given.
    c.resubmission = SubmissionResubmission{"correction", "R-17: Cancellation - duplicate"};
    return c;
}

SubmissionHeader sampleHeader() {
    SubmissionHeader h;
    h.senderId = "MF1234";
    h.transactionDate = "01/02/2024 10:00";
    h.recordCount = 1;
    h.dispositionFlag = "TEST";
    return h;
}

// The document as DoH receives it: every element on its own line, two spaces per depth.
const char* const kPretty = R"(<?xml version="1.0" encoding="UTF-8"?>
<Cost.Submission xmlns:tns="http://www.haad.ae/DataDictionary/CommonTypes">
  <Header>
    <SenderID>MF1234</SenderID>
    <ReceiverID>HAAD</ReceiverID>
    <TransactionDate>01/02/2024 10:00</TransactionDate>
    <RecordCount>1</RecordCount>
    <DispositionFlag>TEST</DispositionFlag>
  </Header>
  <Claim>
    <ID>C1</ID>
    <ProviderID>PR&amp;1</ProviderID>
    <Encounter>
      <FacilityID>MF1234</FacilityID>
      <ID>C1</ID>
      <PatientID>P1</PatientID>
      <Type>3</Type>
      <Start>05/03/2024 9:05</Start>
      <End>06/03/2024 10:00</End>
      <StartType>1</StartType>
      <Specialty>ENT</Specialty>
      <SubSpecialty></SubSpecialty>
      <DRGCode></DRGCode>
      <EndType>2</EndType>
      <Diagnosis>
        <Type>Principal</Type>
        <Code>J06.9</Code>
      </Diagnosis>
      <Procedure>
        <Type>CPT</Type>
        <Code>45378</Code>
        <Duration>90</Duration>
      </Procedure>
      <EDTriageLevel>0</EDTriageLevel>
      <OPAttendanceType></OPAttendanceType>
      <TheatreAttendanceFlag>1</TheatreAttendanceFlag>
      <CriticalCareTime>120</CriticalCareTime>
      <VentilationTime>0</VentilationTime>
      <CostBucketDirect>
        <Allied>0.000</Allied>
        <Anaesthesia>0.000</Anaesthesia>
        <ED>0.000</ED>
        <ICU>0.000</ICU>
        <Imaging>0.000</Imaging>
        <Laboratory>0.000</Laboratory>
        <Physician>0.000</Physician>
        <OP>0.000</OP>
        <OR>0.000</OR>
        <Other>0.000</Other>
        <Pharmacy>0.000</Pharmacy>
        <Prosthesis>0.000</Prosthesis>
        <Supplies>0.000</Supplies>
        <SPS>0.000</SPS>
        <Ward>100.123</Ward>
      </CostBucketDirect>
      <CostBucketOverheads>
        <Allied>0.000</Allied>
        <Anaesthesia>0.000</Anaesthesia>
        <ED>0.000</ED>
        <ICU>0.000</ICU>
        <Imaging>0.000</Imaging>
        <Laboratory>0.000</Laboratory>
        <Physician>0.000</Physician>
        <OP>0.000</OP>
        <OR>3.001</OR>
        <Other>0.000</Other>
        <Pharmacy>0.000</Pharmacy>
        <Prosthesis>0.000</Prosthesis>
        <Supplies>0.000</Supplies>
        <SPS>0.000</SPS>
        <Ward>20.000</Ward>
      </CostBucketOverheads>
      <CostTypeDetails>
        <SWNurs>100.123</SWNurs>
        <SWDoc>0.000</SWDoc>
        <SWAllied>0.000</SWAllied>
        <SWNonClin>0.000</SWNonClin>
        <Laboratory>0.000</Laboratory>
        <Imaging>0.000</Imaging>
        <Pharmacy>0.000</Pharmacy>
        <Prostheses>0.000</Prostheses>
        <MS>0.000</MS>
        <Hotel>0.000</Hotel>
        <GS>0.000</GS>
        <Depreciation>0.000</Depreciation>
        <OHF>23.001</OHF>
        <OHC>0.000</OHC>
        <NABMs>0.000</NABMs>
      </CostTypeDetails>
    </Encounter>
    <Resubmission>
      <Type>correction</Type>
      <Comment>R-17: Cancellation - duplicate</Comment>
    </Resubmission>
  </Claim>
</Cost.Submission>)";

// Drops each line feed and the spaces that open a line, turning the pretty text into the one-line
// form. Spaces after other characters, such as those inside the declaration, are kept.
std::string withoutLayout(const std::string& pretty) {
    std::string out;
    bool lineStart = true;
    for (char c : pretty) {
        if (c == '\n') {
            lineStart = true;
        } else if (!(lineStart && c == ' ')) {
            lineStart = false;
            out += c;
        }
    }
    return out;
}

class SubmissionWriter : public ::testing::Test {
protected:
    // Fixes the local zone for each test so that ISO times convert the same way on every machine.
    orvane::submission::testing::ZoneGuard m_zone{"Asia/Dubai"};
};

}  // namespace

TEST_F(SubmissionWriter, LayoutsByteForByte) {
    const std::vector<SubmissionClaim> claims{sampleClaim()};
    struct Case {
        const char* name;
        WriteOptions options;
        std::string expected;
    };
    const std::string pretty = kPretty;
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    // Options are {declaration, pretty layout}. The pretty form has no final line feed, so
    // dropping the declaration also drops the line feed after it, while the one-line form has
    // none.
    const Case cases[] = {
        {"TEST: one element per line, no line feed after the last", {true, true}, pretty},
        {"PRODUCTION: the whole file on one line", {true, false}, withoutLayout(pretty)},
        {"without the declaration", {false, true}, pretty.substr(declaration.size() + 1)},
        {"one line without the declaration", {false, false}, withoutLayout(pretty).substr(declaration.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = writeCostSubmissionXml(sampleHeader(), claims, c.options);
        ASSERT_TRUE(doc.ok()) << doc.error();
        EXPECT_EQ(doc->xml, c.expected);
    }
}

TEST_F(SubmissionWriter, SummaryOfADocument) {
    auto a = sampleClaim();
    auto b = sampleClaim();
    // b adds 5 to direct Allied and becomes type 1, so totals are twice the sample's plus 5, and
    // each type is counted once.
    b.encounter.type = 1;
    b.encounter.costBucketDirect[0] = 5;  // Allied
    const auto doc = writeCostSubmissionXml(sampleHeader(), std::vector<SubmissionClaim>{a, b});
    ASSERT_TRUE(doc.ok()) << doc.error();
    const auto& s = doc->summary;
    EXPECT_EQ(s.encounterCount, 2);
    // Direct totals sum costBucketDirect and overhead totals sum costBucketOverheads, which is 20
    // + 3.0005 per claim before any rounding.
    EXPECT_NEAR(s.totalDirectCost, 2 * 100.1234 + 5, 1e-9);
    EXPECT_NEAR(s.totalOverheadCost, 2 * 23.0005, 1e-9);
    EXPECT_NEAR(s.totalCost, s.totalDirectCost + s.totalOverheadCost, 1e-9);
    EXPECT_EQ(s.byEncounterType, (std::map<std::int64_t, std::int64_t>{{1, 1}, {3, 1}}));
    // byCostBucket adds direct and overhead amounts per bucket, so Ward is 100.1234 + 20 for each
    // of the two claims.
    EXPECT_NEAR(s.byCostBucket[14], 2 * 120.1234, 1e-9);
    EXPECT_NEAR(s.byCostBucket[0], 5, 1e-9);
}

TEST_F(SubmissionWriter, AnUnreadableDateFailsTheDocument) {
    auto c = sampleClaim();
    // Day 32 and month 13 are out of range, so the whole document fails and quotes the raw text.
    c.encounter.end = "32/13/2024 xx";
    const auto doc = writeCostSubmissionXml(sampleHeader(), std::vector<SubmissionClaim>{c});
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error(), "Invalid date: 32/13/2024 xx");
}

TEST_F(SubmissionWriter, HeaderOfNow) {
    // The header's time is taken between before and after. Accepting either one allows for the
    // clock crossing a minute boundary during the call.
    const std::string before = formatDohDateTime(orvane::timeutil::nowEpochMs());
    const auto h = buildSubmissionHeader("MF1234", 7, "PRODUCTION");
    const std::string after = formatDohDateTime(orvane::timeutil::nowEpochMs());
    EXPECT_EQ(h.senderId, "MF1234");
    // The receiver ID is not an argument; the builder sets it by itself.
    EXPECT_EQ(h.receiverId, "HAAD");
    EXPECT_EQ(h.recordCount, 7);
    EXPECT_EQ(h.dispositionFlag, "PRODUCTION");
    EXPECT_TRUE(h.transactionDate == before || h.transactionDate == after) << h.transactionDate << " is not now";
}
