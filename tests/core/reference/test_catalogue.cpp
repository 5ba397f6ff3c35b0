/*
 * Checks the fixed reference data for final and overhead cost-centre catalogue entries against
 * hard-coded counts, orders and field values. It also tests the lookup and search functions built
 * on that data. Final entries are checked for their derived ids, search terms and clinical
 * services, and for query tokenising, limits and exact-code lookup. Overhead entries are checked
 * for their allocation statistics and for resolving a workspace cost centre by code, name or type.
 * The default final cost centres are checked per bucket. The catalogues are read through accessor
 * functions only, so editing the tables means updating the numbers asserted here.
 */
#include "reference/catalogue.h"

#include "reference/vocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace orvane::reference;

namespace {

// Collects each entry's code in result order, so search results compare as plain string vectors;
// being a template, it serves both final and overhead result types.
template <class Entries>
std::vector<std::string> codesOf(const Entries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.code);
    return out;
}

// rfind from position 0 can only match at index 0, so this is true exactly when prefix begins s;
// an empty prefix always gives true.
bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// ---------------------------------------------------------------- final catalogue

TEST(FinalCatalogue, CountsPerProductTypeAndUniqueKeys) {
    const auto& cat = finalCatalogue();
    // ASSERT stops the test here because every later count assumes this size; 235 is the sum 184 +
    // 40 + 11 checked below.
    ASSERT_EQ(cat.size(), 235u);
    std::map<std::string, int> perType;
    std::set<std::string> codes, ids;
    int covid = 0;
    for (const auto& e : cat) {
        // operator[] inserts 0 for a product type seen first, so this tallies entries per type.
        ++perType[e.productType];
        // insert's second member is false when the key is already present, so each repeated code
        // or id fails once and names itself.
        EXPECT_TRUE(codes.insert(e.code).second) << "duplicate code " << e.code;
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
        EXPECT_TRUE(isCostBucket(e.bucket)) << e.code << " " << e.bucket;
        // For every final entry the modality field must equal the name.
        EXPECT_EQ(e.modality, e.name) << e.code;
        EXPECT_FALSE(e.nhcdcFunction.empty() || e.service.empty() || e.specialty.empty()) << e.code;
        // The COVID count covers every code with the C19 prefix, whatever its product type; seven
        // of the fifteen are in the non-patient list of the next test.
        if (startsWith(e.code, "C19")) ++covid;
    }
    EXPECT_EQ(perType.size(), 3u);
    EXPECT_EQ(perType[std::string(kProductTypePatientFinal)], 184);
    EXPECT_EQ(perType[std::string(kProductTypePatientIntermediate)], 40);
    EXPECT_EQ(perType[std::string(kProductTypeNonPatient)], 11);
    EXPECT_EQ(covid, 15);
    EXPECT_EQ(cat.front().code, "Otherserv");
    EXPECT_EQ(cat.back().code, "Imprest");
    // The overall size counts final plus overhead entries, 235 + 26 = 261, the same two numbers
    // the availability text shows.
    EXPECT_EQ(catalogueSize(), 261u);
    EXPECT_EQ(catalogueAvailabilityText(), "235 final + 26 overhead available");
}

TEST(FinalCatalogue, NonPatientEntriesAreExactlyTheListedOnes) {
    std::vector<std::string> nonPatient;
    for (const auto& e : finalCatalogue())
        if (e.productType == kProductTypeNonPatient) nonPatient.push_back(e.code);
    // Vector equality compares order too, so these eleven codes must appear in catalogue order,
    // with the first being the catalogue's front entry.
    EXPECT_EQ(nonPatient, (std::vector<std::string>{"Otherserv", "ClinTrial", "Research", "Teaching", "C19MngSupp",
                                                    "C19Otherserv", "C19AgeCare", "C19ClinTrial", "C19PubHealth",
                                                    "C19Research", "C19Teaching"}));
    // Only eight of the forty intermediate entries are spot-checked by code; the dereference
    // assumes each code exists.
    for (const char* code : {"Angioimag", "Clinbio", "AnimHou", "MfedDrugs", "Tpn", "Dispense", "Highdrugs", "Imprest"})
        EXPECT_EQ(findFinalCatalogueEntry(code)->productType, kProductTypePatientIntermediate) << code;
    // Same-named entries in other groups keep their own type.
    EXPECT_EQ(findFinalCatalogueEntry("Angiosps")->productType, kProductTypePatientFinal);
    EXPECT_EQ(findFinalCatalogueEntry("Genetics")->productType, kProductTypePatientFinal);
}

