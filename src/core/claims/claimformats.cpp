#include "claims/claimformats.h"

#include "claims/claimscanner.h"
#include "claims/tokensearch.h"

#include "common/platform.h"
#include "common/text.h"

#include <zip.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::claims {

namespace {

// The decompressed text of one file is held in memory; beyond maxDocumentBytes
// a file is refused rather than letting a small hostile archive exhaust the machine.
constexpr std::uint64_t kMaxDecompressedBytes = 4ull << 30;
// Deflate's best ratio: no stream inflates to more than this many times its size.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
// A gzip stream is sampled on its first megabyte of input, or on as much as
// inflates to 64 MB, before its room is taken.
constexpr std::size_t kGzipProbeInput = 1u << 20;
constexpr std::uint64_t kGzipProbeOutput = 64u << 20;
// Claim XML deflates to a tenth or a twentieth of its size; text that
// inflates more than this many times over is not claim text.
constexpr double kImplausibleRatio = 200;
// Below this a buffer is filled on one thread.
constexpr std::size_t kPopulateAheadFrom = 32u << 20;

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GB";
    return std::to_string(bytes >> 20) + " MB";
}

Error tooLarge(const std::string& name, std::uint64_t limit) {
    return makeError(ErrorKind::InvalidInput, name + " is larger than " + sizeText(limit) +
                                                  " when decompressed (the most one file may hold on this machine)");
}

Error unknownFormat(const std::string& name) {
    return makeError(ErrorKind::InvalidInput,
                     "Unknown file format: " + name + ". Please use XML, GZIP, or ZIP files.");
}

Error unreadable(const std::string& name, const std::string& why) {
    return makeError(ErrorKind::Io, "Cannot read " + name + ": " + why);
}

// Whether a text holds claim text at all.
bool mentionsClaims(std::string_view text) { return findToken(text, 0, kClaimOpen) != std::string_view::npos; }

}  // namespace

namespace {

// The whole file; a device or a pipe, whose length is not known, is read no
// further than `limit`.
Result<std::string> readWholeFile(const ClaimFile& file, std::uint64_t limit) {
    if (file.data) {
        if (file.data->size() > limit) return tooLarge(file.name, limit);
        return *file.data;
    }
    std::FILE* f = std::fopen(file.path.string().c_str(), "rb");
    if (!f) return unreadable(file.name, std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(f, &std::fclose);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file.path, ec);
    std::string out;
    const bool regular = !ec && std::filesystem::is_regular_file(file.path, ec);
    if (regular && size > limit) return tooLarge(file.name, limit);
    if (regular) {
        out.reserve(static_cast<std::size_t>(size));
        platform::adviseLargeBuffer(out.data(), out.capacity());
    }
    // Appending chunks touches each page of the text once; sizing the string
    // first would zero-fill it and then copy over it.
    std::vector<char> chunk(1 << 20);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        if (out.size() + n > limit) return tooLarge(file.name, limit);
        out.append(chunk.data(), n);
    }
    if (std::ferror(f)) return unreadable(file.name, "read error");
    return out;
}

// Why zlib refuses a gzip stream: the fault as zlib names it ("unexpected end
// of data" for a cut file). Only used once the stream is known to be bad.
std::string gzipFault(std::string_view in) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "zlib could not start";
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, &inflateEnd);
    std::vector<unsigned char> sink(1 << 16);
    std::size_t pos = 0;  // input handed to zlib so far
    while (true) {
        // zlib counts in 32-bit units: feed input in slices.
        if (zs.avail_in == 0 && pos < in.size()) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + pos));
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size() - pos, 1u << 30));
            pos += zs.avail_in;
        }
        zs.next_out = sink.data();
        zs.avail_out = static_cast<uInt>(sink.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            const std::size_t at = pos - zs.avail_in;
            if (in.size() - at >= 2 && static_cast<unsigned char>(in[at]) == 0x1f &&
                static_cast<unsigned char>(in[at + 1]) == 0x8b) {
                inflateReset(&zs);
                continue;
            }
            return "corrupt data";
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return zs.msg ? zs.msg : "corrupt data (zlib error " + std::to_string(rc) + ")";
        if (zs.avail_in == 0 && pos >= in.size() && zs.avail_out != 0) return "unexpected end of data";
    }
}

