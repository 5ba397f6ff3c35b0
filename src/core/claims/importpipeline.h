#pragma once
// Storing the claims of a document on two threads: a reading thread cuts,
// reads and encodes the claims into batches, up to 20 batches ahead, while the
// calling thread counts the claim start tags and then stores each batch as one
// bulk insert, committing batches in groups.

#include "claims/claimreader.h"
#include "claims/importprogress.h"
#include "claims/runsets.h"
#include "store/records/claimrecords.h"
#include "store/store.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
struct CancelToken;
}

namespace orvane::claims {

struct ClaimDocument;
class Channel;
struct Packet;

class ImportPipeline {
public:
    struct Settings {
        std::string workspaceId;
        std::string importId;
        std::size_t batchSize = 0;
        const CancelToken* cancel = nullptr;
    };
    // `progress` is the run's snapshot, updated on the calling thread;
    // `report` is called after each batch stored.
    ImportPipeline(store::Store& store, Settings settings, ImportProgress& progress, std::function<void()> report);

    // Stores the claims of one document. The snapshot's figures, problems,
    // clinicians and codes come out as a single thread would have found them.
    // A failure, a cancellation (ImportFailure, Cancelled) or the end of the
    // document cuts the open group of batches short; everything stored before
    // it stays stored, and the failure is thrown. Returns the number of claim
    // start tags the document holds.
    std::int64_t storeDocument(const ClaimDocument& doc);

private:
    // What a group of batches ended on.
    enum class GroupEnd { Full, DocumentEnd };
    GroupEnd storeGroup(Channel& channel, std::vector<Packet*>& held, std::exception_ptr& stop);
    void keepBatchesBefore(std::vector<Packet*>& held, std::int64_t committed);
    bool cancelRequested() const;
    void insertBatch(const Packet& p);
    void apply(Packet& p);

    store::Store& m_store;
    Settings m_settings;
    ImportProgress& m_progress;
    std::function<void()> m_report;
    // The clinicians and codes met and the reader carry over from document to
    // document; they are used by one reading thread at a time.
    RunSets m_sets;
    ClaimReader m_reader;
    std::optional<store::TypedColumns<store::Claim>> m_columns;
};

}  // namespace orvane::claims
