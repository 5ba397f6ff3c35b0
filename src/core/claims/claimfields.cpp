/*
 * Finds, in one pass over a parsed claim's elements, the element that each field of each holder is
 * read from. A static NameTable gives every field name, in each of its spellings, a number, and
 * maps each holder and number to that holder's field. ClaimFields::find keeps a stack of open
 * holder scopes ordered by nesting. It offers each element to every open scope and records the
 * first index per field and spelling. The holder elements Activity, Diagnosis and the first
 * Encounter push new scopes, which leave the stack once the pass moves past their descendants.
 */
#include "claims/claimfields.h"

#include "claims/xmlfragment.h"

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::claims {

namespace {

using Holder = ClaimFields::Holder;
// One row of the field table per Holder value: Claim, Activity, Diagnosis and Encounter.
constexpr std::size_t kHolders = 4;

// The element name of each field, in its enum's order.
constexpr std::string_view kClaimNames[] = {"ProviderID", "Gross", "PatientShare", "Net"};
constexpr std::string_view kEncounterNames[] = {"FacilityID", "Type",      "PatientID", "Start",
                                                "End",        "StartType", "EndType"};
constexpr std::string_view kActivityNames[] = {"ID",  "Start",     "Type",
                                               "Code", "Quantity", "Net",
                                               "Clinician", "OrderingClinician", "PriorAuthorizationID"};
constexpr std::string_view kDiagnosisNames[] = {"Type", "Code"};
constexpr std::string_view kClaimIdName = "ID";

// These checks tie each name list to its enum's length, so a field added to one without the other
// fails to compile.
static_assert(std::size(kClaimNames) == static_cast<std::size_t>(ClaimField::Net) + 1);
static_assert(std::size(kEncounterNames) == static_cast<std::size_t>(EncounterField::EndType) + 1);
static_assert(std::size(kActivityNames) == static_cast<std::size_t>(ActivityField::PriorAuthorizationId) + 1);
static_assert(std::size(kDiagnosisNames) == static_cast<std::size_t>(DiagnosisField::Code) + 1);
// Scope::found has kMaxFields rows; this holds because Activity, the largest holder, fits in it.
static_assert(std::size(kActivityNames) <= ClaimFields::kMaxFields);

// Holder elements, matched as written only.
constexpr std::pair<Holder, std::string_view> kHolderNames[] = {
    {Holder::Activity, "Activity"}, {Holder::Diagnosis, "Diagnosis"}, {Holder::Encounter, "Encounter"}};

// The width of each m_field row. Name numbers run from 0 up to this, and nameNumber throws rather
// than exceed it.
constexpr std::size_t kMaxNames = 32;

// The element names a claim is read by: every spelling of every field's name,
// and the holder elements. Each distinct name has a number, and each holder
// its field for each number.
class NameTable {
public:
    // Returned by value; the default, with name -1 and holder -1, means the element is not one the
    // claim is read by.
    struct Hit {
        int name = -1;      // number of a field name, or -1
        int spelling = 0;   // 0 as given, 1 first letter lower-cased, 2 upper-cased
        int holder = -1;    // Holder of a holder element, or -1
    };

    // Every row starts at -1 so that a name that is not a field of a holder is skipped there. A
    // name shared by holders, such as Start, gets one number and a different field in each holder:
    // 3 for Encounter, 1 for Activity.
    NameTable() {
        for (auto& row : m_field) row.fill(-1);
        addFields(Holder::Claim, kClaimNames);
        addFields(Holder::Encounter, kEncounterNames);
        addFields(Holder::Activity, kActivityNames);
        addFields(Holder::Diagnosis, kDiagnosisNames);
        // "ID" is already numbered as Activity's ID field, so the claim's own ID reuses that
        // number.
        m_claimId = nameNumber(kClaimIdName);
        for (const auto& [holder, name] : kHolderNames) {
            Hit h;
            h.holder = static_cast<int>(holder);
            add(std::string(name), h);
        }
    }

    // Spellings are bucketed by length, so a lookup compares only names of the same length.
    // Checking the first byte before memcmp rejects most of them cheaply.
    Hit find(std::string_view name) const {
        const std::size_t len = name.size();
        // An empty name, or one longer than every known spelling, cannot match and returns the
        // empty hit.
        if (len == 0 || len >= m_byLength.size()) return {};
        for (const auto& [spelling, hit] : m_byLength[len])
            if (spelling[0] == name[0] && std::memcmp(spelling.data(), name.data(), len) == 0) return hit;
        return {};
    }
    // The field a name is in a holder, or -1.
    int field(int holder, int name) const {
        // Indexed without bounds checks; holder must be a Holder value and name a number
        // nameNumber returned.
        return m_field[static_cast<std::size_t>(holder)][static_cast<std::size_t>(name)];
    }
    int claimId() const { return m_claimId; }

private:
    template <std::size_t N>
    void addFields(Holder holder, const std::string_view (&names)[N]) {
        for (std::size_t f = 0; f < N; ++f)
            m_field[static_cast<std::size_t>(holder)][static_cast<std::size_t>(nameNumber(names[f]))] =
                static_cast<int>(f);
    }

    // Returns the existing number for a name already seen, so holders sharing a name share the
    // number.
    int nameNumber(std::string_view given) {
        for (std::size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == given) return static_cast<int>(i);
        const int number = static_cast<int>(m_names.size());
        if (m_names.size() == kMaxNames) throw std::logic_error("too many claim field names");
        m_names.emplace_back(given);
        // Spelling 1 lower-cases the first letter and spelling 2 upper-cases it. For "Start" the
        // third equals the first and is not added. For "ID", "iD" is added and the upper-cased
        // copy is skipped.
        std::string spellings[ClaimFields::kSpellings] = {std::string(given), std::string(given), std::string(given)};
        spellings[1][0] = static_cast<char>(std::tolower(static_cast<unsigned char>(given[0])));
        spellings[2][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(given[0])));
        for (std::size_t sp = 0; sp < ClaimFields::kSpellings; ++sp) {
            bool repeated = false;
            // A repeated spelling is stored once, under the earlier and more preferred spelling
            // number.
            for (std::size_t earlier = 0; earlier < sp; ++earlier) repeated |= spellings[earlier] == spellings[sp];
            if (repeated) continue;
            Hit h;
            h.name = number;
            h.spelling = static_cast<int>(sp);
            add(spellings[sp], h);
        }
        return number;
    }

    void add(const std::string& spelling, const Hit& hit) {
        if (spelling.size() >= m_byLength.size()) m_byLength.resize(spelling.size() + 1);
        m_byLength[spelling.size()].emplace_back(spelling, hit);
    }

    std::vector<std::string> m_names;
    std::vector<std::vector<std::pair<std::string, Hit>>> m_byLength;
    std::array<std::array<int, kMaxNames>, kHolders> m_field{};
    int m_claimId = -1;
};

// Built once, on first use; a function-local static initialises safely when threads race.
const NameTable& nameTable() {
    static const NameTable table;
    return table;
}

}  // namespace

