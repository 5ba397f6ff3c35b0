/*
 * Builds submission batch documents from claims. SubmissionBatcher takes claims one at a time and
 * hands each full group to its Emitter; buildSubmissionBatches drives an Emitter directly over
 * slices of a span. The Emitter writes a group's XML and passes it to the sink when it fits within
 * maxBytes; otherwise it splits the group in halves and retries each half. A batch gets the
 * "_batchNNN" name only once m_several is set, either because a later group follows or because a
 * split happened. The string memory of an oversized or returned document is kept for the next one.
 */
#include "submission/batches.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "submission/submissionwriter.h"

#include <fmt/format.h>

namespace orvane::submission {

std::string submissionFileName(std::string_view senderId, std::int64_t epochMs) {
    const auto t = timeutil::epochMsToLocal(epochMs);
    // Year, month and day are zero-padded to four, two and two digits, so the file name always has
    // a fixed eight-digit date part.
    return fmt::format("Cost.Submission_{}_{:04d}{:02d}{:02d}.xml", senderId, t.year, t.month, t.day);
}

// Only the first ".xml" is replaced. For k = 12, "a.xml" becomes "a_batch012.xml" and "a.xml.xml"
// becomes "a_batch012.xml.xml"; k = 1234 gives "_batch1234.xml". A base name without ".xml" gets
// the suffix appended: "a" becomes "a_batch012.xml".
std::string batchFileName(std::string_view baseName, std::size_t k) {
    std::string name(baseName);
    const auto at = name.find(".xml");
    const std::string suffix = fmt::format("_batch{:03d}.xml", k);
    if (at == std::string::npos) return name + suffix;
    return name.replace(at, 4, suffix);
}

class SubmissionBatcher::Emitter {
public:
    Emitter(BatchOptions options, BatchSink sink)
        : m_options(std::move(options)),
          m_sink(std::move(sink)),
          m_baseName(submissionFileName(m_options.senderId, timeutil::nowEpochMs())) {
        // A zero size falls back to the default. Without this, the slicing loop in
        // buildSubmissionBatches would advance by zero and never end.
        if (m_options.batchSize == 0) m_options.batchSize = kDefaultBatchSize;
    }

    // Batches one group; `moreGroupsFollow` says whether this is the last.
    Status group(std::span<const SubmissionClaim> claims, bool moreGroupsFollow) {
        // An empty group writes no document, so finish() with nothing left, or a run with no
        // claims at all, emits no batch.
        if (claims.empty()) return Status::success();
        // Once any group is known to be followed by another, every later batch, including this
        // group's, takes the numbered name.
        if (moreGroupsFollow) m_several = true;
        return split(claims);
    }

    std::size_t batchCount() const { return m_batches; }
    const SubmissionSummary& summary() const { return m_summary; }
    std::size_t batchSize() const { return m_options.batchSize; }

private:
    Status split(std::span<const SubmissionClaim> claims) {
        // The header counts only the claims of this part, so each half made by a split carries its
        // own claim count.
        const SubmissionHeader header =
            buildSubmissionHeader(m_options.senderId, static_cast<std::int64_t>(claims.size()), m_options.dispositionFlag);
        const WriteOptions write{true, m_options.dispositionFlag == DispositionFlag::Test};
        SubmissionBuildResult document;
        // The document is written into the memory of the last rejected or returned text rather
        // than into a fresh string.
        document.xml = std::move(m_spare);
        auto summary = writeCostSubmissionXmlInto(document.xml, header, claims, write);
        if (!summary) return summary.errorValue();
        document.summary = std::move(*summary);
        const std::size_t size = document.xml.size();  // the text is UTF-8: its bytes
        // A document at or below the limit goes straight to the sink.
        if (size <= m_options.maxBytes) return emit(std::move(document));
        // An oversized text is kept as spare memory for the halves that are about to be rebuilt.
        m_spare = std::move(document.xml);
        // A single claim cannot be split further. The error names the claim id, else the encounter
        // id, else "unknown-claim".
        if (claims.size() == 1) {
            const auto& c = claims.front();
            const std::string id =
                !c.claimId.empty() ? c.claimId : !c.encounter.id.empty() ? c.encounter.id : "unknown-claim";
            return Status::failure("Cannot split Cost.Submission further: single claim " + id + " produces " +
                                   text::groupDigits(static_cast<std::int64_t>(size)) + " bytes (> " +
                                   text::groupDigits(static_cast<std::int64_t>(m_options.maxBytes)) + " bytes).");
        }
        // A split always yields at least two batches, so numbered names apply even when this is
        // the only group.
        m_several = true;
        // The first half gets the extra claim: 7 claims split into 4 and 3, and 4 into 2 and 2.
        // The first half is fully emitted before the second, so claim order is kept across
        // batches.
        const std::size_t firstHalf = (claims.size() + 1) / 2;
        if (auto ok = split(claims.first(firstHalf)); !ok) return ok;
        return split(claims.subspan(firstHalf));
    }