// How much text a gzip stream inflates to, counted by zlib through a small
// buffer: every member, stopping once the count passes `cap` or `maxInput`
// bytes of input are used. `input` says how much input was used.
struct InflatedCount {
    std::uint64_t output = 0;
    std::size_t input = 0;
    bool complete = false;  // the last member ended
};
InflatedCount countInflated(std::string_view in, std::uint64_t cap, std::size_t maxInput) {
    InflatedCount count;
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return count;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, &inflateEnd);
    std::vector<unsigned char> sink(1 << 18);
    const std::size_t end = std::min(in.size(), maxInput);
    std::size_t pos = 0;
    while (count.output <= cap) {
        if (zs.avail_in == 0 && pos < end) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + pos));
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(end - pos, 1u << 20));
            pos += zs.avail_in;
        }
        zs.next_out = sink.data();
        zs.avail_out = static_cast<uInt>(sink.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        count.output += sink.size() - zs.avail_out;
        count.input = pos - zs.avail_in;
        if (rc == Z_STREAM_END) {
            const std::size_t at = count.input;
            if (in.size() - at >= 2 && static_cast<unsigned char>(in[at]) == 0x1f &&
                static_cast<unsigned char>(in[at + 1]) == 0x8b && at < end) {
                inflateReset(&zs);
                continue;
            }
            count.complete = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // a damaged stream: libdeflate names the fault
        if (zs.avail_in == 0 && pos >= end && zs.avail_out != 0) break;
    }
    return count;
}

