/*
 * Turns a facility type and its ticked clinical services into suggested final and overhead cost
 * centres taken from the DoH catalogue. Static tables hold one template per facility type, the
 * clinical services with their buckets, and an alias table from standard names to catalogue codes.
 * Final suggestion gathers the template's names, resolves each to a catalogue code through
 * normaliseStandardName and resolveStandardName, then filters and caps the codes by bucket. When
 * nothing survives, it falls back to whole catalogue buckets. Overhead suggestion keeps the
 * overhead catalogue entries whose codes the template lists.
 */
#include "reference/templates.h"

#include "reference/catalogue.h"
#include "reference/vocabulary.h"

#include <algorithm>
#include <cctype>

namespace orvane::reference {

namespace {

// Every template starts its overhead defaults with OH-EXEC, OH-FIN, OH-HR and
// OH-TRANS. Outside home-healthcare every name listed under a service is also
// required, so the ticked services change the final suggestions there only.
const std::vector<FacilityTemplate>& templates() {
    // Built once on first call and kept for the rest of the program, so the pointers
    // findFacilityTemplate returns stay valid. Each entry lists, in order, the facility type, the
    // required names, the names per service id, the excluded catalogue codes, the bucket caps and
    // the overhead codes. A name adds a suggestion only if, after normalisation, it equals an
    // alias standard name or a catalogue name, modality or specialty. Bucket keys in the caps must
    // equal the catalogue bucket strings exactly.
    static const std::vector<FacilityTemplate> kTemplates = {
        {"hospital",
            // required names
            {"Emergency Department", "General Intensive Care Unit", "Operating Room",
             "Post Anesthesia Care Unit (PACU)", "Medical Wards", "Surgical Wards", "General Medicine Clinic",
             "Physician - General Medicine", "General Laboratory", "Diagnostic Radiology (General)",
             "Pharmacy Services", "Physiotherapy", "Cardiac Catheterisation Laboratory"},
            // names by service
            {{"emergency", {"Emergency Department"}},
             {"icu", {"General Intensive Care Unit"}},
             {"surgery", {"Operating Room", "Post Anesthesia Care Unit (PACU)"}},
             {"inpatient", {"Medical Wards", "Surgical Wards"}},
             {"outpatient", {"General Medicine Clinic", "Physician - General Medicine"}},
             {"laboratory", {"General Laboratory"}},
             {"imaging", {"Diagnostic Radiology (General)"}},
             {"pharmacy", {"Pharmacy Services"}},
             {"allied", {"Physiotherapy"}},
             {"sps", {"Cardiac Catheterisation Laboratory"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"ED", 3}, {"ICU", 3}, {"OR", 3}, {"Ward", 5}, {"OP", 6}, {"Physician", 5},
             {"Laboratory", 4}, {"Imaging", 4}, {"Pharmacy", 3}, {"Allied", 3}, {"SPS", 4}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-PATADM", "OH-NURS", "OH-MED", "OH-INFCTRL",
             "OH-SEC", "OH-LAUN", "OH-FOOD", "OH-BIOMED", "OH-CSSD", "OH-MAINT", "OH-IT", "OH-TELE", "OH-CLEAN",
             "OH-ENERGY", "OH-INSPROP", "OH-INSMED", "OH-HIM", "OH-LIB", "OH-PR", "OH-UTIL", "OH-AHAD"}},
        {"day-surgery-center",
            // required names
            {"Ambulatory Surgery Center", "Day Surgery", "Operating Room", "Anaesthesia",
             "Post Anesthesia Care Unit (PACU)", "Endoscopy (GI) Laboratory", "Infusion Therapy",
             "Pharmacy Ambulatory/Clinic Services"},
            // names by service
            {{"surgery", {"Ambulatory Surgery Center", "Day Surgery", "Operating Room", "Anaesthesia",
                            "Post Anesthesia Care Unit (PACU)"}},
             {"sps", {"Endoscopy (GI) Laboratory", "Infusion Therapy"}},
             {"pharmacy", {"Pharmacy Ambulatory/Clinic Services"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"OR", 4}, {"Anaesthesia", 2}, {"SPS", 4}, {"Pharmacy", 2}, {"OP", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-PATADM", "OH-SEC", "OH-CSSD", "OH-MAINT",
             "OH-IT", "OH-CLEAN", "OH-INSMED"}},
        {"rehabilitation-center",
            // required names
            {"Physical Medicine and Rehabilitation Clinic", "Occupational Rehabilitation",
             "Other Rehabilitation Therapies Services", "Physiotherapy", "Occupational Therapy", "Speech Pathology",
             "Social Work", "Medical Wards", "Pharmacy Inpatient Services"},
            // names by service
            {{"inpatient", {"Medical Wards"}},
             {"outpatient", {"Physical Medicine and Rehabilitation Clinic", "Occupational Rehabilitation"}},
             {"allied", {"Physiotherapy", "Occupational Therapy", "Speech Pathology", "Social Work"}},
             {"pharmacy", {"Pharmacy Inpatient Services"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"Ward", 4}, {"Allied", 6}, {"OP", 4}, {"Pharmacy", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-NURS", "OH-AHAD", "OH-LAUN", "OH-FOOD",
             "OH-MAINT", "OH-CLEAN"}},
        {"long-term-care",
            // required names
            {"Medical Wards", "Hospice / Palliative Care Unit", "Sub - Acute Care", "General Medicine Clinic",
             "Physician - Geriatric Medicine", "Dietetics", "Social Work", "Pharmacy Inpatient Services"},
            // names by service
            {{"inpatient", {"Medical Wards", "Hospice / Palliative Care Unit", "Sub - Acute Care"}},
             {"outpatient", {"General Medicine Clinic", "Physician - Geriatric Medicine"}},
             {"allied", {"Dietetics", "Social Work"}},
             {"pharmacy", {"Pharmacy Inpatient Services"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"Ward", 5}, {"OP", 3}, {"Physician", 3}, {"Allied", 3}, {"Pharmacy", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-NURS", "OH-INFCTRL", "OH-LAUN", "OH-FOOD",
             "OH-MAINT", "OH-CLEAN"}},
        {"mental-health",
            // required names
            {"Psychiatry / Psychology Clinic", "Physician - Psychiatry Adult", "Physician - Paediatric Psychiatry",
             "Community Mental Health - Adult/General", "Community Mental Health - Child and Adolescent",
             "Community Mental Health - Older Person", "Mental Health Inpatient Sub-Acute - Adult/General",
             "Clozapine Clinic", "Assertive Outreach Team"},
            // names by service
            {{"inpatient", {"Mental Health Inpatient Sub-Acute - Adult/General"}},
             {"outpatient", {"Psychiatry / Psychology Clinic", "Physician - Psychiatry Adult",
                               "Physician - Paediatric Psychiatry"}},
             {"hith", {"Community Mental Health - Adult/General",
                         "Community Mental Health - Child and Adolescent", "Community Mental Health - Older Person"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"Ward", 4}, {"OP", 6}, {"Physician", 4}, {"Other", 4}, {"Allied", 3}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-NURS", "OH-SEC", "OH-FOOD", "OH-MAINT",
             "OH-CLEAN"}},
        {"diagnostic-center",
            // required names
            {"Diagnostic Radiology (General)", "Computerized Tomography (CT)", "Magnetic Resonance Imaging (MRI)",
             "Ultrasound", "Nuclear Medicine", "Interventional Radiology", "General Laboratory", "Biochemistry",
             "Hematology", "Microbiology"},
            // names by service
            {{"imaging", {"Diagnostic Radiology (General)", "Computerized Tomography (CT)",
                            "Magnetic Resonance Imaging (MRI)", "Ultrasound", "Nuclear Medicine",
                            "Interventional Radiology"}},
             {"laboratory", {"General Laboratory", "Biochemistry", "Hematology", "Microbiology"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"Imaging", 6}, {"Laboratory", 6}, {"OP", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-BIOMED", "OH-MAINT", "OH-IT", "OH-CLEAN",
             "OH-INSPROP"}},
        {"ambulatory-care",
            // required names
            {"Family Practice Clinic/PHC", "General Medicine Clinic", "Cardiology Clinic", "Dermatology Clinic",
             "Diabetic Clinic", "Outpatient Imaging", "Lab test services", "Pharmacy Ambulatory/Clinic Services",
             "Physiotherapy"},
            // names by service
            {{"outpatient", {"Family Practice Clinic/PHC", "General Medicine Clinic", "Cardiology Clinic",
                               "Dermatology Clinic", "Diabetic Clinic"}},
             {"imaging", {"Outpatient Imaging"}},
             {"laboratory", {"Lab test services"}},
             {"pharmacy", {"Pharmacy Ambulatory/Clinic Services"}},
             {"allied", {"Physiotherapy"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"OP", 7}, {"Imaging", 2}, {"Laboratory", 2}, {"Pharmacy", 2}, {"Allied", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-SEC", "OH-MAINT", "OH-IT", "OH-CLEAN",
             "OH-INSMED"}},
        {"home-healthcare",
            // required names
            {"Home Health", "Community Education and Outreach Services", "Hospital in the Home",
             "Community Medicine", "Outreach/community", "Non-admitted patients (other)", "Occupational medicine"},
            // names by service
            {{"hith", {"Home Health", "Community Education and Outreach Services", "Hospital in the Home",
                         "Community Medicine", "Outreach/community", "Non-admitted patients (other)",
                         "Occupational medicine"}},
             {"allied", {"Physiotherapy", "Occupational Therapy", "Social Work"}},
             {"pharmacy", {"Pharmacy Retail/Prescription Services"}}},
            // excluded codes
            {"Burns", "Dental", "Allergy", "MfedDrugs", "Imprest", "Cytoxic"},
            // maximum per bucket
            {{"Other", 6}, {"OP", 4}, {"Allied", 3}, {"Pharmacy", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MAINT", "OH-IT", "OH-CLEAN"}},
        {"specialty-center",
            // required names
            {"Oncology Clinic", "Cardiology Clinic", "Neurology Clinic", "Orthopaedic Clinic", "Dialysis Clinical",
             "Cardiac Catheterisation Laboratory", "Endoscopy (GI) Laboratory", "Infusion Therapy",
             "Pharmacy Services", "Physician - General Medicine"},
            // names by service
            {{"outpatient", {"Oncology Clinic", "Cardiology Clinic", "Neurology Clinic", "Orthopaedic Clinic",
                               "Physician - General Medicine"}},
             {"sps", {"Dialysis Clinical", "Cardiac Catheterisation Laboratory", "Endoscopy (GI) Laboratory",
                        "Infusion Therapy"}},
             {"pharmacy", {"Pharmacy Services"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"OP", 6}, {"Physician", 5}, {"SPS", 5}, {"Pharmacy", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-MED", "OH-BIOMED", "OH-MAINT", "OH-IT",
             "OH-CLEAN", "OH-INSMED"}},
        {"primary-care",
            // required names
            {"Family Practice Clinic/PHC", "General Medicine Clinic", "Paediatric Clinic", "Women's Health Clinic",
             "Diabetic Clinic", "Physician - General Practice", "Pharmacy Retail/Prescription Services",
             "Lab test services", "Dietetics", "Social Work"},
            // names by service
            {{"outpatient", {"Family Practice Clinic/PHC", "General Medicine Clinic", "Paediatric Clinic",
                               "Women's Health Clinic", "Diabetic Clinic", "Physician - General Practice"}},
             {"pharmacy", {"Pharmacy Retail/Prescription Services"}},
             {"laboratory", {"Lab test services"}},
             {"allied", {"Dietetics", "Social Work"}}},
            // excluded codes
            {},
            // maximum per bucket
            {{"OP", 6}, {"Physician", 3}, {"Pharmacy", 2}, {"Laboratory", 2}, {"Allied", 2}},
            // overhead defaults
            {"OH-EXEC", "OH-FIN", "OH-HR", "OH-TRANS", "OH-MEDREC", "OH-MAINT", "OH-IT", "OH-CLEAN"}},
    };
    return kTemplates;
}

// standard name, code, catalogue name, bucket
constexpr StandardNameAlias kAliases[] = {
    {"Home Health", "Hith", "Hospital in the Home", "Other"},
    {"Community Education and Outreach Services", "Outcomm", "Outreach/community", "Other"},
    {"Occupational Medicine Clinic", "Occupatmed", "occupational medicine", "OP"},
    {"Emergency Department", "Emergmed", "Emergency Department / Emergency Medicine", "ED"},
    {"General Intensive Care Unit", "Gencritcare", "General Critical Care", "ICU"},
    {"Operating Room", "Or", "Operating suite", "OR"},
    {"Post Anesthesia Care Unit (PACU)", "Recoverrooms", "Recovery Rooms", "Anaesthesia"},
    {"Medical Wards", "Genward", "General ward", "Ward"},
    {"Surgical Wards", "Daysurgward", "Day Surgery Ward", "Ward"},
    {"General Medicine Clinic", "Genmed", "General and acute medicine", "OP"},
    {"Physician - General Medicine", "Genmed", "General and acute medicine", "OP"},
    {"General Laboratory", "Genpath", "General pathology", "Laboratory"},
    {"Diagnostic Radiology (General)", "Plainrad", "Plain radiology", "Imaging"},
    {"Pharmacy Services", "Genpharm", "General pharmacy", "Pharmacy"},
    {"Physiotherapy", "Physiotherapy", "Physiotherapy", "Allied"},
    {"Cardiac Catheterisation Laboratory", "Cardcath", "Cardiac Catheter Suites", "SPS"},
    {"Ambulatory Surgery Center", "Daysurg", "General Day Surgery Suite", "OR"},
    {"Day Surgery", "Daysurg", "General Day Surgery Suite", "OR"},
    {"Anaesthesia", "Anaesth", "Anaesthesia", "Anaesthesia"},
    {"Endoscopy (GI) Laboratory", "Endoscopic", "Endoscopic Suites", "SPS"},
    {"Infusion Therapy", "Genprocsuites", "General procedure suites", "SPS"},
    {"Pharmacy Ambulatory/Clinic Services", "Dispense", "Dispensing costs of drugs", "Supplies"},
    {"Physical Medicine and Rehabilitation Clinic", "Rehab", "Rehabilitation", "OP"},
    {"Occupational Rehabilitation", "Rehab", "Rehabilitation", "OP"},
    {"Other Rehabilitation Therapies Services", "Rehab", "Rehabilitation", "OP"},
    {"Occupational Therapy", "Occupatther", "Occupational therapy", "Allied"},
    {"Speech Pathology", "Speech", "Speech Pathology", "Allied"},
    {"Social Work", "Socialwork", "Social work", "Allied"},
    {"Pharmacy Inpatient Services", "Imprest", "Imprest (Ward)", "Ward"},
    {"Hospice / Palliative Care Unit", "Palcare", "Palliative care", "Ward"},
    {"Sub - Acute Care", "MHInpSAGen", "Mental Health Inpatient Sub -Acute - Adult/General", "Ward"},
    {"Physician - Geriatric Medicine", "Geriatrics", "Geriatrics", "Physician"},
    {"Dietetics", "Dietetics", "Nutrition / Dietetics", "Allied"},
    {"Psychiatry / Psychology Clinic", "Psychiatry", "Psychiatry", "Physician"},
    {"Physician - Psychiatry Adult", "Psychiatry", "Psychiatry", "Physician"},
    {"Physician - Paediatric Psychiatry", "Psychiatry", "Psychiatry", "Physician"},
    {"Community Mental Health - Adult/General", "MHComAGen", "Community Mental Health - Adult/General", "OP"},
    {"Community Mental Health - Child and Adolescent", "MHComCAd", "Community Mental Health - Child and Adolescent", "OP"},
    {"Community Mental Health - Older Person", "MHComOp", "Community Mental Health - Older Person", "OP"},
    {"Mental Health Inpatient Sub-Acute - Adult/General", "MHInpSAGen", "Mental Health Inpatient Sub -Acute - Adult/General", "Ward"},
    {"Clozapine Clinic", "MHClozClin", "Clozapine Clinic", "OP"},
    {"Assertive Outreach Team", "MHComAOT", "Assertive Outreach Team", "OP"},
    {"Computerized Tomography (CT)", "Ct", "Computed Tomography (CT)", "Imaging"},
    {"Magnetic Resonance Imaging (MRI)", "Mri", "Magnetic Resonance Imaging (MRI)", "Imaging"},
    {"Ultrasound", "Ultrasound", "Ultrasound", "Imaging"},
    {"Nuclear Medicine", "Nuclmed", "Nuclear Medicine", "Imaging"},
    {"Interventional Radiology", "Angioimag", "Angiography", "Imaging"},
    {"Biochemistry", "Clinbio", "Clinical Biochemistry", "Laboratory"},
    {"Hematology", "Haemat", "Haematology (Laboratory)", "Laboratory"},
    {"Microbiology", "Microbio", "Microbiology", "Laboratory"},
    {"Family Practice Clinic/PHC", "Genmed", "General and acute medicine", "OP"},
    {"Cardiology Clinic", "Cardio", "Cardiology", "OP"},
    {"Dermatology Clinic", "Dermat", "Dermatology", "OP"},
    {"Diabetic Clinic", "Diabetes", "Diabetes", "OP"},
    {"Outpatient Imaging", "Plainrad", "Plain radiology", "Imaging"},
    {"Lab test services", "Specimen", "Specimen collection services", "Laboratory"},
    {"Hospital in the Home", "Hith", "Hospital in the Home", "Other"},
    {"Community Medicine", "Commmed", "Community Medicine", "OP"},
    {"Outreach/community", "Outcomm", "Outreach/community", "Other"},
    {"Non-admitted patients (other)", "Outpatother", "Non-admitted patients (other)", "OP"},
    {"Occupational medicine", "Occupatmed", "occupational medicine", "OP"},
    {"Pharmacy Retail/Prescription Services", "Dispense", "Dispensing costs of drugs", "Supplies"},
    {"Oncology Clinic", "Oncology", "Oncology", "OP"},
    {"Neurology Clinic", "Neurostroke", "Neurology / Stroke", "OP"},
    {"Orthopaedic Clinic", "Orthpaed", "Orthopaedics", "OP"},
    {"Dialysis Clinical", "Renal", "Renal Dialysis", "SPS"},
    {"Women's Health Clinic", "Obsgynaegen", "Obstetrics, gynaecology - general", "OP"},
    {"Paediatric Clinic", "Paedgenmed", "Paediatric General Medicine", "OP"},
    {"Physician - General Practice", "Genmed", "General and acute medicine", "OP"},
};

// Only lower-case ASCII letters and digits count, which is enough because normaliseStandardName
// lower-cases first; every other byte, non-ASCII ones included, acts as a separator.
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <class List, class Value>
bool contains(const List& list, const Value& value) {
    // Linear search, used both for membership tests and, by the callers, to de-duplicate while
    // keeping first-seen order.
    return std::find(list.begin(), list.end(), value) != list.end();
}

const std::vector<std::string_view>* namesUnder(const FacilityTemplate& t, std::string_view service) {
    // Service ids the template does not list, such as "icu" for "day-surgery-center", give
    // nullptr, so ticking them adds no names.
    for (const auto& [id, names] : t.namesByService)
        if (id == service) return &names;
    return nullptr;
}

std::optional<int> maximumFor(const FacilityTemplate& t, std::string_view bucket) {
    // No entry means the bucket has no cap; for example "hospital" caps Ward at 5 but sets nothing
    // for Anaesthesia.
    for (const auto& [b, max] : t.maxPerBucket)
        if (b == bucket) return max;
    return std::nullopt;
}

bool suggestable(const FinalCatalogueEntry& e, std::string_view facilityType) {
    // rfind with position 0 only tests whether the code starts with "C19"; such codes, and empty
    // codes, are never suggested.
    if (e.code.empty() || e.code.rfind("C19", 0) == 0) return false;
    // Entries whose product type is Non-Patient are offered only for the "hospital" facility type;
    // every other type accepts only the patient product types.
    return facilityType == "hospital" || e.productType != kProductTypeNonPatient;
}

FinalCostCenterSuggestion toSuggestion(const FinalCatalogueEntry& e, std::string_view facilityType) {
    // Copies code, name, bucket and clinical service from the entry; the last member starts as a
    // one-element list holding the facility type.
    return {e.code, e.name, e.bucket, e.clinicalService, {std::string(facilityType)}};
}

}  // namespace

// Each service's buckets feed the fallback in suggestFinalCostCentersFrom, and its last list
// drives defaultServicesFor; the table is static, so pointers into it stay valid.
const std::vector<ClinicalService>& clinicalServices() {
    // id, label, description, buckets, ticked by default for
    static const std::vector<ClinicalService> kServices = {
        {"emergency", "Emergency Department", "ED, urgent care, trauma services", {"ED"},
         {"hospital"}},
        {"icu", "Intensive Care Unit(s)", "ICU, CCU, NICU, PICU, HDU", {"ICU"},
         {"hospital"}},
        {"surgery", "Operating Rooms", "OR, day surgery, procedures", {"OR", "Anaesthesia"},
         {"hospital", "day-surgery-center"}},
        {"inpatient", "Inpatient Wards", "Medical, surgical, specialty wards", {"Ward"},
         {"hospital", "long-term-care", "rehabilitation-center", "mental-health"}},
        {"outpatient", "Outpatient Clinics", "Specialty clinics, consultations", {"OP", "Physician"},
         {"hospital", "ambulatory-care", "primary-care", "specialty-center", "home-healthcare"}},
        {"laboratory", "Laboratory Services", "Pathology, clinical chemistry, microbiology", {"Laboratory"},
         {"hospital", "diagnostic-center"}},
        {"imaging", "Imaging/Radiology", "X-ray, CT, MRI, ultrasound, nuclear medicine", {"Imaging"},
         {"hospital", "diagnostic-center"}},
        {"pharmacy", "Pharmacy Services", "Inpatient & outpatient pharmacy", {"Pharmacy"},
         {"hospital", "ambulatory-care", "home-healthcare"}},
        {"allied", "Allied Health", "Physiotherapy, OT, speech therapy, dietetics", {"Allied"},
         {"hospital", "rehabilitation-center", "home-healthcare"}},
        {"sps", "Special Procedure Suites", "Endoscopy, cath lab, dialysis, radiotherapy", {"SPS"},
         {"hospital", "specialty-center"}},
        {"hith", "Home Healthcare (HITH)", "Hospital in the Home, home visits, community care", {"Other"},
         {"home-healthcare"}},
    };
    return kServices;
}

// Exact, case-sensitive match on id; an unknown service gives nullptr, which callers treat as
// contributing no buckets.
const ClinicalService* findClinicalService(std::string_view id) {
    for (const auto& s : clinicalServices())
        if (s.id == id) return &s;
    return nullptr;
}

// Public access to the same static table, in its fixed order.
const std::vector<FacilityTemplate>& facilityTemplates() { return templates(); }

// Exact, case-sensitive match, so "Hospital" finds nothing, and the suggestion functions then
// return empty lists.
const FacilityTemplate* findFacilityTemplate(std::string_view facilityType) {
    for (const auto& t : templates())
        if (t.facilityType == facilityType) return &t;
    return nullptr;
}

// The span views the static alias array, which lives for the whole program.
std::span<const StandardNameAlias> standardNameAliases() { return kAliases; }

// Builds a comparison key: lower-cased, with '&' spelled out as "and", parenthesised text dropped
// and runs of other characters collapsed to one space. For example, "Post Anesthesia Care Unit
// (PACU)" becomes "post anesthesia care unit" and "Inpatient & outpatient" becomes "inpatient and
// outpatient".
std::string normaliseStandardName(std::string_view name) {
    std::string s;
    for (char c : name) {
        // '&' becomes " and " before any other step, so "A&E" gives "a and e" rather than "ae".
        if (c == '&') s += " and ";
        else s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // Left to right, each "(" up to the first ")" after it (shortest match),
    // so "a (b (c) d) e" keeps " d) e". An unclosed "(" stays.
    for (std::size_t from = 0;;) {
        // Only the first ')' after each '(' ends a cut; a ')' with no '(' before it stays in the
        // text until the separator pass below removes it.
        const auto open = s.find('(', from);
        if (open == std::string::npos) break;
        const auto close = s.find(')', open);
        if (close == std::string::npos) break;
        s.erase(open, close - open + 1);
        // Resuming at open rather than after it catches a '(' that the erase shifted into that
        // position.
        from = open;
    }
    std::string out;
    // pendingSpace records that a separator was seen since the last kept character.
    bool pendingSpace = false;
    for (char c : s) {
        if (isAlnum(c)) {
            // A space is written only before a letter or digit that follows a separator, and never
            // at the start, so leading, trailing and repeated separators vanish: " a--b " gives "a
            // b".
            if (pendingSpace && !out.empty()) out.push_back(' ');
            pendingSpace = false;
            out.push_back(c);
        } else {
            pendingSpace = true;
        }
    }
    // A name made only of punctuation or bracketed text gives an empty key.
    return out;
}

std::optional<std::string> resolveStandardName(std::string_view name) {
    // The wanted key is computed once, but every alias and catalogue field is normalised again on
    // each call; nothing is cached.
    const std::string wanted = normaliseStandardName(name);
    // Aliases are tried before the catalogue, in table order, so the first alias with an equal key
    // decides. Several standard names share a code: "General Medicine Clinic" and "Family Practice
    // Clinic/PHC" both give "Genmed". An alias code need not be a final catalogue code; the caller
    // skips codes it cannot find.
    for (const auto& alias : kAliases)
        if (normaliseStandardName(alias.standardName) == wanted) return std::string(alias.code);
    const auto& catalogue = finalCatalogue();
    // The whole catalogue is scanned by name first, then by modality, then by specialty, so a name
    // match anywhere beats a modality or specialty match earlier in the catalogue.
    for (auto field : {&FinalCatalogueEntry::name, &FinalCatalogueEntry::modality, &FinalCatalogueEntry::specialty})
        for (const auto& e : catalogue)
            if (normaliseStandardName(e.*field) == wanted) return e.code;
    return std::nullopt;
}

// Service ids in clinicalServices order whose default list names the facility type exactly;
// "diagnostic-center" gives laboratory then imaging, and an unknown type gives an empty list.
std::vector<std::string> defaultServicesFor(std::string_view facilityType) {
    std::vector<std::string> out;
    for (const auto& s : clinicalServices())
        if (contains(s.defaultFor, facilityType)) out.emplace_back(s.id);
    return out;
}

std::vector<FinalCostCenterSuggestion> suggestFinalCostCenters(std::string_view facilityType,
                                                               const std::vector<std::string>& services) {
    // An unknown facility type returns an empty list before any fallback is tried.
    const FacilityTemplate* t = findFacilityTemplate(facilityType);
    if (!t) return {};
    return suggestFinalCostCentersFrom(*t, services);
}

std::vector<FinalCostCenterSuggestion> suggestFinalCostCentersFrom(const FacilityTemplate& facilityTemplate,
                                                                   const std::vector<std::string>& services) {
    std::vector<FinalCostCenterSuggestion> out;
    const FacilityTemplate* t = &facilityTemplate;
    // The facility type is stamped onto each suggestion and decides the Non-Patient rule in
    // suggestable.
    const std::string_view facilityType = t->facilityType;

    std::vector<std::string_view> names;
    // Names keep first-seen order: the template's required names come first, then the names of
    // each ticked service in the order services lists them; repeats are dropped.
    auto addName = [&](std::string_view n) {
        if (!contains(names, n)) names.push_back(n);
    };
    for (auto n : t->requiredNames) addName(n);
    // Service ids are compared exactly, and services absent from the template add nothing.
    for (const auto& service : services)
        if (const auto* extra = namesUnder(*t, service))
            for (auto n : *extra) addName(n);

    std::vector<std::string> codes;
    // Names that resolve to no code are dropped, and codes are de-duplicated, so "General Medicine
    // Clinic" and "Physician - General Medicine", both aliased to "Genmed", yield one suggestion.
    for (auto n : names)
        if (auto code = resolveStandardName(n); code && !contains(codes, *code)) codes.push_back(*code);

    // Holds entries only for buckets the template caps, each created on the first retained code of
    // that bucket.
    std::vector<std::pair<std::string, int>> counts;  // retained suggestions per bucket
    for (const auto& code : codes) {
        // Alias codes that are not final catalogue codes are skipped here, as are empty,
        // "C19"-prefixed and, outside hospital, Non-Patient entries.
        const FinalCatalogueEntry* e = findFinalCatalogueEntry(code);
        if (!e || !suggestable(*e, facilityType)) continue;
        // Excluded codes are compared exactly, case included, with the catalogue code that the
        // name resolved to.
        if (contains(t->excludedCodes, std::string_view(e->code))) continue;
        // The cap uses the catalogue entry's bucket, not the bucket in the alias row. Skipped
        // codes never count, so under hospital's ED cap of 3 the fourth retained ED code in names
        // order is dropped, while later codes of other buckets still pass.
        if (const auto max = maximumFor(*t, e->bucket)) {
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == e->bucket; });
            // insert returns an iterator to the new pair, which starts at 0, so the cap check
            // below treats the first code of a bucket like any other.
            if (it == counts.end()) it = counts.insert(counts.end(), {e->bucket, 0});
            if (it->second >= *max) continue;
            ++it->second;
        }
        out.push_back(toSuggestion(*e, facilityType));
    }
    // The fallback runs only when no code survived, whether none resolved or all were filtered; a
    // single survivor returns the short list.
    if (!out.empty()) return out;

    // Nothing survived: offer the catalogue entries of the ticked services' buckets.
    std::vector<std::string_view> buckets;
    // Buckets come from the ticked services, not from the template; unknown service ids add none
    // and repeats are harmless. With no services ticked, the fallback returns an empty list.
    for (const auto& service : services)
        if (const auto* s = findClinicalService(service))
            for (auto b : s->buckets) buckets.push_back(b);
    // Walks the catalogue in order and stops at kFallbackSuggestionLimit suggestions; this path
    // applies suggestable but not the template's excluded codes or bucket caps.
    for (const auto& e : finalCatalogue()) {
        // The size check comes first, so the loop ends as soon as the limit is reached without
        // scanning the rest of the catalogue.
        if (static_cast<int>(out.size()) >= kFallbackSuggestionLimit) break;
        if (contains(buckets, std::string_view(e.bucket)) && suggestable(e, facilityType))
            out.push_back(toSuggestion(e, facilityType));
    }
    return out;
}

// An unknown facility type gives an empty list.
std::vector<OverheadCostCenterSuggestion> suggestOverheadCostCenters(std::string_view facilityType) {
    std::vector<OverheadCostCenterSuggestion> out;
    const FacilityTemplate* t = findFacilityTemplate(facilityType);
    if (!t) return out;
    // Results follow overhead catalogue order, not the order of the template's list, and a listed
    // code with no catalogue entry is simply absent. Each suggestion copies the entry's allocation
    // statistics, most preferred first, and lists the facility type as its last member.
    for (const auto& e : overheadCatalogue())
        if (contains(t->overheadDefaults, std::string_view(e.code)))
            out.push_back({e.code, e.name, e.allocationStats, {std::string(facilityType)}});
    return out;
}

}  // namespace orvane::reference
