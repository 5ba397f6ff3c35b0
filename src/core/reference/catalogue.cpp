/*
 * Builds the reference catalogue of final and overhead cost centres from compile-time tables and
 * answers lookups and searches on it. On first use, each table row becomes a catalogue entry with
 * a derived id and search terms. At the same index in a parallel vector it also gets a lower-cased
 * haystack string, which searches scan for query tokens. Searches return, in table order and up to
 * a limit, the entries whose haystack contains every token. Overhead lookups fall back from code
 * to name to the type-to-code mapping, and the default final cost centres are looked up by bucket.
 */
#include "reference/catalogue.h"

#include "common/text.h"
#include "reference/vocabulary.h"

#include <algorithm>
#include <cctype>

namespace orvane::reference {

namespace {

// One final-table row, held as string views over literals so the table can be constexpr; finalData
// copies the fields into the std::string members of an entry.
struct FinalRow {
    // code is what findFinalCatalogueEntry matches and what the id is derived from. name also
    // fills the entry's modality.
    std::string_view code, name, productType;
    // nhcdcFunction and service are copied into the entry but left out of its haystack, so they
    // cannot be searched. specialty feeds both the haystack and the search terms.
    std::string_view nhcdcFunction, service, specialty, bucket, clinicalService;
};

// An overhead row. Unlike a final row it has a description and a list of extra search terms that
// are kept whole.
struct OverheadRow {
    // category, like code and name, is part of the overhead haystack and so can be searched.
    std::string_view code, name, category;
    // Exactly three allocation statistics per row, copied in this order into the entry's vector.
    std::string_view allocationStats[3];
    // The description goes into the haystack only; it contributes no search terms of its own.
    std::string_view description;
    // Points at one of the kExtra_ arrays below. They are namespace-scope constants, so the span
    // stays valid for the whole program.
    std::span<const std::string_view> extraSearchTerms;
};

// ---------------------------------------------------------------- tables

// code, name, product type,
// function, service, specialty, bucket, clinical service
constexpr FinalRow kFinalRows[] = {
    {"Otherserv", "Other services", "Non-Patient",
     "Other - nonpatient", "Other - nonpatient", "Other - nonpatient", "Other", "Other clinical"},
    {"ClinTrial", "Clinical Care Trials", "Non-Patient",
     "Research", "Research", "Research", "Other", "Other clinical"},
    {"Research", "Research", "Non-Patient",
     "Research", "Research", "Research", "Other", "Research"},
    {"Teaching", "Teaching", "Non-Patient",
     "Teaching", "Teaching", "Teaching", "Other", "Other clinical"},
    {"C19MngSupp", "COVID-19 Management and support", "Non-Patient",
     "Other - nonpatient", "Other - nonpatient", "Other - nonpatient", "Other", "Other clinical"},
    {"C19Otherserv", "COVID-19 Other services", "Non-Patient",
     "Other - nonpatient", "Other - nonpatient", "Other - nonpatient", "Other", "Other clinical"},
    {"C19AgeCare", "COVID-19 Aged Care", "Non-Patient",
     "Other - nonpatient", "Other - nonpatient", "Aged Care", "Other", "Other clinical"},
    {"C19ClinTrial", "COVID-19 Clinical care trials", "Non-Patient",
     "Research", "Research", "Research", "Other", "Other clinical"},
    {"C19PubHealth", "COVID-19 Public Health Services", "Non-Patient",
     "Other - nonpatient", "Other - nonpatient", "Public Health Services", "Other", "Other clinical"},
    {"C19Research", "COVID-19 Research", "Non-Patient",
     "Research", "Research", "Research", "Other", "Other clinical"},
    {"C19Teaching", "COVID-19 Teaching", "Non-Patient",
     "Teaching", "Teaching", "Teaching", "Other", "Other clinical"},
    {"Audio", "Audiology", "Patient - Final",
     "Allied", "Therapy", "Audiology", "Allied", "Allied Health"},
    {"Diab", "Diabetes Educator", "Patient - Final",
     "Allied", "Therapy", "Diabetes Educator", "Allied", "Allied Health"},
    {"Genallied", "General allied health", "Patient - Final",
     "Allied", "Therapy", "General allied health", "Allied", "Allied Health"},
    {"Dietetics", "Nutrition / Dietetics", "Patient - Final",
     "Allied", "Therapy", "Nutrition / Dietetics", "Allied", "Allied Health"},
    {"Occupatther", "Occupational therapy", "Patient - Final",
     "Allied", "Therapy", "Occupational therapy", "Allied", "Allied Health"},
    {"Optometry", "Optometry", "Patient - Final",
     "Allied", "Therapy", "Optometry", "Allied", "Allied Health"},
    {"Orthoptics", "Orthoptics", "Patient - Final",
     "Allied", "Therapy", "Orthoptics", "Allied", "Allied Health"},
    {"PO", "Orthotics", "Patient - Final",
     "Allied", "Therapy", "Orthotics and prosthetics", "Prosthesis", "Allied Health"},
    {"Acup", "Acupuncture", "Patient - Final",
     "Allied", "Therapy", "Physiotherapy", "Allied", "Allied Health"},
    {"Falls", "Falls Clinic", "Patient - Final",
     "Allied", "Therapy", "Physiotherapy", "Allied", "Allied Health"},
    {"Orthapp", "Orthopaedic appliances", "Patient - Final",
     "Allied", "Therapy", "Physiotherapy", "Allied", "Allied Health"},
    {"Physiotherapy", "Physiotherapy", "Patient - Final",
     "Allied", "Therapy", "Physiotherapy", "Allied", "Allied Health"},
    {"Podiatry", "Podiatry", "Patient - Final",
     "Allied", "Therapy", "Podiatry", "Allied", "Allied Health"},
    {"Psychology", "Psychology", "Patient - Final",
     "Allied", "Therapy", "Psychology", "Allied", "Allied Health"},
    {"Socialwork", "Social work", "Patient - Final",
     "Allied", "Therapy", "Social work", "Allied", "Allied Health"},
    {"Speech", "Speech Pathology", "Patient - Final",
     "Allied", "Therapy", "Speech Pathology", "Allied", "Allied Health"},
    {"Dementia", "Dementia", "Patient - Final",
     "Clinical", "Aged Care services", "geriatric medicine", "OP", "Outpatient Clinic"},
    {"Geriatrics", "Geriatrics", "Patient - Final",
     "Clinical", "Aged Care services", "geriatric medicine", "Physician", "Physician Geriatric Medicine"},
    {"Commmed", "Community Medicine", "Patient - Final",
     "Clinical", "Ambulatory and community services", "Community medicine", "OP", "Outpatient Clinic"},
    {"Outpatother", "Non-admitted patients (other)", "Patient - Final",
     "Clinical", "Ambulatory and community services", "Community medicine", "OP", "Outpatient Clinic"},
    {"Hith", "Hospital in the Home", "Patient - Final",
     "Clinical", "Ambulatory and community services", "Hospital in the Home", "Other", "Home Health"},
    {"Occupatmed", "occupational medicine", "Patient - Final",
     "Clinical", "Ambulatory and community services", "Occupational medicine", "OP", "Outpatient Clinic"},
    {"Outcomm", "Outreach/community", "Patient - Final",
     "Clinical", "Ambulatory and community services", "Outreach/community", "Other", "Community Outreach"},
    {"Famplan", "Family Planning", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Child and Family Health", "OP", "Outpatient Clinic"},
    {"Asstech", "Assisted Reproduction Technology", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "OP", "Outpatient Clinic"},
    {"Birthcentre", "Birthing Centre", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "OP", "Outpatient Clinic"},
    {"Delivward", "Delivery ward", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "Ward", "Ward"},
    {"Matmon", "Maternal foetal monitoring", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "OP", "Outpatient Clinic"},
    {"Midwif", "Midwifery (incl. breast feeding support)", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "OP", "Outpatient Clinic"},
    {"Obstet", "Obstetrics", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "OP", "Outpatient Clinic"},
    {"Obsgynaegen", "Obstetrics, gynaecology - general", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Maternity", "OP", "Outpatient Clinic"},
    {"Neonat", "Neonatology", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Neonatal", "OP", "Outpatient Clinic"},
    {"MHComEI", "Early Intervention", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Paediatric Medicine", "OP", "Outpatient Clinic"},
    {"GaitLab", "Gait Laboratory - paediatric", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Paediatric Medicine", "OP", "Outpatient Clinic"},
    {"Paedgen", "Paediatric general", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Paediatric Medicine", "OP", "Outpatient Clinic"},
    {"Paedgenmed", "Paediatric General Medicine", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Paediatric Medicine", "OP", "Outpatient Clinic"},
    {"Paedgensur", "Paediatric General Surgery", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Paediatric Medicine", "OP", "Outpatient Clinic"},
    {"Speccn", "Special Care Nursery (not attached to Neonatal ICU)", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Special care nursery (not attached to NICU)", "OP", "Outpatient Clinic"},
    {"Adolmed", "Adolescent Medicine", "Patient - Final",
     "Clinical", "Child and Family Health Services", "Youth Health", "OP", "Outpatient Clinic"},
    {"Clinmeas", "Clinical measurement", "Patient - Final",
     "Clinical", "Clinical Investigations", "Clinical Measurement", "OP", "Outpatient Clinic"},
    {"Hdu", "High Dependency Unit", "Patient - Final",
     "Clinical", "High dependency services", "High dependency", "OP", "Outpatient Clinic"},
    {"C19 Community", "COVID-19 Community services", "Patient - Final",
     "Clinical", "Clinical", "COVID-19", "OP", "Outpatient Clinic"},
    {"C19 FeverClinic", "COVID-19 Fever Screening Clinics", "Patient - Final",
     "Clinical", "Clinical", "COVID-19", "OP", "Outpatient Clinic"},
    {"C19 InfectInpat", "COVID-19 Infectious diseases inpatients", "Patient - Final",
     "Clinical", "Clinical", "COVID-19", "Ward", "Ward"},
    {"C19 InfectOutpat", "COVID-19 Outpatient Services", "Patient - Final",
     "Clinical", "Clinical", "COVID-19", "OP", "Outpatient Clinic"},
    {"C19 Vaccination", "COVID-19 Vaccination Clinic", "Patient - Final",
     "Clinical", "Clinical", "COVID-19", "OP", "Outpatient Clinic"},
    {"ConsLias", "Consultation Liaison", "Patient - Final",
     "Clinical", "Clinical", "COVID-19", "OP", "Outpatient Clinic"},
    {"Surghdu", "Surgical High Dependency Unit", "Patient - Final",
     "Clinical", "High dependency services", "High dependency", "OP", "Outpatient Clinic"},
    {"AntiCo", "Anti – Coagulant Service", "Patient - Final",
     "Clinical", "Medical treatment/services", "Cardiology and Interventional Cardiology", "OP", "Outpatient Clinic"},
    {"Cardio", "Cardiology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Cardiology and Interventional Cardiology", "OP", "Outpatient Clinic"},
    {"Heachest", "Heart and Chest", "Patient - Final",
     "Clinical", "Medical treatment/services", "Cardiology and Interventional Cardiology", "OP", "Outpatient Clinic"},
    {"Hypertension", "Hypertension", "Patient - Final",
     "Clinical", "Medical treatment/services", "Cardiology and Interventional Cardiology", "OP", "Outpatient Clinic"},
    {"Genetics", "Genetics", "Patient - Final",
     "Clinical", "Medical treatment/services", "Clinical genetics", "Other", "Genetics"},
    {"Cont", "Continence", "Patient - Final",
     "Clinical", "Medical treatment/services", "Continence", "OP", "Outpatient Clinic"},
    {"Dermat", "Dermatology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Dermatology", "OP", "Outpatient Clinic"},
    {"Diabetes", "Diabetes", "Patient - Final",
     "Clinical", "Medical treatment/services", "Endocrinology", "OP", "Outpatient Clinic"},
    {"Endocrin", "Endocrinology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Endocrinology", "OP", "Outpatient Clinic"},
    {"Metbone", "Metabolic bone", "Patient - Final",
     "Clinical", "Medical treatment/services", "Endocrinology", "OP", "Outpatient Clinic"},
    {"Colorectal", "Colorectal", "Patient - Final",
     "Clinical", "Medical treatment/services", "Gastroenterology", "OP", "Outpatient Clinic"},
    {"Hepatobiliary", "Hepatobiliary", "Patient - Final",
     "Clinical", "Medical treatment/services", "Gastroenterology", "OP", "Outpatient Clinic"},
    {"Genmed", "General and acute medicine", "Patient - Final",
     "Clinical", "Medical treatment/services", "General and Acute Medicine", "OP", "Outpatient Clinic"},
    {"Genward", "General ward", "Patient - Final",
     "Clinical", "Medical treatment/services", "General and Acute Medicine", "Ward", "Ward"},
    {"Clinhaem", "Clinical Haematology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Haematology", "OP", "Outpatient Clinic"},
    {"Allergy", "Allergy", "Patient - Final",
     "Clinical", "Medical treatment/services", "Immunology", "OP", "Outpatient Clinic"},
    {"Clinimmun", "Clinical Immunology & Allergy", "Patient - Final",
     "Clinical", "Medical treatment/services", "Immunology", "Physician", "Medical Allergy Immunology"},
    {"Infectious", "Infectious diseases", "Patient - Final",
     "Clinical", "Medical treatment/services", "Infectious Diseases", "OP", "Outpatient Clinic"},
    {"Craniofacial", "Craniofacial", "Patient - Final",
     "Clinical", "Medical treatment/services", "Neurology", "OP", "Outpatient Clinic"},
    {"Elecneur", "Electrodiagnosis - neurology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Neurology", "OP", "Outpatient Clinic"},
    {"Epilepsy", "Epilepsy", "Patient - Final",
     "Clinical", "Medical treatment/services", "Neurology", "OP", "Outpatient Clinic"},
    {"Neurostroke", "Neurology / Stroke", "Patient - Final",
     "Clinical", "Medical treatment/services", "Neurology", "OP", "Outpatient Clinic"},
    {"Oncology", "Oncology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Oncology", "OP", "Outpatient Clinic"},
    {"Medoncology", "Medical oncology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Oncology – Medical", "OP", "Outpatient Clinic"},
    {"Radonc", "Radiation Oncology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Oncology – Radiation", "Physician", "Physician Radiation Oncology"},
    {"OtherClinServ", "Other clinical services NOS", "Patient - Final",
     "Clinical", "Medical treatment/services", "Other clinical services", "Other", "Other clinical"},
    {"DevDisSer", "Developmental disability", "Patient - Final",
     "Clinical", "Medical treatment/services", "Paediatric Medicine", "OP", "Outpatient Clinic"},
    {"Painmgt", "Pain Management", "Patient - Final",
     "Clinical", "Medical treatment/services", "Pain management", "OP", "Outpatient Clinic"},
    {"Palcare", "Palliative care", "Patient - Final",
     "Clinical", "Medical treatment/services", "Palliative care", "Ward", "Ward"},
    {"Rehab", "Rehabilitation", "Patient - Final",
     "Clinical", "Medical treatment/services", "Rehabilitation Medicine", "OP", "Rehabilitation"},
    {"Spinal", "Spinal Injury", "Patient - Final",
     "Clinical", "Medical treatment/services", "Rehabilitation Medicine", "OP", "Outpatient Clinic"},
    {"Litho", "Lithotripsy", "Patient - Final",
     "Clinical", "Medical treatment/services", "Renal Medicine", "OP", "Outpatient Clinic"},
    {"Nephrology", "Nephrology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Renal Medicine", "OP", "Outpatient Clinic"},
    {"Renal", "Renal Dialysis", "Patient - Final",
     "Clinical", "Medical treatment/services", "Renal Medicine", "SPS", "Special Procedure Suite"},
    {"Asthma", "Asthma Service", "Patient - Final",
     "Clinical", "Medical treatment/services", "Respiratory and Sleep Medicine", "OP", "Outpatient Clinic"},
    {"Resp", "Respiratory Medicine", "Patient - Final",
     "Clinical", "Medical treatment/services", "Respiratory and Sleep Medicine", "OP", "Outpatient Clinic"},
    {"Rheumat", "Rheumatology", "Patient - Final",
     "Clinical", "Medical treatment/services", "Rheumatology", "OP", "Outpatient Clinic"},
    {"Sexhealth", "Sexual Health", "Patient - Final",
     "Clinical", "Medical treatment/services", "Sexual Health", "OP", "Outpatient Clinic"},
    {"SpecMed", "Medicine NOS", "Patient - Final",
     "Clinical", "Medical treatment/services", "Special Medicine NOS", "OP", "Outpatient Clinic"},
    {"Wound", "Wound management", "Patient - Final",
     "Clinical", "Medical treatment/services", "Wound management", "OP", "Outpatient Clinic"},
    {"MHInpFr", "Mental Health Forensic Inpatient Unit", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health inpatient", "Ward", "Ward"},
    {"MHInpPN", "Mental Health Inpatient - Peri-Natal Unit", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health inpatient", "Ward", "Ward"},
    {"MHInpAGen", "Mental Health Inpatient Acute - Adult/General", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health inpatient", "Ward", "Ward"},
    {"MHInpSAGen", "Mental Health Inpatient Sub -Acute - Adult/General", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health inpatient", "Ward", "Sub-Acute Care"},
    {"MHComAOT", "Assertive Outreach Team", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health outreach/community", "OP", "Outpatient Clinic"},
    {"MHClozClin", "Clozapine Clinic", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health outreach/community", "OP", "Outpatient Clinic"},
    {"MHComAGen", "Community Mental Health - Adult/General", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Adult Mental Health outreach/community", "OP", "Outpatient Clinic"},
    {"MHComCAd", "Community Mental Health - Child and Adolescent", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Child/Adolescent Mental Health outreach/community", "OP", "Outpatient Clinic"},
    {"MHInpCAd", "Mental Health Inpatient Acute - Child and Adolescent", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Child/Adolescent Mental Health inpatient", "Ward", "Ward"},
    {"MHInpSCAd", "Mental Health Inpatient Sub-Acute - Child and Adolescent", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Child/Adolescent Mental Health inpatient", "Ward", "Ward"},
    {"Drugalch", "Drug & Alcohol Service", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Drug and Alcohol Services", "OP", "Outpatient Clinic"},
    {"MHDayPG", "Mental Health Day Program", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Drug and Alcohol Services", "OP", "Outpatient Clinic"},
    {"MHComResA Gen", "Mental Health Community Residential - Adult/General", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Mental Health Community Residential", "OP", "Outpatient Clinic"},
    {"MHComResC Ad", "Mental Health Community Residential - Child and Adolescent", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Mental Health Community Residential", "OP", "Outpatient Clinic"},
    {"MHInpOp", "Mental Health Inpatient Acute - Older Person", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Older person mental health inpatient", "Ward", "Ward"},
    {"MHInpSOp", "Mental Health Inpatient Sub-Acute - Older Person", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Older person mental health inpatient", "Ward", "Ward"},
    {"MHComOp", "Community Mental Health - Older Person", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Older person mental health outreach/community", "OP", "Outpatient Clinic"},
    {"MHComResO p", "Mental Health Community Residential - Older Person", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Older person mental health residential", "OP", "Outpatient Clinic"},
    {"Psychiatry", "Psychiatry", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Psychiatry", "Physician", "Physician Psychiatry"},
    {"MHComTBAO", "Mental Health Transitional Behavioural Assessment and Intervention Service for Older People", "Patient - Final",
     "Clinical", "Mental Health and Drug and Alcohol Services", "Transitional space", "OP", "Outpatient Clinic"},
    {"Outpat", "Other Non-Admitted Patient Services", "Patient - Final",
     "Clinical", "Other - nonpatient", "Other Non-Admitted Patient Services", "OP", "Outpatient Clinic"},
    {"Obsbed", "Observation bed", "Patient - Final",
     "Clinical", "Short stay assessment", "Medical observation", "OP", "Outpatient Clinic"},
    {"Clindec", "Clinical Decision Units", "Patient - Final",
     "Clinical", "Short stay assessment", "Short Stay Assessment (attached to ED)", "OP", "Outpatient Clinic"},
    {"Edmu", "Emergency Management Units", "Patient - Final",
     "Clinical", "Short stay assessment", "Short Stay Assessment (attached to ED)", "OP", "Outpatient Clinic"},
    {"Essu", "Short Stay Assessment", "Patient - Final",
     "Clinical", "Short stay assessment", "Short Stay Assessment (attached to ED)", "OP", "Outpatient Clinic"},
    {"Burns", "Burns", "Patient - Final",
     "Clinical", "Surgical services", "Burns", "OP", "Outpatient Clinic"},
    {"Cardiothor", "Cardio–thoracic Surgery", "Patient - Final",
     "Clinical", "Surgical services", "Cardiothoracic Surgery", "Physician", "Physician Thoracic Surgery"},
    {"Ent", "ENT Services", "Patient - Final",
     "Clinical", "Surgical services", "Ear, Nose and Throat Surgery", "OP", "Outpatient Clinic"},
    {"Daysurgward", "Day Surgery Ward", "Patient - Final",
     "Clinical", "Surgical services", "General Surgery", "Ward", "Ward"},
    {"Gastro", "Gastroenterology", "Patient - Final",
     "Clinical", "Surgical services", "General Surgery", "OP", "Outpatient Clinic"},
    {"Gensurg", "General surgery", "Patient - Final",
     "Clinical", "Surgical services", "General Surgery", "OP", "Outpatient Clinic"},
    {"Preadmit", "Pre-admission service", "Patient - Final",
     "Clinical", "Surgical services", "General Surgery", "OP", "Outpatient Clinic"},
    {"Stomther", "Stomal therapy", "Patient - Final",
     "Clinical", "Surgical services", "General Surgery", "OP", "Outpatient Clinic"},
    {"Breast", "Breast Services", "Patient - Final",
     "Clinical", "Surgical services", "General Surgery", "OP", "Outpatient Clinic"},
    {"Gynaecology", "Gynaecology", "Patient - Final",
     "Clinical", "Surgical services", "Gynaecology", "OP", "Outpatient Clinic"},
    {"Headinjury", "Head Injury", "Patient - Final",
     "Clinical", "Surgical services", "Neurosurgery", "OP", "Outpatient Clinic"},
    {"Neurosurg", "Neurosurgery", "Patient - Final",
     "Clinical", "Surgical services", "Neurosurgery", "OP", "Outpatient Clinic"},
    {"Ophthalm", "Ophthalmology", "Patient - Final",
     "Clinical", "Surgical services", "Ophthalmology", "OP", "Outpatient Clinic"},
    {"Dental", "Dental", "Patient - Final",
     "Clinical", "Surgical services", "Oral Health", "OP", "Outpatient Clinic"},
    {"Oralmaxillofac", "OralMaxillofacial surgery", "Patient - Final",
     "Clinical", "Surgical services", "Oral Health", "OP", "Outpatient Clinic"},
    {"Fracture", "Fracture Service", "Patient - Final",
     "Clinical", "Surgical services", "Orthopaedic Surgery", "OP", "Outpatient Clinic"},
    {"Orthpaed", "Orthopaedics", "Patient - Final",
     "Clinical", "Surgical services", "Orthopaedic Surgery", "OP", "Outpatient Clinic"},
    {"Plasticsurg", "Plastic surgery", "Patient - Final",
     "Clinical", "Surgical services", "Plastic Surgery", "OP", "Outpatient Clinic"},
    {"Preanaes", "Pre anaesthesia service", "Patient - Final",
     "Clinical", "Surgical services", "Preoperative", "OP", "Outpatient Clinic"},
    {"OthProcSuite", "Other procedure suite", "Patient - Final",
     "Clinical", "Surgical services", "Specialist procedure suites", "OP", "Outpatient Clinic"},
    {"Specialty", "Specialty NOS", "Patient - Final",
     "Clinical", "Surgical services", "Special Surgery NOS", "OP", "Outpatient Clinic"},
    {"SpecSurg", "Surgery NOS", "Patient - Final",
     "Clinical", "Surgical services", "Surgical services", "OP", "Outpatient Clinic"},
    {"Bonemar", "Bone Marrow Transplant", "Patient - Final",
     "Clinical", "Surgical services", "Transplants", "OP", "Outpatient Clinic"},
    {"Hearttrans", "Heart Transplant Services", "Patient - Final",
     "Clinical", "Surgical services", "Transplants", "OP", "Outpatient Clinic"},
    {"Livertrans", "Liver transplant", "Patient - Final",
     "Clinical", "Surgical services", "Transplants", "OP", "Outpatient Clinic"},
    {"Lungtrans", "Lung transplant", "Patient - Final",
     "Clinical", "Surgical services", "Transplants", "OP", "Outpatient Clinic"},
    {"Renaltransp", "Renal transplant", "Patient - Final",
     "Clinical", "Surgical services", "Transplants", "OP", "Outpatient Clinic"},
    {"Transplant", "Transplants", "Patient - Final",
     "Clinical", "Surgical services", "Transplants", "OP", "Outpatient Clinic"},
    {"TraumServ", "Trauma Service", "Patient - Final",
     "Clinical", "Surgical services", "Trauma centre", "OP", "Outpatient Clinic"},
    {"Urology", "Urology", "Patient - Final",
     "Clinical", "Surgical services", "Urology", "OP", "Outpatient Clinic"},
    {"Vascular", "Vascular Surgery", "Patient - Final",
     "Clinical", "Surgical services", "Vascular Surgery", "Physician", "Physician Vascular Surgery"},
    {"Ccu", "Coronary Care Units", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Hdicu", "High Dependency Unit (attached to ICU)", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Aicu", "Adult Intensive Care Unit", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Cticu", "Cardiothoracic Intensive Care", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Gencritcare", "General Critical Care", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Nicu", "Neonatal Intensive Care Units", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"OtherCritCare", "Other Critical Care (please specify)", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Paedicu", "Paediatric Intensive Care Units", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Psychicu", "Psychiatric Intensive Care", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Scnicu", "Special Care Nursery (attached to NICU)", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"C19CritCare", "COVID-19 Critical Care", "Patient - Final",
     "Critical", "Intensive Care Service", "Intensive Care Service", "ICU", "ICU"},
    {"Emergmed", "Emergency Department / Emergency Medicine", "Patient - Final",
     "Emergency", "Emergency Medicine", "Emergency Medicine", "ED", "Emergency Department"},
    {"Otheremed", "Other Emergency Departments (please specify)", "Patient - Final",
     "Emergency", "Emergency Medicine", "Emergency Medicine", "ED", "Emergency Department"},
    {"C19Emergme d", "COVID-19 Emergency Medicine", "Patient - Final",
     "Emergency", "Emergency Medicine", "Emergency Medicine", "ED", "Emergency Department"},
    {"MHEmerPecc", "Psychiatric Emergency Care Centre PECC", "Patient - Final",
     "Emergency", "Other Emergency Medicine (attached): Psychiatric emergency", "Mental Health and Drug and Alcohol Services", "ED", "Emergency Department"},
    {"Emergtrauma", "Trauma", "Patient - Final",
     "Emergency", "Other Emergency Medicine (attached): Trauma", "Emergency Medicine", "ED", "Emergency Department"},
    {"Medhot", "Medihotel", "Patient - Final",
     "Non-allocated Overheads (other services)", "Clinical accommodation", "Medihotel", "Other", "Other clinical"},
    {"Resser", "Respite Services", "Patient - Final",
     "Non-allocated Overheads (other services)", "Clinical accommodation", "Respite services", "Other", "Other clinical"},
    {"Tranloun", "Transit lounge", "Patient - Final",
     "Non-allocated Overheads (other services)", "Clinical accommodation", "Transit lounge", "Other", "Other clinical"},
    {"Anaesth", "Anaesthesia", "Patient - Final",
     "Operating Room", "Surgical procedures", "Induction / Anaesthesia", "Anaesthesia", "Anaesthesia"},
    {"Anaesthesiaar ea", "Patient Induction / Anaesthesia area", "Patient - Final",
     "Operating Room", "Surgical procedures", "Induction / Anaesthesia", "OR", "Operating Room"},
    {"Daysurg", "General Day Surgery Suite", "Patient - Final",
     "Operating Room", "Surgical procedures", "Operating suite", "OR", "Day Surgery"},
    {"Or", "Operating suite", "Patient - Final",
     "Operating Room", "Surgical procedures", "Operating suite", "OR", "Operating Room"},
    {"Otheror", "Other Operating Rooms (please specify)", "Patient - Final",
     "Operating Room", "Surgical procedures", "Operating suite", "OR", "Operating Room"},
    {"Recoverrooms", "Recovery Rooms", "Patient - Final",
     "Operating Room", "Surgical procedures", "Recovery", "Anaesthesia", "Anaesthesia"},
    {"PatTransport", "Patient Transport", "Patient - Final",
     "Other Services", "Patient transport", "Patient transport", "Other", "Other clinical"},
    {"C19Path", "COVID-19 Pathology", "Patient - Final",
     "Pathology", "COVID-19", "COVID-19", "Laboratory", "Laboratory"},
    {"Radiotherapy", "Radiotherapy Suites", "Patient - Final",
     "Radiotherapy", "Radiotherapy", "Special procedure suites", "SPS", "Special Procedure Suite"},
    {"Lungfunc", "Lung function laboratories", "Patient - Final",
     "Special procedure suites", "Clinical Investigations", "Lung function laboratories - SPS", "SPS", "Special Procedure Suite"},
    {"Ect", "ECT Suites", "Patient - Final",
     "Special procedure suites", "Clinical Investigations", "Mental Health and Drug and Alcohol Services", "SPS", "Special Procedure Suite"},
    {"Physiolabs", "Physiology Laboratories", "Patient - Final",
     "Special procedure suites", "Clinical Investigations", "Physiology Laboratories - SPS", "SPS", "Special Procedure Suite"},
    {"Respiratlabs", "Respiratory Laboratories", "Patient - Final",
     "Special procedure suites", "Clinical Investigations", "Respiratory Laboratories - SPS", "SPS", "Special Procedure Suite"},
    {"Sleeplabs", "Sleep Laboratories", "Patient - Final",
     "Special procedure suites", "Clinical Investigations", "Sleep Laboratories - SPS", "SPS", "Special Procedure Suite"},
    {"Hyperbaric", "Hyperbaric Chamber", "Patient - Final",
     "Special procedure suites", "Medical treatment/services", "Clinical Services - Medicine", "SPS", "Special Procedure Suite"},
    {"Noninvasiveca r", "Non–invasive Cardiac Laboratories (e.g. Echo Labs)", "Patient - Final",
     "Special procedure suites", "Medical treatment/services", "Clinical Services - Medicine", "SPS", "Special Procedure Suite"},
    {"Angiosps", "Angiography", "Patient - Final",
     "Special procedure suites", "Surgical procedures", "Cardiology and Interventional Cardiology", "SPS", "Special Procedure Suite"},
    {"Cardcath", "Cardiac Catheter Suites", "Patient - Final",
     "Special procedure suites", "Surgical procedures", "Cardiology and Interventional Cardiology", "SPS", "Special Procedure Suite"},
    {"Genprocsuites", "General procedure suites", "Patient - Final",
     "Special procedure suites", "Surgical procedures", "Clinical Services - Surgery", "SPS", "Special Procedure Suite"},
    {"Endoscopic", "Endoscopic Suites", "Patient - Final",
     "Special procedure suites", "Surgical procedures", "Gastroenterology", "SPS", "Special Procedure Suite"},
    {"Lithotrip", "Lithotripsy Suites", "Patient - Final",
     "Special procedure suites", "Therapeutic radiology", "Radiology", "SPS", "Special Procedure Suite"},
    {"Angioimag", "Angiography", "Patient - intermediate",
     "Imaging", "Diagnostic", "Invasive radiology", "Imaging", "Imaging"},
    {"Ct", "Computed Tomography (CT)", "Patient - intermediate",
     "Imaging", "Diagnostic", "Non-invasive radiology", "Imaging", "Imaging"},
    {"Mri", "Magnetic Resonance Imaging (MRI)", "Patient - intermediate",
     "Imaging", "Diagnostic", "Non-invasive radiology", "Imaging", "Imaging"},
    {"Mammo", "Mammography", "Patient - intermediate",
     "Imaging", "Diagnostic", "Non-invasive radiology", "Imaging", "Imaging"},
    {"Ultrasound", "Ultrasound", "Patient - intermediate",
     "Imaging", "Diagnostic", "Non-invasive radiology", "Imaging", "Imaging"},
    {"Nuclmed", "Nuclear Medicine", "Patient - intermediate",
     "Imaging", "Diagnostic", "Nuclear Medicine", "Imaging", "Imaging"},
    {"Pet", "Positron Emission Tomography (PET)", "Patient - intermediate",
     "Imaging", "Diagnostic", "Nuclear Medicine", "Imaging", "Imaging"},
    {"Genimag", "General imaging", "Patient - intermediate",
     "Imaging", "Diagnostic", "Radiography", "Imaging", "Imaging"},
    {"Medill", "Medical Illustration (including medical photography)", "Patient - intermediate",
     "Imaging", "Diagnostic", "Radiography", "Imaging", "Imaging"},
    {"Otherimag", "Other Imaging (please specify)", "Patient - intermediate",
     "Imaging", "Diagnostic", "Radiography", "Imaging", "Imaging"},
    {"Plainrad", "Plain radiology", "Patient - intermediate",
     "Imaging", "Diagnostic", "Radiography", "Imaging", "Imaging"},
    {"Cytogen", "Cytogenetics", "Patient - intermediate",
     "Pathology", "Anatomical pathology", "Cytopathology", "Laboratory", "Laboratory"},
    {"Cytology", "Cytology", "Patient - intermediate",
     "Pathology", "Anatomical pathology", "Cytopathology", "Laboratory", "Laboratory"},
    {"Autopsy", "Autopsy", "Patient - intermediate",
     "Pathology", "Anatomical pathology", "Forensic pathology", "Laboratory", "Laboratory"},
    {"Forensic", "Forensic", "Patient - intermediate",
     "Pathology", "Anatomical pathology", "Forensic pathology", "Laboratory", "Laboratory"},
    {"Morgue", "Mortuary", "Patient - intermediate",
     "Pathology", "Anatomical pathology", "Forensic pathology", "Laboratory", "Laboratory"},
    {"Histopath", "Histopathology", "Patient - intermediate",
     "Pathology", "Anatomical pathology", "Histopathology", "Laboratory", "Laboratory"},
    {"Blood", "Blood products", "Patient - intermediate",
     "Pathology", "Blood products", "Blood products", "Laboratory", "Laboratory"},
    {"Transfusion", "Transfusion services (incl. blood bank / autologist services)", "Patient - intermediate",
     "Pathology", "Blood products", "Blood products", "Laboratory", "Laboratory"},
    {"Clinbio", "Clinical Biochemistry", "Patient - intermediate",
     "Pathology", "Diagnostic", "Clinical pathology", "Laboratory", "Laboratory"},
    {"Clinchem", "Clinical Chemistry", "Patient - intermediate",
     "Pathology", "Diagnostic", "Clinical pathology", "Laboratory", "Laboratory"},
    {"Haemat", "Haematology (Laboratory)", "Patient - intermediate",
     "Pathology", "Diagnostic", "Clinical pathology", "Laboratory", "Laboratory"},
    {"Immunology", "Immunology (Laboratory)", "Patient - intermediate",
     "Pathology", "Diagnostic", "Clinical pathology", "Laboratory", "Laboratory"},
    {"AnimHou", "Animal House", "Patient - intermediate",
     "Pathology", "Diagnostic", "General pathology", "Laboratory", "Laboratory"},
    {"Genpath", "General pathology", "Patient - intermediate",
     "Pathology", "Diagnostic", "General pathology", "Laboratory", "Laboratory"},
    {"Otherpath", "Other Pathology (please specify)", "Patient - intermediate",
     "Pathology", "Diagnostic", "General pathology", "Laboratory", "Laboratory"},
    {"Specimen", "Specimen collection services", "Patient - intermediate",
     "Pathology", "Diagnostic", "General pathology", "Laboratory", "Laboratory"},
    {"Genet", "Genetics", "Patient - intermediate",
     "Pathology", "Diagnostic", "Genetics", "Laboratory", "Laboratory"},
    {"Microbio", "Microbiology", "Patient - intermediate",
     "Pathology", "Diagnostic", "Molecular pathology", "Laboratory", "Laboratory"},
    {"Clinpharm", "Clinical Pharmacology", "Patient - intermediate",
     "Pathology", "Management of adverse drug reactions", "Pharmacology", "Laboratory", "Laboratory"},
    {"Pharmac", "Pharmacology", "Patient - intermediate",
     "Pathology", "Management of adverse drug reactions", "Pharmacology", "Laboratory", "Laboratory"},
    {"Toxic", "Toxicology", "Patient - intermediate",
     "Pathology", "Management of adverse drug reactions", "Toxicology", "Laboratory", "Laboratory"},
    {"MfedDrugs", "Manufacturing", "Patient - intermediate",
     "Pharmacy", "Manufacturing", "Medicines", "Pharmacy", "Pharmacy"},
    {"Tpn", "Parenteral / Enteral Nutrition (goods & services only)", "Patient - intermediate",
     "Pharmacy", "Manufacturing", "Other", "Supplies", "HCPCS"},
    {"Cytoxic", "Cytotoxic drugs", "Patient - intermediate",
     "Pharmacy", "Pharmacy general", "Drug costs", "Pharmacy", "Pharmacy"},
    {"Genpharm", "General pharmacy", "Patient - intermediate",
     "Pharmacy", "Pharmacy general", "Drug costs", "Pharmacy", "Pharmacy"},
    {"Otherpharm", "Other Pharmacy (please specify)", "Patient - intermediate",
     "Pharmacy", "Pharmacy general", "Drug costs", "Pharmacy", "Pharmacy"},
    {"Dispense", "Dispensing costs of drugs", "Patient - intermediate",
     "Pharmacy", "Pharmacy general", "Drug product supply: dispensing", "Supplies", "Pharmacy"},
    {"Highdrugs", "High-cost drugs", "Patient - intermediate",
     "Pharmacy", "Pharmacy general", "High-cost Drugs", "Pharmacy", "Pharmacy"},
    {"Imprest", "Imprest (Ward)", "Patient - intermediate",
     "Pharmacy", "Pharmacy general", "Imprest", "Ward", "Pharmacy"},
};

// code, name, category, allocation statistics, description, extra search terms
constexpr std::string_view kExtra_OH_EXEC[] = {"ceo", "admin", "leadership", "management"};
// Extra terms are lower-cased and appended after the name words, skipping any term already
// present. They end up both in searchTerms and in the haystack.
constexpr std::string_view kExtra_OH_FIN[] = {"accounting", "budget", "revenue", "financial"};
// Short terms such as "hr" are kept: overhead terms have no minimum length, unlike final search
// terms.
constexpr std::string_view kExtra_OH_HR[] = {"hr", "personnel", "payroll", "recruitment", "staff"};
constexpr std::string_view kExtra_OH_HIM[] = {"him", "coding", "documentation", "data"};
// "documentation" is also among OH-HIM's extras, so that query matches both rows through their
// terms.
constexpr std::string_view kExtra_OH_MEDREC[] = {"charts", "files", "archive", "documentation"};
constexpr std::string_view kExtra_OH_PATADM[] = {"registration", "admission", "discharge", "scheduling"};
constexpr std::string_view kExtra_OH_PR[] = {"pr", "communications", "media", "outreach"};
constexpr std::string_view kExtra_OH_LIB[] = {"research", "journals", "books", "education"};
// Multi-word terms such as "nurse manager" stay a single term. The phrase then sits in the
// haystack, where the query tokens "nurse" and "manager" each match it as substrings.
constexpr std::string_view kExtra_OH_NURS[] = {"nursing", "nurse manager", "cno", "chief nursing"};
constexpr std::string_view kExtra_OH_MED[] = {"physician", "doctor", "cmo", "medical staff", "credentialing"};
constexpr std::string_view kExtra_OH_AHAD[] = {"therapy", "rehabilitation", "allied"};
// The name "Infection Control" already contributes infection and control, so "infection
// prevention" adds the phrase as one more distinct term.
constexpr std::string_view kExtra_OH_INFCTRL[] = {"infection prevention", "hygiene", "outbreak", "surveillance"};
constexpr std::string_view kExtra_OH_CLEAN[] = {"housekeeping", "environmental", "sanitation", "janitorial"};
constexpr std::string_view kExtra_OH_MAINT[] = {"facilities", "building", "hvac", "plumbing", "electrical"};
constexpr std::string_view kExtra_OH_SEC[] = {"safety", "access", "parking", "guards"};
constexpr std::string_view kExtra_OH_ENERGY[] = {"electricity", "power", "gas", "fuel", "utility"};
constexpr std::string_view kExtra_OH_UTIL[] = {"water", "sewage", "waste", "drainage"};
constexpr std::string_view kExtra_OH_LAUN[] = {"uniforms", "textiles", "washing"};
constexpr std::string_view kExtra_OH_FOOD[] = {"meals", "dietary", "kitchen", "cafeteria", "nutrition"};
// "transport" equals a word of the name "Patient Transport", so addDistinct keeps only one copy.
constexpr std::string_view kExtra_OH_TRANS[] = {"transport", "ambulance", "porters", "wheelchair"};
// "it" is only two letters. Overhead search keeps short tokens and matches substrings, so the
// query "it" matches every haystack containing those letters, not just this row.
constexpr std::string_view kExtra_OH_IT[] = {"it", "computers", "technology", "software", "network", "ehr"};
constexpr std::string_view kExtra_OH_TELE[] = {"phones", "paging", "communication", "telecom"};
constexpr std::string_view kExtra_OH_BIOMED[] = {"equipment", "medical devices", "calibration", "biomed"};
constexpr std::string_view kExtra_OH_CSSD[] = {"sterile", "sterilization", "instruments", "central supply"};
// addDistinct compares whole terms, so "building insurance" is added even though "insurance" is
// already a name word.
constexpr std::string_view kExtra_OH_INSPROP[] = {"building insurance", "asset insurance"};
constexpr std::string_view kExtra_OH_INSMED[] = {"malpractice", "liability", "professional insurance"};
// The overhead catalogue in display and search order. Search returns matches in this order, so
// earlier rows win when the limit cuts the results short.
constexpr OverheadRow kOverheadRows[] = {
    {"OH-EXEC", "Executive Services and Hospital Management", "Administration", {"TotalExp", "AllFTE", "HeadcountAll"},
     "Executive leadership, hospital administration, strategic management, CEO office",
     kExtra_OH_EXEC},
    {"OH-FIN", "Finance", "Administration", {"TotalExp", "AllFTE", "HeadcountAll"},
     "Financial management, accounting, budgeting, revenue cycle, payables/receivables",
     kExtra_OH_FIN},
    {"OH-HR", "Human Resources", "Administration", {"HeadcountAll", "AllFTE", "ExpSalwageAll"},
     "HR management, recruitment, payroll, benefits, employee relations, training",
     kExtra_OH_HR},
    {"OH-HIM", "Health Information Management", "Administration", {"AllPats", "InpatAll", "TotalExp"},
     "Health information systems, coding, clinical documentation, data management",
     kExtra_OH_HIM},
    {"OH-MEDREC", "Medical Records", "Administration", {"AllPats", "InpatAll", "OBD"},
     "Medical records storage, retrieval, archiving, chart management",
     kExtra_OH_MEDREC},
    {"OH-PATADM", "Patient Administration", "Administration", {"AllPats", "InpatAll", "OBD"},
     "Patient registration, admissions, discharges, scheduling, bed management",
     kExtra_OH_PATADM},
    {"OH-PR", "Public Relations & Marketing", "Administration", {"TotalExp", "AllPats", "OBD"},
     "Marketing, communications, community outreach, public relations, media",
     kExtra_OH_PR},
    {"OH-LIB", "Library", "Administration", {"HeadcountAll", "AllFTE", "ExpSalwageAll"},
     "Medical library, research resources, journals, educational materials",
     kExtra_OH_LIB},
    {"OH-NURS", "Nursing Administration", "Clinical Administration", {"HeadcountNurse", "NurseFTE", "ExpSalwageNurse"},
     "Nursing leadership, nurse managers, nursing education, quality nursing",
     kExtra_OH_NURS},
    {"OH-MED", "Medical Administration", "Clinical Administration", {"HeadcountMed", "MedFTE", "ExpSalwageMed"},
     "Medical staff office, credentialing, physician leadership, CMO office",
     kExtra_OH_MED},
    {"OH-AHAD", "Allied Health Administration", "Clinical Administration", {"ActualPatUnits", "AlliedFTE", "ExpSalwageAH"},
     "Allied health leadership, therapy management, rehabilitation administration",
     kExtra_OH_AHAD},
    {"OH-INFCTRL", "Infection Control", "Clinical Administration", {"MedFTE", "NurseFTE", "OBD"},
     "Infection prevention, surveillance, outbreak management, hand hygiene",
     kExtra_OH_INFCTRL},
    {"OH-CLEAN", "Cleaning", "Facilities", {"Floorfrq", "Roster", "Floor"},
     "Environmental services, housekeeping, sanitation, waste management",
     kExtra_OH_CLEAN},
    {"OH-MAINT", "Maintenance, Engineering & Repairs", "Facilities", {"Floor", "AssetCosts", "TotalExp"},
     "Building maintenance, repairs, engineering, HVAC, plumbing, electrical",
     kExtra_OH_MAINT},
    {"OH-SEC", "Security", "Facilities", {"AllFTE", "AllPats", "Floor"},
     "Security services, access control, parking, safety, emergency preparedness",
     kExtra_OH_SEC},
    {"OH-ENERGY", "Energy Supplies", "Facilities", {"Floor", "TotalExp", "AllFTE"},
     "Electricity, gas, fuel, energy management, sustainability",
     kExtra_OH_ENERGY},
    {"OH-UTIL", "Utilities", "Facilities", {"Floor", "AllPats", "TotalExp"},
     "Water, sewage, waste disposal, general utilities",
     kExtra_OH_UTIL},
    {"OH-LAUN", "Linen & Laundry Services", "Facilities", {"OBD", "AllPats", "TotalExp"},
     "Linen management, laundry, textile services, uniforms",
     kExtra_OH_LAUN},
    {"OH-FOOD", "Patient Food Services", "Facilities", {"ActualPatUnits", "OBD", "InpatAll"},
     "Patient meals, dietary services, food preparation, nutrition",
     kExtra_OH_FOOD},
    {"OH-TRANS", "Patient Transport", "Facilities", {"ActualPatUnits", "AllPats", "TotalExp"},
     "Patient transport within facility, ambulance, porters, wheelchair services",
     kExtra_OH_TRANS},
    {"OH-IT", "Computing", "Technology", {"Computers", "AllFTE", "HeadcountAll"},
     "IT infrastructure, hardware, software, network, EHR support, helpdesk",
     kExtra_OH_IT},
    {"OH-TELE", "Telecommunications", "Technology", {"Phones", "AllFTE", "HeadcountAll"},
     "Phone systems, paging, communication systems, video conferencing",
     kExtra_OH_TELE},
    {"OH-BIOMED", "Biomedical Engineering", "Technology", {"MedAss", "TotAss", "TotalExp"},
     "Medical equipment maintenance, calibration, safety testing, procurement",
     kExtra_OH_BIOMED},
    {"OH-CSSD", "CSSD", "Central Services", {"TotalExp", "InpatAll", "AllPats"},
     "Central Sterile Supply Department, sterilization, instrument processing",
     kExtra_OH_CSSD},
    {"OH-INSPROP", "Insurance - Property", "Insurance", {"TotAss", "TotalExp", "ExpSalwageAll"},
     "Property insurance, building insurance, equipment insurance",
     kExtra_OH_INSPROP},
    {"OH-INSMED", "Medical Indemnity Insurance", "Insurance", {"MedFTE", "ExpSalwageMed", "TotalExp"},
     "Medical malpractice insurance, professional liability, physician coverage",
     kExtra_OH_INSMED},
};
// Maps overhead type names to catalogue codes and serves as the last fallback of
// findOverheadCatalogueEntry. Several types share a code: legal with executive, quality_safety
// with infection_control, stores and supply_chain with cssd, and library with education_training.
// Every code here appears in kOverheadRows, so a mapped code always resolves to an entry.
constexpr OverheadTypeMapping kOverheadTypes[] = {
    {"allied_health_admin", "OH-AHAD"},
    {"biomedical_engineering", "OH-BIOMED"},
    {"cleaning", "OH-CLEAN"},
    {"computing", "OH-IT"},
    {"cssd", "OH-CSSD"},
    {"education_training", "OH-LIB"},
    {"engineering_maintenance", "OH-MAINT"},
    {"executive", "OH-EXEC"},
    {"finance", "OH-FIN"},
    {"food_services", "OH-FOOD"},
    {"human_resources", "OH-HR"},
    {"infection_control", "OH-INFCTRL"},
    {"laundry_linen", "OH-LAUN"},
    {"legal", "OH-EXEC"},
    {"library", "OH-LIB"},
    {"marketing", "OH-PR"},
    {"medical_records", "OH-MEDREC"},
    {"nursing_admin", "OH-NURS"},
    {"patient_services", "OH-PATADM"},
    {"portering", "OH-TRANS"},
    {"quality_safety", "OH-INFCTRL"},
    {"security", "OH-SEC"},
    {"stores", "OH-CSSD"},
    {"supply_chain", "OH-CSSD"},
    {"telecommunications", "OH-TELE"},
};
// Default final cost centres, read through defaultFinalCostCenters and
// defaultFinalCostCenterForBucket; the latter scans in this order and returns the first row whose
// bucket matches.
constexpr DefaultFinalCostCenter kDefaultFinals[] = {
    {"ED", "ED-001", "Emergency Department", "Emergency"},
    {"ICU", "ICU-001", "General Intensive Care Unit", "ICU"},
    {"OR", "OR-001", "Operating Rooms - General", "Operating Room"},
    {"Anaesthesia", "ANAES-001", "Anaesthesia Services", "Anaesthesia"},
    {"Ward", "WARD-001", "Medical Ward", "Inpatient Ward"},
    {"OP", "OP-001", "General Outpatient Clinic", "Outpatient"},
    {"Physician", "PHYS-001", "Physician Consultation Services", "Physician"},
    {"Imaging", "IMG-001", "Radiology - General", "Imaging"},
    {"Laboratory", "LAB-001", "Pathology Laboratory", "Laboratory"},
    {"Pharmacy", "PHARM-001", "Inpatient Pharmacy", "Pharmacy"},
    {"Allied", "AH-001", "Physiotherapy", "Allied Health"},
    {"SPS", "SPS-001", "Endoscopy Suite", "Special Procedure Suite"},
    {"Prosthesis", "PROS-001", "Prosthetics & Implants", "Prosthetics"},
    {"Supplies", "SUP-001", "Central Supplies", "Medical Supplies"},
    {"Other", "HH-001", "Hospital in the Home (HITH)", "Home Healthcare"},
};

// ---------------------------------------------------------------- derivations

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The cast to unsigned char keeps bytes above 127 out of std::tolower's undefined negative range.
// The result depends on the current C locale, and the default "C" locale changes only ASCII
// letters.
char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "doh-final-" + "C19 Community" gives "doh-final-c19-community".
std::string entryId(std::string_view prefix, std::string_view code) {
    // The prefix is copied as given; only the code is normalised.
    std::string id(prefix);
    for (char c : code) {
        const char l = lowerAscii(c);
        // Every other character becomes one '-', including each byte of a multi-byte UTF-8
        // character, with no collapsing or trimming. "Anaesthesiaar ea" gives
        // "doh-final-anaesthesiaar-ea", and "OH-EXEC" with "doh-overhead-" gives
        // "doh-overhead-oh-exec".
        id.push_back((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') ? l : '-');
    }
    return id;
}

void addDistinct(std::vector<std::string>& list, std::string word) {
    // The linear check keeps the first occurrence, so the list stays in order of first appearance.
    if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(std::move(word));
}

// Words of three or more letters and digits from each text, lower-cased, in order of first appearance.
std::vector<std::string> finalSearchTerms(std::initializer_list<std::string_view> texts) {
    std::vector<std::string> terms;
    for (auto t : texts) {
        std::string word;
        // Runs one past the end so that the last word is flushed at i == size without a separate
        // step.
        for (std::size_t i = 0; i <= t.size(); ++i) {
            // isAlnum is ASCII-only, so punctuation, spaces and non-ASCII bytes, such as those of
            // an en dash, all end a word.
            if (i < t.size() && isAlnum(t[i])) {
                word.push_back(lowerAscii(t[i]));
                continue;
            }
            // Words shorter than three characters are dropped, but connectives are not. "ENT
            // Services" with specialty "Ear, Nose and Throat Surgery" yields ent, services, ear,
            // nose, and, throat, surgery. "Computed Tomography (CT)" loses "ct", though its code
            // still puts "ct" into the haystack.
            if (word.size() >= 3) addDistinct(terms, word);
            word.clear();
        }
    }
    return terms;
}

// The name's words without connectives and commas, then the extra terms kept whole.
std::vector<std::string> overheadSearchTerms(std::string_view name, std::span<const std::string_view> extra) {
    std::vector<std::string> terms;
    // Splits on spaces; any empty part, as between repeated spaces, is skipped by the emptiness
    // check below.
    for (const auto& part : text::split(name, ' ')) {
        std::string word;
        // Only commas are stripped. Other punctuation stays inside the word, and the word is not
        // split on it.
        for (char c : part)
            if (c != ',') word.push_back(lowerAscii(c));
        // Standalone "and", "&" and "-" are dropped: "Maintenance, Engineering & Repairs" gives
        // maintenance, engineering, repairs, and "Insurance - Property" gives insurance, property.
        // No minimum length applies, so "CSSD" gives cssd.
        if (word.empty() || word == "and" || word == "&" || word == "-") continue;
        addDistinct(terms, word);
    }
    // Extra terms are lower-cased but never split, and a term equal to a name word is not added
    // twice.
    for (auto term : extra) addDistinct(terms, text::toLower(term));
    return terms;
}

// Joins the parts and then the terms with single spaces. Query tokens never contain whitespace, so
// a token cannot match across the boundary between two fields.
std::string joinLower(const std::vector<std::string_view>& parts, const std::vector<std::string>& terms) {
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out.push_back(' ');
        out += p;
    }
    for (const auto& t : terms) {
        if (!out.empty()) out.push_back(' ');
        out += t;
    }
    // Lower-cases the whole string so it compares directly with the lower-cased query tokens.
    return text::toLower(out);
}

// entries and haystacks run in parallel: haystacks[i] is the search text of entries[i], and search
// relies on both having the same length and order.
struct FinalCatalogue {
    std::vector<FinalCatalogueEntry> entries;
    std::vector<std::string> haystacks;
};

const FinalCatalogue& finalData() {
    // A function-local static filled by an immediately invoked lambda. It is built once, on the
    // first call, and C++ runs that initialisation only once even when first calls happen
    // concurrently.
    static const FinalCatalogue data = [] {
        FinalCatalogue d;
        d.entries.reserve(std::size(kFinalRows));
        for (const auto& r : kFinalRows) {
            FinalCatalogueEntry e;
            // Final ids use the "doh-final-" prefix over the code, as entryId describes.
            e.id = entryId("doh-final-", r.code);
            e.code = r.code;
            e.name = r.name;
            e.productType = r.productType;
            e.nhcdcFunction = r.nhcdcFunction;
            e.service = r.service;
            e.specialty = r.specialty;
            // modality is filled with the name, so the haystack holds the name twice; matching is
            // unaffected.
            e.modality = r.name;
            e.bucket = r.bucket;
            e.clinicalService = r.clinicalService;
            // Search terms come from the name and the specialty only.
            e.searchTerms = finalSearchTerms({r.name, r.specialty});
            // The haystack holds name, code, specialty, modality and clinical service, then the
            // terms. productType, nhcdcFunction, service and bucket are left out, so a query on
            // those values alone finds nothing unless the same words occur elsewhere in the row.
            d.haystacks.push_back(
                joinLower({e.name, e.code, e.specialty, e.modality, e.clinicalService}, e.searchTerms));
            // The entry is moved in only after its haystack was pushed, so both vectors keep
            // growing in step.
            d.entries.push_back(std::move(e));
        }
        return d;
    }();
    return data;
}

struct OverheadCatalogue {
    std::vector<OverheadCatalogueEntry> entries;
    std::vector<std::string> haystacks;
};

const OverheadCatalogue& overheadData() {
    // Built once on first call in the same way as the final data, but with its own id prefix and
    // term rules.
    static const OverheadCatalogue data = [] {
        OverheadCatalogue d;
        d.entries.reserve(std::size(kOverheadRows));
        for (const auto& r : kOverheadRows) {
            OverheadCatalogueEntry e;
            // Overhead ids use "doh-overhead-", so "OH-CSSD" becomes "doh-overhead-oh-cssd".
            e.id = entryId("doh-overhead-", r.code);
            e.code = r.code;
            e.name = r.name;
            e.category = r.category;
            e.description = r.description;
            // The fixed three-element array becomes a three-element vector in row order.
            e.allocationStats.assign(std::begin(r.allocationStats), std::end(r.allocationStats));
            e.searchTerms = overheadSearchTerms(r.name, r.extraSearchTerms);
            // Category and description are in the haystack but the allocation statistics are not,
            // so statistic codes such as TotalExp cannot be searched.
            d.haystacks.push_back(joinLower({e.name, e.code, e.category, e.description}, e.searchTerms));
            d.entries.push_back(std::move(e));
        }
        return d;
    }();
    return data;
}

std::size_t codePointCount(std::string_view s) {
    // Counts every byte that is not a UTF-8 continuation byte (top bits 10), which for valid UTF-8
    // equals the number of code points. "é" is two bytes but counts as one, so it is dropped like
    // a single ASCII letter.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<std::string> queryTokens(std::string_view query, bool dropSingleCharacters) {
    std::vector<std::string> tokens;
    std::string token;
    // The query is trimmed and lower-cased before it is split.
    const std::string q = text::toLower(text::trimView(query));
    for (std::size_t i = 0; i <= q.size(); ++i) {
        // Any ASCII whitespace separates tokens, and a run of whitespace produces no empty tokens;
        // the extra pass at q.size() flushes the last token.
        const bool space = i == q.size() || std::isspace(static_cast<unsigned char>(q[i]));
        if (!space) {
            token.push_back(q[i]);
            continue;
        }
        // With dropSingleCharacters, "ward a icu" gives ward and icu; without it, ward, a and icu.
        if (!token.empty() && !(dropSingleCharacters && codePointCount(token) == 1)) tokens.push_back(token);
        token.clear();
    }
    return tokens;
}

template <class Entry>
std::vector<Entry> search(const std::vector<Entry>& entries, const std::vector<std::string>& haystacks,
                          std::string_view query, int limit, bool dropSingleCharacters) {
    std::vector<Entry> out;
    // A zero or negative limit returns nothing, even for a blank query.
    if (limit <= 0) return out;
    // A blank query matches every entry. A query whose tokens were all dropped, such as "a" in
    // final search, also matches everything, because std::all_of over no tokens is true.
    const bool everything = text::trimView(query).empty();
    const auto tokens = queryTokens(query, dropSingleCharacters);
    // Scanning stops once limit matches are collected, so the results are the first matches in
    // table order, without ranking.
    for (std::size_t i = 0; i < entries.size() && out.size() < static_cast<std::size_t>(limit); ++i) {
        // Each token must occur somewhere in the haystack as a plain substring, so "card" matches
        // both "cardiology" and "cardiac", and token order does not matter.
        const bool match = everything || std::all_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
                               return haystacks[i].find(t) != std::string::npos;
                           });
        // Matching entries are copied into the result, so callers hold no references into the
        // static data.
        if (match) out.push_back(entries[i]);
    }
    return out;
}

// Lower-case letters and digits only: "Linen & Laundry Services" gives "linenlaundryservices".
std::string nameKey(std::string_view name) {
    std::string key;
    for (char c : name) {
        const char l = lowerAscii(c);
        // Non-ASCII bytes and all punctuation vanish. "Linen and Laundry Services" gives
        // "linenandlaundryservices", which differs from the key of "Linen & Laundry Services".
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) key.push_back(l);
    }
    return key;
}

}  // namespace

// Returns a reference to the static entries, valid for the rest of the program; the first call
// builds them.
const std::vector<FinalCatalogueEntry>& finalCatalogue() { return finalData().entries; }

// The same lifetime holds for the overhead entries.
const std::vector<OverheadCatalogueEntry>& overheadCatalogue() { return overheadData().entries; }

std::string catalogueAvailabilityText() {
    // Each count is one entry per table row; the overhead table has 26 rows, so the text ends "26
    // overhead available".
    return std::to_string(finalCatalogue().size()) + " final + " + std::to_string(overheadCatalogue().size()) +
           " overhead available";
}

std::size_t catalogueSize() { return finalCatalogue().size() + overheadCatalogue().size(); }

// An exact, case-sensitive linear scan; the first entry with the code wins, and nullptr means no
// match.
const FinalCatalogueEntry* findFinalCatalogueEntry(std::string_view code) {
    for (const auto& e : finalCatalogue())
        if (e.code == code) return &e;
    return nullptr;
}

// The same exact, case-sensitive match as for finals; findOverheadCatalogueEntry is the
// case-insensitive lookup with fallbacks.
const OverheadCatalogueEntry* findOverheadCatalogueEntryByCode(std::string_view code) {
    for (const auto& e : overheadCatalogue())
        if (e.code == code) return &e;
    return nullptr;
}

std::vector<FinalCatalogueEntry> searchFinalCatalogue(std::string_view query, int limit) {
    const auto& d = finalData();
    // Final search drops single-character tokens; overhead search below keeps them.
    return search(d.entries, d.haystacks, query, limit, true);
}

std::vector<OverheadCatalogueEntry> searchOverheadCatalogue(std::string_view query, int limit) {
    const auto& d = overheadData();
    return search(d.entries, d.haystacks, query, limit, false);
}

const OverheadCatalogueEntry* findOverheadCatalogueEntry(std::string_view code, std::string_view name,
                                                         std::optional<std::string_view> dohOverheadType) {
    // Codes are compared upper-cased, so "oh-fin" finds OH-FIN. Each entry's code is upper-cased
    // again on every comparison.
    const std::string upperCode = text::toUpper(code);
    for (const auto& e : overheadCatalogue())
        if (text::toUpper(e.code) == upperCode) return &e;
    // The second pass compares letter-and-digit keys, ignoring case, spaces and punctuation, so
    // "linen & laundry services" finds OH-LAUN. A name with no letters or digits skips this pass.
    const std::string key = nameKey(name);
    if (!key.empty())
        for (const auto& e : overheadCatalogue())
            if (nameKey(e.name) == key) return &e;
    // Only after both passes is the type mapped: "portering" reaches OH-TRANS through the mapping,
    // while an unknown or absent type gives nullptr.
    if (dohOverheadType)
        if (auto mapped = overheadCodeForType(*dohOverheadType)) return findOverheadCatalogueEntryByCode(*mapped);
    return nullptr;
}

// A span over the constant table, valid for the program's lifetime.
std::span<const OverheadTypeMapping> overheadTypeMappings() { return kOverheadTypes; }

// True exactly when the type has a mapping, matched case-sensitively.
bool isDohOverheadType(std::string_view overheadType) { return overheadCodeForType(overheadType).has_value(); }

// An exact linear match. The table's keys are distinct, so at most one mapping applies, and the
// returned view points into the static table.
std::optional<std::string_view> overheadCodeForType(std::string_view overheadType) {
    for (const auto& m : kOverheadTypes)
        if (m.overheadType == overheadType) return m.code;
    return std::nullopt;
}

std::span<const DefaultFinalCostCenter> defaultFinalCostCenters() { return kDefaultFinals; }

// The first default whose bucket equals the argument exactly; an unknown bucket gives nullptr.
const DefaultFinalCostCenter* defaultFinalCostCenterForBucket(std::string_view bucket) {
    for (const auto& d : kDefaultFinals)
        if (d.bucket == bucket) return &d;
    return nullptr;
}

}  // namespace orvane::reference