// Gunzips every member of a gzip stream (RFC 1952). libdeflate decompresses a
// whole member at once, several times faster than zlib's streaming inflate.
Result<DocumentText> gunzip(std::string_view in, const std::string& name, std::uint64_t limit) {
    const auto fail = [&](const std::string& why) {
        return Result<DocumentText>::failure("Cannot decompress " + name + ": " + why, ErrorKind::InvalidInput);
    };
    if (in.size() < 18 || static_cast<unsigned char>(in[0]) != 0x1f || static_cast<unsigned char>(in[1]) != 0x8b)
        return fail("not gzip data");
    // The trailer holds the size modulo 4 GiB: a good first guess, trusted no
    // further than deflate's best ratio and the cap.
    std::uint32_t isize = 0;
    std::memcpy(&isize, in.data() + in.size() - 4, 4);
    std::uint64_t guess = isize;
    if (guess < in.size()) guess = static_cast<std::uint64_t>(in.size()) * 4;
    guess = std::min<std::uint64_t>({guess, static_cast<std::uint64_t>(in.size()) * kDeflateMaxRatio, limit});
    if (static_cast<std::uint64_t>(in.size()) * kDeflateMaxRatio > limit) {
        // The stream could inflate past the limit, and the trailer says little
        // (the size modulo 4 GiB, of the last member only). Its start is
        // sampled through a small buffer before any room is taken.
        const InflatedCount sample = countInflated(in, std::min(limit, kGzipProbeOutput), kGzipProbeInput);
        if (sample.output > limit) return tooLarge(name, limit);
        if (sample.complete) {
            guess = sample.output;
        } else {
            const double ratio =
                sample.input ? static_cast<double>(sample.output) / static_cast<double>(sample.input) : 0;
            if (ratio * static_cast<double>(in.size()) > static_cast<double>(limit)) {
                // Claim text inflates nowhere near this far: a stream that
                // does, and would pass the limit at that rate, is refused at
                // once. Any other stream that could pass it is counted whole.
                if (ratio > kImplausibleRatio) return tooLarge(name, limit);
                const InflatedCount whole = countInflated(in, limit, in.size());
                if (whole.output > limit) return tooLarge(name, limit);
                if (whole.complete) guess = whole.output;
            }
        }
    }
    DocumentText out = DocumentText::withRoom(static_cast<std::size_t>(std::max<std::uint64_t>(guess, 1 << 16)));
    platform::adviseLargeBuffer(out.data(), out.size());

    // Fresh memory is slow to come by on some machines: while the first member
    // is decompressed from the start of the room, a second thread has the room
    // backed from its end, a slice at a time, until the two meet.
    std::atomic<bool> decompressed{false};
    std::thread fromEnd;
    if (out.size() >= kPopulateAheadFrom) {
        fromEnd = std::thread([p = out.data(), n = out.size(), &decompressed] {
            constexpr std::size_t kSlice = 16u << 20;
            for (std::size_t end = n; end > 0 && !decompressed.load(std::memory_order_relaxed);) {
                const std::size_t begin = end > kSlice ? end - kSlice : 0;
                platform::populateLargeBuffer(p + begin, end - begin);
                end = begin;
            }
        });
    }
    const auto stopBacking = [&] {
        decompressed = true;
        if (fromEnd.joinable()) fromEnd.join();
    };

    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!d) {
        stopBacking();
        return Result<DocumentText>::failure("Cannot decompress " + name + ": out of memory", ErrorKind::Io);
    }
    std::size_t used = 0;
    std::size_t at = 0;  // start of the member being decompressed
    while (true) {
        std::size_t read = 0;
        std::size_t wrote = 0;
        const libdeflate_result rc = libdeflate_gzip_decompress_ex(
            d.get(), in.data() + at, in.size() - at, out.data() + used, out.size() - used, &read, &wrote);
        stopBacking();
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
            // The guess was short (several members, or more than 4 GiB): grow and redo this member.
            if (out.size() >= limit) return tooLarge(name, limit);
            out.grow(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(out.size()) * 2, limit)),
                     used);
            continue;
        }
        if (rc != LIBDEFLATE_SUCCESS) return fail(gzipFault(in));
        used += wrote;
        at += read;
        // Another member may follow; anything else after the end is ignored, as gunzip does.
        if (in.size() - at >= 2 && static_cast<unsigned char>(in[at]) == 0x1f &&
            static_cast<unsigned char>(in[at + 1]) == 0x8b)
            continue;
        break;
    }
    out.truncate(used);
    return out;
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// Little-endian fields of ZIP records.
std::uint64_t le(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Where the stored data of every entry lies, from the archive's central
// directory and the entries' local headers: [begin, end) from the local header
// to the end of the compressed data. Empty when the directory cannot be read
// (libzip then reports what is wrong with the archive).
struct EntrySpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string name;
};
std::optional<std::vector<EntrySpan>> zipEntrySpans(std::string_view b) {
    constexpr std::size_t kEocd = 22;
    if (b.size() < kEocd) return std::nullopt;
    // The end-of-central-directory record, found from the end (it may be followed by a comment).
    std::size_t eocd = std::string_view::npos;
    const std::size_t lowest = b.size() > kEocd + 0xFFFF ? b.size() - kEocd - 0xFFFF : 0;
    for (std::size_t at = b.size() - kEocd + 1; at-- > lowest;)
        if (le(b, at, 4) == 0x06054b50) {
            eocd = at;
            break;
        }
    if (eocd == std::string_view::npos) return std::nullopt;
    std::uint64_t entries = le(b, eocd + 10, 2);
    std::uint64_t cdSize = le(b, eocd + 12, 4);
    std::uint64_t cdOffset = le(b, eocd + 16, 4);
    if (eocd >= 20 && le(b, eocd - 20, 4) == 0x07064b50) {  // ZIP64 locator
        const std::uint64_t rec = le(b, eocd - 20 + 8, 8);
        if (rec + 56 > b.size() || le(b, rec, 4) != 0x06064b50) return std::nullopt;
        entries = le(b, rec + 32, 8);
        cdSize = le(b, rec + 40, 8);
        cdOffset = le(b, rec + 48, 8);
    }
    if (cdOffset > b.size() || cdSize > b.size() - cdOffset) return std::nullopt;
    std::vector<EntrySpan> spans;
    std::uint64_t at = cdOffset;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (at + 46 > cdOffset + cdSize || le(b, at, 4) != 0x02014b50) return std::nullopt;
        std::uint64_t comp = le(b, at + 20, 4);
        std::uint64_t uncomp = le(b, at + 24, 4);
        const std::uint64_t nameLen = le(b, at + 28, 2), extraLen = le(b, at + 30, 2), commentLen = le(b, at + 32, 2);
        std::uint64_t local = le(b, at + 42, 4);
        const std::uint64_t next = at + 46 + nameLen + extraLen + commentLen;
        if (next > cdOffset + cdSize) return std::nullopt;
        // ZIP64 sizes and offset, in this order, for the fields that overflowed.
        for (std::uint64_t x = at + 46 + nameLen; x + 4 <= at + 46 + nameLen + extraLen;) {
            const std::uint64_t id = le(b, x, 2), len = le(b, x + 2, 2);
            if (id == 0x0001) {
                std::uint64_t f = x + 4;
                const std::uint64_t fEnd = x + 4 + len;
                if (uncomp == 0xFFFFFFFF && f + 8 <= fEnd) uncomp = le(b, f, 8), f += 8;
                if (comp == 0xFFFFFFFF && f + 8 <= fEnd) comp = le(b, f, 8), f += 8;
                if (local == 0xFFFFFFFF && f + 8 <= fEnd) local = le(b, f, 8), f += 8;
            }
            x += 4 + len;
        }
        if (local + 30 > b.size() || le(b, local, 4) != 0x04034b50) return std::nullopt;
        const std::uint64_t dataStart = local + 30 + le(b, local + 26, 2) + le(b, local + 28, 2);
        if (dataStart > b.size() || comp > b.size() - dataStart) return std::nullopt;
        spans.push_back({local, dataStart + comp, std::string(b.substr(at + 46, nameLen))});
        at = next;
    }
    return spans;
}