// Reuses scopes left from earlier claims before growing, and count restarts at zero in find. A
// deque keeps existing scopes in place when it grows, so pointers already pushed to m_open stay
// valid.
ClaimFields::Scope& ClaimFields::nextScope(std::deque<Scope>& scopes, std::size_t& count) {
    if (count == scopes.size()) scopes.emplace_back();
    return scopes[count++];
}

// Spelling order decides: an exactly spelled ID child wins over a lower-cased one even when the
// lower-cased one comes first.
int ClaimFields::claimId() const {
    for (const int e : m_ownId)
        if (e >= 0) return e;
    return -1;
}

void ClaimFields::find(const XmlFragment& xml) {
    const NameTable& names = nameTable();
    const auto& elements = xml.elements();
    // Element 0 is the claim itself, so the fragment must hold at least that element; its end
    // bounds the claim scope.
    m_claim.reset(elements.front().end, Holder::Claim);
    m_hasEncounter = false;
    m_activityCount = m_diagnosisCount = 0;
    m_ownId.fill(-1);
    m_open.clear();
    m_open.push_back(&m_claim);
    // Every element is offered to each holder it lies in; a holder element
    // then opens a holder of its own.
    for (std::uint32_t i = 1; i < elements.size(); ++i) {
        const XmlFragment::Element& e = elements[i];
        while (m_open.back()->end <= i) m_open.pop_back();
        const NameTable::Hit hit = names.find(e.name);
        if (hit.name >= 0) {
            const auto spelling = static_cast<std::size_t>(hit.spelling);
            // Depth 1 limits the claim's own ID to direct children of the claim, so an activity's
            // ID never supplies it.
            if (hit.name == names.claimId() && e.depth == 1 && m_ownId[spelling] < 0)
                m_ownId[spelling] = static_cast<int>(i);
            // Every open scope gets the element, so a field inside an activity also counts for the
            // claim when the claim reads that name and nothing earlier matched.
            for (Scope* scope : m_open) {
                const int field = names.field(static_cast<int>(scope->holder), hit.name);
                if (field < 0) continue;
                int& first = scope->found[static_cast<std::size_t>(field)][spelling];
                // Only the first element per field and spelling is kept. Scope::first then prefers
                // spelling 0: with <net> at 5 and <Net> at 9, Net resolves to 9.
                if (first < 0) first = static_cast<int>(i);
            }
        }
        if (hit.holder < 0) continue;
        Scope* opened = nullptr;
        switch (static_cast<Holder>(hit.holder)) {
            case Holder::Activity: opened = &nextScope(m_activities, m_activityCount); break;
            case Holder::Diagnosis: opened = &nextScope(m_diagnoses, m_diagnosisCount); break;
            // A later encounter opens no scope; its elements still reach the claim scope and any
            // other scope that encloses them.
            case Holder::Encounter:
                // The first encounter is the claim's.
                if (!m_hasEncounter) {
                    m_hasEncounter = true;
                    opened = &m_encounter;
                }
                break;
            case Holder::Claim: break;
        }
        // Opened after this element has been offered to the enclosing scopes. The holder element
        // itself is never offered to its own scope.
        if (opened) {
            opened->reset(e.end, static_cast<Holder>(hit.holder));
            m_open.push_back(opened);
        }
    }
}

}  // namespace orvane::claims
