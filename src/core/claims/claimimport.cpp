#include "claims/claimimport.h"

#include "claims/claimscanner.h"

#include "common/keys.h"
#include "common/log.h"
#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "store/store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>

namespace orvane::claims {

using detail::ClaimView;

// ================================================================ small operations

std::int64_t countClaimElements(std::string_view text) {
    detail::DocumentWindow window(text);
    return detail::countClaimElements(window);
}

namespace {

void seedSets(detail::RunSets& sets, const ImportProgress& progress) {
    for (const auto& id : progress.clinicianIds) sets.addClinician(id);
    for (const auto& [type, codes] : progress.activityCodesByType)
        for (const auto& code : codes) sets.addCode(type, code);
}

// Applies scan events straight to a progress snapshot (the single-threaded form).
class ProgressSink final : public detail::ScanSink {
public:
    ProgressSink(ImportProgress& progress, std::size_t batchSize,
                 std::function<void(std::vector<ParsedClaim>&&)> onBatch)
        : m_p(progress), m_batchSize(batchSize), m_onBatch(std::move(onBatch)) {}

    void counted(std::int64_t n) override { m_p.claimsTotal += n; }
    void error(std::string message) override { m_p.errors.push_back(std::move(message)); }
    void warning(std::string message) override { m_p.warnings.push_back(std::move(message)); }
    void newClinician(std::string_view id) override { m_p.clinicianIds.emplace_back(id); }
    void newCode(int type, std::string_view code) override { m_p.activityCodesByType[type].emplace_back(code); }
    void claim(const ClaimView& claim) override {
        m_batch.push_back(detail::toOwned(claim));
        ++m_p.claimsProcessed;
        if (m_batch.size() >= m_batchSize) flush();
    }
    void flush() {
        if (m_batch.empty()) return;
        if (m_onBatch) m_onBatch(std::move(m_batch));
        m_batch.clear();
    }

private:
    ImportProgress& m_p;
    std::size_t m_batchSize;
    std::function<void(std::vector<ParsedClaim>&&)> m_onBatch;
    std::vector<ParsedClaim> m_batch;
};

}  // namespace

void scanClaims(std::string_view text, std::size_t batchSize, ImportProgress& progress,
                const std::function<void(std::vector<ParsedClaim>&&)>& onBatch) {
    if (batchSize == 0) batchSize = kDefaultBatchSize;
    detail::RunSets sets;
    seedSets(sets, progress);
    detail::ClaimReader reader;
    ProgressSink sink(progress, batchSize, onBatch);
    detail::scanDocument(text, reader, sets, sink);
    sink.flush();
}

Result<std::optional<ParsedClaim>> parseClaim(std::string_view claimXml, ImportProgress& progress) {
    detail::RunSets sets;
    seedSets(sets, progress);
    detail::ClaimReader reader;
    ProgressSink sink(progress, kDefaultBatchSize, {});
    ClaimView view;
    std::string message;
    switch (reader.read(claimXml, view, sets, sink, message)) {
        case detail::ClaimReader::Outcome::ParseError:
            return Result<std::optional<ParsedClaim>>::failure(message);
        case detail::ClaimReader::Outcome::Dropped:
            return std::optional<ParsedClaim>();
        case detail::ClaimReader::Outcome::Parsed:
            break;
    }
    return std::optional<ParsedClaim>(detail::toOwned(view));
}

store::Claim toClaimRecord(std::string_view workspaceId, std::string_view importId, const ParsedClaim& claim) {
    store::Claim record;
    detail::buildClaimRecord(workspaceId, importId, claim, timeutil::isoUtcNow(), record);
    return record;
}

std::string activitiesToJson(const std::vector<ParsedActivity>& activities) {
    std::string out;
    detail::appendActivitiesJson(out, activities);
    return out;
}

std::string generateClaimId(const ParsedClaim& claim) { return detail::autoClaimId(claim); }

ImportEstimate estimateImport(std::uint64_t totalBytes) {
    ImportEstimate e;
    e.estimatedClaims = static_cast<std::int64_t>(money::roundHalfUp(static_cast<double>(totalBytes) / 2048.0));
    e.estimatedSeconds = static_cast<std::int64_t>(money::roundHalfUp(static_cast<double>(e.estimatedClaims) / 5000.0));
    return e;
}

std::string describeEstimate(const ImportEstimate& e) {
    const std::int64_t s = e.estimatedSeconds;
    const std::string time = s < 60 ? std::to_string(s) + "s"
                                    : std::to_string(static_cast<std::int64_t>(
                                          money::roundHalfUp(static_cast<double>(s) / 60.0))) + "m";
    return "Est. ~" + text::groupDigits(e.estimatedClaims) + " claims \u2022 ~" + time;
}

namespace {
// Milliseconds as seconds with one decimal, halves rounded up.
std::string secondsOneDecimal(std::int64_t ms) {
    if (ms < 0) ms = 0;
    const std::int64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}
}  // namespace

std::string describeImportProgress(const ImportProgress& p) {
    if (p.phase == "decompressing") return "Decompressing file...";
    if (p.phase == "parsing") return "Parsing: " + text::groupDigits(p.claimsProcessed) + " claims found";
    if (p.phase == "storing") {
        const std::int64_t pct =
            p.claimsTotal > 0
                ? std::min<std::int64_t>(100, static_cast<std::int64_t>(money::roundHalfUp(
                                                  static_cast<double>(p.claimsPersisted) / p.claimsTotal * 100.0)))
                : 0;
        const std::int64_t rate =
            p.elapsedMs > 0 ? static_cast<std::int64_t>(money::roundHalfUp(static_cast<double>(p.claimsPersisted) /
                                                                           static_cast<double>(p.elapsedMs) * 1000.0))
                            : 0;
        return "Storing: " + text::groupDigits(p.claimsPersisted) + " / " + text::groupDigits(p.claimsTotal) + " (" +
               std::to_string(pct) + "%) - " + text::groupDigits(rate) + " claims/sec";
    }
    if (p.phase == "complete")
        return "Complete: " + text::groupDigits(p.claimsPersisted) + " claims imported in " +
               secondsOneDecimal(p.elapsedMs) + "s";
    if (p.phase == "error") return "Error: " + (p.errors.empty() ? std::string("Unknown error") : p.errors.front());
    return "Processing...";
}

ClaimStatistics getClaimStatistics(store::Store& store, std::string_view workspaceId) {
    ClaimStatistics s;
    for (const char* status : {"pending", "mapped", "costed", "error"}) s.byStatus[status] = 0;
    store.forEachWhere<store::Claim>("workspaceId", {store::iv(workspaceId)}, [&](const store::Claim& c) {
        ++s.total;
        ++s.byStatus[c.status];
        ++s.byEncounterType[c.encounterType];
        // A claim amount that could not be read does not poison the totals.
        if (std::isfinite(c.gross)) s.totalGross += c.gross;
        if (std::isfinite(c.net)) s.totalNet += c.net;
    });
    return s;
}

// ================================================================ the import run

namespace {

// Stored batches are committed together, up to these limits.
constexpr std::size_t kBatchesPerCommit = 10;
constexpr std::int64_t kClaimsPerCommit = 10000;
constexpr auto kCommitInterval = std::chrono::seconds(1);
// Claims parsed ahead of the storing thread (about a kilobyte each in a packet).
constexpr std::size_t kClaimsAhead = 20000;

// Packets in circulation: the batches of an open transaction, and at least two
// more, so that the parsing thread can always go on. Counted in claims, so that
// a large batch size does not multiply the memory held.
std::size_t packetsInFlight(std::size_t batchSize) {
    const std::size_t perCommit =
        std::min(kBatchesPerCommit, (static_cast<std::size_t>(kClaimsPerCommit) + batchSize - 1) / batchSize);
    const std::size_t ahead = std::max<std::size_t>(2, kClaimsAhead / batchSize);
    return perCommit + ahead;
}

// Unwinds the parsing thread when the storing side has given up.
struct PipelineAborted {};

// One batch on its way from the parsing thread to the storing thread, with
// everything the scan recorded while producing it, so that the storing side
// can replay the snapshot exactly as a single thread would have built it.
//
// Each claim travels as the storing thread writes it: its key, its encoded
// body and its indexed values, captured from the record the parsing thread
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
        std::int64_t i = 0;      // an integer, or a text's offset into `bytes`
        double d = 0;
        std::size_t size = 0;    // a text's length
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
    bool last = false;
    bool stopped = false;
    std::exception_ptr failure;

