#pragma once
// Batches of claims on their way from the thread that reads them to the thread
// that stores them, and the bounded hand-over between the two.

#include "store/records/claimrecords.h"
#include "store/store.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::claims {

// One batch with everything the scan recorded while producing it, so that the
// storing side can replay the progress snapshot exactly as a single thread
// would have built it.
//
// Each claim travels as the storing thread writes it: its key, its encoded
// body and its indexed values, captured from the record the reading thread
// built. Their bytes lie back to back in one buffer that the packet keeps
// from batch to batch, about a kilobyte per claim.
struct Packet {
    struct Row {
        std::size_t id = 0;  // offsets into `bytes`
        std::size_t idSize = 0;
        std::size_t body = 0;
        std::size_t bodySize = 0;
    };
    enum class Kind : unsigned char { Null, Integer, Real, Text };
    struct Value {
        Kind kind = Kind::Null;
        std::int64_t i = 0;    // an integer, or a text's offset into `bytes`
        double d = 0;
        std::size_t size = 0;  // a text's length
    };

    std::string bytes;
    std::vector<Row> rows;      // one per claim of the batch
    std::vector<Value> values;  // the rows' indexed values, a row's columns after another's
    std::size_t columns = 0;    // values per row
    std::string stamp;
    std::int64_t counted = 0;
    std::int64_t processed = 0;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> clinicians;
    std::vector<std::pair<int, std::string>> codes;
    bool last = false;     // the document's last packet
    bool stopped = false;  // the scan stopped early on a cancellation
    std::exception_ptr failure;

    void reset();
    std::size_t claims() const { return rows.size(); }
    std::string_view text(std::size_t at, std::size_t size) const { return std::string_view(bytes).substr(at, size); }

    // Appends a claim: its key, its encoded body and its indexed values.
    void add(const store::Claim& record, std::string_view body, const store::TypedColumns<store::Claim>& columns);
    // Binds row i's captured values; the texts stay valid while the packet does.
    void replay(std::size_t i, store::ColumnSink& sink) const;
};

// Unwinds the reading thread when the storing side has given up.
struct PipelineAborted {};

// A bounded hand-over of packets; the packets circulate so their buffers are reused.
class Channel {
public:
    explicit Channel(std::size_t packets);
    // A free packet, reset; waits for one. Throws PipelineAborted once aborted.
    Packet* acquire();
    void send(Packet* p);
    // The next packet sent; waits for one.
    Packet* receive();
    void recycle(Packet* p);
    void abort();
    bool aborted();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Packet> m_storage;
    std::vector<Packet*> m_free;
    std::deque<Packet*> m_full;
    bool m_aborted = false;
};

}  // namespace orvane::claims