TEST(FinalCatalogue, ClinicalServiceFollowsTheBucketExceptWhereListed) {
    // Any entry not listed in exceptions gets its clinical service from its bucket through this
    // map.
    const std::map<std::string, std::string> byBucket = {
        {"Allied", "Allied Health"}, {"Prosthesis", "Allied Health"}, {"OP", "Outpatient Clinic"},
        {"Ward", "Ward"}, {"Laboratory", "Laboratory"}, {"Imaging", "Imaging"}, {"ICU", "ICU"},
        {"SPS", "Special Procedure Suite"}, {"ED", "Emergency Department"}, {"Anaesthesia", "Anaesthesia"},
        {"OR", "Operating Room"}, {"Pharmacy", "Pharmacy"}, {"Other", "Other clinical"}};
    const std::map<std::string, std::string> exceptions = {
        {"Research", "Research"},       {"Hith", "Home Health"},         {"Outcomm", "Community Outreach"},
        {"Genetics", "Genetics"},       {"Rehab", "Rehabilitation"},     {"MHInpSAGen", "Sub-Acute Care"},
        {"Daysurg", "Day Surgery"},     {"Imprest", "Pharmacy"},         {"Geriatrics", "Physician Geriatric Medicine"},
        {"Clinimmun", "Medical Allergy Immunology"}, {"Radonc", "Physician Radiation Oncology"},
        {"Psychiatry", "Physician Psychiatry"},      {"Cardiothor", "Physician Thoracic Surgery"},
        {"Vascular", "Physician Vascular Surgery"},  {"Tpn", "HCPCS"}, {"Dispense", "Pharmacy"}};
    for (const auto& e : finalCatalogue()) {
        // Exceptions are checked first, so a listed code is compared with its own value even when
        // its bucket also appears in byBucket.
        if (auto it = exceptions.find(e.code); it != exceptions.end()) {
            EXPECT_EQ(e.clinicalService, it->second) << e.code;
        } else {
            // ASSERT ends the test at the first unmapped bucket, because at() would throw on it
            // below.
            ASSERT_TRUE(byBucket.count(e.bucket)) << e.code << " has no listed clinical service";
            EXPECT_EQ(e.clinicalService, byBucket.at(e.bucket)) << e.code;
        }
    }
}

TEST(FinalCatalogue, DerivedIdsAndSearchTerms) {
    struct Case {
        const char* code;
        const char* id;
        std::vector<std::string> terms;
    };
    // Ids are "doh-final-" plus the lower-cased code with a blank turned into a hyphen, e.g.
    // "Anaesthesiaar ea" becomes "doh-final-anaesthesiaar-ea". Search terms are lower-case single
    // words compared in order, and the C19 entries carry "covid" rather than "c19".
    const std::vector<Case> cases = {
        {"C19 Community", "doh-final-c19-community", {"covid", "community", "services"}},
        {"C19MngSupp", "doh-final-c19mngsupp", {"covid", "management", "and", "support", "other", "nonpatient"}},
        {"Anaesthesiaar ea", "doh-final-anaesthesiaar-ea", {"patient", "induction", "anaesthesia", "area"}},
        {"AntiCo", "doh-final-antico",
         {"anti", "coagulant", "service", "cardiology", "and", "interventional"}},  // "–" splits words
        {"PO", "doh-final-po", {"orthotics", "and", "prosthetics"}},
        {"Ct", "doh-final-ct", {"computed", "tomography", "non", "invasive", "radiology"}},
    };
    for (const auto& c : cases) {
        const auto* e = findFinalCatalogueEntry(c.code);
        ASSERT_NE(e, nullptr) << c.code;
        EXPECT_EQ(e->id, c.id);
        EXPECT_EQ(e->searchTerms, c.terms) << c.code;
    }
    // Code lookup is exact and case-sensitive, so a lower-cased code that exists in another case
    // returns nullptr.
    EXPECT_EQ(findFinalCatalogueEntry("c19 community"), nullptr);  // codes are exact
}