    void reset() {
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

    std::size_t claims() const { return rows.size(); }
    std::string_view text(std::size_t at, std::size_t size) const { return std::string_view(bytes).substr(at, size); }

    // Binds row i's captured values; the texts stay valid while the packet does.
    void replay(std::size_t i, store::ColumnSink& sink) const {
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
};

// Captures a record's indexed values into a packet, in column order.
class PacketColumns final : public store::ColumnSink {
public:
    explicit PacketColumns(Packet& packet) : m_p(packet) {}
    void null(int) override { m_p.values.emplace_back(); }
    void integer(int, std::int64_t v) override { m_p.values.push_back({Packet::Kind::Integer, v, 0, 0}); }
    void real(int, double v) override { m_p.values.push_back({Packet::Kind::Real, 0, v, 0}); }
    void text(int, std::string_view v) override {
        m_p.values.push_back({Packet::Kind::Text, static_cast<std::int64_t>(m_p.bytes.size()), 0, v.size()});
        m_p.bytes.append(v);
    }

private:
    Packet& m_p;
};

// A bounded hand-over of packets; the packets circulate so their buffers are reused.
class Channel {
public:
    explicit Channel(std::size_t packets) : m_storage(packets) {
        for (auto& p : m_storage) m_free.push_back(&p);
    }
    Packet* acquire() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_aborted || !m_free.empty(); });
        if (m_aborted) throw PipelineAborted{};
        Packet* p = m_free.back();
        m_free.pop_back();
        p->reset();
        return p;
    }
    void send(Packet* p) {
        {
            std::lock_guard lock(m_mutex);
            m_full.push_back(p);
        }
        m_cv.notify_all();
    }
    Packet* receive() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return !m_full.empty(); });
        Packet* p = m_full.front();
        m_full.pop_front();
        return p;
    }
    void recycle(Packet* p) {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(p);
        }
        m_cv.notify_all();
    }
    void abort() {
        {
            std::lock_guard lock(m_mutex);
            m_aborted = true;
        }
        m_cv.notify_all();
    }
    bool aborted() {
        std::lock_guard lock(m_mutex);
        return m_aborted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Packet> m_storage;
    std::vector<Packet*> m_free;
    std::deque<Packet*> m_full;
    bool m_aborted = false;
};

