/*
 * Carries batches of claims from the reading thread to the storing thread. The reader takes a free
 * packet with acquire, fills it with add and queues it with send. The storer takes it with
 * receive, binds each row with replay and returns it with recycle, so a fixed set of packets and
 * their buffers circulate. Texts are kept as offsets into the packet's one byte buffer, because
 * appending may move that buffer. abort wakes a reader waiting in acquire and makes it throw
 * PipelineAborted.
 */
#include "claims/claimpackets.h"

namespace orvane::claims {

namespace {

// Captures a record's indexed values into a packet, in column order.
class PacketColumns final : public store::ColumnSink {
public:
    explicit PacketColumns(Packet& packet) : m_p(packet) {}
    void null(int) override { m_p.values.emplace_back(); }
    void integer(int, std::int64_t v) override { m_p.values.push_back({Packet::Kind::Integer, v, 0, 0}); }
    void real(int, double v) override { m_p.values.push_back({Packet::Kind::Real, 0, v, 0}); }
    void text(int, std::string_view v) override {
        // The offset is taken before the append, so it points at the text's first byte, and an
        // offset survives later reallocations of `bytes` where a pointer would not.
        m_p.values.push_back({Packet::Kind::Text, static_cast<std::int64_t>(m_p.bytes.size()), 0, v.size()});
        m_p.bytes.append(v);
    }

private:
    Packet& m_p;
};

}  // namespace

void Packet::reset() {
    bytes.clear();
    rows.clear();
    values.clear();
    counted = processed = 0;
    errors.clear();
    warnings.clear();
    clinicians.clear();
    codes.clear();
    last = stopped = false;
    failure = nullptr;
}

void Packet::add(const store::Claim& record, std::string_view body, const store::TypedColumns<store::Claim>& bind) {
    Row& row = rows.emplace_back();
    row.id = bytes.size();
    row.idSize = record.id.size();
    bytes.append(record.id);
    row.body = bytes.size();
    row.bodySize = body.size();
    bytes.append(body);
    const std::size_t before = values.size();
    PacketColumns capture(*this);
    bind.bind(record, capture);
    // Every claim is expected to bind the same number of values, because replay finds row i at
    // values[i * columns]: with 3 columns, row 2 is values[6] to values[8].
    columns = values.size() - before;
}

void Packet::replay(std::size_t i, store::ColumnSink& sink) const {
    for (std::size_t c = 0; c < columns; ++c) {
        const Value& x = values[i * columns + c];
        const int column = static_cast<int>(c);
        switch (x.kind) {
            case Kind::Null: sink.null(column); break;
            case Kind::Integer: sink.integer(column, x.i); break;
            case Kind::Real: sink.real(column, x.d); break;
            case Kind::Text: sink.text(column, text(static_cast<std::size_t>(x.i), x.size)); break;
        }
    }
}

Channel::Channel(std::size_t packets) : m_storage(packets) {
    for (auto& p : m_storage) m_free.push_back(&p);
}

Packet* Channel::acquire() {
    std::unique_lock lock(m_mutex);
    // While every packet is in flight the reader waits here, so memory stays bounded by the
    // packets made in the constructor.
    m_cv.wait(lock, [&] { return m_aborted || !m_free.empty(); });
    if (m_aborted) throw PipelineAborted{};
    Packet* p = m_free.back();
    m_free.pop_back();
    p->reset();
    return p;
}

void Channel::send(Packet* p) {
    {
        std::lock_guard lock(m_mutex);
        m_full.push_back(p);
    }
    m_cv.notify_all();
}

Packet* Channel::receive() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_full.empty(); });
    Packet* p = m_full.front();
    m_full.pop_front();
    return p;
}

void Channel::recycle(Packet* p) {
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(p);
    }
    m_cv.notify_all();
}

void Channel::abort() {
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
    }
    m_cv.notify_all();
}

bool Channel::aborted() {
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

}  // namespace orvane::claims