TEST(FinalCatalogue, Search) {
    struct Case {
        const char* name;
        const char* query;
        int limit;
        std::vector<std::string> codes;
    };
    // Results keep catalogue order and are cut at the limit. Queries are trimmed and lower-cased,
    // and one-letter tokens are dropped. Each remaining token must match some field of the entry,
    // though not all in the same one. A zero or negative limit gives nothing.
    const std::vector<Case> cases = {
        {"specialty, name and code", "cardiology", 50,
         {"AntiCo", "Cardio", "Heachest", "Hypertension", "Angiosps", "Cardcath"}},
        {"upper case and blanks", "  CARDIOLOGY ", 50,
         {"AntiCo", "Cardio", "Heachest", "Hypertension", "Angiosps", "Cardcath"}},
        {"limit keeps catalogue order", "cardiology", 2, {"AntiCo", "Cardio"}},
        {"one-letter token ignored", "a icu", 50,
         {"Speccn", "Ccu", "Hdicu", "Aicu", "Cticu", "Gencritcare", "Nicu", "OtherCritCare", "Paedicu", "Psychicu",
          "Scnicu", "C19CritCare"}},
        {"every token must match", "mental inpatient", 50,
         {"MHInpFr", "MHInpPN", "MHInpAGen", "MHInpSAGen", "MHInpCAd", "MHInpSCAd", "MHInpOp", "MHInpSOp"}},
        {"tokens match across fields", "surgery ward", 50, {"Daysurgward"}},
        {"code with a blank", "mhcomreso p", 50, {"MHComResO p"}},  // "p" dropped
        {"clinical service", "medical allergy", 50, {"Clinimmun"}},
        {"nothing", "zzz", 50, {}},
        {"zero limit", "cardiology", 0, {}},
        {"negative limit", "cardiology", -5, {}},
    };
    // Each case compares the ordered codes and names the case on failure.
    for (const auto& c : cases) EXPECT_EQ(codesOf(searchFinalCatalogue(c.query, c.limit)), c.codes) << c.name;

    // With no limit given the search returns 50 entries, so the empty query yields the first 50 in
    // catalogue order.
    const auto all = searchFinalCatalogue("");
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all.front().code, "Otherserv");
    EXPECT_EQ(searchFinalCatalogue("", 300).size(), 235u);
    // Both one-letter tokens are dropped, leaving no filter, so the result equals the empty
    // query's with the larger limit.
    EXPECT_EQ(searchFinalCatalogue("a b", 300).size(), 235u);  // all tokens dropped: everything matches
    // This three-byte query also returns the whole catalogue, so it leaves no token to filter by
    // even though its byte length exceeds one.
    EXPECT_EQ(searchFinalCatalogue("\xE2\x80\x93", 300).size(), 235u);  // one character, three bytes
}

// ---------------------------------------------------------------- overhead catalogue