// Runs on the parsing thread: builds claim records into packets.
class PipelineSink final : public detail::ScanSink {
public:
    PipelineSink(Channel& channel, std::size_t batchSize, std::string_view workspaceId, std::string_view importId,
                 const store::TypedColumns<store::Claim>& columns, const CancelToken* cancel)
        : m_channel(channel), m_batchSize(batchSize), m_workspaceId(workspaceId), m_importId(importId),
          m_columns(columns), m_cancel(cancel) {}

    void counted(std::int64_t n) override { current().counted += n; }
    void error(std::string message) override { current().errors.push_back(std::move(message)); }
    void warning(std::string message) override { current().warnings.push_back(std::move(message)); }
    void newClinician(std::string_view id) override { current().clinicians.emplace_back(id); }
    void newCode(int type, std::string_view code) override { current().codes.emplace_back(type, std::string(code)); }
    void claim(const ClaimView& claim) override {
        Packet& p = current();
        // Encoding here leaves the storing thread only the SQLite work.
        detail::buildClaimRecord(m_workspaceId, m_importId, claim, p.stamp, m_record);
        store::encodeBody(m_record, m_body);
        if (p.rows.empty()) {
            // A packet's buffers grow to their size once and are reused after that.
            p.rows.reserve(std::min(m_batchSize, kDefaultBatchSize));
            if (p.bytes.capacity() < m_bytesHint) p.bytes.reserve(m_bytesHint);
        }
        Packet::Row& row = p.rows.emplace_back();
        row.id = p.bytes.size();
        row.idSize = m_record.id.size();
        p.bytes.append(m_record.id);
        row.body = p.bytes.size();
        row.bodySize = m_body.size();
        p.bytes.append(m_body);
        const std::size_t before = p.values.size();
        PacketColumns capture(p);
        m_columns.bind(m_record, capture);
        p.columns = p.values.size() - before;
        ++p.processed;
        if (p.claims() >= m_batchSize) {
            m_bytesHint = std::max(m_bytesHint, p.bytes.size() + p.bytes.size() / 8);
            m_channel.send(m_packet);
            m_packet = nullptr;
        }
    }
    bool stopRequested() override {
        if (m_cancel && m_cancel->requested()) m_stopped = true;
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
    std::size_t m_batchSize;
    std::string_view m_workspaceId;
    std::string_view m_importId;
    const store::TypedColumns<store::Claim>& m_columns;
    const CancelToken* m_cancel;
    store::Claim m_record;  // each claim's record is built here, then captured into its packet
    std::string m_body;
    std::size_t m_bytesHint = 0;  // room for a full batch, from the batches so far
    Packet* m_packet = nullptr;
    bool m_stopped = false;
};

class ImportRun {
public:
    ImportRun(store::Store& store, const ImportOptions& options, std::int64_t startMs)
        : m_store(store), m_options(options), m_startMs(startMs),
          m_batchSize(options.batchSize ? options.batchSize : kDefaultBatchSize) {
        for (int t : kTrackedActivityTypes) m_progress.activityCodesByType[t];
    }

