/*
 * Builds a year of synthetic hospital data in a store for benchmarks. writeCostedYear creates a
 * workspace and period, maps 900 clinicians, then writes costed claims, encounters with cost
 * lines, and minutes. writeIntakeYear adds a small ledger and writes only claims, some from the
 * year before and some imported twice. Both feed one seeded Rng through makeVisit, so a fixed seed
 * gives the same data, and both write in batches of 5000, one transaction per batch. The open
 * functions cache each year in a directory with a JSON marker of its counts, building the data
 * only when the marker is absent.
 */
#include "support/costedyear.h"

#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/workspaces.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <random>
#include <stdexcept>

namespace orvane::bench {

namespace {

constexpr const char* kFacility = "MF1234";
constexpr int kClinicians = 900;
constexpr std::size_t kBatch = 5000;

const char* const kSpecialties[] = {"Internal Medicine", "Family Medicine", "Pediatrics",     "General Surgery",
                                    "Cardiology",        "ENT",             "Ophthalmology",  "Orthopedics",
                                    "Obstetrics & Gynecology", "Emergency Medicine", "Dermatology", "Anesthesiology"};
const char* const kBuckets[] = {"Allied", "Anaesthesia", "ED",       "ICU",        "Imaging",  "Laboratory", "Physician", "OP",
                                "OR",     "Other",       "Pharmacy", "Prosthesis", "Supplies", "SPS",        "Ward"};
const char* const kDirectTypes[] = {"SWNurs", "SWDoc", "SWAllied", "SWNonClin", "Laboratory", "Imaging",
                                    "Pharmacy", "Prostheses", "MS", "Hotel", "GS", "Depreciation"};
// Office visits, labs, imaging, ED visits, and a few theatre and cath-lab codes.
const char* const kCpt[] = {"99213", "99214", "99203", "85025", "80053", "71046", "36415", "99284", "93000", "45378", "27447"};
const char* const kDrugs[] = {"0001-123456-0001", "0042-777777-0101", "0105-000123-0202"};
const char* const kDiagnoses[] = {"J06.9", "E11.9", "I10", "M54.5", "K21.9", "N39.0", "R51", "Z00.00"};

// A thin wrapper over mt19937. upTo(n) returns rng % n, so n must be positive; chance(p) is true
// for p of every 100 draws; pick returns a uniformly chosen array element.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : m_rng(seed) {}
    std::uint32_t next() { return m_rng(); }
    int upTo(int n) { return static_cast<int>(m_rng() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return upTo(100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[static_cast<std::size_t>(upTo(static_cast<int>(N)))]; }

private:
    std::mt19937 m_rng;
};

// Pads to two digits, so 7 becomes "07" and 12 stays "12".
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
// Formats "dd/mm/yyyy hh:mm", e.g. (3, 4, 2024, 9, 5) gives "03/04/2024 09:05".
std::string dohDate(int day, int month, int year, int hour, int minute) {
    return two(day) + "/" + two(month) + "/" + std::to_string(year) + " " + two(hour) + ":" + two(minute);
}

// One roll splits the types as 70% type 1, 10% type 2, 8% type 3, 4% type 4, 5% type 5 and 3% type
// 6.
int encounterType(Rng& r) {
    const int roll = r.upTo(100);
    if (roll < 70) return 1;
    if (roll < 80) return 2;
    if (roll < 88) return 3;
    if (roll < 92) return 4;
    if (roll < 97) return 5;
    return 6;
}

// One visit's records. makeVisit refills them in place so a single Visit can be reused for every
// visit.
struct Visit {
    store::Claim claim;
    store::Encounter encounter;
    std::optional<store::EncounterMinutes> minutes;
};

// Fills v with a claim, its encounter and, when it applies, minutes for visit number n. The number
// of rng draws depends on the branches taken, so every later visit depends on the ones before it.
void makeVisit(Rng& r, const std::string& ws, int year, std::int64_t n, Visit& v) {
    store::Claim& c = v.claim;
    c = store::Claim{};
    c.workspaceId = ws;
    c.importId = "cimp-1704067200000-bench01";
    c.claimId = "CLM" + std::to_string(10000000 + n);
    // The claim id joins workspace, import id and claim number, so the same claim number can be
    // stored again under another import.
    c.id = ws + "-" + c.importId + "-" + c.claimId;
    c.providerId = kFacility;
    c.facilityId = kFacility;
    c.patientId = "PAT" + std::to_string(100000 + r.upTo(400000));
    const int type = encounterType(r);
    c.encounterType = type;
    // Types 3 to 6 count as admitted and may get minutes, but only types 3 and 4 get the long stay
    // lengths below.
    const bool admitted = type >= 3;
    const int month = 1 + r.upTo(12), day = 1 + r.upTo(25), hour = r.upTo(24), minute = r.upTo(60);
    c.encounterStart = dohDate(day, month, year, hour, minute);
    // Visits last up to two hours, stays up to three days; all end in the month they began.
    const int length = type == 3 || type == 4 ? 240 + r.upTo(3 * 1440) : 15 + r.upTo(105);
    // The end is counted in minutes from the start of the month. For example, day 3 at 10:30 with
    // length 100 gives 2*1440+630+100 = 3610, which is day 3 at 12:10.
    const int end = (day - 1) * 1440 + hour * 60 + minute + length;
    c.encounterEnd = dohDate(1 + end / 1440, month, year, end % 1440 / 60, end % 60);
    c.primaryDiagnosisCode = r.pick(kDiagnoses);
    c.secondaryDiagnosisCodes = std::vector<std::string>{r.pick(kDiagnoses), r.pick(kDiagnoses)};
    c.clinicianIds = {"GD" + std::to_string(r.upTo(kClinicians))};
    if (r.chance(40)) c.clinicianIds.push_back("GD" + std::to_string(r.upTo(kClinicians)));
    const int activities = 3 + r.upTo(6);
    bool theatre = false;
    nlohmann::json acts = nlohmann::json::array();
    for (int a = 0; a < activities; ++a) {
        const bool drug = r.chance(25);
        const std::string code = drug ? r.pick(kDrugs) : r.pick(kCpt);
        // Once any activity uses one of these two codes, the visit counts as theatre and gets
        // procedure minutes.
        theatre = theatre || code == "45378" || code == "27447";
        const int activityType = drug ? 5 : 3;
        acts.push_back({{"id", "A" + std::to_string(a)},
                        {"start", c.encounterStart},
                        {"type", activityType},
                        {"code", code},
                        {"quantity", 1},
                        {"net", 20 + r.upTo(400)},
                        {"clinicianId", c.clinicianIds.front()},
                        {"priorAuthId", "PA" + std::to_string(r.next() % 100000000)}});
        // activitySummary counts activities per activity type, 3 or 5.
        c.activitySummary[activityType].count += 1;
    }
    c.activitiesJson = acts.dump();
    c.gross = 100 + r.upTo(5000);
    // Net and patient share are fixed fractions of gross, so they always add up to it.
    c.net = c.gross * 0.9;
    c.patientShare = c.gross * 0.1;
    c.status = "costed";
    c.createdAt = c.updatedAt = std::to_string(year) + "-03-01T09:15:00.000Z";

    // Reset first, because the Visit is reused and would otherwise keep the previous visit's
    // minutes.
    v.minutes.reset();
    if (admitted || theatre) {
        store::EncounterMinutes m;
        m.id = ws + "|" + c.claimId;
        m.workspaceId = ws;
        m.claimId = c.claimId;
        // ICU minutes go only to admitted visits; ventilation needs ICU minutes; procedure minutes
        // need theatre, and anaesthesia follows in 80% of theatre visits.
        if (admitted && r.chance(20)) m.icuMinutes = 60 + r.upTo(4000);
        if (m.icuMinutes && r.chance(40)) m.ventilationMinutes = 30 + r.upTo(2000);
        if (theatre) m.procedureMinutes = 20 + r.upTo(240);
        if (theatre && r.chance(80)) m.anaesthesiaMinutes = 20 + r.upTo(240);
        m.sourceFile = "minutes.csv";
        m.importedAt = m.updatedAt = c.createdAt;
        v.minutes = m;
    }

    store::Encounter& e = v.encounter;
    e = store::Encounter{};
    e.id = "enc-1704067200000-" + std::to_string(n);
    e.workspaceId = ws;
    e.encounterNumber = c.claimId;
    e.patientId = c.patientId;
    // Type 1 maps to outpatient, 2 to emergency, 3–4 to inpatient and 5–6 to day case; the source
    // code keeps the numeric type.
    e.type = type == 1 ? "outpatient" : type == 2 ? "emergency" : type <= 4 ? "inpatient" : "day_case";
    e.sourceEncounterTypeCode = type;
    e.admissionDate = c.encounterStart;
    e.dischargeDate = c.encounterEnd;
    e.costCenterId = "cc-" + std::to_string(r.upTo(40));
    // Only types 2, 4 and 6 get a triage level (1–5), and only type 1 gets an attendance type.
    if (type == 2 || type == 4 || type == 6) e.edTriageLevel = 1 + r.upTo(5);
    if (type == 1) e.opAttendanceType = r.chance(30) ? "First Visit" : "Follow-up Visit";
    // Five to eight buckets are drawn, and a bucket may repeat. Each adds two direct lines of up
    // to 500, one OHF line of up to 90 and, 30% of the time, an OHC line of up to 30. All amounts
    // are in thousandths, and the fifth field is true only on the OHF and OHC lines.
    const int buckets = 5 + r.upTo(4);
    double total = 0;
    for (int b = 0; b < buckets; ++b) {
        const char* bucket = r.pick(kBuckets);
        for (int t = 0; t < 2; ++t) {
            e.costs.push_back({e.id, bucket, r.pick(kDirectTypes), (1 + r.upTo(500000)) / 1000.0, false, e.costCenterId});
            total += e.costs.back().amount;
        }
        e.costs.push_back({e.id, bucket, "OHF", (1 + r.upTo(90000)) / 1000.0, true, e.costCenterId});
        total += e.costs.back().amount;
        if (r.chance(30)) {
            e.costs.push_back({e.id, bucket, "OHC", (1 + r.upTo(30000)) / 1000.0, true, e.costCenterId});
            total += e.costs.back().amount;
        }
    }
    e.totalCost = total;
    // Out of 1000 draws, 10 give category 1, 5 give 2 and 5 give 3; the remaining 98% have no
    // category.
    const int wip = r.upTo(1000);
    if (wip < 10) e.wipCategory = 1;
    else if (wip < 15) e.wipCategory = 2;
    else if (wip < 20) e.wipCategory = 3;
}

}  // namespace

// Creates the workspace through AppState and throws if that fails. It sets the year's period
// active, then writes the mappings and batches of visits. The returned counts are what
// openCostedYear stores in its marker.
CostedYear writeCostedYear(store::Store& s, const CostedYearOptions& options) {
    store::AppState app(s);
    app.initialize();
    auto ws = app.createWorkspace("Synthetic Hospital", "Synthetic Hospital", kFacility, "hospital");
    if (!ws) throw std::runtime_error("costed year: " + ws.error());
    app.setActivePeriod(store::findOrCreatePeriod(s, ws->id, options.year));

    Rng r(options.seed);
    std::vector<store::ClinicianMapping> mappings;
    // The 900 mappings draw from the same Rng before any visit, so changing their count or draws
    // shifts every visit.
    for (int i = 0; i < kClinicians; ++i) {
        store::ClinicianMapping m;
        m.id = "cmap-1704067200000-" + std::to_string(i);
        m.workspaceId = ws->id;
        m.clinicianId = "GD" + std::to_string(i);
        m.specialty = r.pick(kSpecialties);
        if (r.chance(5)) m.subSpecialty = "Interventional";
        m.source = "imported";
        m.createdAt = m.updatedAt = "2024-01-10T08:00:00.000Z";
        mappings.push_back(std::move(m));
    }
    s.insertRecords(mappings);

    CostedYear year;
    year.workspaceId = ws->id;
    year.facilityId = kFacility;
    std::vector<store::Claim> claims;
    std::vector<store::Encounter> encounters;
    std::vector<store::EncounterMinutes> minutes;
    Visit v;
    // Batches of 5000 with the last one cut to the remainder, so 12,000 encounters go in as 5000,
    // 5000 and 2000.
    for (std::int64_t done = 0; done < options.encounters; done += static_cast<std::int64_t>(kBatch)) {
        claims.clear();
        encounters.clear();
        minutes.clear();
        for (std::int64_t n = done; n < std::min<std::int64_t>(done + static_cast<std::int64_t>(kBatch), options.encounters); ++n) {
            makeVisit(r, ws->id, options.year, n, v);
            claims.push_back(v.claim);
            if (v.minutes) minutes.push_back(*v.minutes);
            year.costLines += static_cast<std::int64_t>(v.encounter.costs.size());
            // Encounters without a WIP category or with category 1 count as submitted.
            if (!v.encounter.wipCategory || *v.encounter.wipCategory == 1) ++year.submitted;
            encounters.push_back(v.encounter);
        }
        // Each batch's claims, encounters and minutes commit in one transaction. The minutes
        // insert is skipped for a batch that has none.
        s.runTransaction({"claims", "encounters", "encounterMinutes"}, [&] {
            s.insertRecords(claims);
            s.insertRecords(encounters);
            if (!minutes.empty()) s.insertRecords(minutes);
        });
        year.encounters += static_cast<std::int64_t>(encounters.size());
    }
    return year;
}

// The options are used only when building. When the marker exists, its stored counts are returned
// unchanged, so a year with other options needs another directory or a removed marker.
CostedYear openCostedYear(const std::filesystem::path& dir, const CostedYearOptions& options) {
    const auto marker = dir / "costed-year.json";
    if (std::filesystem::exists(marker)) {
        const auto j = nlohmann::json::parse(std::ifstream(marker));
        return CostedYear{j["workspaceId"], j["facilityId"], j["encounters"], j["submitted"], j["costLines"]};
    }
    // Without a marker, any partial contents are wiped and the year is rebuilt from scratch.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CostedYear year;
    {
        auto s = store::Store::openInDir(dir);
        year = writeCostedYear(*s, options);
    }
    std::ofstream(marker) << nlohmann::json{{"workspaceId", year.workspaceId},
                                            {"facilityId", year.facilityId},
                                            {"encounters", year.encounters},
                                            {"submitted", year.submitted},
                                            {"costLines", year.costLines}}
                                 .dump();
    return year;
}

namespace {

// Final cost centres, one per bucket, with their codes.
const std::pair<const char*, const char*> kFinals[] = {
    {"ED", "Emergency Department"},     {"ICU", "Intensive Care Unit"}, {"OR", "Main Theatres"},
    {"Anaesthesia", "Anaesthesia"},     {"Ward", "Medical Ward"},       {"OP", "Outpatient Clinics"},
    {"Physician", "Physician Services"}, {"Imaging", "Radiology"},      {"Laboratory", "Pathology Laboratory"},
    {"Pharmacy", "Pharmacy"},           {"Allied", "Physiotherapy"},    {"SPS", "Endoscopy Suite"},
    {"Prosthesis", "Implants"},         {"Supplies", "Central Supplies"}, {"Other", "Home Care"}};

// Writes 15 final cost centres, ids f00–f14 with codes F00–F14, each with SWNurs and SWDoc GL
// rows. It then writes two overheads, o15 and o16, that allocate by TotalExp with one SWNonClin
// row each: 17 centres and 32 GL rows in one transaction. Balances draw from r, so they come
// before every later draw.
void writeLedger(store::Store& s, const std::string& ws, Rng& r) {
    std::vector<store::CostCenter> centres;
    std::vector<store::GlAccount> gl;
    const auto addGl = [&](const store::CostCenter& cc, const char* costType) {
        store::GlAccount a;
        a.id = "gl-" + ws + "-" + cc.id + "-" + costType;
        a.workspaceId = ws;
        a.code = cc.code + "-" + costType;
        a.name = cc.name + " - " + costType;
        a.costType = costType;
        a.costCenterId = cc.id;
        a.balance = a.adjustedBalance = 100000 + r.upTo(5000000);
        a.inclusionMethod = "full";
        a.sourceSystem = "bench";
        a.mappingSource = "import";
        gl.push_back(std::move(a));
    };
    int n = 0;
    for (const auto& [bucket, name] : kFinals) {
        store::CostCenter cc;
        // n keeps counting into the overhead loop, which is why the overheads are numbered 15 and
        // 16.
        cc.id = "cc-1704067200000-f" + two(n);
        cc.workspaceId = ws;
        cc.code = "F" + two(n++);
        cc.name = name;
        cc.type = "final";
        cc.bucket = bucket;
        centres.push_back(cc);
        addGl(cc, "SWNurs");
        addGl(cc, "SWDoc");
    }
    for (const char* name : {"Administration", "Facilities"}) {
        store::CostCenter cc;
        cc.id = "cc-1704067200000-o" + two(n);
        cc.workspaceId = ws;
        cc.code = "O" + two(n++);
        cc.name = name;
        cc.type = "overhead";
        cc.allocationStats = std::vector<std::string>{"TotalExp"};
        centres.push_back(cc);
        addGl(cc, "SWNonClin");
    }
    s.runTransaction({"costCenters", "glAccounts"}, [&] {
        s.insertRecords(centres);
        s.insertRecords(gl);
    });
}

}  // namespace

// Like writeCostedYear but writes only claims, after a ledger. With 10,000 encounters, 200 claims
// fall in the year before and 100 repeat under the second import, giving claims 10,100, claimIds
// 10,000 and inPeriodClaimIds 9,800.
IntakeYear writeIntakeYear(store::Store& s, const CostedYearOptions& options) {
    store::AppState app(s);
    app.initialize();
    auto ws = app.createWorkspace("Synthetic Hospital", "Synthetic Hospital", kFacility, "hospital");
    if (!ws) throw std::runtime_error("intake year: " + ws.error());
    app.setActivePeriod(store::findOrCreatePeriod(s, ws->id, options.year));

    Rng r(options.seed);
    writeLedger(s, ws->id, r);
    std::vector<store::ClinicianMapping> mappings;
    std::vector<std::string> clinicians;
    for (int i = 0; i < kClinicians; ++i) {
        clinicians.push_back("GD" + std::to_string(i));
        // Indices 99, 199, …, 899 get no mapping, so 9 of the 900 clinicians are unmapped. All 900
        // are still listed on the import records.
        if (i % 100 == 99) continue;  // a few clinicians stay unmapped
        store::ClinicianMapping m;
        m.id = "cmap-1704067200000-" + std::to_string(i);
        m.workspaceId = ws->id;
        m.clinicianId = clinicians.back();
        // Multiples of 3 map to Emergency Medicine, and all other clinicians to General Medicine.
        m.specialty = i % 3 ? "General Medicine" : "Emergency Medicine";
        m.source = "imported";
        m.createdAt = m.updatedAt = "2024-01-10T08:00:00.000Z";
        mappings.push_back(std::move(m));
    }
    s.insertRecords(mappings);

    IntakeYear year;
    year.workspaceId = ws->id;
    const std::string secondImport = "cimp-1704153600000-bench02";
    std::vector<store::Claim> claims;
    Visit v;
    for (std::int64_t done = 0; done < options.encounters; done += static_cast<std::int64_t>(kBatch)) {
        claims.clear();
        for (std::int64_t n = done; n < std::min<std::int64_t>(done + static_cast<std::int64_t>(kBatch), options.encounters); ++n) {
            const bool before = n % 50 == 7;  // 2% begin and end in the year before
            makeVisit(r, ws->id, before ? options.year - 1 : options.year, n, v);
            claims.push_back(v.claim);
            ++year.claimIds;
            if (!before) ++year.inPeriodClaimIds;
            // n % 100 == 3 never meets n % 50 == 7, so every repeated claim is one that falls in
            // the period.
            if (n % 100 == 3) {  // 1% imported again later
                store::Claim again = v.claim;
                again.importId = secondImport;
                again.id = ws->id + "-" + secondImport + "-" + again.claimId;
                claims.push_back(std::move(again));
            }
        }
        // claims counts every stored row, repeats included, while claimIds counts each claim
        // number once.
        s.runTransaction({"claims"}, [&] { s.insertRecords(claims); });
        year.claims += static_cast<std::int64_t>(claims.size());
    }
    for (const auto& [id, stamp] : {std::pair<std::string, std::string>{"cimp-1704067200000-bench01", "2024-02-01T08:00:00.000Z"},
                                    {secondImport, "2024-02-02T08:00:00.000Z"}}) {
        store::ClaimsImport imp;
        imp.id = id;
        imp.workspaceId = ws->id;
        imp.filename = id + ".xml";
        // The second import states a hundredth of the encounters as its claim count, and each
        // import lists its claim count as its encounter count too.
        imp.claimCount = id == secondImport ? options.encounters / 100 : options.encounters;
        imp.encounterCount = imp.claimCount;
        imp.clinicianIds = clinicians;
        imp.status = "processed";
        imp.importedAt = stamp;
        s.insertRecord(imp);
    }
    return year;
}

// Caches an intake year under its own marker, in the same way as openCostedYear. A present marker
// is returned as is, and otherwise the directory is wiped and rebuilt.
IntakeYear openIntakeYear(const std::filesystem::path& dir, const CostedYearOptions& options) {
    const auto marker = dir / "intake-year.json";
    if (std::filesystem::exists(marker)) {
        const auto j = nlohmann::json::parse(std::ifstream(marker));
        return IntakeYear{j["workspaceId"], j["claims"], j["claimIds"], j["inPeriodClaimIds"]};
    }
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    IntakeYear year;
    {
        // The store closes at the end of this block, so the marker below is written only after the
        // data is complete.
        auto s = store::Store::openInDir(dir);
        year = writeIntakeYear(*s, options);
    }
    std::ofstream(marker) << nlohmann::json{{"workspaceId", year.workspaceId},
                                            {"claims", year.claims},
                                            {"claimIds", year.claimIds},
                                            {"inPeriodClaimIds", year.inPeriodClaimIds}}
                                 .dump();
    return year;
}

}  // namespace orvane::bench