    Status emit(SubmissionBuildResult&& document) {
        // Batches are numbered from 1 in emission order, and that number is the k in the file
        // name.
        ++m_batches;
        m_summary.add(document.summary);
        SubmissionBatch batch;
        batch.filename = m_several ? batchFileName(m_baseName, m_batches) : m_baseName;
        batch.result = std::move(document);
        auto ok = m_sink(std::move(batch));
        // A sink that only wrote the text leaves it here; its memory serves the next document.
        if (batch.result.xml.capacity() > m_spare.capacity()) m_spare = std::move(batch.result.xml);
        return ok;
    }

    BatchOptions m_options;
    BatchSink m_sink;
    std::string m_spare;  // the memory of the last document, for the next
    std::string m_baseName;
    bool m_several = false;
    std::size_t m_batches = 0;
    SubmissionSummary m_summary;
};

SubmissionBatcher::SubmissionBatcher(BatchOptions options, BatchSink sink)
    : m_emitter(std::make_unique<Emitter>(std::move(options), std::move(sink))) {
    // The group can grow to exactly batchSize before add() flushes it, so this reserve means it
    // never reallocates.
    m_group.reserve(m_emitter->batchSize());
}

SubmissionBatcher::~SubmissionBatcher() = default;

Status SubmissionBatcher::add(SubmissionClaim&& claim) {
    // A full group is handed on only when one more claim arrives, so it is then known that more
    // follow. The last group is handed on by finish() with false, which lets a lone batch keep the
    // base name.
    if (m_group.size() == m_emitter->batchSize()) {
        if (auto ok = m_emitter->group(m_group, true); !ok) return ok;
        // clear() keeps the vector's capacity for the next group.
        m_group.clear();
    }
    m_group.push_back(std::move(claim));
    return Status::success();
}

Status SubmissionBatcher::finish() {
    auto ok = m_emitter->group(m_group, false);
    m_group.clear();
    return ok;
}

std::size_t SubmissionBatcher::batchCount() const { return m_emitter->batchCount(); }
const SubmissionSummary& SubmissionBatcher::summary() const { return m_emitter->summary(); }

Result<std::vector<SubmissionBatch>> buildSubmissionBatches(std::string_view senderId,
                                                            std::span<const SubmissionClaim> claims,
                                                            std::size_t batchSize, std::string_view dispositionFlag,
                                                            std::size_t maxBytes) {
    std::vector<SubmissionBatch> batches;
    // The Emitter works on slices of the caller's span directly, so no claims are moved into a
    // group vector.
    SubmissionBatcher::Emitter emitter(
        BatchOptions{std::string(senderId), batchSize, std::string(dispositionFlag), maxBytes},
        [&](SubmissionBatch&& b) {
            batches.push_back(std::move(b));
            return Status::success();
        });
    const std::size_t size = emitter.batchSize();
    // With 2500 claims and size 1000, the slices are [0,1000), [1000,2000) and [2000,2500); only
    // the last is passed false.
    for (std::size_t from = 0; from < claims.size(); from += size) {
        const std::size_t n = std::min(size, claims.size() - from);
        if (auto ok = emitter.group(claims.subspan(from, n), from + n < claims.size()); !ok) return ok.errorValue();
    }
    return batches;
}

}  // namespace orvane::submission