    ImportProgress& progress() { return m_progress; }

    void report() {
        m_progress.elapsedMs = timeutil::nowEpochMs() - m_startMs;
        if (m_options.onProgress) m_options.onProgress->report(m_progress);
    }

    void checkCancelled() const {
        if (cancelRequested()) std::rethrow_exception(cancelled());
    }

    void importFile(const ClaimFile& file, const std::string& importId) {
        checkCancelled();
        auto docs = extractClaimDocuments(file, [&](const std::string& phase) {
            m_progress.phase = phase;
            report();
        });
        if (!docs) throw std::runtime_error(docs.error());
        for (auto& doc : *docs) {
            checkCancelled();
            m_progress.phase = "parsing";
            report();
            importDocument(doc, importId);
            // Release each document as soon as it is stored.
            doc.content = DocumentText();
        }
        // One "storing" report per batch: the report that closes a file is a
        // parsing one ("{n} claims found"), not another batch.
        if (m_progress.phase == "storing") m_progress.phase = "parsing";
        ++m_progress.filesProcessed;
        report();
    }

private:
    static std::unique_ptr<detail::DocumentWindow> windowOn(const ClaimDocument& doc) {
        if (doc.file.empty()) return std::make_unique<detail::DocumentWindow>(doc.content);
        return std::make_unique<detail::DocumentWindow>(doc.file, doc.filename);
    }

