// Documents built from randomised encounters always pass the schema.

#include "host/xmlvalidator.h"
#include "submission/batches.h"
#include "submission/submissionclaims.h"
#include "submissionfixture.h"

#include <random>

using namespace orvane;
using namespace orvane::submission;
using orvane::submission::testing::Scenario;
// Short names for the fixture's key arrays, which cost lines pick from at random.
const auto& kBuckets = orvane::submission::testing::kBucketKeys;
const auto& kCostTypes = orvane::submission::testing::kCostTypeKeys;

namespace {

// Texts that XML must escape, non-ASCII text and plain identifiers.
const char* const kTexts[] = {"A&B", "<tag>", "\"quoted\"", "it's", "Caf\xC3\xA9 \xD8\xB9\xD9\x8A\xD8\xA7\xD8\xAF\xD8\xA9",
                              "MF-1234", "  spaced  ", "x]]>y", ""};
const int kEncounterTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 41, 42};
const char* const kCpt[] = {"99213", "45378", "71020", "93458", "10060", "99284", "36415", "0010T"};

// A seeded mt19937, so each seed reproduces the same scenario.
class Random {
public:
    explicit Random(unsigned seed) : m_rng(seed) {}
    // Takes the modulus, so n must be positive. The result lies in 0..n-1.
    int upTo(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return upTo(100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[upTo(static_cast<int>(N))]; }
    // Pads values 0 to 9 with a leading zero. Larger values are written as they are.
    std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

    // A date in 2024 in one of the forms claim files and other sources use.
    std::string date() {
        // Days stop at 28, so every month is valid. Case 3 writes hours 24 to 26, which the
        // formatter carries into the next day.
        const int day = 1 + upTo(28), month = 1 + upTo(12), hour = upTo(24), minute = upTo(60);
        switch (upTo(5)) {
            case 0: return twoDigits(day) + "/" + twoDigits(month) + "/2024 " + std::to_string(hour) + ":" + twoDigits(minute);
            case 1: return std::to_string(day) + "/" + std::to_string(month) + "/2024";
            case 2: return "2024-" + twoDigits(month) + "-" + twoDigits(day) + "T" + twoDigits(hour) + ":" + twoDigits(minute) + ":00Z";
            case 3: return twoDigits(day) + "/" + twoDigits(month) + "/2024 " + std::to_string(24 + upTo(3)) + ":" + twoDigits(minute);
            default: return twoDigits(day) + "/" + twoDigits(month) + "/2024 " + twoDigits(hour) + ":" + twoDigits(minute);
        }
    }
    double amount() {
        switch (upTo(6)) {
            // Gives 0 down to -0.010 in thousandths.
            case 0: return -static_cast<double>(upTo(11)) / 1000.0;  // down to -0.01
            // Gives up to about 1.4e8 with repeating fractions.
            case 1: return static_cast<double>(upTo(1000000000)) / 7.0;
            // Around 1e13, which stays a whole number at this size.
            case 2: return 1e13 + upTo(1000);
            // Three of the six cases give 0 to 9999.999 in thousandths.
            default: return static_cast<double>(upTo(10000000)) / 1000.0;
        }
    }

private:
    std::mt19937 m_rng;
};

}  // namespace

