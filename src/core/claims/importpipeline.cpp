#include "claims/importpipeline.h"

#include "claims/claimformats.h"
#include "claims/claimpackets.h"
#include "claims/claimrecord.h"
#include "claims/claimscanner.h"
#include "claims/importfailure.h"
#include "claims/scansink.h"
#include "common/log.h"
#include "common/progress.h"
#include "common/timeutil.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace orvane::claims {

namespace {

// Stored batches are committed together, up to these limits.
constexpr std::size_t kBatchesPerCommit = 10;
constexpr std::int64_t kClaimsPerCommit = 10000;
constexpr auto kCommitInterval = std::chrono::seconds(1);
// Claims read ahead of the storing thread (about a kilobyte each in a packet).
constexpr std::size_t kClaimsAhead = 20000;
// Claims a packet makes room for at once.
constexpr std::size_t kPacketRows = 1000;

// Packets in circulation: the batches of an open transaction, and at least two
// more, so that the reading thread can always go on. Counted in claims, so that
// a large batch size does not multiply the memory held.
std::size_t packetsInFlight(std::size_t batchSize) {
    const std::size_t perCommit =
        std::min(kBatchesPerCommit, (static_cast<std::size_t>(kClaimsPerCommit) + batchSize - 1) / batchSize);
    const std::size_t ahead = std::max<std::size_t>(2, kClaimsAhead / batchSize);
    return perCommit + ahead;
}

// Runs on the reading thread: builds and encodes claim records into packets.
class PipelineSink final : public ScanSink {
public:
    PipelineSink(Channel& channel, const ImportPipeline::Settings& settings,
                 const store::TypedColumns<store::Claim>& columns)
        : m_channel(channel), m_settings(settings), m_columns(columns) {}

    void counted(std::int64_t n) override { current().counted += n; }
    void error(std::string message) override { current().errors.push_back(std::move(message)); }
    void warning(std::string message) override { current().warnings.push_back(std::move(message)); }
    void newClinician(std::string_view id) override { current().clinicians.emplace_back(id); }
    void newCode(int type, std::string_view code) override { current().codes.emplace_back(type, std::string(code)); }
    void claim(const ParsedClaim& claim) override {
        Packet& p = current();
        // Encoding here leaves the storing thread only the SQLite work.
        buildClaimRecord(m_settings.workspaceId, m_settings.importId, claim, p.stamp, m_record);
        store::encodeBody(m_record, m_body);
        if (p.rows.empty()) {
            // A packet's buffers grow to their size once and are reused after that.
            p.rows.reserve(std::min(m_settings.batchSize, kPacketRows));
            if (p.bytes.capacity() < m_bytesHint) p.bytes.reserve(m_bytesHint);
        }
        p.add(m_record, m_body, m_columns);
        ++p.processed;
        if (p.claims() >= m_settings.batchSize) {
            m_bytesHint = std::max(m_bytesHint, p.bytes.size() + p.bytes.size() / 8);
            m_channel.send(m_packet);
            m_packet = nullptr;
        }
    }
    bool stopRequested() override {
        if (m_settings.cancel && m_settings.cancel->requested()) m_stopped = true;
        return m_stopped || m_channel.aborted();
    }
    void finish(std::exception_ptr failure) {
        Packet& p = current();
        p.last = true;
        p.stopped = m_stopped;
        p.failure = std::move(failure);
        m_channel.send(m_packet);
        m_packet = nullptr;
    }

private:
    Packet& current() {
        if (!m_packet) {
            m_packet = m_channel.acquire();
            m_packet->stamp = timeutil::isoUtcNow();
        }
        return *m_packet;
    }
    Channel& m_channel;
    const ImportPipeline::Settings& m_settings;
    const store::TypedColumns<store::Claim>& m_columns;
    store::Claim m_record;  // each claim's record is built here, then captured into its packet
    std::string m_body;
    std::size_t m_bytesHint = 0;  // room for a full batch, from the batches so far
    Packet* m_packet = nullptr;
    bool m_stopped = false;
};

std::unique_ptr<DocumentWindow> windowOn(const ClaimDocument& doc) {
    if (doc.file.empty()) return std::make_unique<DocumentWindow>(doc.content);
    return std::make_unique<DocumentWindow>(doc.file, doc.filename);
}

}  // namespace

ImportPipeline::ImportPipeline(store::Store& store, Settings settings, ImportProgress& progress,
                               std::function<void()> report)
    : m_store(store), m_settings(std::move(settings)), m_progress(progress), m_report(std::move(report)) {}