    void importDocument(const ClaimDocument& doc, const std::string& importId) {
        if (!m_columns) m_columns.emplace(m_store.columnsOf(store::RecordTraits<store::Claim>::table));
        const auto window = windowOn(doc);
        // The parsing thread may run some batches ahead of the storing thread,
        // on top of the batches of the transaction that is not yet committed:
        // the storing thread counts the claim start tags before it stores
        // anything, and the parsing thread should not wait for it meanwhile.
        Channel channel(packetsInFlight(m_batchSize));
        std::thread parser([&] {
            PipelineSink sink(channel, m_batchSize, m_options.workspaceId, importId, *m_columns,
                              m_options.abortSignal);
            try {
                detail::scanClaims(*window, m_reader, m_sets, sink);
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
        } joiner{channel, parser};

        // The claim start tags are counted here, through a window of their own,
        // while the parsing thread already cuts the first claims: the storing
        // side has nothing else to do before the first batch, and the count is
        // in the progress before any batch is.
        {
            const auto counting = windowOn(doc);
            m_progress.claimsTotal += detail::countClaimElements(*counting);
        }

        // Batches are committed in groups: a transaction per batch would write
        // every index page a batch touches once per batch. Each batch is still
        // one bulk insert with its own progress report, and a group is cut
        // short by a failure, a cancellation or the end of the document, so
        // everything stored before those stays stored.
        std::vector<Packet*> held;  // inserted in the open transaction
        std::exception_ptr stop;    // raised once the group is committed
        bool done = false;
        while (!done) {
            const std::int64_t committed = m_progress.claimsPersisted;
            const auto groupStart = std::chrono::steady_clock::now();
            try {
                m_store.runTransaction({"claims"}, [&] {
                    std::int64_t inGroup = 0;
                    while (true) {
                        Packet* p = channel.receive();
                        held.push_back(p);
                        apply(*p);
                        if (p->failure) {
                            stop = p->failure;
                            done = true;
                            return;
                        }
                        if (p->claims() > 0) {
                            if (cancelRequested()) {
                                stop = cancelled();
                                done = true;
                                return;
                            }
                            m_progress.phase = "storing";
                            insertBatch(*p);
                            m_progress.claimsPersisted += static_cast<std::int64_t>(p->claims());
                            inGroup += static_cast<std::int64_t>(p->claims());
                            report();
                        }
                        if (p->last) {
                            if (p->stopped && cancelRequested()) stop = cancelled();
                            done = true;
                            return;
                        }
                        if (held.size() >= kBatchesPerCommit || inGroup >= kClaimsPerCommit ||
                            std::chrono::steady_clock::now() - groupStart >= kCommitInterval)
                            return;
                    }
                });
            } catch (...) {
                // The transaction was rolled back. The batches before the one
                // that failed had gone in cleanly; they go in again.
                const std::exception_ptr failure = std::current_exception();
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
                std::rethrow_exception(failure);
            }
            for (Packet* p : held) channel.recycle(p);
            held.clear();
        }
        if (stop) std::rethrow_exception(stop);
    }

    bool cancelRequested() const { return m_options.abortSignal && m_options.abortSignal->requested(); }
    static std::exception_ptr cancelled() { return std::make_exception_ptr(std::runtime_error("Import cancelled")); }

    // The typed insert of the store, with what the parsing thread encoded and captured.
    void insertBatch(const Packet& p) {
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

    void apply(Packet& p) {
        m_progress.claimsTotal += p.counted;
        m_progress.claimsProcessed += p.processed;
        for (auto& e : p.errors) m_progress.errors.push_back(std::move(e));
        for (auto& w : p.warnings) m_progress.warnings.push_back(std::move(w));
        for (auto& c : p.clinicians) m_progress.clinicianIds.push_back(std::move(c));
        for (auto& [type, code] : p.codes) m_progress.activityCodesByType[type].push_back(std::move(code));
    }

    store::Store& m_store;
    const ImportOptions& m_options;
    std::int64_t m_startMs;
    std::size_t m_batchSize;
    ImportProgress m_progress;
    detail::RunSets m_sets;      // used by one parsing thread at a time
    detail::ClaimReader m_reader;
    std::optional<store::TypedColumns<store::Claim>> m_columns;
};

store::Json listsJson(const ImportProgress& p) {
    store::Json codes = store::Json::object();
    for (int t : kTrackedActivityTypes) {
        const auto it = p.activityCodesByType.find(t);
        codes[std::to_string(t)] = it == p.activityCodesByType.end() ? std::vector<std::string>{} : it->second;
    }
    return store::Json{{"claimCount", p.claimsPersisted},
                       {"encounterCount", p.claimsPersisted},
                       {"clinicianIds", p.clinicianIds},
                       {"activityCodesByType", std::move(codes)}};
}

}  // namespace

Result<ImportResult> importClaimFiles(store::Store& store, const std::vector<ClaimFile>& files,
                                      const ImportOptions& options) {
    const std::int64_t startMs = timeutil::nowEpochMs();
    store::ClaimsImport record;
    record.id = keys::makeKey("cimp", startMs);
    record.workspaceId = options.workspaceId;
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& f : files) names.push_back(f.name);
    record.filename = text::join(names, ", ");
    record.status = "pending";
    record.importedAt = timeutil::isoUtc(startMs);
    try {
        store.insertRecord(record);
    } catch (const std::exception& e) {
        return Result<ImportResult>::failure(e.what());
    }

    // The log is copied into the database once the claims are in: their index
    // pages change with every batch, and would otherwise be copied again and
    // again while the import competes with the copying for the machine.
    const store::Store::CheckpointHold holdCopies(store);
    ImportRun run(store, options, startMs);
    ImportProgress& progress = run.progress();
    progress.filesTotal = static_cast<std::int64_t>(files.size());
    try {
        for (const auto& file : files) run.importFile(file, record.id);

        store::Json changes = listsJson(progress);
        if (!progress.errors.empty()) {
            changes["status"] = "error";
            changes["errorMessage"] = text::join(progress.errors, "; ");
        } else {
            changes["status"] = "processed";
            changes["processedAt"] = timeutil::isoUtcNow();
        }
        store.updateRecord<store::ClaimsImport>(record.id, changes);
        progress.phase = "complete";
        run.report();

        ImportResult result;
        result.import = store.getRecord<store::ClaimsImport>(record.id).value_or(record);
        result.claimsImported = progress.claimsPersisted;
        result.clinicianIds = progress.clinicianIds;
        result.activityCodesByType = progress.activityCodesByType;
        result.errors = progress.errors;
        result.warnings = progress.warnings;
        result.durationMs = timeutil::nowEpochMs() - startMs;
        return result;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        progress.phase = "error";
        progress.errors.push_back(message);
        try {
            run.report();
        } catch (const std::exception& re) {
            log::write("ClaimImport", std::string("Progress report failed: ") + re.what());
        }
        try {
            // The claims stored before the failure stay; the record says how many.
            store::Json changes = listsJson(progress);
            changes["status"] = "error";
            changes["errorMessage"] = message;
            store.updateRecord<store::ClaimsImport>(record.id, changes);
        } catch (const std::exception& se) {
            log::write("ClaimImport", std::string("Failed to mark import ") + record.id + " as failed: " + se.what());
        }
        return Result<ImportResult>::failure(message);
    }
}

}  // namespace orvane::claims