Result<std::vector<ClaimDocument>> readZip(const ClaimFile& file, const std::string& bytes, std::uint64_t limit) {
    const auto fail = [&](const std::string& why) {
        return Result<std::vector<ClaimDocument>>::failure("Cannot read ZIP archive " + file.name + ": " + why,
                                                           ErrorKind::InvalidInput);
    };
    // Entries that share their stored data let a small archive inflate to
    // gigabytes; no archive the program writes or expects does that.
    if (auto spans = zipEntrySpans(bytes)) {
        std::sort(spans->begin(), spans->end(), [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
        for (std::size_t i = 1; i < spans->size(); ++i)
            if ((*spans)[i].begin < (*spans)[i - 1].end)
                return fail("entries " + (*spans)[i - 1].name + " and " + (*spans)[i].name + " overlap");
    }
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        const std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        return fail(why);
    }
    zip_t* raw = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!raw) {
        zip_source_free(src);
        const std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        return fail(why);
    }
    zip_error_fini(&err);
    std::unique_ptr<zip_t, ZipCloser> archive(raw);

    std::vector<ClaimDocument> docs;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(raw, 0);
    // The XML entries, in archive order; the sizes they declare are checked
    // before any room is taken.
    std::vector<std::pair<zip_uint64_t, zip_stat_t>> xmlEntries;
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(raw, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        const std::string_view entry = st.name;
        if (entry.empty() || entry.back() == '/' || !endsWithNoCase(entry, ".xml")) continue;
        if (st.valid & ZIP_STAT_SIZE) declared += std::min<std::uint64_t>(st.size, limit + 1);
        if (declared > limit) return tooLarge(file.name, limit);
        xmlEntries.emplace_back(static_cast<zip_uint64_t>(i), st);
    }
    for (const auto& [i, st] : xmlEntries) {
        const std::string_view entry = st.name;
        zip_file_t* zf = zip_fopen_index(raw, i, 0);
        if (!zf) return fail(std::string(entry) + ": " + zip_strerror(raw));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> fguard(zf, &zip_fclose);
        ClaimDocument doc;
        doc.filename = std::string(entry);
        // The declared size is only a hint: a hostile archive may claim gigabytes
        // for a few bytes, so it is trusted no further than deflate's best ratio.
        if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE)) {
            const std::uint64_t compressed = std::min<std::uint64_t>(st.comp_size, bytes.size());
            const std::uint64_t plausible = std::min<std::uint64_t>(
                {st.size, compressed * kDeflateMaxRatio + (1u << 20), limit - total});
            doc.content = DocumentText::withRoom(static_cast<std::size_t>(plausible));
            platform::adviseLargeBuffer(doc.content.data(), doc.content.size());
        }
        std::size_t used = 0;
        while (true) {
            if (doc.content.size() - used < (1u << 16)) {
                const std::uint64_t want = std::max<std::uint64_t>(doc.content.size() * 2, used + (1u << 20));
                if (total + used >= limit) return tooLarge(file.name, limit);
                doc.content.grow(static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - total)), used);
            }
            const zip_int64_t n = zip_fread(zf, doc.content.data() + used, doc.content.size() - used);
            if (n < 0) return fail(std::string(entry) + ": " + zip_file_strerror(zf));
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        doc.content.truncate(used);
        total += used;
        docs.push_back(std::move(doc));
    }
    if (docs.empty()) return makeError(ErrorKind::InvalidInput, "No XML files found in ZIP archive");
    return docs;
}

}  // namespace

ClaimFile ClaimFile::fromPath(const std::filesystem::path& path) {
    ClaimFile f;
    f.name = path.filename().string();
    f.path = path;
    return f;
}

ClaimFile ClaimFile::fromBytes(std::string name, std::string bytes) {
    ClaimFile f;
    f.name = std::move(name);
    f.data = std::move(bytes);
    return f;
}

ClaimFileFormat detectClaimFileFormat(std::string_view fileName) {
    if (endsWithNoCase(fileName, ".xml")) return ClaimFileFormat::Xml;
    if (endsWithNoCase(fileName, ".gz") || endsWithNoCase(fileName, ".gzip")) return ClaimFileFormat::Gzip;
    if (endsWithNoCase(fileName, ".zip")) return ClaimFileFormat::Zip;
    return ClaimFileFormat::Unknown;
}