std::int64_t ImportPipeline::storeDocument(const ClaimDocument& doc) {
    if (!m_columns) m_columns.emplace(m_store.columnsOf(store::RecordTraits<store::Claim>::table));
    const auto window = windowOn(doc);
    // The reading thread may run some batches ahead of the storing thread, on
    // top of the batches of the transaction that is not yet committed: the
    // storing thread counts the claim start tags before it stores anything,
    // and the reading thread should not wait for it meanwhile.
    Channel channel(packetsInFlight(m_settings.batchSize));
    std::thread reader([&] {
        PipelineSink sink(channel, m_settings, *m_columns);
        try {
            scanClaims(*window, m_reader, m_sets, sink);
            sink.finish(nullptr);
        } catch (const PipelineAborted&) {
        } catch (...) {
            try {
                sink.finish(std::current_exception());
            } catch (const PipelineAborted&) {
            }
        }
    });
    struct Joiner {
        Channel& channel;
        std::thread& thread;
        ~Joiner() {
            channel.abort();
            if (thread.joinable()) thread.join();
        }
    } joiner{channel, reader};

    // The claim start tags are counted here, through a window of their own,
    // while the reading thread already cuts the first claims: the storing side
    // has nothing else to do before the first batch, and the count is in the
    // progress before any batch is.
    std::int64_t found = 0;
    {
        const auto counting = windowOn(doc);
        found = countClaimElements(*counting);
        m_progress.claimsTotal += found;
    }

    // Batches are committed in groups: a transaction per batch would write
    // every index page a batch touches once per batch. Each batch is still one
    // bulk insert with its own progress report.
    std::vector<Packet*> held;  // inserted in the open transaction
    std::exception_ptr stop;    // raised once the group is committed
    GroupEnd end = GroupEnd::Full;
    while (end != GroupEnd::DocumentEnd) {
        const std::int64_t committed = m_progress.claimsPersisted;
        try {
            m_store.runTransaction({"claims"}, [&] { end = storeGroup(channel, held, stop); });
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            keepBatchesBefore(held, committed);
            std::rethrow_exception(failure);
        }
        for (Packet* p : held) channel.recycle(p);
        held.clear();
    }
    if (stop) std::rethrow_exception(stop);
    return found;
}

ImportPipeline::GroupEnd ImportPipeline::storeGroup(Channel& channel, std::vector<Packet*>& held,
                                                    std::exception_ptr& stop) {
    const auto groupStart = std::chrono::steady_clock::now();
    std::int64_t inGroup = 0;
    while (true) {
        Packet* p = channel.receive();
        held.push_back(p);
        apply(*p);
        if (p->failure) {
            stop = p->failure;
            return GroupEnd::DocumentEnd;
        }
        if (p->claims() > 0) {
            // A cancellation ends the group before its next batch is stored.
            if (cancelRequested()) {
                stop = std::make_exception_ptr(importCancelled());
                return GroupEnd::DocumentEnd;
            }
            m_progress.phase = ImportPhase::Storing;
            insertBatch(*p);
            m_progress.claimsPersisted += static_cast<std::int64_t>(p->claims());
            inGroup += static_cast<std::int64_t>(p->claims());
            m_report();
        }
        if (p->last) {
            if (p->stopped && cancelRequested()) stop = std::make_exception_ptr(importCancelled());
            return GroupEnd::DocumentEnd;
        }
        if (held.size() >= kBatchesPerCommit || inGroup >= kClaimsPerCommit ||
            std::chrono::steady_clock::now() - groupStart >= kCommitInterval)
            return GroupEnd::Full;
    }
}

// The transaction of a group was rolled back. The batches before the one that
// failed had gone in cleanly; they go in again.
void ImportPipeline::keepBatchesBefore(std::vector<Packet*>& held, std::int64_t committed) {
    m_progress.claimsPersisted = committed;
    if (!held.empty()) held.pop_back();
    try {
        m_store.runTransaction({"claims"}, [&] {
            for (const Packet* p : held) insertBatch(*p);
        });
        for (const Packet* p : held) m_progress.claimsPersisted += static_cast<std::int64_t>(p->claims());
    } catch (const std::exception& e) {
        log::write("ClaimImport", std::string("Could not keep the batches before a failure: ") + e.what());
    }
}

bool ImportPipeline::cancelRequested() const { return m_settings.cancel && m_settings.cancel->requested(); }

// The typed insert of the store, with what the reading thread encoded and captured.
void ImportPipeline::insertBatch(const Packet& p) {
    m_store.rawWrite(store::RecordTraits<store::Claim>::table, store::Store::WriteMode::Insert,
                     [&](std::size_t i, store::Store::RowWriter& row, store::ColumnSink& sink) {
                         if (i >= p.claims()) return false;
                         const Packet::Row& stored = p.rows[i];
                         row.id = p.text(stored.id, stored.idSize);
                         row.body = p.text(stored.body, stored.bodySize);
                         p.replay(i, sink);
                         return true;
                     });
}

void ImportPipeline::apply(Packet& p) {
    m_progress.claimsTotal += p.counted;
    m_progress.claimsProcessed += p.processed;
    for (auto& e : p.errors) m_progress.errors.push_back(std::move(e));
    for (auto& w : p.warnings) m_progress.warnings.push_back(std::move(w));
    for (auto& c : p.clinicians) m_progress.clinicianIds.push_back(std::move(c));
    for (auto& [type, code] : p.codes) m_progress.activityCodesByType[type].push_back(std::move(code));
}

}  // namespace orvane::claims