TEST(OverheadCatalogue, EntriesAndTheirFields) {
    const auto& cat = overheadCatalogue();
    // Each of the 26 overhead entries has a unique "OH-" code, exactly three valid allocation
    // statistics and a description.
    ASSERT_EQ(cat.size(), 26u);
    std::set<std::string> codes;
    for (const auto& e : cat) {
        EXPECT_TRUE(codes.insert(e.code).second) << e.code;
        EXPECT_TRUE(startsWith(e.code, "OH-")) << e.code;
        ASSERT_EQ(e.allocationStats.size(), 3u) << e.code;
        for (const auto& s : e.allocationStats) EXPECT_TRUE(isAllocationStatistic(s)) << e.code << " " << s;
        EXPECT_FALSE(e.description.empty());
    }
    // Overhead ids follow "doh-overhead-" plus the lower-cased code, e.g. OH-EXEC gives
    // "doh-overhead-oh-exec".
    EXPECT_EQ(cat.front().id, "doh-overhead-oh-exec");
    // Index 19 is fixed here; the hospital overhead suggestions in the template tests rely on the
    // same position.
    EXPECT_EQ(cat[19].code, "OH-TRANS");
    EXPECT_EQ(cat.back().code, "OH-INSMED");

    struct Case {
        const char* code;
        std::vector<std::string> terms;
    };
    // Unlike final entries, overhead search terms may be multi-word phrases such as "nurse
    // manager".
    const std::vector<Case> cases = {
        {"OH-MAINT", {"maintenance", "engineering", "repairs", "facilities", "building", "hvac", "plumbing", "electrical"}},
        {"OH-INSPROP", {"insurance", "property", "building insurance", "asset insurance"}},
        {"OH-EXEC", {"executive", "services", "hospital", "management", "ceo", "admin", "leadership"}},
        {"OH-NURS", {"nursing", "administration", "nurse manager", "cno", "chief nursing"}},
    };
    for (const auto& c : cases) EXPECT_EQ(findOverheadCatalogueEntryByCode(c.code)->searchTerms, c.terms) << c.code;
}

TEST(OverheadCatalogue, Search) {
    // The default limit returns all 26 entries here, while an explicit limit of 5 cuts the list.
    EXPECT_EQ(searchOverheadCatalogue("").size(), 26u);
    EXPECT_EQ(searchOverheadCatalogue("", 5).size(), 5u);
    EXPECT_EQ(codesOf(searchOverheadCatalogue("nurse manager")), (std::vector<std::string>{"OH-NURS"}));
    EXPECT_EQ(codesOf(searchOverheadCatalogue("FACILITIES")),
              (std::vector<std::string>{"OH-CLEAN", "OH-MAINT", "OH-SEC", "OH-ENERGY", "OH-UTIL", "OH-LAUN",
                                        "OH-FOOD", "OH-TRANS"}));
    // The query matches inside the codes regardless of case: every code starting "OH-I" is
    // returned, in catalogue order.
    EXPECT_EQ(codesOf(searchOverheadCatalogue("oh-i")),
              (std::vector<std::string>{"OH-INFCTRL", "OH-IT", "OH-INSPROP", "OH-INSMED"}));
    // A one-letter token counts here: only "executive" and "textiles" hold an x.
    EXPECT_EQ(codesOf(searchOverheadCatalogue("x")), (std::vector<std::string>{"OH-EXEC", "OH-LAUN"}));
    // Every token must match: "x" alone finds two entries, and adding "ceo" leaves one.
    EXPECT_EQ(codesOf(searchOverheadCatalogue("x ceo")), (std::vector<std::string>{"OH-EXEC"}));
    // Here the one-letter "q" is kept as a token and matches nothing, so the result is empty even
    // though "cssd" alone would match.
    EXPECT_EQ(searchOverheadCatalogue("cssd q").size(), 0u);
}

