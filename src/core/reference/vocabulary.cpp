/*
 * Holds the costing vocabulary as constexpr tables in an anonymous namespace and exposes each one
 * through spans and key lookups: cost buckets and cost types, recommended cost types per bucket,
 * inclusion methods, exclusion reasons, allocation statistics, CPT ranges, encounter types, cost
 * drivers, product scopes and categories, and specialties with their sub-specialties. Most lookups
 * go through findRow, a first-match linear scan with a projection, and turn a miss into false, an
 * empty view, nullptr or a fixed default. Spans and string views point into static storage, so
 * callers may keep them. Only canonicalCostType and canonicalSpecialty ignore case; every other
 * lookup compares exactly. wipCategoryFor classifies dates against a period instead of reading a
 * table.
 */
#include "reference/vocabulary.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace orvane::reference {

namespace {

// Pairs a bucket key with a view of its recommended cost-type array; the span does not own the
// array, which works because the kRecommended arrays are constexpr at namespace scope and live for
// the whole program.
struct RecommendedRow {
    std::string_view bucket;
    std::span<const std::string_view> costTypes;
};

// Same pattern as RecommendedRow: a specialty name plus a non-owning view of one of the static
// kSub arrays.
struct SubSpecialtyRow {
    std::string_view specialty;
    std::span<const std::string_view> subSpecialties;
};

// ---------------------------------------------------------------- tables

// Cost buckets with their descriptions.
constexpr CostBucketInfo kBuckets[] = {
    {"Allied", "Allied Health services including technicians"},
    {"Anaesthesia", "Anaesthesia services"},
    {"ED", "Emergency department"},
    {"ICU", "Intensive care, critical care, coronary care, and high dependency units"},
    {"Imaging", "Imaging services"},
    {"Laboratory", "Laboratory services"},
    {"Physician", "Physician services"},
    {"OP", "Outpatient clinics"},
    {"OR", "Operating room"},
    {"Other", "Other services"},
    {"Pharmacy", "Pharmacy services"},
    {"Prosthesis", "Patient implants"},
    {"Supplies", "Medical and surgical supplies"},
    {"SPS", "Special procedure suites (endoscopy, cath lab)"},
    {"Ward", "Ward services"},
};

// Cost types with their labels.
constexpr CostTypeInfo kCostTypes[] = {
    {"SWNurs", "Salaries & Wages - Nursing"},
    {"SWDoc", "Salaries & Wages - Medical (Doctors)"},
    {"SWAllied", "Salaries & Wages - Allied Health"},
    {"SWNonClin", "Salaries & Wages - Non-Clinical"},
    {"Laboratory", "Laboratory Supplies"},
    {"Imaging", "Imaging Supplies"},
    {"Pharmacy", "Pharmacy Drugs & Services"},
    {"Prostheses", "Implantable Devices"},
    {"MS", "Medical & Surgical Supplies"},
    {"Hotel", "Cleaning, Linen, Patient Food"},
    {"GS", "General Goods & Services"},
    {"Depreciation", "Building & Equipment"},
    {"OHF", "Overhead - Healthcare Facility"},
    {"OHC", "Overhead - Corporate/Shared Services"},
    {"NABMs", "Non-Activity Based Markers (SEHA only)"},
};

// The cost types expected in a final cost centre of each bucket. Other
// combinations are exceptions to review, never forbidden.
constexpr std::string_view kRecommendedED[] = {"SWNurs", "SWDoc", "SWAllied", "MS", "Pharmacy"};
// ICU recommends exactly the same five types as ED, but as its own array, so one list can change
// without touching the other.
constexpr std::string_view kRecommendedICU[] = {"SWNurs", "SWDoc", "SWAllied", "MS", "Pharmacy"};
// Ward is ED's list plus Hotel; the only other bucket that recommends Hotel is Other.
constexpr std::string_view kRecommendedWard[] = {"SWNurs", "SWDoc", "SWAllied", "MS", "Pharmacy", "Hotel"};
// OR swaps Pharmacy for Prostheses, so pharmacy cost posted to an OR centre shows up as an
// exception to review.
constexpr std::string_view kRecommendedOR[] = {"SWNurs", "SWDoc", "SWAllied", "MS", "Prostheses"};
constexpr std::string_view kRecommendedAnaesthesia[] = {"SWNurs", "SWDoc", "Pharmacy", "MS"};
constexpr std::string_view kRecommendedOP[] = {"SWNurs", "SWDoc", "SWAllied", "MS"};
// Physician recommends only SWDoc, so isRecommendedCostType is false for every other type in a
// Physician centre.
constexpr std::string_view kRecommendedPhysician[] = {"SWDoc"};
constexpr std::string_view kRecommendedSPS[] = {"SWNurs", "SWDoc", "SWAllied", "MS", "Pharmacy"};
constexpr std::string_view kRecommendedImaging[] = {"SWAllied", "Imaging", "MS"};
constexpr std::string_view kRecommendedLaboratory[] = {"SWAllied", "Laboratory", "MS"};
constexpr std::string_view kRecommendedPharmacy[] = {"SWAllied", "Pharmacy"};
constexpr std::string_view kRecommendedAllied[] = {"SWAllied", "MS"};
// The bucket key is spelled "Prosthesis" and the cost type "Prostheses"; lookups compare exactly,
// so swapping the two spellings finds nothing.
constexpr std::string_view kRecommendedProsthesis[] = {"Prostheses"};
constexpr std::string_view kRecommendedSupplies[] = {"MS"};
// Other has the broadest list and is the only bucket that recommends SWNonClin, GS and
// Depreciation.
constexpr std::string_view kRecommendedOther[] = {"SWNurs", "SWDoc", "SWAllied", "SWNonClin", "MS", "Hotel", "GS",
                                                  "Depreciation"};
// Has one row for each of the fifteen keys in kBuckets. A bucket missing from here gets an empty
// span from recommendedCostTypes, and every cost type in it then counts as not recommended.
constexpr RecommendedRow kRecommended[] = {
    {"ED", kRecommendedED},
    {"ICU", kRecommendedICU},
    {"Ward", kRecommendedWard},
    {"OR", kRecommendedOR},
    {"Anaesthesia", kRecommendedAnaesthesia},
    {"OP", kRecommendedOP},
    {"Physician", kRecommendedPhysician},
    {"SPS", kRecommendedSPS},
    {"Imaging", kRecommendedImaging},
    {"Laboratory", kRecommendedLaboratory},
    {"Pharmacy", kRecommendedPharmacy},
    {"Allied", kRecommendedAllied},
    {"Prosthesis", kRecommendedProsthesis},
    {"Supplies", kRecommendedSupplies},
    {"Other", kRecommendedOther},
};

// The cost types returned by overheadCostTypes. OHF and OHC appear here and in no bucket's
// recommended list.
constexpr std::string_view kOverheadCostTypes[] = {"SWNonClin", "Hotel", "GS", "Depreciation", "OHF", "OHC"};

// The help texts tell users which methods need a reason code or a bounded amount, but nothing in
// this file enforces those rules; the table only provides key, label and help text.
constexpr InclusionMethodInfo kInclusionMethods[] = {
    {"full", "Include 100%",
     "Include the full expense amount (100%) in clinical costing. Use this for expenses that are entirely patient-related and should be fully allocated to encounters."},
    {"exclude", "Exclude",
     "Exclude the entire expense from clinical costing. Use this for non-patient expenses, balance sheet items, or costs that should not be submitted to DOH. A reason code is required."},
    {"percent", "Include %",
     "Include a percentage of the expense. Use when only a portion of the expense relates to patient care (e.g., 70% clinical, 30% research). A reason code is required for the excluded portion."},
    {"amount", "Include Amount",
     "Include a specific amount (AED). Use when you need to include a fixed amount rather than a percentage. The included amount cannot exceed the total expense."},
};

// The only rule this file derives from these codes is reasonNeedsNote, which tests the literal
// "OTHER" rather than this table, so renaming that row's code here does not change which code
// requires a note.
constexpr ExclusionReasonInfo kExclusionReasons[] = {
    {"REV", "Revenue",
     "Revenue accounts should not be included in expense costing. Only expense accounts are submitted to DOH."},
    {"BS_ASSET", "Balance Sheet (Asset)",
     "Balance sheet asset accounts (e.g., prepayments, receivables) are not current period expenses and should be excluded."},
    {"BS_LIAB", "Balance Sheet (Liability)",
     "Balance sheet liability accounts (e.g., accruals, provisions) are not current period expenses and should be excluded."},
    {"BAD_DEBT", "Bad Debt / Write-offs",
     "Bad debt provisions and write-offs are non-operating expenses and should be excluded from patient-level costing."},
    {"NON_PAT_TEACH", "Non-Patient Product (Teaching/Training)",
     "Costs related to teaching, training, or education programs that do not directly serve patients. These are non-patient products per DOH standards."},
    {"NON_PAT_RES", "Non-Patient Product (Research)",
     "Research and development costs that do not directly serve patients. Clinical trials and research activities should be excluded."},
    {"NON_PAT_COMM", "Non-Patient Product (Commercial)",
     "Commercial activities not related to patient care (e.g., retail pharmacy to public, cafeteria for visitors)."},
    {"NON_PAT_OTHER", "Non-Patient Product (Other)",
     "Other non-patient activities that should not be allocated to clinical encounters."},
    {"GRANT_SUB", "Grants / Subsidies",
     "Government grants, subsidies, or donated funds that offset costs and should not be double-counted in costing."},
    {"OFFSET_REC", "Offset / Recovery",
     "Cost recoveries, rebates, or offsets that reduce the net expense (e.g., supplier rebates, insurance recoveries)."},
    {"ERROR_CORR", "Error / Correction",
     "Accounting corrections or adjustments from prior periods that should not be included in current period costing."},
    {"OTHER", "Other (requires note)",
     "Other exclusion reason not covered above. A free-text note is required to document the reason for audit purposes."},
};

// Keys are matched exactly by isAllocationStatistic, statisticLabel and statisticHelpText, so
// "allfte" is rejected even though "AllFTE" is accepted.
constexpr AllocationStatisticInfo kStatistics[] = {
    {"AllFTE", "All Staff FTE",
     "Total Full-Time Equivalent staff working in this cost center. Include part-time staff as fractions (e.g., 0.5 FTE for half-time). Source: HR/Payroll system."},
    {"MedFTE", "Medical Staff FTE",
     "FTE count for doctors/physicians only. Used for allocating medical admin costs."},
    {"NurseFTE", "Nursing FTE",
     "FTE count for nursing staff only. Used for allocating nursing administration costs."},
    {"AlliedFTE", "Allied Health FTE",
     "FTE count for allied health professionals (physio, OT, dietitian, etc.). Used for allocating allied health admin costs."},
    {"HeadcountAll", "Total Headcount",
     "Total number of employees (headcount, not FTE). Used for HR, training, and general admin allocation."},
    {"HeadcountMed", "Medical Headcount",
     "Number of medical staff (doctors/physicians)."},
    {"HeadcountNurse", "Nursing Headcount",
     "Number of nursing staff."},
    {"HeadcountAH", "Allied Health Headcount",
     "Number of allied health staff."},
    {"AllPats", "All Patient Encounters",
     "Total patient encounters/visits for the period. Includes inpatient, outpatient, and emergency. Source: Patient Administration System."},
    {"ActualPatUnits", "Actual Patient Service Units",
     "Actual units of service delivered to patients (e.g., procedures, tests, consultations). Used for allied health admin allocation."},
    {"InpatAll", "Inpatient Discharges/Admissions",
     "Number of inpatient admissions or discharges for the period. Used for CSSD, medical records allocation."},
    {"OBD", "Occupied Bed Days",
     "Occupied Bed Days - total patient-days for admitted patients. Sum of length-of-stay for all admissions. Used for infection control, food services, linen allocation."},
    {"OutpatOcc", "Outpatient Occasions of Service",
     "Outpatient occasions of service - number of outpatient visits/appointments."},
    {"TotalExp", "Total Expenses",
     "Total expenses (AED) for this cost center from the General Ledger. Can be auto-calculated from GL data. Used for executive, finance, legal allocation."},
    {"ExpSalwageAll", "Salary & Wages (All Staff)",
     "Total salary and wages expense for all staff in this cost center."},
    {"ExpSalwageMed", "Salary & Wages (Medical)",
     "Salary and wages for medical staff only."},
    {"ExpSalwageNurse", "Salary & Wages (Nursing)",
     "Salary and wages for nursing staff only."},
    {"ExpSalwageAH", "Salary & Wages (Allied Health)",
     "Salary and wages for allied health staff only."},
    {"TotAss", "Total Assets",
     "Total value or count of assets in this cost center. Used for biomedical engineering allocation."},
    {"MedAss", "Medical Assets",
     "Value or count of medical equipment/assets only."},
    {"AssetCosts", "Asset-Related Costs",
     "Annual costs related to assets (maintenance, depreciation, etc.)."},
    {"Floor", "Floor Space (sqm)",
     "Floor space in square meters occupied by this cost center. Used for facilities, security, cleaning allocation. Source: Facilities/Engineering department."},
    {"Floorfrq", "Floor Space × Cleaning Frequency",
     "Floor space multiplied by cleaning frequency (e.g., daily=365, weekly=52). Used for cleaning services allocation."},
    {"Roster", "Roster/Schedule Hours",
     "Roster hours for cleaning or other scheduled services."},
    {"Computers", "Number of Computers",
     "Number of computers/workstations in this cost center. Used for IT/computing allocation. Source: IT department."},
    {"Phones", "Telephone Lines",
     "Number of telephone lines/extensions. Used for telecommunications allocation."},
    {"Meals", "Meals Served",
     "Number of patient meals served (annual). Used for food services allocation. Source: Kitchen/Catering department."},
    {"Linen", "Linen Volume",
     "Weight or volume of linen processed (annual). Used for laundry allocation."},
    {"Beds", "Number of Beds",
     "Number of physical beds in this cost center. Used for food services, linen allocation."},
    {"Stores", "Stores Issued",
     "Value or volume of stores/supplies issued to this cost center. Used for stores, supply chain allocation."},
    {"WardAdm", "Ward Admissions",
     "Number of ward admissions (patients admitted specifically to this ward)."},
    {"Medrec", "Medical Record Coding Time",
     "Time spent coding medical records for this cost center (hours). Used for medical records/HIM allocation."},
};

// Five-digit bounds, inclusive; the first matching row wins.
constexpr CptRange kCptRanges[] = {
    {"99201", "99499", "Physician", "E&M Services"},
    {"00100", "01999", "Anaesthesia", "Anesthesia Procedures"},
    {"10000", "69999", "OR", "Surgical Procedures"},
    {"70000", "79999", "Imaging", "Radiology/Imaging"},
    {"80000", "89999", "Laboratory", "Pathology & Laboratory"},
    {"90281", "90399", "Pharmacy", "Immunizations"},
    {"90460", "90474", "Pharmacy", "Vaccine Administration"},
    {"90801", "90899", "Physician", "Psychiatry"},
    {"90901", "90911", "Allied", "Biofeedback"},
    {"91000", "91299", "SPS", "Gastroenterology Procedures"},
    {"92002", "92499", "Physician", "Ophthalmology"},
    {"92502", "92700", "Allied", "Audiology/Speech"},
    {"93000", "93799", "SPS", "Cardiovascular Procedures"},
    {"93880", "93998", "Imaging", "Vascular Studies"},
    {"94002", "94799", "Allied", "Pulmonary Services"},
    {"95004", "95199", "Laboratory", "Allergy Testing"},
    {"95250", "95251", "SPS", "Glucose Monitoring"},
    {"95700", "95999", "SPS", "Neurology Procedures"},
    {"96360", "96549", "SPS", "Infusion Therapy"},
    {"96900", "96999", "Allied", "Special Dermatology"},
    {"97001", "97799", "Allied", "Physical Medicine/Rehab"},
    {"98925", "98929", "Allied", "Osteopathic Manipulation"},
    {"98940", "98943", "Allied", "Chiropractic"},
};

// code, key, label, admitted, emergency
constexpr EncounterTypeInfo kEncounterTypes[] = {
    {1, "OP_NO_ED", "Outpatient (No ED)", false, false},
    {2, "ED_NO_BED", "Emergency (No Bed)", false, true},
    {3, "IP_NO_ED", "Inpatient (No ED)", true, false},
    {4, "IP_WITH_ED", "Inpatient (With ED)", true, true},
    {5, "DAYCASE_NO_ED", "Daycase (No ED)", true, false},
    {6, "DAYCASE_WITH_ED", "Daycase (With ED)", true, true},
    {7, "NATIONALS_SCREENING", "Nationals Screening", false, false},
    {8, "NEW_VISA_SCREENING", "New Visa Screening", false, false},
    {9, "RENEWAL_VISA_SCREENING", "Renewal Visa Screening", false, false},
    {10, "TELEMEDICINE", "Telemedicine", false, false},
    {12, "HOME", "Home", false, false},
    {13, "ASSISTED_LIVING", "Assisted Living Facility", false, false},
    {15, "MOBILE_UNIT", "Mobile Unit", false, false},
    {41, "AMBULANCE_LAND", "Ambulance - Land", false, false},
    {42, "AMBULANCE_AIR_WATER", "Ambulance - Air or Water", false, false},
};

constexpr CostDriverInfo kCostDrivers[] = {
    {"Duration", "Time-based allocation (minutes, hours)", "minutes", 30.0},
    {"Count", "Per occurrence/procedure count", "per occurrence", 1.0},
    {"RVU", "Relative Value Unit (weighted)", "RVU points", 1.0},
    {"LOS", "Length of Stay (inpatient days)", "days", 1.0},
    {"Quantity", "Based on quantity/units used", "units", 1.0},
    {"Weight", "Weight-based (e.g., drug mg)", "mg", 1.0},
    {"Fixed", "Fixed cost per encounter", "fixed", 1.0},
};

// Matched only exactly by isProductCategory, with no trimming or case folding.
constexpr std::string_view kProductCategories[] = {"Nursing", "Physician", "Allied Health", "Laboratory",
                                                   "Radiology", "Pharmacy", "Surgical", "Emergency", "ICU", "Ward",
                                                   "Dental", "Other"};

// The only accepted clinician specialties.
constexpr std::string_view kSpecialties[] = {
    "Cardiology and Interventional Cardiology",
    "Clinical Services - Medicine",
    "Dermatology",
    "Endocrinology",
    "Gastroenterology",
    "General Medicine",
    "Geriatric Medicine",
    "Haematology",
    "Immunology",
    "Infectious Diseases",
    "Nephrology",
    "Neurology",
    "Oncology",
    "Palliative Care",
    "Rehabilitation Medicine",
    "Respiratory Medicine",
    "Rheumatology",
    "Breast Surgery",
    "Cardiothoracic Surgery",
    "Clinical Services - Surgery",
    "Colorectal Surgery",
    "ENT",
    "General Surgery",
    "Gynaecology",
    "Maxillofacial",
    "Neurosurgery",
    "Obstetrics",
    "Ophthalmology",
    "Orthopaedic Surgery",
    "Paediatric Surgery",
    "Plastic Surgery",
    "Special Surgery NOS",
    "Surgical services",
    "Transplant Surgery",
    "Urology",
    "Vascular Surgery",
    "Emergency Medicine",
    "Intensive Care Service",
    "Mental Health and Drug and Alcohol Services",
    "Psychiatry",
    "Neonatology",
    "Paediatrics",
    "Allied Health Services",
    "Dental",
    "Dietetics",
    "Occupational Therapy",
    "Physiotherapy",
    "Podiatry",
    "Social Work",
    "Speech Pathology",
    "Clinical pathology",
    "Cytopathology",
    "Forensic pathology",
    "General pathology",
    "Genetics",
    "Histopathology",
    "Molecular pathology",
    "Invasive radiology",
    "Non-invasive radiology",
    "Nuclear Medicine",
    "Radiography",
    "Radiology",
    "Drug costs",
    "Drug product supply: dispensing",
    "High-cost Drugs",
    "Imprest",
    "Medicines",
    "Pharmacology",
    "Toxicology",
    "Induction / Anaesthesia",
    "Operating suite",
    "Recovery",
    "Lung function laboratories - SPS",
    "Physiology Laboratories - SPS",
    "Respiratory Laboratories - SPS",
    "Sleep Laboratories - SPS",
    "Special procedure suites",
    "Blood products",
    "COVID-19",
    "Medihotel",
    "Patient transport",
    "Respite services",
    "Transit lounge",
    "Other",
};

// The sub-specialty lists. Each one is reached only through its kSubSpecialties row, so a new list
// has no effect until a row points to it.
constexpr std::string_view kSub0[] = {"Cardiology", "Heart and Chest", "Angiography", "Cardiac Catheter Suites"};
constexpr std::string_view kSub1[] = {"Orthopaedics", "Fracture Service"};
constexpr std::string_view kSub2[] = {"General surgery", "Day Surgery Ward", "Burns"};
constexpr std::string_view kSub3[] = {"Emergency Department / Emergency Medicine", "Trauma",
                                      "COVID-19 Emergency Medicine"};
// A single specialty, Intensive Care Service, groups the adult, coronary, high-dependency,
// neonatal, paediatric and psychiatric intensive care units.
constexpr std::string_view kSub4[] = {"Adult Intensive Care Units", "Coronary Care Units", "High Dependency Units",
                                      "Neonatal Intensive Care Units", "Paediatric Intensive Care Units",
                                      "Psychiatric Intensive Care"};
constexpr std::string_view kSub5[] = {"Operating suite", "General Day Surgery Suite"};
constexpr std::string_view kSub6[] = {"Anaesthesia", "Patient Induction / Anaesthesia area"};
constexpr std::string_view kSub7[] = {"Computed Tomography (CT)", "Magnetic Resonance Imaging (MRI)", "Mammography",
                                      "Ultrasound"};
// Nuclear Medicine is both a top-level specialty and the first sub-specialty listed under itself.
constexpr std::string_view kSub8[] = {"Nuclear Medicine", "Positron Emission Tomography (PET)"};
constexpr std::string_view kSub9[] = {"Clinical Biochemistry", "Clinical Chemistry", "Haematology (Laboratory)",
                                      "Immunology (Laboratory)"};
// Only ten specialties have sub-specialties. Each key here matches an entry in kSpecialties
// character for character, because subSpecialties compares exactly and does not run
// canonicalSpecialty.
constexpr SubSpecialtyRow kSubSpecialties[] = {
    {"Cardiology and Interventional Cardiology", kSub0},
    {"Orthopaedic Surgery", kSub1},
    {"General Surgery", kSub2},
    {"Emergency Medicine", kSub3},
    {"Intensive Care Service", kSub4},
    {"Operating suite", kSub5},
    {"Induction / Anaesthesia", kSub6},
    {"Non-invasive radiology", kSub7},
    {"Nuclear Medicine", kSub8},
    {"Clinical pathology", kSub9},
};

// Maps each activity type to its default bucket; CPT and SERVICE both default to Physician.
// isActivityType compares the code field with an int argument.
constexpr ActivityTypeInfo kActivityTypes[] = {
    {ActivityType::CPT, "CPT", bucket::Physician},
    {ActivityType::HCPCS, "HCPCS", bucket::Supplies},
    {ActivityType::DRUG, "DRUG", bucket::Pharmacy},
    {ActivityType::DENTAL, "DENTAL", bucket::Allied},
    {ActivityType::SERVICE, "SERVICE", bucket::Physician},
    {ActivityType::DRG, "DRG", bucket::Other},
};

// One bucket-to-driver pair used by defaultDriverForBucket; both fields view string literals with
// static lifetime.
struct DriverRow {
    std::string_view bucket;
    std::string_view driver;
};
// Duration for time-based buckets, Count for per-event buckets, Quantity for pharmacy, prosthesis
// and supplies, and LOS for Ward. The function's "Count" fallback applies only to keys with no row
// here.
constexpr DriverRow kDefaultDrivers[] = {
    {bucket::Allied, "Duration"},     {bucket::Anaesthesia, "Duration"}, {bucket::ICU, "Duration"},
    {bucket::OR, "Duration"},         {bucket::SPS, "Duration"},         {bucket::ED, "Count"},
    {bucket::Imaging, "Count"},       {bucket::Laboratory, "Count"},     {bucket::Physician, "Count"},
    {bucket::OP, "Count"},            {bucket::Other, "Count"},          {bucket::Pharmacy, "Quantity"},
    {bucket::Prosthesis, "Quantity"}, {bucket::Supplies, "Quantity"},    {bucket::Ward, "LOS"},
};

// The two accepted product scopes, built from the ProductScope constants; isProductScope tests
// membership exactly.
constexpr std::string_view kProductScopes[] = {ProductScope::Patient, ProductScope::NonPatient};
// The four accepted RVU sources, built from the RvuSource constants and matched exactly by
// isRvuSource.
constexpr std::string_view kRvuSources[] = {RvuSource::Manual, RvuSource::DohTable4, RvuSource::ClinicalPanel,
                                            RvuSource::Derived};

// ---------------------------------------------------------------- helpers

template <class Row, std::size_t N, class Key, class Proj>
const Row* findRow(const Row (&rows)[N], const Key& key, Proj proj) {
    // Scans in table order and returns the first row whose projected field equals key. A duplicate
    // key therefore resolves to the earlier row, and == makes string_view keys case-sensitive and
    // int keys exact. The pointer refers into the static table, so it never dangles.
    for (const auto& row : rows)
        if (proj(row) == key) return &row;
    // No row matched. Each caller turns this into false, an empty view or its own default value.
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- cost buckets

std::span<const CostBucketInfo> costBuckets() { return kBuckets; }

// Exact membership test: "ED" is a bucket and "ed" is not.
bool isCostBucket(std::string_view key) {
    return findRow(kBuckets, key, [](const auto& r) { return r.key; }) != nullptr;
}

// An unknown key gives an empty view, which looks the same as an empty description; no row here
// has an empty description.
std::string_view bucketDescription(std::string_view key) {
    const auto* row = findRow(kBuckets, key, [](const auto& r) { return r.key; });
    return row ? row->description : std::string_view();
}

// ---------------------------------------------------------------- cost types

std::span<const CostTypeInfo> costTypes() { return kCostTypes; }

bool isCostType(std::string_view key) {
    return findRow(kCostTypes, key, [](const auto& r) { return r.key; }) != nullptr;
}

// Returns an empty view for an unknown key; use canonicalCostType first if the key may differ in
// case.
std::string_view costTypeLabel(std::string_view key) {
    const auto* row = findRow(kCostTypes, key, [](const auto& r) { return r.key; });
    return row ? row->label : std::string_view();
}

// Case-insensitive through text::iequals and returns the table's own spelling, for example
// "swnurs" gives "SWNurs". Unlike canonicalSpecialty it does not trim, so " SWNurs" gives none.
std::optional<std::string_view> canonicalCostType(std::string_view text) {
    for (const auto& row : kCostTypes)
        if (text::iequals(row.key, text)) return row.key;
    return std::nullopt;
}

// Returns an empty span for an unknown bucket. The span views static data and stays valid after
// the call.
std::span<const std::string_view> recommendedCostTypes(std::string_view bucket) {
    const auto* row = findRow(kRecommended, bucket, [](const auto& r) { return r.bucket; });
    return row ? row->costTypes : std::span<const std::string_view>();
}

// Both the bucket and the cost type are compared exactly: ED with "SWNurs" gives true, ED with
// "swnurs" gives false, and an unknown bucket gives false for every type.
bool isRecommendedCostType(std::string_view bucket, std::string_view costType) {
    const auto types = recommendedCostTypes(bucket);
    return std::find(types.begin(), types.end(), costType) != types.end();
}

// The overhead list is separate from the per-bucket lists and plays no part in
// isRecommendedCostType.
std::span<const std::string_view> overheadCostTypes() { return kOverheadCostTypes; }

// ---------------------------------------------------------------- GL treatments and exclusions

std::span<const InclusionMethodInfo> inclusionMethods() { return kInclusionMethods; }

bool isInclusionMethod(std::string_view key) {
    return findRow(kInclusionMethods, key, [](const auto& r) { return r.key; }) != nullptr;
}

// inclusionMethodLabel and inclusionMethodHelpText both return an empty view when the method key
// is unknown.
std::string_view inclusionMethodLabel(std::string_view key) {
    const auto* row = findRow(kInclusionMethods, key, [](const auto& r) { return r.key; });
    return row ? row->label : std::string_view();
}

std::string_view inclusionMethodHelpText(std::string_view key) {
    const auto* row = findRow(kInclusionMethods, key, [](const auto& r) { return r.key; });
    return row ? row->helpText : std::string_view();
}

std::span<const ExclusionReasonInfo> exclusionReasons() { return kExclusionReasons; }

// The reason code must match exactly, so "Other" or "rev" is not a valid code.
bool isExclusionReasonCode(std::string_view code) {
    return findRow(kExclusionReasons, code, [](const auto& r) { return r.code; }) != nullptr;
}

// A literal comparison that does not depend on kExclusionReasons: only the exact string "OTHER"
// needs a note, and "other" does not.
bool reasonNeedsNote(std::string_view code) { return code == "OTHER"; }

// Reason label and help text both return an empty view for an unknown code, as
// isExclusionReasonCode would report.
std::string_view exclusionReasonLabel(std::string_view code) {
    const auto* row = findRow(kExclusionReasons, code, [](const auto& r) { return r.code; });
    return row ? row->label : std::string_view();
}

std::string_view exclusionReasonHelpText(std::string_view code) {
    const auto* row = findRow(kExclusionReasons, code, [](const auto& r) { return r.code; });
    return row ? row->helpText : std::string_view();
}

// ---------------------------------------------------------------- allocation

bool isAllocationMethod(std::string_view value) {
    // Exactly two allocation methods are accepted, and the test compares exactly against the two
    // AllocationMethod constants.
    return value == AllocationMethod::STEP_DOWN || value == AllocationMethod::RECIPROCAL;
}

std::span<const AllocationStatisticInfo> allocationStatistics() { return kStatistics; }

bool isAllocationStatistic(std::string_view key) {
    return findRow(kStatistics, key, [](const auto& r) { return r.key; }) != nullptr;
}

// Statistic label and help text both return an empty view for a key that isAllocationStatistic
// rejects.
std::string_view statisticLabel(std::string_view key) {
    const auto* row = findRow(kStatistics, key, [](const auto& r) { return r.key; });
    return row ? row->label : std::string_view();
}

std::string_view statisticHelpText(std::string_view key) {
    const auto* row = findRow(kStatistics, key, [](const auto& r) { return r.key; });
    return row ? row->helpText : std::string_view();
}

// ---------------------------------------------------------------- activity types

std::span<const ActivityTypeInfo> activityTypes() { return kActivityTypes; }

// Looks up the numeric activity-type code rather than its name, so "CPT" as text cannot be checked
// here.
bool isActivityType(int code) {
    return findRow(kActivityTypes, code, [](const auto& r) { return r.code; }) != nullptr;
}

// Only exposes the table. No range matching happens in this file, so the first-match rule in the
// table's comment is left to whoever reads the span.
std::span<const CptRange> cptRanges() { return kCptRanges; }

// ---------------------------------------------------------------- encounter types

std::span<const EncounterTypeInfo> encounterTypes() { return kEncounterTypes; }

// Accepts only the fifteen listed codes; codes in the gaps, such as 11 or 14, are rejected.
bool isEncounterType(int code) {
    return findRow(kEncounterTypes, code, [](const auto& r) { return r.code; }) != nullptr;
}

// Returns an empty view for an unknown code. encounterTypeLabel instead returns a fallback label.
std::string_view encounterTypeKey(int code) {
    const auto* row = findRow(kEncounterTypes, code, [](const auto& r) { return r.code; });
    return row ? row->key : std::string_view();
}

// Builds a new string so that an unknown code still gets a label.
std::string encounterTypeLabel(int code) {
    const auto* row = findRow(kEncounterTypes, code, [](const auto& r) { return r.code; });
    if (row) return std::string(row->label);
    // Fallback for codes not in the table: 11 gives "Other (11)", so the label is never empty.
    return "Other (" + std::to_string(code) + ")";
}

// An unknown code counts as not admitted. Daycase codes 5 and 6 count as admitted along with the
// inpatient codes 3 and 4.
bool isAdmittedEncounterType(int code) {
    const auto* row = findRow(kEncounterTypes, code, [](const auto& r) { return r.code; });
    return row && row->admitted;
}

// Only codes 2, 4 and 6 are emergency; an unknown code is false.
bool isEmergencyEncounterType(int code) {
    const auto* row = findRow(kEncounterTypes, code, [](const auto& r) { return r.code; });
    return row && row->emergency;
}

// ---------------------------------------------------------------- WIP categories

bool isWipCategory(int value) { return value >= WipCategory::CATEGORY_1 && value <= WipCategory::CATEGORY_3; }

// Classifies an item by its start and end against a period. With periodStart 100 and periodEnd
// 200: start 50 and end 150 gives CATEGORY_1; start 50 with no end gives CATEGORY_2; start 120 and
// end 250 gives CATEGORY_3; start 120 and end 180 gives none.
std::optional<int> wipCategoryFor(std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                                  std::int64_t periodStart, std::int64_t periodEnd) {
    // Without a start date the item cannot be placed, whatever its end.
    if (!start) return std::nullopt;
    // Missing end and end after the period both count as still open. The test is strict, so end ==
    // periodEnd counts as closed.
    const bool openAtPeriodEnd = !end || *end > periodEnd;
    // Started before the period: CATEGORY_2 if still open at period end, otherwise CATEGORY_1.
    // This includes items that ended before periodStart.
    if (*start < periodStart) return openAtPeriodEnd ? WipCategory::CATEGORY_2 : WipCategory::CATEGORY_1;
    // Started at or after periodStart and still open. Start is not checked against periodEnd, so
    // start 300 with no end also gives CATEGORY_3 in the example above.
    if (openAtPeriodEnd) return WipCategory::CATEGORY_3;
    // Started within the period and closed by periodEnd.
    return std::nullopt;
}

// ---------------------------------------------------------------- cost drivers and products

std::span<const CostDriverInfo> costDrivers() { return kCostDrivers; }

// Returns a pointer into the static driver table, or nullptr; the other driver accessors below are
// built on it.
const CostDriverInfo* findCostDriver(std::string_view key) {
    return findRow(kCostDrivers, key, [](const auto& r) { return r.key; });
}

bool isCostDriver(std::string_view key) { return findCostDriver(key) != nullptr; }

std::string_view driverDescription(std::string_view key) {
    const auto* row = findCostDriver(key);
    return row ? row->description : std::string_view();
}

std::string_view driverUnitLabel(std::string_view key) {
    const auto* row = findCostDriver(key);
    return row ? row->unitLabel : std::string_view();
}

// An unknown key gives 1.0, so callers cannot tell an unknown driver from a known one with the
// usual default.
double driverDefaultBaseValue(std::string_view key) {
    const auto* row = findCostDriver(key);
    return row ? row->defaultBaseValue : 1.0;
}

// Exact bucket match. Any bucket without a row, including a case variant such as "ward", gets
// "Count" instead of "LOS".
std::string_view defaultDriverForBucket(std::string_view bucket) {
    const auto* row = findRow(kDefaultDrivers, bucket, [](const auto& r) { return r.bucket; });
    return row ? row->driver : std::string_view("Count");
}

std::span<const std::string_view> productScopes() { return kProductScopes; }
bool isProductScope(std::string_view value) {
    return std::find(std::begin(kProductScopes), std::end(kProductScopes), value) != std::end(kProductScopes);
}

std::span<const std::string_view> rvuSources() { return kRvuSources; }
bool isRvuSource(std::string_view value) {
    return std::find(std::begin(kRvuSources), std::end(kRvuSources), value) != std::end(kRvuSources);
}

std::span<const std::string_view> productCategories() { return kProductCategories; }
bool isProductCategory(std::string_view value) {
    return std::find(std::begin(kProductCategories), std::end(kProductCategories), value) !=
           std::end(kProductCategories);
}

// ---------------------------------------------------------------- DoH specialties

std::span<const std::string_view> dohSpecialties() { return kSpecialties; }

// Exact, case-sensitive test with no trimming. Use canonicalSpecialty for text typed by a user.
bool isDohSpecialty(std::string_view value) {
    return std::find(std::begin(kSpecialties), std::end(kSpecialties), value) != std::end(kSpecialties);
}

// Trims, then compares without case and returns the table's spelling: " dermatology " gives
// "Dermatology". The view points into static storage, so it can be stored.
std::optional<std::string_view> canonicalSpecialty(std::string_view text) {
    const auto wanted = text::trimView(text);
    for (const auto& s : kSpecialties)
        if (text::iequals(s, wanted)) return s;
    return std::nullopt;
}

// Exact specialty match. Valid specialties that have no row, such as Dermatology, get an empty
// span just like unknown text does.
std::span<const std::string_view> subSpecialties(std::string_view specialty) {
    const auto* row = findRow(kSubSpecialties, specialty, [](const auto& r) { return r.specialty; });
    return row ? row->subSpecialties : std::span<const std::string_view>();
}

}  // namespace orvane::reference
