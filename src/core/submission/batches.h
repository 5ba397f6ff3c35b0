#pragma once
// Cutting a submission into batches the portal accepts: at most 1000 claims
// and 5,000,000 bytes each, a group that is too large being rebuilt in halves.

#include "common/result.h"
#include "submission/submissionmodel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::submission {

inline constexpr std::size_t kDefaultBatchSize = 1000;
inline constexpr std::size_t kMaxBatchBytes = 5'000'000;  // decimal: not 5 x 1,048,576

// "Cost.Submission_{senderId}_{yyyyMMdd}.xml", the date being the local date of `epochMs`.
std::string submissionFileName(std::string_view senderId, std::int64_t epochMs);
// The name of batch k (1-based) of several: the first ".xml" of the base name
// becomes "_batch{k}.xml", k with at least three digits (001).
std::string batchFileName(std::string_view baseName, std::size_t k);

struct BatchOptions {
    std::string senderId;
    std::size_t batchSize = kDefaultBatchSize;
    std::string dispositionFlag = std::string(DispositionFlag::Test);  // pretty-printed only for "TEST"
    std::size_t maxBytes = kMaxBatchBytes;
};

// Receives each batch as soon as it is built, in order; a failure it returns stops the batching.
using BatchSink = std::function<Status(SubmissionBatch&& batch)>;

// Batches claims that arrive one at a time: only the current group of claims
// and one document are held, never the whole submission. A batch is handed on
// once it is known whether more follow, so that a lone batch keeps the base
// file name. The file names carry the local date at construction.
class SubmissionBatcher {
public:
    SubmissionBatcher(BatchOptions options, BatchSink sink);
    ~SubmissionBatcher();
    SubmissionBatcher(const SubmissionBatcher&) = delete;
    SubmissionBatcher& operator=(const SubmissionBatcher&) = delete;

    Status add(SubmissionClaim&& claim);
    // Batches the last group; call once after the last claim.
    Status finish();

    std::size_t batchCount() const;
    // The figures of every batch handed on so far.
    const SubmissionSummary& summary() const;

    class Emitter;  // shared with buildSubmissionBatches

private:
    std::unique_ptr<Emitter> m_emitter;
    std::vector<SubmissionClaim> m_group;
};

// The batches of a list of claims: groups of `batchSize` in order; a document
// above `maxBytes` is split into a first half of ceil(n/2) claims and the rest,
// again and again. Fails only for one claim that alone is too large:
// "Cannot split Cost.Submission further: single claim {id} produces {size} bytes (> {max} bytes)."
Result<std::vector<SubmissionBatch>> buildSubmissionBatches(std::string_view senderId,
                                                            std::span<const SubmissionClaim> claims,
                                                            std::size_t batchSize = kDefaultBatchSize,
                                                            std::string_view dispositionFlag = DispositionFlag::Test,
                                                            std::size_t maxBytes = kMaxBatchBytes);

}  // namespace orvane::submission
