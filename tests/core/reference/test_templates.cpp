/*
 * Tests facility templates and the cost-centre suggestions built from them. The data covered is
 * the clinical services, the standard-name aliases, one template per facility type and the
 * normalising and resolving of standard names to final catalogue codes. suggestFinalCostCenters
 * looks up the built-in template for a facility type and combines it with the ticked services.
 * suggestFinalCostCentersFrom takes a template directly, so custom templates can exercise the
 * filters, the per-bucket maximums and the fallback used when filtering leaves nothing. Expected
 * lists are hard-coded in catalogue and template order, so data changes must be mirrored here.
 */
#include "reference/templates.h"

#include "reference/catalogue.h"
#include "reference/vocabulary.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace orvane::reference;

namespace {

// Collects suggestion codes in order, for comparing whole suggestion lists.
std::vector<std::string> codesOf(const std::vector<FinalCostCenterSuggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.code);
    return out;
}

// True when some alias's standard name normalises to the same key as name. The name is then found
// in the alias table itself, not by matching catalogue names or specialties.
bool resolvesThroughAlias(std::string_view name) {
    const auto wanted = normaliseStandardName(name);
    const auto aliases = standardNameAliases();
    return std::any_of(aliases.begin(), aliases.end(),
                       [&](const StandardNameAlias& a) { return normaliseStandardName(a.standardName) == wanted; });
}

}  // namespace

TEST(FacilityTemplates, TablesAreConsistentWithTheCatalogueAndFacilityTypes) {
    // There are eleven services, from "emergency" to "hith"; each service's buckets must be real
    // cost buckets and its defaultFor entries real facility types.
    ASSERT_EQ(clinicalServices().size(), 11u);
    EXPECT_EQ(clinicalServices().front().id, "emergency");
    EXPECT_EQ(clinicalServices().back().id, "hith");
    for (const auto& s : clinicalServices()) {
        for (auto b : s.buckets) EXPECT_TRUE(isCostBucket(b)) << s.id;
        for (auto t : s.defaultFor) EXPECT_TRUE(orvane::store::isFacilityType(t)) << s.id << " " << t;
    }

    // Each of the 69 aliases points at an existing catalogue entry whose name and bucket it
    // repeats, so the alias table must follow any catalogue rename.
    ASSERT_EQ(standardNameAliases().size(), 69u);
    for (const auto& a : standardNameAliases()) {
        const auto* e = findFinalCatalogueEntry(a.code);
        ASSERT_NE(e, nullptr) << a.standardName;
        EXPECT_EQ(e->name, a.catalogueName) << a.standardName;
        EXPECT_EQ(e->bucket, a.bucket) << a.standardName;
    }

    const auto& types = orvane::store::facilityTypes();
    ASSERT_EQ(facilityTemplates().size(), types.size());
    // Templates are listed in the same order as the facility types, template i belonging to type
    // i.
    for (std::size_t i = 0; i < types.size(); ++i) {
        const auto& t = facilityTemplates()[i];
        EXPECT_EQ(t.facilityType, types[i].key);
        // Every template's overhead defaults begin with the same four codes in this order.
        ASSERT_GE(t.overheadDefaults.size(), 4u);
        EXPECT_EQ(std::vector<std::string_view>(t.overheadDefaults.begin(), t.overheadDefaults.begin() + 4),
                  (std::vector<std::string_view>{"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS"}));
        for (auto code : t.overheadDefaults) EXPECT_NE(findOverheadCatalogueEntryByCode(code), nullptr) << code;
        for (const auto& [bucket, max] : t.maxPerBucket) EXPECT_TRUE(isCostBucket(bucket)) << t.facilityType;
        for (auto code : t.excludedCodes) EXPECT_NE(findFinalCatalogueEntry(code), nullptr) << code;

        // Every template name resolves in the alias step, not through a catalogue guess.
        for (auto name : t.requiredNames) EXPECT_TRUE(resolvesThroughAlias(name)) << t.facilityType << ": " << name;
        for (const auto& [service, names] : t.namesByService) {
            EXPECT_NE(findClinicalService(service), nullptr) << t.facilityType << " " << service;
            for (auto name : names) {
                EXPECT_TRUE(resolvesThroughAlias(name)) << t.facilityType << ": " << name;
                // Home healthcare is the one type whose per-service names need not also be
                // required names; for it they are added only when their service is ticked.
                if (t.facilityType != "home-healthcare") {
                    EXPECT_NE(std::find(t.requiredNames.begin(), t.requiredNames.end(), name), t.requiredNames.end())
                        << t.facilityType << ": " << name << " is not required";
                }
            }
        }
    }
}