class SubmissionRoundTrip : public orvane::submission::testing::SubmissionStoreTest {
protected:
    // A workspace of `n` random encounters that the builder accepts.
    Scenario randomYear(Random& r, int n) {
        Scenario s;
        for (int d = 0; d < 6; ++d) {
            auto m = mapping("D" + std::to_string(d), r.chance(30) ? r.pick(kTexts) : std::string("ENT"));
            // The empty and padded picks are replaced, keeping every mapping's specialty to one
            // the builder accepts.
            if (m.specialty.empty() || m.specialty == "  spaced  ") m.specialty = "Family Medicine";
            if (r.chance(50)) m.subSpecialty = r.pick(kTexts);
            s.mappings.push_back(m);
        }
        for (int i = 0; i < n; ++i) {
            // One claim in ten gets a text prefix. The "C" + index suffix stays at the end, so ids
            // stay distinct.
            const std::string id = std::string(r.chance(10) ? r.pick(kTexts) : "") + "C" + std::to_string(i);
            auto c = claim(id);
            c.providerId = r.pick(kTexts);
            c.patientId = r.pick(kTexts);
            c.facilityId = r.chance(50) ? "MF1234" : r.pick(kTexts);
            c.encounterType = r.pick(kEncounterTypes);
            c.encounterStart = r.date();
            c.encounterEnd = r.chance(20) ? std::optional<std::string>() : std::optional<std::string>(r.date());
            if (r.chance(30)) c.startType = 1 + r.upTo(9);
            if (r.chance(30)) c.endType = 1 + r.upTo(9);
            if (r.chance(20)) c.primaryDiagnosisCode.reset(); else c.primaryDiagnosisCode = r.pick(kTexts);
            // Each claim names one mapped clinician, D0 to D5, and one unmapped one, X0 to X2.
            c.clinicianIds = {"D" + std::to_string(r.upTo(6)), "X" + std::to_string(r.upTo(3))};
            std::string acts = "[";
            const int activities = r.upTo(4);
            for (int a = 0; a < activities; ++a)
                acts += std::string(a ? "," : "") + R"({"type":)" + std::to_string(r.chance(70) ? 3 : 5) + R"(,"code":")" +
                        r.pick(kCpt) + R"("})";
            acts += "]";
            c.activitiesJson = acts;
            // Procedure and anaesthesia minutes are only added when the activities contain a type
            // 3 activity.
            const bool hasCpt = acts.find("\"type\":3") != std::string::npos;
            s.claims.push_back(c);
            if (r.chance(50)) {
                auto m = minutes(id);
                if (r.chance(50)) m.icuMinutes = 1 + r.upTo(5000);
                if (r.chance(30)) m.ventilationMinutes = 1 + r.upTo(3000);
                if (hasCpt && r.chance(40)) m.procedureMinutes = 1 + r.upTo(600);
                if (hasCpt && r.chance(20)) m.anaesthesiaMinutes = 1 + r.upTo(600);
                s.minutes.push_back(m);
            }
            // Passing i gives each encounter a distinct id.
            auto e = encounter(id, i);
            if (r.chance(20)) e.wipCategory = 1;
            if (r.chance(40)) e.edTriageLevel = r.upTo(8);
            e.opAttendanceType = r.chance(30) ? std::optional<std::string>() : std::optional<std::string>(r.pick(kTexts));
            if (r.chance(20)) e.opAttendanceType = "repeat visit";
            // The first cost line is always positive, 1.00 to 1001.00, so no encounter has empty
            // costs. The later lines may be negative, huge or zero.
            e.costs = {line(r.pick(kBuckets), r.pick(kCostTypes), 1 + r.upTo(100000) / 100.0, r.chance(30))};
            const int more = r.upTo(25);
            for (int l = 0; l < more; ++l) e.costs.push_back(line(r.pick(kBuckets), r.pick(kCostTypes), r.amount(), r.chance(30)));
            s.encounters.push_back(e);
        }
        return s;
    }
};

TEST_F(SubmissionRoundTrip, BuiltDocumentsAlwaysValidate) {
    // With no active period, dates outside 2024 after carrying cannot make the scenario fail.
    m_app->setActivePeriod(std::nullopt);  // random dates may leave the year
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed starts from empty tables in the same workspace.
        clearScenario();
        Random r(seed);
        const Scenario s = randomYear(r, 150);
        save(s);
        const auto claims = buildSubmissionClaims(*m_store, m_ws.id);
        ASSERT_TRUE(claims.ok()) << claims.error();
        ASSERT_EQ(claims->size(), 150u);

        std::vector<ResubmissionClaimRequest> requests;
        // Takes every seventh encounter, indexes 0 to 147, 22 requests in all. Odd indexes ask for
        // correction and even ones for cancellation, and the last two fields are random texts.
        for (int i = 0; i < 150; i += 7)
            requests.push_back({s.encounters[static_cast<std::size_t>(i)].encounterNumber,
                                i % 2 ? "correction" : "cancellation", r.pick(kTexts), std::string(r.pick(kTexts))});
        const auto resubmissions = buildResubmissionClaims(*m_store, m_ws.id, requests);
        ASSERT_TRUE(resubmissions.ok()) << resubmissions.error();

        for (const char* flag : {"TEST", "PTE_SUBMIT", "PRODUCTION"}) {
            for (const auto* set : {&*claims, &*resubmissions}) {
                // The facility is a random text, possibly empty. A batch size of 40 cuts 150
                // claims into 40, 40, 40 and 30 unless size splits them further.
                const auto batches = buildSubmissionBatches(r.pick(kTexts), *set, 40, flag);
                ASSERT_TRUE(batches.ok()) << batches.error();
                for (const auto& b : *batches) {
                    const auto v = host::validateCostSubmissionXml(b.result.xml);
                    ASSERT_TRUE(v.ok()) << v.error();
                    // errors[0] is only read when the document is invalid, and only then is the
                    // message built.
                    ASSERT_TRUE(v->valid) << flag << " " << b.filename << ": line " << v->errors[0].line << ", column "
                                          << v->errors[0].column << ": " << v->errors[0].message;
                }
            }
        }
    }
}
