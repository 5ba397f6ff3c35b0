/*
 * Turns one cut claim element into a ParsedClaim. read copies the element into the reader's
 * buffer, parses it as a standalone fragment, locates the claim, encounter, activity and diagnosis
 * fields, then reads each value through Impl::text, which trims it and repairs its UTF-8. Texts
 * that are not a slice of the fragment go to an arena whose slots are handed out again from the
 * first one at each read, so the texts of a ParsedClaim stay valid only until the next read. Newly
 * met clinicians and tracked codes, and the warnings, go to the ScanSink as they are read.
 */
#include "claims/claimreader.h"

#include "claims/claimfields.h"
#include "claims/claimrecord.h"
#include "claims/numbertext.h"
#include "claims/runsets.h"
#include "claims/scansink.h"
#include "claims/xmlfragment.h"
#include "reference/vocabulary.h"

#include <deque>
#include <limits>
#include <vector>

namespace orvane::claims {

namespace {

// White space as a script engine trims it, at s[i]: ASCII white space, the
// no-break space and the byte-order mark. Sets `len` to its length in bytes.
bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        len = 1;
        return true;
    }
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
        len = 2;
        return true;
    }
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
        static_cast<unsigned char>(s[i + 2]) == 0xBF) {
        len = 3;
        return true;
    }
    return false;
}

std::string_view trimUnicode(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && isSpaceAt(s, 0, len)) s.remove_prefix(len);
    // The end is trimmed backwards byte by byte, so a multi-byte space is recognised by its last
    // byte and then checked against the bytes before it.
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            s.remove_suffix(1);
        } else if (c == 0xA0 && s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2) {
            s.remove_suffix(2);
        } else if (c == 0xBF && s.size() >= 3 && static_cast<unsigned char>(s[s.size() - 2]) == 0xBB &&
                   static_cast<unsigned char>(s[s.size() - 3]) == 0xEF) {
            s.remove_suffix(3);
        } else {
            break;
        }
    }
    return s;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const std::size_t left = s.size() - i;
    // Lead bytes 0x80 to 0xC1 are continuation bytes or would start an overlong two-byte form, and
    // bytes above 0xF4 start no valid sequence, so both fall through to 0.
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && (b(i + 1) & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
        // 0xF0 followed by less than 0x90 is an overlong four-byte form, and 0xF4 followed by 0x90
        // or more encodes a value past U+10FFFF.
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

std::optional<std::string_view> present(std::string_view value) {
    // Maps the empty text, which `text` returns for an absent value, to an empty optional.
    return value.empty() ? std::nullopt : std::optional<std::string_view>(value);
}

// A run collects the codes of the DoH activity types.
bool isTrackedType(const std::optional<std::int64_t>& type) {
    // The range check comes before the narrowing cast, so a negative or oversized integer counts
    // as untracked instead of wrapping into a valid type.
    return type && *type >= 0 && *type <= std::numeric_limits<int>::max() &&
           reference::isActivityType(static_cast<int>(*type));
}

}  // namespace

struct ClaimReader::Impl {
    XmlFragment xml;
    std::vector<char> buffer;
    ClaimFields fields;
    // Texts that are not a plain slice of the claim (joined text, repaired
    // UTF-8, generated IDs), reused claim after claim.
    std::deque<std::string> arena;
    // Slots handed out since the last read; resetting it to zero lets the next claim reuse the
    // strings and their capacity. A deque keeps references to existing slots valid as it grows, so
    // earlier texts of the same claim survive a new slot.
    std::size_t arenaUsed = 0;

    std::string& scratch() {
        if (arenaUsed == arena.size()) arena.emplace_back();
        std::string& s = arena[arenaUsed++];
        s.clear();
        return s;
    }