TEST(FacilityTemplates, NameNormalisationAndResolution) {
    struct Norm {
        const char* in;
        const char* out;
    };
    // Normalising lower-cases the name and cuts from the first "(" to the first ")". It also turns
    // "&" into "and", turns other punctuation into blanks, collapses whitespace and trims. An
    // unclosed "(" is only blanked, and "A (b (c) d) e" keeps "d) e", whose ")" then becomes a
    // blank.
    for (auto c : std::vector<Norm>{
             {"Post Anesthesia Care Unit (PACU)", "post anesthesia care unit"},
             {"Cleaning, Linen & Patient Food", "cleaning linen and patient food"},
             {"Sub - Acute Care", "sub acute care"},
             {"A (b (c) d) e", "a d e"},  // "(b (c)" is the shortest part from the first "("
             {"Unclosed (part", "unclosed part"},
             {"  Women's   Health\tClinic ", "women s health clinic"},
             {"", ""},
             {"(all gone)", ""},
         }) {
        EXPECT_EQ(normaliseStandardName(c.in), c.out) << c.in;
    }

    struct Resolve {
        const char* name;
        std::optional<std::string> code;
    };
    // Resolution tries aliases on the normalised name, then catalogue names, then specialties,
    // taking the first entry in catalogue order on a tie. Names matching none give nullopt.
    for (const auto& c : std::vector<Resolve>{
             {"Post Anesthesia Care Unit (PACU)", "Recoverrooms"},
             {"post anesthesia care unit", "Recoverrooms"},       // alias matched after normalising
             {"Physician - General Practice", "Genmed"},
             {"Computerized Tomography", "Ct"},                   // alias without its parenthesis
             {"Computed Tomography (CT)", "Ct"},                  // catalogue name
             {"Lithotripsy Suites", "Lithotrip"},
             {"Angiography", "Angiosps"},                         // first of two same-named entries
             {"Clinical Services - Medicine", "Hyperbaric"},      // specialty, first in catalogue order
             {"Trauma", "Emergtrauma"},                           // name before the specialty "Trauma centre"
             {"Nothing like it", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(resolveStandardName(c.name), c.code) << c.name;
    }
}

TEST(FacilityTemplates, SuggestionsForEveryFacilityTypeWithItsDefaultServices) {
    struct Expected {
        const char* type;
        std::vector<std::string> services;
        std::vector<std::string> finals;
        std::size_t overheads;
    };
    // Each row gives a facility type's default services, the final suggestions for those services
    // in order and the overhead suggestion count.
    const std::vector<Expected> table = {
        {"hospital",
         {"emergency", "icu", "surgery", "inpatient", "outpatient", "laboratory", "imaging", "pharmacy", "allied", "sps"},
         {"Emergmed", "Gencritcare", "Or", "Recoverrooms", "Genward", "Daysurgward", "Genmed", "Genpath", "Plainrad",
          "Genpharm", "Physiotherapy", "Cardcath"},
         26},
        {"day-surgery-center", {"surgery"},
         {"Daysurg", "Or", "Anaesth", "Recoverrooms", "Endoscopic", "Genprocsuites", "Dispense"}, 12},
        {"rehabilitation-center", {"inpatient", "allied"},
         {"Rehab", "Physiotherapy", "Occupatther", "Speech", "Socialwork", "Genward", "Imprest"}, 11},
        {"long-term-care", {"inpatient"},
         {"Genward", "Palcare", "MHInpSAGen", "Genmed", "Geriatrics", "Dietetics", "Socialwork", "Imprest"}, 11},
        {"mental-health", {"inpatient"},
         {"Psychiatry", "MHComAGen", "MHComCAd", "MHComOp", "MHInpSAGen", "MHClozClin", "MHComAOT"}, 10},
        {"diagnostic-center", {"laboratory", "imaging"},
         {"Plainrad", "Ct", "Mri", "Ultrasound", "Nuclmed", "Angioimag", "Genpath", "Clinbio", "Haemat", "Microbio"},
         10},
        {"ambulatory-care", {"outpatient", "pharmacy"},
         {"Genmed", "Cardio", "Dermat", "Diabetes", "Plainrad", "Specimen", "Dispense", "Physiotherapy"}, 10},
        {"home-healthcare", {"outpatient", "pharmacy", "allied", "hith"},
         {"Hith", "Outcomm", "Commmed", "Outpatother", "Occupatmed", "Dispense", "Physiotherapy", "Occupatther",
          "Socialwork"},
         7},
        {"specialty-center", {"outpatient", "sps"},
         {"Oncology", "Cardio", "Neurostroke", "Orthpaed", "Renal", "Cardcath", "Endoscopic", "Genprocsuites",
          "Genpharm", "Genmed"},
         11},
        {"primary-care", {"outpatient"},
         {"Genmed", "Paedgenmed", "Obsgynaegen", "Diabetes", "Dispense", "Specimen", "Dietetics", "Socialwork"}, 8},
    };
    // The table covers every facility type, so adding a type requires a new row.
    ASSERT_EQ(table.size(), orvane::store::facilityTypes().size());
    for (const auto& row : table) {
        SCOPED_TRACE(row.type);
        const auto services = defaultServicesFor(row.type);
        EXPECT_EQ(services, row.services);
        const auto finals = suggestFinalCostCenters(row.type, services);
        EXPECT_EQ(codesOf(finals), row.finals);
        for (const auto& s : finals) {
            const auto* e = findFinalCatalogueEntry(s.code);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(s.name, e->name);
            EXPECT_EQ(s.bucket, e->bucket);
            EXPECT_EQ(s.clinicalService, e->clinicalService);
            // Each suggestion copies name, bucket and clinical service from its catalogue entry,
            // and applicableTo holds only the requested type.
            EXPECT_EQ(s.applicableTo, std::vector<std::string>{row.type});
        }
        const auto overheads = suggestOverheadCostCenters(row.type);
        EXPECT_EQ(overheads.size(), row.overheads);
        // Each overhead after the first must have a higher catalogue index than the one before, so
        // suggestions keep catalogue order without repeats; the first is exempt because lastIndex
        // starts at 0.
        std::size_t lastIndex = 0;
        for (const auto& o : overheads) {
            const auto& cat = overheadCatalogue();
            const auto it = std::find_if(cat.begin(), cat.end(), [&](const auto& e) { return e.code == o.code; });
            ASSERT_NE(it, cat.end());
            const auto index = static_cast<std::size_t>(it - cat.begin());
            EXPECT_TRUE(&o == &overheads.front() || index > lastIndex) << o.code << " out of catalogue order";
            lastIndex = index;
            EXPECT_EQ(o.allocationStats, it->allocationStats);
            EXPECT_EQ(o.applicableTo, std::vector<std::string>{row.type});
        }
    }
    // A hospital gets all 26 overhead entries, so its indices match the catalogue's, and position
    // 19 is OH-TRANS as in the catalogue test.
    const auto hospital = suggestOverheadCostCenters("hospital");
    EXPECT_EQ(hospital[3].code, "OH-HIM");
    EXPECT_EQ(hospital[19].code, "OH-TRANS");
}

TEST(FacilityTemplates, TickedServicesAndTheirOrder) {
    struct Case {
        const char* name;
        const char* type;
        std::vector<std::string> services;
        std::vector<std::string> finals;
    };
    // Required names come first, then names of ticked services in tick order. Unknown or repeated
    // ticks add nothing. Names resolving to a code already suggested collapse into its first
    // place, as with the three Genmed names for primary care.
    const std::vector<Case> cases = {
        {"hospital without services keeps its required names", "hospital", {},
         {"Emergmed", "Gencritcare", "Or", "Recoverrooms", "Genward", "Daysurgward", "Genmed", "Genpath", "Plainrad",
          "Genpharm", "Physiotherapy", "Cardcath"}},
        {"home health care, hith only", "home-healthcare", {"hith"},
         {"Hith", "Outcomm", "Commmed", "Outpatother", "Occupatmed"}},
        {"home health care adds allied names at the end", "home-healthcare", {"hith", "allied"},
         {"Hith", "Outcomm", "Commmed", "Outpatother", "Occupatmed", "Physiotherapy", "Occupatther", "Socialwork"}},
        {"pharmacy ticked before allied comes first", "home-healthcare", {"pharmacy", "allied"},
         {"Hith", "Outcomm", "Commmed", "Outpatother", "Occupatmed", "Dispense", "Physiotherapy", "Occupatther",
          "Socialwork"}},
        {"unknown and repeated services add nothing", "home-healthcare", {"nonsense", "allied", "allied"},
         {"Hith", "Outcomm", "Commmed", "Outpatother", "Occupatmed", "Physiotherapy", "Occupatther", "Socialwork"}},
        {"three names for Genmed give one suggestion at the first place", "primary-care", {},
         {"Genmed", "Paedgenmed", "Obsgynaegen", "Diabetes", "Dispense", "Specimen", "Dietetics", "Socialwork"}},
    };
    for (const auto& c : cases) EXPECT_EQ(codesOf(suggestFinalCostCenters(c.type, c.services)), c.finals) << c.name;
}

TEST(FacilityTemplates, UnknownFacilityTypeGivesNothing) {
    // Facility type keys are exact, so "Hospital" and the unknown "clinic" both give empty results
    // and no template.
    EXPECT_TRUE(suggestFinalCostCenters("clinic", {"outpatient"}).empty());
    EXPECT_TRUE(suggestOverheadCostCenters("Hospital").empty());
    EXPECT_TRUE(defaultServicesFor("clinic").empty());
    EXPECT_EQ(findFacilityTemplate("clinic"), nullptr);
}

TEST(FacilityTemplates, NoTypeEverGetsCovidOrForeignNonPatientEntries) {
    // Over every type and every single ticked service, and the fallback of each bucket.
    for (const auto& type : orvane::store::facilityTypes()) {
        // The tick sets are none, the type's defaults, and each clinical service alone.
        std::vector<std::vector<std::string>> tickSets = {{}, defaultServicesFor(type.key)};
        for (const auto& s : clinicalServices()) tickSets.push_back({std::string(s.id)});
        for (const auto& ticks : tickSets) {
            const auto finals = suggestFinalCostCenters(type.key, ticks);
            EXPECT_FALSE(finals.empty()) << type.key;
            // Every combination must give between 1 and 18 suggestions with no repeats and no C19
            // code. Only a hospital may receive non-patient entries.
            EXPECT_LE(finals.size(), 18u);
            std::set<std::string> seen;
            for (const auto& s : finals) {
                EXPECT_TRUE(seen.insert(s.code).second) << type.key << " repeats " << s.code;
                EXPECT_NE(s.code.rfind("C19", 0), 0u) << type.key << " " << s.code;
                if (std::string_view(type.key) != "hospital") {
                    EXPECT_NE(findFinalCatalogueEntry(s.code)->productType, kProductTypeNonPatient)
                        << type.key << " " << s.code;
                }
            }
        }
    }
}

TEST(FacilityTemplates, FilteringMaximumsAndFallbackOnCustomTemplates) {
    // Builds a template with only type, required names, exclusions and maximums set, leaving every
    // other field at its default.
    auto tpl = [](std::string_view type, std::vector<std::string_view> names, std::vector<std::string_view> excluded,
                  std::vector<std::pair<std::string_view, int>> max) {
        FacilityTemplate t;
        t.facilityType = type;
        t.requiredNames = std::move(names);
        t.excludedCodes = std::move(excluded);
        t.maxPerBucket = std::move(max);
        return t;
    };
    struct Case {
        const char* name;
        FacilityTemplate t;
        std::vector<std::string> services;
        std::vector<std::string> finals;
    };
    // Filters drop unresolvable names, excluded codes and C19 entries, plus non-patient entries
    // for any type but a hospital. A bucket maximum keeps the first entries, so OP at 2 keeps
    // Dental and Burns and drops Urology. When filtering leaves nothing, the fallback lists the
    // ticked services' bucket entries in catalogue order. It ignores exclusions and maximums, so
    // Renal and many SPS entries return, but still drops non-patient entries outside a hospital.
    const std::vector<Case> cases = {
        {"non-patient kept for a hospital", tpl("hospital", {"Research", "Physiotherapy"}, {}, {}), {},
         {"Research", "Physiotherapy"}},
        {"non-patient dropped elsewhere", tpl("primary-care", {"Research", "Physiotherapy"}, {}, {}), {},
         {"Physiotherapy"}},
        {"C19 dropped even for a hospital", tpl("hospital", {"COVID-19 Community services", "Dental"}, {}, {}), {},
         {"Dental"}},
        {"unresolvable names dropped", tpl("hospital", {"No such service", "Dental"}, {}, {}), {}, {"Dental"}},
        {"excluded codes", tpl("primary-care", {"Dental", "Burns", "Urology"}, {"Burns"}, {}), {}, {"Dental", "Urology"}},
        {"maximum per bucket keeps the first ones", tpl("primary-care", {"Dental", "Burns", "Urology", "Dietetics", "Podiatry"},
                                                        {}, {{"OP", 2}, {"Allied", 5}}),
         {}, {"Dental", "Burns", "Dietetics", "Podiatry"}},
        {"maximum of zero empties a bucket", tpl("primary-care", {"Dental", "Dietetics"}, {}, {{"OP", 0}}), {},
         {"Dietetics"}},
        {"fallback: Other bucket without non-patient entries", tpl("home-healthcare", {"Research"}, {}, {}), {"hith"},
         {"Hith", "Outcomm", "Genetics", "OtherClinServ", "Medhot", "Resser", "Tranloun", "PatTransport"}},
        {"fallback: a hospital keeps non-patient entries", tpl("hospital", {}, {}, {}), {"hith"},
         {"Otherserv", "ClinTrial", "Research", "Teaching", "Hith", "Outcomm", "Genetics", "OtherClinServ", "Medhot",
          "Resser", "Tranloun", "PatTransport"}},
        {"fallback ignores exclusions and maximums", tpl("primary-care", {"Burns"}, {"Burns", "Renal"}, {{"SPS", 1}}),
         {"sps"},
         {"Renal", "Radiotherapy", "Lungfunc", "Ect", "Physiolabs", "Respiratlabs", "Sleeplabs", "Hyperbaric",
          "Noninvasiveca r", "Angiosps", "Cardcath", "Genprocsuites", "Endoscopic", "Lithotrip"}},
        {"fallback without known services is empty", tpl("primary-care", {}, {}, {}), {"nonsense"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(codesOf(suggestFinalCostCentersFrom(c.t, c.services)), c.finals) << c.name;

    // Outpatient covers OP and Physician: far more than the fallback keeps.
    const auto fallback = suggestFinalCostCentersFrom(tpl("primary-care", {}, {}, {}), {"outpatient"});
    ASSERT_EQ(fallback.size(), static_cast<std::size_t>(kFallbackSuggestionLimit));
    EXPECT_EQ(fallback.front().code, "Dementia");
    for (const auto& s : fallback) EXPECT_TRUE(s.bucket == "OP" || s.bucket == "Physician") << s.code;
}