std::uint64_t maxDocumentBytes() {
    const std::uint64_t physical = platform::physicalMemoryBytes();
    return physical ? std::min(physical / 2, kMaxDecompressedBytes) : kMaxDecompressedBytes;
}

namespace {

// The byte order of a text that starts with a UTF-16 byte-order mark.
std::optional<bool> utf16BigEndian(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
    if (a == 0xFF && b == 0xFE) return false;
    if (a == 0xFE && b == 0xFF) return true;
    return std::nullopt;
}

// A UTF-16 text (byte-order mark first) as UTF-8; other texts stay as they are.
Status decodeUtf16(ClaimDocument& doc, std::uint64_t limit) {
    const auto bigEndian = utf16BigEndian(doc.content.view());
    if (!bigEndian) return {};
    // Each UTF-16 unit becomes at most three UTF-8 bytes.
    if ((doc.content.size() - 2) / 2 * 3 > limit) return tooLarge(doc.filename, limit);
    std::string text = text::utf16ToUtf8(doc.content.view().substr(2), *bigEndian);
    doc.content = DocumentText(std::move(text));
    return {};
}

bool startsWithUtf16Mark(const std::filesystem::path& path) {
    char head[2] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, 2) && utf16BigEndian(std::string_view(head, 2)).has_value();
}

}  // namespace

namespace {

Result<std::vector<ClaimDocument>> extractDocuments(const ClaimFile& file,
                                                    const std::function<void(ImportPhase)>& onPhase,
                                                    std::uint64_t limit) {
    if (onPhase) onPhase(ImportPhase::Decompressing);
    const ClaimFileFormat format = detectClaimFileFormat(file.name);
    std::error_code regularError;
    if (format == ClaimFileFormat::Xml && !file.data && std::filesystem::is_regular_file(file.path, regularError) &&
        !startsWithUtf16Mark(file.path)) {
        // Read while it is scanned (twice: counted first), so it has to be a
        // file that can be read again; here it only has to be readable. A
        // UTF-16 file is read whole below and decoded.
        std::FILE* f = std::fopen(file.path.string().c_str(), "rb");
        if (!f) return unreadable(file.name, std::strerror(errno));
        std::fclose(f);
        std::vector<ClaimDocument> docs;
        ClaimDocument doc;
        doc.filename = file.name;
        doc.file = file.path;
        docs.push_back(std::move(doc));
        return docs;
    }
    auto bytes = readWholeFile(file, limit);
    if (!bytes) {
        if (format == ClaimFileFormat::Unknown && bytes.errorKind() != ErrorKind::InvalidInput)
            return unknownFormat(file.name);
        return bytes.errorValue();
    }
    std::vector<ClaimDocument> docs;
    if (format == ClaimFileFormat::Xml) {
        docs.push_back({file.name, std::move(*bytes), {}});
        return docs;
    }
    if (format == ClaimFileFormat::Gzip) {
        auto text = gunzip(*bytes, file.name, limit);
        if (!text) return text.errorValue();
        std::string name = file.name;
        if (endsWithNoCase(name, ".gz")) name.resize(name.size() - 3);
        bytes->clear();
        bytes->shrink_to_fit();
        docs.push_back({std::move(name), std::move(*text), {}});
        return docs;
    }
    if (format == ClaimFileFormat::Zip) return readZip(file, *bytes, limit);

    // Unknown name: claim text as it is, else claim text after gunzip.
    const std::string_view raw = *bytes;
    if (mentionsClaims(raw) || utf16BigEndian(raw)) {
        docs.push_back({file.name, std::move(*bytes), {}});
        return docs;
    }
    auto text = gunzip(raw, file.name, limit);
    if (text && mentionsClaims(*text)) {
        docs.push_back({file.name, std::move(*text), {}});
        return docs;
    }
    return unknownFormat(file.name);
}

}  // namespace

Result<std::vector<ClaimDocument>> extractClaimDocuments(const ClaimFile& file,
                                                         const std::function<void(ImportPhase)>& onPhase,
                                                         std::uint64_t limit) {
    auto docs = extractDocuments(file, onPhase, limit);
    if (!docs) return docs;
    for (auto& doc : *docs)
        if (auto st = decodeUtf16(doc, limit); !st) return st.errorValue();
    return docs;
}

}  // namespace orvane::claims
