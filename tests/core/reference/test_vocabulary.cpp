/*
 * Checks the reference vocabulary: the fixed tables of cost buckets, cost types, statistics,
 * specialties, encounter, activity and driver types, and the lookups that map codes or free text
 * to canonical keys, labels and defaults. Tables are checked for size, order and distinct keys.
 * Lookups are checked case by case, including wrongly cased keys, unknown codes and empty input.
 * The ReadDohDate fixture pins TZ to a fixed UTC+4 zone so that date readings without a zone give
 * fixed epoch milliseconds, and it restores the previous TZ afterwards.
 */
#include "reference/vocabulary.h"

#include "common/timeutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace orvane::reference;
using orvane::timeutil::epochMsToLocal;

namespace {

// Projects every row of any iterable table to a string, in table order, so a whole table can be
// compared with one expected vector. The projection may return a string_view or a string, and each
// result becomes an owned std::string.
template <class Span, class Proj>
std::vector<std::string> keysOf(const Span& rows, Proj proj) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.emplace_back(proj(r));
    return out;
}

// Returns false at the first projected key already seen, because set::insert reports a duplicate
// by a false .second. An empty table counts as distinct.
template <class Span, class Proj>
bool allDistinct(const Span& rows, Proj proj) {
    std::set<std::string> seen;
    for (const auto& r : rows)
        if (!seen.insert(std::string(proj(r))).second) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- tables

TEST(Vocabulary, ListsHaveTheirSizesOrderAndDistinctKeys) {
    // The counts pin each table, so adding or dropping a row fails here and has to be made
    // deliberately.
    EXPECT_EQ(costBuckets().size(), 15u);
    EXPECT_EQ(costTypes().size(), 15u);
    EXPECT_EQ(inclusionMethods().size(), 4u);
    EXPECT_EQ(exclusionReasons().size(), 12u);
    EXPECT_EQ(allocationStatistics().size(), 32u);
    EXPECT_EQ(cptRanges().size(), 23u);
    EXPECT_EQ(encounterTypes().size(), 15u);
    EXPECT_EQ(costDrivers().size(), 7u);
    EXPECT_EQ(productCategories().size(), 12u);
    EXPECT_EQ(dohSpecialties().size(), 84u);

    EXPECT_TRUE(allDistinct(costBuckets(), [](const auto& r) { return r.key; }));
    EXPECT_TRUE(allDistinct(costTypes(), [](const auto& r) { return r.key; }));
    EXPECT_TRUE(allDistinct(exclusionReasons(), [](const auto& r) { return r.code; }));
    EXPECT_TRUE(allDistinct(allocationStatistics(), [](const auto& r) { return r.key; }));
    // Specialties are plain strings, so the projection is the identity.
    EXPECT_TRUE(allDistinct(dohSpecialties(), [](const auto& s) { return s; }));
    // Lower-cased statistic keys must stay distinct, or the alias lookup would be ambiguous.
    EXPECT_TRUE(allDistinct(allocationStatistics(), [](const auto& r) {
        std::string k(r.key);
        // Casting through unsigned char keeps std::tolower defined for bytes above 127.
        for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    }));

    // keysOf keeps table order, so the vector equality checks both the members and their order.
    const std::vector<std::string> buckets = {"Allied", "Anaesthesia", "ED",       "ICU",        "Imaging",
                                              "Laboratory", "Physician", "OP",     "OR",         "Other",
                                              "Pharmacy",  "Prosthesis", "Supplies", "SPS",       "Ward"};
    EXPECT_EQ(keysOf(costBuckets(), [](const auto& r) { return r.key; }), buckets);
    const std::vector<std::string> types = {"SWNurs", "SWDoc", "SWAllied", "SWNonClin", "Laboratory",
                                            "Imaging", "Pharmacy", "Prostheses", "MS", "Hotel",
                                            "GS", "Depreciation", "OHF", "OHC", "NABMs"};
    EXPECT_EQ(keysOf(costTypes(), [](const auto& r) { return r.key; }), types);
    // Pins both ends of the specialty list, with the catch-all Other last.
    EXPECT_EQ(dohSpecialties().front(), "Cardiology and Interventional Cardiology");
    EXPECT_EQ(dohSpecialties().back(), "Other");
    EXPECT_EQ(allocationStatistics().front().key, "AllFTE");
    EXPECT_EQ(allocationStatistics().back().key, "Medrec");
}

// Every bucket must have at least one recommended cost type, and each of them must itself be a
// known cost type. This keeps the recommendation table from naming a type that the cost type list
// lacks.
TEST(Vocabulary, RecommendedCostTypesCoverEveryBucketWithKnownTypes) {
    for (const auto& b : costBuckets()) {
        const auto types = recommendedCostTypes(b.key);
        EXPECT_FALSE(types.empty()) << b.key;
        for (auto t : types) EXPECT_TRUE(isCostType(t)) << b.key << " " << t;
    }
    EXPECT_EQ(keysOf(recommendedCostTypes("Anaesthesia"), [](auto t) { return t; }),
              (std::vector<std::string>{"SWNurs", "SWDoc", "Pharmacy", "MS"}));
    EXPECT_TRUE(isRecommendedCostType("OR", "Prostheses"));
    EXPECT_FALSE(isRecommendedCostType("Prosthesis", "Prosthesis"));  // bucket key is not the cost type
    EXPECT_TRUE(recommendedCostTypes("ward").empty());                // keys are case-sensitive
    // The overhead cost types are checked in their exact order.
    EXPECT_EQ(keysOf(overheadCostTypes(), [](auto t) { return t; }),
              (std::vector<std::string>{"SWNonClin", "Hotel", "GS", "Depreciation", "OHF", "OHC"}));
}

// Label lookups give an empty string for an unknown or wrongly cased key. Canonical lookups ignore
// case and give an empty optional when nothing matches. For example, "swnurs" becomes "SWNurs",
// but "Prosthesis" is a bucket key and not a cost type.
TEST(Vocabulary, LookupsGiveTextForKeysAndNothingForStrangers) {
    EXPECT_EQ(bucketDescription("SPS"), "Special procedure suites (endoscopy, cath lab)");
    EXPECT_EQ(bucketDescription("sps"), "");
    EXPECT_EQ(costTypeLabel("NABMs"), "Non-Activity Based Markers (SEHA only)");
    EXPECT_EQ(canonicalCostType("swnurs"), "SWNurs");
    EXPECT_EQ(canonicalCostType("PROSTHESES"), "Prostheses");
    EXPECT_FALSE(canonicalCostType("Prosthesis").has_value());
    EXPECT_EQ(inclusionMethodLabel("percent"), "Include %");
    EXPECT_EQ(exclusionReasonLabel("NON_PAT_TEACH"), "Non-Patient Product (Teaching/Training)");
    // Only the OTHER exclusion reason needs a free-text note, and the match is case-sensitive, as
    // the lower-case check after the loop shows.
    for (const auto& r : exclusionReasons()) EXPECT_EQ(reasonNeedsNote(r.code), r.code == "OTHER") << r.code;
    EXPECT_FALSE(reasonNeedsNote("other"));
    EXPECT_EQ(statisticLabel("Floorfrq"), "Floor Space × Cleaning Frequency");
    EXPECT_EQ(statisticHelpText("HeadcountNurse"), "Number of nursing staff.");
    EXPECT_TRUE(isAllocationMethod("step_down"));
    EXPECT_FALSE(isAllocationMethod("STEP_DOWN"));
    // Specialty matching trims surrounding spaces and ignores case but needs the whole name, so
    // "Psych" matches nothing.
    EXPECT_EQ(canonicalSpecialty("  psychiatry "), "Psychiatry");
    EXPECT_FALSE(canonicalSpecialty("Psych").has_value());
    EXPECT_EQ(subSpecialties("Intensive Care Service").size(), 6u);
    EXPECT_EQ(subSpecialties("Clinical pathology").front(), "Clinical Biochemistry");
    EXPECT_TRUE(subSpecialties("Dermatology").empty());
    // Each listed specialty must be known and must have sub-specialties, unlike Dermatology above.
    for (auto s : {"Cardiology and Interventional Cardiology", "Orthopaedic Surgery", "General Surgery",
                   "Emergency Medicine", "Intensive Care Service", "Operating suite", "Induction / Anaesthesia",
                   "Non-invasive radiology", "Nuclear Medicine", "Clinical pathology"}) {
        EXPECT_TRUE(isDohSpecialty(s)) << s;
        EXPECT_FALSE(subSpecialties(s).empty()) << s;
    }
}

TEST(Vocabulary, EncounterTypesKeysLabelsAndGroups) {
    struct Case {
        int code;
        std::string key, label;
        bool admitted, emergency;
    };
    // Each case gives what every encounter-type lookup should return for one code. Codes without a
    // row (11, 0, -3) have an empty key and a label "Other (n)", and they belong to neither group.
    // Admitted and emergency are independent flags, so codes 4 and 6 are both.
    const std::vector<Case> cases = {
        {1, "OP_NO_ED", "Outpatient (No ED)", false, false},
        {2, "ED_NO_BED", "Emergency (No Bed)", false, true},
        {3, "IP_NO_ED", "Inpatient (No ED)", true, false},
        {4, "IP_WITH_ED", "Inpatient (With ED)", true, true},
        {6, "DAYCASE_WITH_ED", "Daycase (With ED)", true, true},
        {10, "TELEMEDICINE", "Telemedicine", false, false},
        {42, "AMBULANCE_AIR_WATER", "Ambulance - Air or Water", false, false},
        {11, "", "Other (11)", false, false},
        {0, "", "Other (0)", false, false},
        {-3, "", "Other (-3)", false, false},
    };
    for (const auto& c : cases) {
        // Adds the code to any failure in this iteration, since the five checks carry no other
        // message.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(isEncounterType(c.code), !c.key.empty());
        EXPECT_EQ(encounterTypeKey(c.code), c.key);
        EXPECT_EQ(encounterTypeLabel(c.code), c.label);
        EXPECT_EQ(isAdmittedEncounterType(c.code), c.admitted);
        EXPECT_EQ(isEmergencyEncounterType(c.code), c.emergency);
    }
}

TEST(Vocabulary, DriversAndTheirBucketDefaults) {
    // Driver keys are checked in table order. The base value and the unit label are both looked up
    // by driver key.
    EXPECT_EQ(keysOf(costDrivers(), [](const auto& r) { return r.key; }),
              (std::vector<std::string>{"Duration", "Count", "RVU", "LOS", "Quantity", "Weight", "Fixed"}));
    EXPECT_EQ(driverDefaultBaseValue("Duration"), 30.0);
    EXPECT_EQ(driverDefaultBaseValue("Weight"), 1.0);
    EXPECT_EQ(driverUnitLabel("RVU"), "RVU points");
    struct Case {
        const char* bucket;
        const char* driver;
    };
    // A bucket key that is not known falls back to Count, as the nonsense case shows.
    for (auto c : std::vector<Case>{{"Allied", "Duration"}, {"OR", "Duration"}, {"ED", "Count"},
                                    {"Other", "Count"}, {"Prosthesis", "Quantity"}, {"Ward", "LOS"},
                                    {"nonsense", "Count"}}) {
        EXPECT_EQ(defaultDriverForBucket(c.bucket), c.driver) << c.bucket;
    }
    // Every bucket's default driver must be a known driver, so the defaults never name a key
    // outside costDrivers.
    for (const auto& b : costBuckets()) EXPECT_TRUE(isCostDriver(defaultDriverForBucket(b.key))) << b.key;
}

TEST(Vocabulary, WipCategoryByEncounterSpanAgainstThePeriod) {
    const std::int64_t day = 86400000;
    // The period runs from p0 to p1, a 365-day span. Only the positions relative to it matter.
    const std::int64_t p0 = 1000 * day, p1 = 1365 * day;
    struct Case {
        const char* name;
        std::optional<std::int64_t> start, end;
        std::optional<int> expected;
    };
    // From the cases: an encounter that starts before p0 and ends by p1 (ending exactly at p1
    // counts) is 1. One that starts before p0 and has no end, or ends after p1, is 2. One that
    // starts inside the period and runs past p1, or has no end, is 3. An encounter wholly inside
    // the period, one starting exactly at p0, or one with no start gets no category.
    const std::vector<Case> cases = {
        {"prior December to March", p0 - 20 * day, p0 + 70 * day, 1},
        {"before the period, ends on its last instant", p0 - day, p1, 1},
        {"before the period, no end", p0 - day, std::nullopt, 2},
        {"before the period, ends after it", p0 - day, p1 + day, 2},
        {"November of the period into next year", p1 - 50 * day, p1 + 30 * day, 3},
        {"in the period, no end", p0 + day, std::nullopt, 3},
        {"within the period", p0 + day, p0 + 3 * day, std::nullopt},
        {"starts on the first instant, within", p0, p1, std::nullopt},
        {"no start", std::nullopt, p0 + day, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wipCategoryFor(c.start, c.end, p0, p1), c.expected) << c.name;
}

// ---------------------------------------------------------------- shared rules

class ReadDohDate : public ::testing::Test {
protected:
    // Saves any existing TZ before overriding it so TearDown can put it back, and reloads the zone
    // after each change so the time utilities read the new TZ.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) m_savedTz = tz;
        ::setenv("TZ", "GST-4", 1);  // UTC+4 without daylight saving, no zone database needed
        orvane::timeutil::reloadTimeZone();
    }
    void TearDown() override {
        // When TZ was absent before, it is unset again rather than left as GST-4, which keeps
        // later tests on the process default.
        if (m_savedTz) ::setenv("TZ", m_savedTz->c_str(), 1); else ::unsetenv("TZ");
        orvane::timeutil::reloadTimeZone();
    }
    // Empty when TZ was unset at SetUp. TearDown treats that as "unset", not as an empty value.
    std::optional<std::string> m_savedTz;
};

// Day/month/year text is read as local wall-clock time, and out-of-range fields roll over instead
// of failing. For example, 31/02/2024 is 2 March, because February 2024 has 29 days. Likewise
// 23:75 on 31 December becomes 00:15 on 1 January.
TEST_F(ReadDohDate, ReadsDayMonthYearAsLocalTimeWithCarryOver) {
    struct Case {
        const char* text;
        int y, mo, d, h, mi;
    };
    const std::vector<Case> cases = {
        {"05/03/2024", 2024, 3, 5, 0, 0},
        {"5/3/2024 14:30", 2024, 3, 5, 14, 30},
        {"05/03/2024   9:05", 2024, 3, 5, 9, 5},
        {" 05/03/2024 ", 2024, 3, 5, 0, 0},
        {"31/02/2024", 2024, 3, 2, 0, 0},        // day carries into March
        {"15/13/2024", 2025, 1, 15, 0, 0},       // month carries into the next year
        {"31/12/2024 23:75", 2025, 1, 1, 0, 15}, // minutes carry through the year end
        {"01/01/2024 24:00", 2024, 1, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ms = readDohDate(std::string_view(c.text));
        ASSERT_TRUE(ms.has_value());
        // Converting back under the same TZ checks the calendar fields without depending on the
        // offset.
        const auto t = epochMsToLocal(*ms);
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
    }
}

// Worked example: 10:00Z on 5 March 2024 is 1709632800000 ms, and 14:00 at UTC+4 is the same
// instant. The bare date is local midnight, 14 hours earlier, giving 1709582400000.
TEST_F(ReadDohDate, ReadsIsoFormsAndRejectsEverythingElse) {
    // An instant with a zone is that instant wherever the reader is.
    EXPECT_EQ(readDohDate(std::string_view("2024-03-05T10:00:00Z")), 1709632800000);
    EXPECT_EQ(readDohDate(std::string_view("2024-03-05T14:00:00+04:00")), 1709632800000);
    EXPECT_EQ(readDohDate(std::string_view("2024-03-05T10:00:00.250Z")), 1709632800250);
    // Without a zone the wall-clock time is local (Dubai is UTC+4).
    EXPECT_EQ(readDohDate(std::string_view("2024-03-05T14:00")), 1709632800000);
    EXPECT_EQ(readDohDate(std::string_view("2024-03-05 14:00")), 1709632800000);
    EXPECT_EQ(readDohDate(std::string_view("2024-03-05")), 1709582400000);

    // The rejects cover wrong separators, two-digit years, an hour without minutes, single-digit
    // minutes, trailing text, and an offset without minutes. They also cover impossible ISO dates,
    // which are rejected even though the day/month/year form carries over.
    for (const char* bad : {"", "   ", "2024/03/05", "05-03-2024", "5/3/24", "05/03/2024 14", "05/03/2024 14:3",
                            "05/03/2024T14:30", "05/03/2024 14:30 extra", "123/03/2024", "2024-02-30",
                            "2024-13-01", "2024-03-05T25:00", "2024-03-05T10", "2024-03-05T10:00+4", "yesterday"}) {
        EXPECT_FALSE(readDohDate(std::string_view(bad)).has_value()) << '"' << bad << '"';
    }
    // An empty optional reads as no date, while a filled one reads like the string_view form.
    EXPECT_FALSE(readDohDate(std::optional<std::string>()).has_value());
    // Three-digit minutes are rejected here, although readDohDateIgnoringTextAfterMinutes below
    // accepts the same text.
    EXPECT_FALSE(readDohDate(std::string_view("05/03/2024 14:305")).has_value());
    EXPECT_TRUE(readDohDate(std::optional<std::string>("05/03/2024")).has_value());
}

// From the cases, the code's digits are collected in order, other characters are skipped, and the
// first five select the range. That is why "99213-25" and "A-8-0-0-5-0" still match. Fewer than
// five digits, or a value between rows, gives no bucket, and both range ends are inclusive.
TEST(SharedRules, CptRangeBucket) {
    struct Case {
        const char* code;
        std::optional<std::string_view> bucket;
    };
    const std::vector<Case> cases = {
        {"99213", "Physician"},
        {"99213-25", "Physician"},   // digits 9921325, first five 99213
        {"0010T", std::nullopt},     // four digits only
        {"", std::nullopt},
        {"90471", "Pharmacy"},
        {"90400", std::nullopt},     // between rows
        {"99500", std::nullopt},     // above the last E&M code
        {"36415", "OR"},
        {"00100", "Anaesthesia"},    // inclusive start
        {"01999", "Anaesthesia"},    // inclusive end
        {"02000", std::nullopt},
        {"70010", "Imaging"},
        {"93880", "Imaging"},        // vascular studies, not the cardiovascular row before it
        {"93800", std::nullopt},
        {"95250", "SPS"},
        {"98943", "Allied"},
        {"A-8-0-0-5-0", "Laboratory"},
    };
    for (const auto& c : cases) EXPECT_EQ(cptRangeBucket(c.code), c.bucket) << c.code;
    // Every range start has five characters, no start exceeds its end when compared as text, and
    // each range names a known bucket.
    for (const auto& r : cptRanges()) {
        EXPECT_EQ(r.start.size(), 5u);
        EXPECT_LE(r.start, r.end);
        EXPECT_TRUE(isCostBucket(r.bucket)) << r.bucket;
    }
}

// From the cases, activity types 3 and 4 choose a bucket by code. Type 3 falls back to Physician
// when the CPT range lookup finds nothing. Type 4 maps L8699 and C1776, in either case, to
// Prosthesis, and everything else, even an empty code, to Supplies. Other known types give a fixed
// bucket, and unknown types give Other.
TEST(SharedRules, DefaultActivityBucket) {
    struct Case {
        int type;
        const char* code;
        const char* bucket;
    };
    const std::vector<Case> cases = {
        {3, "99213", "Physician"}, {3, "36415", "OR"},       {3, "0010T", "Physician"}, {3, "90400", "Physician"},
        {3, "71045", "Imaging"},   {4, "L8699", "Prosthesis"}, {4, "l8699", "Prosthesis"}, {4, "C1776", "Prosthesis"},
        {4, "A4550", "Supplies"},  {4, "", "Supplies"},      {5, "0000-000", "Pharmacy"}, {6, "D0120", "Allied"},
        {8, "17-01", "Physician"}, {9, "L8699", "Other"},    {9, "99213", "Other"},     {7, "99213", "Other"},
        {0, "", "Other"},          {-1, "X", "Other"},
    };
    for (const auto& c : cases) EXPECT_EQ(defaultActivityBucket(c.type, c.code), c.bucket) << c.type << " " << c.code;
    // For every type except CPT and HCPCS, the table's defaultBucket must equal the function's
    // answer for an empty code, so the table and the function cannot drift apart.
    for (const auto& a : activityTypes()) {
        if (a.code != ActivityType::CPT && a.code != ActivityType::HCPCS) {
            EXPECT_EQ(defaultActivityBucket(a.code, ""), a.defaultBucket) << a.key;
        }
    }
}

// Matching ignores case, surrounding and inner spaces, hyphens and underscores, and it accepts a
// few aliases such as "allpat" and "Tot Exp". Empty, punctuation-only or partial names like "FTE"
// and "Floor Space" match nothing.
TEST(SharedRules, CanonicalStatistic) {
    struct Case {
        const char* name;
        std::optional<std::string_view> key;
    };
    const std::vector<Case> cases = {
        {"Tot Exp", "TotalExp"},      {"all-pats", "AllPats"},   {"allpat", "AllPats"},
        {"TOTALASS", "TotAss"},       {"headcount_ah", "HeadcountAH"}, {"Floor", "Floor"},
        {"floor frq", "Floorfrq"},    {" MedRec ", "Medrec"},    {"FTE", std::nullopt},
        {"", std::nullopt},           {"---", std::nullopt},     {"Floor Space", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalStatistic(c.name), c.key) << c.name;
    // Each canonical key maps to itself, which depends on the lower-cased keys being distinct as
    // checked in the first test.
    for (const auto& s : allocationStatistics()) EXPECT_EQ(canonicalStatistic(s.key), s.key);
}

// The looser reader accepts any text after HH:MM, such as seconds, a zone name or a third minute
// digit, and gives the same instant as the strict reading of the text up to the minutes. ISO text
// is read as before.
TEST_F(ReadDohDate, EncounterReadingIgnoresTextAfterTheMinutes) {
    const auto expected = readDohDate(std::string_view("05/03/2024 14:30"));
    ASSERT_TRUE(expected.has_value());
    for (const char* text : {"05/03/2024 14:30:59", "05/03/2024 14:30 GST", "5/3/2024 14:305"})
        EXPECT_EQ(readDohDateIgnoringTextAfterMinutes(text), expected) << text;
    // Only after the minutes: a date without a time still has to end there.
    EXPECT_FALSE(readDohDateIgnoringTextAfterMinutes("05/03/2024 noon").has_value());
    EXPECT_FALSE(readDohDateIgnoringTextAfterMinutes("05/03/2024 14:3").has_value());
    EXPECT_EQ(readDohDateIgnoringTextAfterMinutes("2024-03-05T10:00:00Z"), 1709632800000);
}
