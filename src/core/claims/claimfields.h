#pragma once
// Where each value of a claim is read from. A value is the first element in
// document order, anywhere inside its holder (the claim, its first encounter,
// an activity or a diagnosis), whose name is exactly the value's name; failing
// that, the name with its first letter lower-cased, then upper-cased. The
// claim's own ID is read from its direct children only.
//
// One pass over the claim's elements finds every value of every holder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvane::claims {

class XmlFragment;

// The values read from each holder; the element names are in claimfields.cpp.
enum class ClaimField : std::uint8_t { ProviderId, Gross, PatientShare, Net };
enum class EncounterField : std::uint8_t { FacilityId, Type, PatientId, Start, End, StartType, EndType };
enum class ActivityField : std::uint8_t {
    Id, Start, Type, Code, Quantity, Net, Clinician, OrderingClinician, PriorAuthorizationId
};
enum class DiagnosisField : std::uint8_t { Type, Code };

class ClaimFields {
public:
    // Finds the values in a parsed claim. The holders are kept from one claim
    // to the next, so a run of claims allocates nothing here once warmed up.
    void find(const XmlFragment& xml);

    // The index of the element a value is read from (into the fragment's
    // elements), or -1 when the claim has no such value.
    int claimId() const;
    int of(ClaimField field) const { return m_claim.first(static_cast<std::size_t>(field)); }
    bool hasEncounter() const { return m_hasEncounter; }
    int of(EncounterField field) const { return m_encounter.first(static_cast<std::size_t>(field)); }
    std::size_t activityCount() const { return m_activityCount; }
    int of(std::size_t activity, ActivityField field) const {
        return m_activities[activity].first(static_cast<std::size_t>(field));
    }
    std::size_t diagnosisCount() const { return m_diagnosisCount; }
    int of(std::size_t diagnosis, DiagnosisField field) const {
        return m_diagnoses[diagnosis].first(static_cast<std::size_t>(field));
    }

    // Spellings of a name, in the order they are tried.
    static constexpr std::size_t kSpellings = 3;
    // Fields of the holder with the most.
    static constexpr std::size_t kMaxFields = 9;
    enum class Holder : std::uint8_t { Claim, Activity, Diagnosis, Encounter };

private:
    // A holder element and, per field and spelling, the first element found.
    struct Scope {
        std::uint32_t end = 0;  // index after the holder's last descendant
        Holder holder = Holder::Claim;
        std::array<std::array<int, kSpellings>, kMaxFields> found{};

        void reset(std::uint32_t elementEnd, Holder h) {
            end = elementEnd;
            holder = h;
            for (auto& f : found) f.fill(-1);
        }
        int first(std::size_t field) const {
            for (const int e : found[field])
                if (e >= 0) return e;
            return -1;
        }
    };
    static Scope& nextScope(std::deque<Scope>& scopes, std::size_t& count);

    Scope m_claim;
    Scope m_encounter;
    bool m_hasEncounter = false;
    // Deques keep their scopes in place while the pass holds pointers to them.
    std::deque<Scope> m_activities;
    std::size_t m_activityCount = 0;
    std::deque<Scope> m_diagnoses;
    std::size_t m_diagnosisCount = 0;
    std::vector<Scope*> m_open;  // the holders the pass is inside, innermost last
    std::array<int, kSpellings> m_ownId{};
};

}  // namespace orvane::claims
