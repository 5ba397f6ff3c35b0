/*
 * Turns a header and a span of submission claims into Cost.Submission XML, either indented or on
 * one line, and totals the same claims into a summary. DocumentWriter appends tags and values to a
 * string owned by the caller and handles line breaks and indentation. writeClaim writes every
 * element of a claim in a fixed order, putting empty text or zero where an optional field is
 * absent. Date formatting is the only step that can fail, and a failure ends the whole document.
 * The summary is computed from the claims after the text is written.
 */
#include "submission/submissionwriter.h"

#include "common/timeutil.h"
#include "host/costsubmissionschema.h"
#include "reference/vocabulary.h"
#include "submission/formatting.h"

#include <charconv>

namespace orvane::submission {

namespace {

// Writes elements one per line (pretty) or back to back.
class DocumentWriter {
public:
    DocumentWriter(std::string& out, bool pretty) : m_out(out), m_pretty(pretty) {}

    // In pretty mode each element starts on its own line: a line feed comes before every line
    // except the first, then two spaces per depth, so depth 3 gives six spaces. In compact mode
    // nothing is written, which is what puts elements back to back.
    void line(int depth) {
        if (!m_pretty) return;
        if (!m_first) m_out += '\n';
        m_first = false;
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    void raw(int depth, std::string_view text) {
        line(depth);
        m_out += text;
    }
    void open(int depth, std::string_view name) {
        line(depth);
        startTag(name);
    }
    void close(int depth, std::string_view name) {
        line(depth);
        endTag(name);
    }
    // Values are escaped, but element names are written as given; the callers here pass fixed
    // names or vocabulary keys.
    void text(int depth, std::string_view name, std::string_view value) {
        open(depth, name);
        appendEscapedXmlText(m_out, value);
        endTag(name);
    }
    void integer(int depth, std::string_view name, std::int64_t value) {
        open(depth, name);
        // 24 chars hold any int64 in decimal, whose longest form is 20 characters with the sign,
        // so the end pointer from to_chars bounds the append.
        char digits[24];
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        endTag(name);
    }
    void amount(int depth, std::string_view name, double value) {
        open(depth, name);
        appendAmount(m_out, value);
        endTag(name);
    }
    // When a date cannot be read, the opening tag is already written and no end tag follows; the
    // returned status carries the error up to the caller.
    Status dateTime(int depth, std::string_view name, std::string_view value) {
        open(depth, name);
        if (auto ok = appendDohDateTime(m_out, value); !ok) return ok;
        endTag(name);
        return Status::success();
    }

private:
    void startTag(std::string_view name) {
        m_out += '<';
        m_out += name;
        m_out += '>';
    }
    void endTag(std::string_view name) {
        m_out += "</";
        m_out += name;
        m_out += '>';
    }

    std::string& m_out;
    bool m_pretty;
    bool m_first = true;
};

// Writes all kBucketCount buckets, zeros included, named by the vocabulary keys in vocabulary
// order, so `amounts[i]` must follow the same positions that bucketIndex reports.
void writeBuckets(DocumentWriter& w, std::string_view name, const BucketAmounts& amounts) {
    w.open(3, name);
    const auto buckets = reference::costBuckets();
    for (std::size_t i = 0; i < kBucketCount; ++i) w.amount(4, buckets[i].key, amounts[i]);
    w.close(3, name);
}

// Every element is written even when its value is absent: a missing optional becomes empty text or
// 0, so each claim has the same shape. Only Resubmission is left out when there is none. The order
// of these calls is the order of elements in the output.
Status writeClaim(DocumentWriter& w, const SubmissionClaim& claim) {
    const SubmissionEncounter& e = claim.encounter;
    w.open(1, "Claim");
    w.text(2, "ID", claim.claimId);
    w.text(2, "ProviderID", claim.providerId);
    w.open(2, "Encounter");
    w.text(3, "FacilityID", e.facilityId);
    w.text(3, "ID", e.id);
    w.text(3, "PatientID", e.patientId);
    w.integer(3, "Type", e.type);
    if (auto ok = w.dateTime(3, "Start", e.start); !ok) return ok;
    if (auto ok = w.dateTime(3, "End", e.end); !ok) return ok;
    w.integer(3, "StartType", e.startType);
    w.text(3, "Specialty", e.specialty);
    w.text(3, "SubSpecialty", e.subSpecialty.value_or(""));
    w.text(3, "DRGCode", e.drgCode.value_or(""));
    w.integer(3, "EndType", e.endType);
    w.open(3, "Diagnosis");
    w.text(4, "Type", e.diagnosis ? std::string_view(e.diagnosis->type) : std::string_view());
    w.text(4, "Code", e.diagnosis ? std::string_view(e.diagnosis->code) : std::string_view());
    w.close(3, "Diagnosis");
    w.open(3, "Procedure");
    w.text(4, "Type", e.procedure ? std::string_view(e.procedure->type) : std::string_view());
    w.text(4, "Code", e.procedure ? std::string_view(e.procedure->code) : std::string_view());
    w.integer(4, "Duration", e.procedure ? e.procedure->duration : 0);
    w.close(3, "Procedure");
    w.integer(3, "EDTriageLevel", e.edTriageLevel.value_or(0));
    w.text(3, "OPAttendanceType", e.opAttendanceType.value_or(""));
    w.integer(3, "TheatreAttendanceFlag", e.theatreAttendanceFlag);
    w.integer(3, "CriticalCareTime", e.criticalCareTime.value_or(0));
    w.integer(3, "VentilationTime", e.ventilationTime.value_or(0));
    writeBuckets(w, "CostBucketDirect", e.costBucketDirect);
    writeBuckets(w, "CostBucketOverheads", e.costBucketOverheads);
    w.open(3, "CostTypeDetails");
    const auto types = reference::costTypes();
    for (std::size_t i = 0; i < kCostTypeCount; ++i) w.amount(4, types[i].key, e.costTypeDetails[i]);
    w.close(3, "CostTypeDetails");
    w.close(2, "Encounter");
    if (claim.resubmission) {
        w.open(2, "Resubmission");
        w.text(3, "Type", claim.resubmission->type);
        w.text(3, "Comment", claim.resubmission->comment);
        w.close(2, "Resubmission");
    }
    w.close(1, "Claim");
    return Status::success();
}

// Overhead amounts count toward each bucket's total alongside direct ones. totalCost is left alone
// here and set once by summarizeClaims. A claim whose amounts are all zero still adds to
// encounterCount and to its type's count.
void addToSummary(SubmissionSummary& s, const SubmissionClaim& claim) {
    const SubmissionEncounter& e = claim.encounter;
    ++s.encounterCount;
    for (std::size_t i = 0; i < kBucketCount; ++i) {
        s.totalDirectCost += e.costBucketDirect[i];
        s.totalOverheadCost += e.costBucketOverheads[i];
        s.byCostBucket[i] += e.costBucketDirect[i] + e.costBucketOverheads[i];
    }
    ++s.byEncounterType[e.type];
}

}  // namespace

SubmissionHeader buildSubmissionHeader(std::string senderId, std::int64_t recordCount, std::string dispositionFlag) {
    SubmissionHeader h;
    h.senderId = std::move(senderId);
    // The transaction date is read from the clock when the header is built, not when the document
    // is written.
    h.transactionDate = formatDohDateTime(timeutil::nowEpochMs());
    h.recordCount = recordCount;
    h.dispositionFlag = std::move(dispositionFlag);
    return h;
}

SubmissionSummary summarizeClaims(std::span<const SubmissionClaim> claims) {
    SubmissionSummary s;
    for (const auto& claim : claims) addToSummary(s, claim);
    s.totalCost = s.totalDirectCost + s.totalOverheadCost;
    return s;
}

Result<SubmissionSummary> writeCostSubmissionXmlInto(std::string& xml, const SubmissionHeader& header,
                                                     std::span<const SubmissionClaim> claims,
                                                     const WriteOptions& options) {
    // About 2.9 KB per pretty-printed claim and 2.1 KB on one line.
    constexpr std::size_t kPrettyClaimBytes = 2900, kCompactClaimBytes = 2100;
    xml.clear();
    // Reserves from the per-claim estimates: 1,000 pretty claims reserve 1,024 + 2,900,000 bytes.
    // Because clear keeps the capacity, a buffer reused for documents of similar size is not grown
    // again.
    xml.reserve(1024 + claims.size() * (options.prettyPrint ? kPrettyClaimBytes : kCompactClaimBytes));
    DocumentWriter w(xml, options.prettyPrint);
    if (options.includeDeclaration) w.raw(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    // After a declaration this starts a new line. Without one, m_first is still true, so nothing
    // is written. The root is then written by hand because it carries the schema declaration text,
    // not a bare name.
    w.line(0);
    xml += "<Cost.Submission ";
    xml += host::commonTypesDeclaration();
    xml += '>';
    w.open(1, "Header");
    w.text(2, "SenderID", header.senderId);
    w.text(2, "ReceiverID", header.receiverId);
    // A header date that cannot be read fails the document before any claim is written.
    if (auto ok = w.dateTime(2, "TransactionDate", header.transactionDate); !ok) return ok.errorValue();
    w.integer(2, "RecordCount", header.recordCount);
    // The flag is one of three plain words; it is escaped all the same so that no flag can break the document.
    w.text(2, "DispositionFlag", header.dispositionFlag);
    w.close(1, "Header");
    for (const auto& claim : claims) {
        if (auto ok = writeClaim(w, claim); !ok) return ok.errorValue();
    }
    w.close(0, "Cost.Submission");
    // The summary is returned only when every date was written. It is computed from the claims
    // themselves, not from the text.
    return summarizeClaims(claims);
}

Result<SubmissionBuildResult> writeCostSubmissionXml(const SubmissionHeader& header,
                                                     std::span<const SubmissionClaim> claims,
                                                     const WriteOptions& options) {
    SubmissionBuildResult result;
    // Writes straight into the result's own string, so the text is not copied afterwards.
    auto summary = writeCostSubmissionXmlInto(result.xml, header, claims, options);
    if (!summary) return summary.errorValue();
    result.summary = std::move(*summary);
    return result;
}

}  // namespace orvane::submission