TEST(OverheadCatalogue, FindsTheEntryOfAWorkspaceCostCentre) {
    struct Case {
        const char* name;
        const char* ccCode;
        const char* ccName;
        std::optional<std::string_view> type;
        const char* expected;  // nullptr: none
    };
    // Resolution tries the code regardless of case first, then a name key that ignores case,
    // blanks and punctuation, then the given overhead type. "&" vanishes from the name key but the
    // word "and" stays, so "Linen and Laundry" misses on name and needs the type. An unknown type
    // or an empty cost centre gives nullptr.
    const std::vector<Case> cases = {
        {"code in any case", "oh-fin", "Accounts", std::nullopt, "OH-FIN"},
        {"code beats name", "OH-IT", "Finance", std::nullopt, "OH-IT"},
        {"name with another code", "CC-17", "Linen & Laundry Services", std::nullopt, "OH-LAUN"},
        {"name key ignores case and punctuation", "CC-1", "  CSSD ", std::nullopt, "OH-CSSD"},
        {"'and' stays in the key", "CC-17", "Linen and Laundry Services", std::nullopt, nullptr},
        {"type after failed name", "CC-17", "Linen and Laundry Services", "laundry_linen", "OH-LAUN"},
        {"name beats type", "CC-2", "Security", "finance", "OH-SEC"},
        {"several types share a code", "CC-3", "Legal Office", "legal", "OH-EXEC"},
        {"unknown type", "CC-4", "Something", "made_up", nullptr},
        {"nothing matches", "CC-5", "Something", std::nullopt, nullptr},
        {"empty cost centre", "", "", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const auto* e = findOverheadCatalogueEntry(c.ccCode, c.ccName, c.type);
        if (c.expected) {
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(e->code, c.expected) << c.name;
        } else {
            EXPECT_EQ(e, nullptr) << c.name;
        }
    }

    // A test-local type with code, name and an optional overhead type is accepted by the overload
    // taking a cost-centre object.
    struct CostCentre {
        std::string code, name;
        std::optional<std::string> dohOverheadType;
    };
    EXPECT_EQ(findOverheadCatalogueEntry(CostCentre{"CC-9", "Porters", std::string("portering")})->code, "OH-TRANS");
    // Without the type, neither "CC-9" nor "Porters" resolves, so the result is nullptr.
    EXPECT_EQ(findOverheadCatalogueEntry(CostCentre{"CC-9", "Porters", std::nullopt}), nullptr);
}

TEST(OverheadCatalogue, TypeTableAndDefaultFinalCostCentres) {
    // There are 25 type mappings for 26 entries, and several types share a code; each mapped code
    // must exist in the overhead catalogue.
    ASSERT_EQ(overheadTypeMappings().size(), 25u);
    for (const auto& m : overheadTypeMappings())
        EXPECT_NE(findOverheadCatalogueEntryByCode(m.code), nullptr) << m.overheadType;
    EXPECT_EQ(overheadCodeForType("supply_chain"), "OH-CSSD");
    // Type keys are case-sensitive: "supply_chain" maps, but "Supply_Chain" is not a known type.
    EXPECT_FALSE(isDohOverheadType("Supply_Chain"));

    // There are 15 default final cost centres, and every cost bucket must have one. Their codes
    // are their own, so none may also be a final catalogue code.
    ASSERT_EQ(defaultFinalCostCenters().size(), 15u);
    for (const auto& b : costBuckets()) {
        const auto* d = defaultFinalCostCenterForBucket(b.key);
        ASSERT_NE(d, nullptr) << b.key;
        EXPECT_EQ(findFinalCatalogueEntry(d->code), nullptr) << d->code;  // own codes, not catalogue ones
    }
    const auto* other = defaultFinalCostCenterForBucket("Other");
    EXPECT_EQ(other->code, "HH-001");
    EXPECT_EQ(other->name, "Hospital in the Home (HITH)");
    EXPECT_EQ(defaultFinalCostCenterForBucket("SPS")->clinicalService, "Special Procedure Suite");
    // Bucket keys are case-sensitive, so "other" finds no default while "Other" does.
    EXPECT_EQ(defaultFinalCostCenterForBucket("other"), nullptr);
}
