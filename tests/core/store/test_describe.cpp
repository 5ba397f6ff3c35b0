#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <gtest/gtest.h>

using namespace orvane::store;

namespace {

Encounter costedEncounter() {
    Encounter e;
    e.id = "enc-1734240000000-42";
    e.workspaceId = "ws-1";
    e.encounterNumber = "CLM-42";
    e.type = "inpatient";
    e.sourceEncounterTypeCode = 3;
    e.admissionDate = "01/02/2024 10:00";
    e.costCenterId = "cc-1734240000000-abc1234";
    e.opAttendanceConfidence = 0.25;
    for (int i = 0; i < 20; ++i) {
        CostLine l;
        l.encounterId = e.id;
        l.bucket = i % 2 ? "Ward" : "ICU";
        l.costType = i % 3 ? "SWNurs" : "OHF";
        l.amount = 12.345 + i;
        l.isAllocated = l.costType == "OHF";
        if (i != 7) l.sourceCostCenterId = e.costCenterId;
        e.costs.push_back(l);
    }
    e.totalCost = 500.125;
    e.wipCategory = 1;
    return e;
}

TEST(RecordCodec, BinaryBodyRoundTripsEveryField) {
    const Encounter e = costedEncounter();
    std::string body;
    encodeBody(e, body);
    Encounter back;
    decodeBodyInto(body, back);
    EXPECT_EQ(toJson(back), toJson(e));
    // Repeated ids and keys are stored once per record.
    EXPECT_LT(body.size(), 20u * 30u);
}

TEST(RecordCodec, AbsentOptionalFieldsStayAbsent) {
    Encounter e;
    e.id = "enc-1";
    std::string body;
    encodeBody(e, body);
    Encounter back;
    back.dischargeDate = "stale";  // decoding into a reused object clears it
    back.costs.resize(3);
    decodeBodyInto(body, back);
    EXPECT_FALSE(back.dischargeDate);
    EXPECT_TRUE(back.costs.empty());
    const Json j = toJson(back);
    EXPECT_FALSE(j.contains("dischargeDate"));
    EXPECT_FALSE(j.contains("totalCost"));
    EXPECT_TRUE(j.contains("costs"));
}

TEST(RecordCodec, JsonUsesTheRecordFieldNames) {
    Claim c;
    c.id = "W-I-C";
    c.activitySummary[3] = {2, 150.5};
    c.secondaryDiagnosisCodes = std::vector<std::string>{"J01", "K21"};
    const Json j = toJson(c);
    EXPECT_EQ(j["activitySummary"]["3"]["count"], 2);
    EXPECT_EQ(j["activitySummary"]["3"]["totalNet"], 150.5);
    EXPECT_EQ(j["secondaryDiagnosisCodes"][1], "K21");
    EXPECT_FALSE(j.contains("encounterEnd"));
    EXPECT_EQ(toJson(fromJson<Claim>(j)), j);
}

TEST(RecordCodec, OlderBodiesWithoutTrailingFieldsReadWithDefaults) {
    Settings s;
    s.theme = "dark";
    std::string body;
    encodeBody(s, body);
    // Cut the body after the first three fields, as a body of an older release would be.
    std::string older;
    older.push_back(body[0]);
    older.push_back(3);
    // id "default" (7 chars -> tag 14), then two absent optionals.
    older.push_back(14);
    older += "default";
    older.push_back(0);
    older.push_back(0);
    Settings back;
    back.theme = "light";
    decodeBodyInto(older, back);
    EXPECT_EQ(back.id, "default");
    EXPECT_FALSE(back.theme);
}

TEST(RecordCodec, JsonFieldsOfOneRecordKeepTheirOwnValues) {
    // Each JSON value is written from a text made for the write; a later value
    // of the same length must not come back as an earlier one.
    CostingRunManifest m;
    m.id = "crm-pcrun-1";
    m.inputsSnapshot = Json{{"totalClaims", 11}};
    m.diagnostics = Json{{"totalClaims", 22}};
    for (const char* code : {"RUN_WARNINGS_PRESENT", "INTERNAL_QA_WARNINGS", "NO_COSTING_RECORDS__"})
        m.findings.push_back(Json{{"code", code}, {"severity", "minor"}});
    std::string body;
    encodeBody(m, body);
    CostingRunManifest back;
    decodeBodyInto(body, back);
    EXPECT_EQ(toJson(back), toJson(m));
}

TEST(RecordCodec, PatchingOneFieldKeepsTheRestOfTheBody) {
    // The costed encounter repeats its id and cost centre as back-references
    // after the triage level, so a shifted reference would show in the costs.
    struct Case {
        const char* name;
        std::optional<std::int64_t> before;
        std::optional<std::int64_t> after;
    };
    const Case cases[] = {
        {"set where absent", std::nullopt, 3},
        {"changed", 1, 5},
        {"cleared", 4, std::nullopt},
        {"a value of more than one byte", 2, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Encounter e = costedEncounter();
        e.edTriageLevel = c.before;
        std::string body, patched;
        encodeBody(e, body);
        ASSERT_TRUE(patchBodyField(body, &Encounter::edTriageLevel, c.after, patched));
        e.edTriageLevel = c.after;
        std::string encoded;
        encodeBody(e, encoded);
        EXPECT_EQ(patched, encoded);
        Encounter back;
        decodeBodyInto(patched, back);
        EXPECT_EQ(toJson(back), toJson(e));
    }
}

TEST(RecordCodec, BodiesThatCannotBePatchedAreLeftToTheCaller) {
    std::string out;
    EXPECT_FALSE(patchBodyField(std::string_view(R"({"id":"enc-1"})"), &Encounter::edTriageLevel,
                                std::optional<std::int64_t>(2), out))
        << "a JSON body";
    // A body of an older release that ends before the level.
    Settings s;
    std::string body;
    encodeBody(s, body);
    std::string older;
    older.push_back(body[0]);
    older.push_back(1);
    older.push_back(14);
    older += "default";
    EXPECT_FALSE(patchBodyField(std::string_view(older), &Settings::onboardingCompleted, std::optional<bool>(true), out));
}

TEST(RecordCodec, CorruptBodiesAreReportedNotRead) {
    const std::vector<std::string> bodies = {"", std::string(1, '\x01'), std::string("\x01\x05\xff", 3), "{not json",
                                             std::string("\x07", 1)};
    for (const auto& b : bodies) {
        Encounter e;
        EXPECT_THROW(decodeBodyInto(b, e), StoreError) << "body of " << b.size() << " bytes";
    }
}

TEST(RecordCodec, EveryTableHasItsRecordType) {
    for (const auto& t : tables()) {
        EXPECT_TRUE(codecFor(t.name).typed) << t.name;
        // Every indexed field is a field of the record type.
        const auto& codec = codecFor(t.name);
        std::string body;
        codec.fromJson(Json{{"id", "k"}}, body);
        const Json j = codec.toJson(body);
        for (const auto& col : t.columnsAt(kSchemaVersion)) {
            if (j.contains(col)) continue;
            // Optional fields are absent from an empty record; give the field a value and look again.
            Json probe{{"id", "k"}, {col, "x"}};
            bool known = false;
            for (const Json& value : {Json("x"), Json(1), Json(true)}) {
                probe[col] = value;
                try {
                    codec.fromJson(probe, body);
                    known = codec.toJson(body).contains(col);
                } catch (const StoreError&) {
                }
                if (known) break;
            }
            EXPECT_TRUE(known) << t.name << "." << col;
        }
    }
}

TEST(RecordCodec, JsonBodiesAreReadToo) {
    Workspace w;
    decodeBodyInto(R"({"id":"ws-1","name":"N","facilityId":"F","encounterCount":3})", w);
    EXPECT_EQ(w.id, "ws-1");
    EXPECT_EQ(w.encounterCount, 3);
    EXPECT_EQ(w.status, "draft");  // absent: the type's default
}

}  // namespace