    // Text content of an element, trimmed, with invalid UTF-8 replaced by
    // U+FFFD. Empty means absent.
    std::string_view text(int element) {
        if (element < 0) return {};
        const auto pieces = xml.textOf(xml.elements()[static_cast<std::size_t>(element)]);
        if (pieces.empty()) return {};
        std::string_view raw;
        if (pieces.size() == 1) {
            raw = pieces.front();
        } else {
            // Text split over several pieces is joined into an arena slot so the result is one
            // contiguous view.
            std::string& joined = scratch();
            for (const std::string_view piece : pieces) joined += piece;
            raw = joined;
        }
        raw = trimUnicode(raw);
        // ASCII bytes are skipped; at the first invalid sequence the whole text is rebuilt by
        // `repaired`, otherwise the slice is returned without copying.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (static_cast<unsigned char>(raw[i]) < 0x80) continue;
            const std::size_t len = utf8SequenceAt(raw, i);
            if (!len) return repaired(raw);
            i += len - 1;
        }
        return raw;
    }

    std::string_view repaired(std::string_view raw) {
        std::string& out = scratch();
        out.reserve(raw.size() + 8);
        for (std::size_t i = 0; i < raw.size();) {
            const std::size_t len = utf8SequenceAt(raw, i);
            if (len) {
                out.append(raw.data() + i, len);
                i += len;
            } else {
                // Each byte that starts no valid sequence becomes one U+FFFD: the bytes 0xC3 0x28
                // give U+FFFD followed by '('.
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
        return out;
    }

    template <class Field>
    std::string_view text(Field field) { return text(fields.of(field)); }
    template <class Field>
    std::string_view text(std::size_t holder, Field field) { return text(fields.of(holder, field)); }

    void readEncounter(ParsedEncounter& enc);
    void readActivities(std::vector<ParsedActivity>& out, RunSets& sets, ScanSink& sink);
    void readDiagnoses(std::vector<ParsedDiagnosis>& out);
};

void ClaimReader::Impl::readEncounter(ParsedEncounter& enc) {
    enc.facilityId = text(EncounterField::FacilityId);
    const std::string_view type = text(EncounterField::Type);
    // A missing encounter type defaults to 1, while missing start and end types stay absent.
    enc.type = type.empty() ? std::optional<std::int64_t>(1) : readInteger(type);
    enc.patientId = text(EncounterField::PatientId);
    enc.start = text(EncounterField::Start);
    enc.end = present(text(EncounterField::End));
    const std::string_view startType = text(EncounterField::StartType);
    enc.startType = startType.empty() ? std::nullopt : readInteger(startType);
    const std::string_view endType = text(EncounterField::EndType);
    enc.endType = endType.empty() ? std::nullopt : readInteger(endType);
}

void ClaimReader::Impl::readActivities(std::vector<ParsedActivity>& out, RunSets& sets, ScanSink& sink) {
    out.clear();
    for (std::size_t i = 0; i < fields.activityCount(); ++i) {
        const std::string_view code = text(i, ActivityField::Code);
        if (code.empty()) continue;  // an activity without a code is skipped
        ParsedActivity& a = out.emplace_back();
        a.code = code;
        const std::string_view type = text(i, ActivityField::Type);
        // Missing values default to type 0, quantity 1 and net 0.
        a.type = type.empty() ? std::optional<std::int64_t>(0) : readInteger(type);
        if (isTrackedType(a.type)) {
            const int t = static_cast<int>(*a.type);
            // addCode returns true only the first time this type and code appear in the run, and
            // only then is the sink told.
            if (sets.addCode(t, code)) sink.newCode(t, code);
        }
        const std::string_view clinician = text(i, ActivityField::Clinician);
        const std::string_view ordering = text(i, ActivityField::OrderingClinician);
        // An ordering clinician equal to the performing one is dropped: with both "C1", C1 is
        // added once and orderingClinicianId stays absent.
        const bool distinctOrdering = !ordering.empty() && ordering != clinician;
        if (!clinician.empty() && sets.addClinician(clinician)) sink.newClinician(clinician);
        if (distinctOrdering && sets.addClinician(ordering)) sink.newClinician(ordering);

        a.id = present(text(i, ActivityField::Id));
        a.start = text(i, ActivityField::Start);
        const std::string_view quantity = text(i, ActivityField::Quantity);
        a.quantity = quantity.empty() ? 1.0 : readReal(quantity);
        const std::string_view net = text(i, ActivityField::Net);
        a.net = net.empty() ? 0.0 : readReal(net);
        a.clinicianId = present(clinician);
        a.orderingClinicianId = distinctOrdering ? std::optional<std::string_view>(ordering) : std::nullopt;
        a.priorAuthId = present(text(i, ActivityField::PriorAuthorizationId));
    }
}

void ClaimReader::Impl::readDiagnoses(std::vector<ParsedDiagnosis>& out) {
    out.clear();
    for (std::size_t i = 0; i < fields.diagnosisCount(); ++i) {
        const std::string_view type = text(i, DiagnosisField::Type);
        const std::string_view code = text(i, DiagnosisField::Code);
        // A diagnosis needs both a type and a code; otherwise it is skipped.
        if (type.empty() || code.empty()) continue;
        out.push_back({type, code});
    }
}

ClaimReader::ClaimReader() : m_impl(std::make_unique<Impl>()) {}
ClaimReader::~ClaimReader() = default;

ClaimReader::Outcome ClaimReader::read(std::string_view claimXml, ParsedClaim& out, RunSets& sets, ScanSink& sink,
                                       std::string& parseMessage) {
    Impl& im = *m_impl;
    // Releases every arena slot of the previous claim, whose texts become invalid from here on.
    im.arenaUsed = 0;
    if (claimXml.size() > kMaxClaimBytes) {
        // kMaxClaimBytes >> 20 converts the byte limit to whole MB, 16 for 16u << 20.
        parseMessage = "claim element is larger than " + std::to_string(kMaxClaimBytes >> 20) + " MB";
        return Outcome::ParseError;
    }
    // The element is copied into the reader's own buffer, whose capacity is reused from claim to
    // claim.
    im.buffer.assign(claimXml.begin(), claimXml.end());
    if (const char* problem = im.xml.parse(im.buffer.data(), im.buffer.size())) {
        parseMessage = problem;
        return Outcome::ParseError;
    }
    // Field lookup works on the parsed fragment, so it must follow a successful parse.
    im.fields.find(im.xml);

    const std::string_view ownId = im.text(im.fields.claimId());
    out.claimId = ownId;
    out.providerId = im.text(ClaimField::ProviderId);
    if (!im.fields.hasEncounter()) {
        sink.warning("Claim " + (ownId.empty() ? std::string("(missing ID)") : std::string(ownId)) +
                     ": No encounter found");
        // A dropped claim returns before its activities are read, so its clinicians and codes
        // never reach the run sets.
        return Outcome::Dropped;
    }
    im.readEncounter(out.encounter);
    im.readActivities(out.activities, sets, sink);
    im.readDiagnoses(out.diagnoses);

    // A claim without an ID gets one from its content, stable across imports.
    if (out.claimId.empty()) {
        std::string& generated = im.scratch();
        generated = autoClaimId(out);
        out.claimId = generated;
        sink.warning("Claim without ID found: generated stable ClaimID " + generated);
    }

    const std::string_view gross = im.text(ClaimField::Gross);
    const std::string_view share = im.text(ClaimField::PatientShare);
    const std::string_view net = im.text(ClaimField::Net);
    out.gross = gross.empty() ? 0.0 : readReal(gross);
    out.patientShare = share.empty() ? 0.0 : readReal(share);
    out.net = net.empty() ? 0.0 : readReal(net);
    return Outcome::Parsed;
}

}  // namespace orvane::claims
