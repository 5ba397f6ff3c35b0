#include "claims/claimformats.h"

#include "claims/claimscanner.h"
#include "claims/tokensearch.h"

#include "common/platform.h"
#include "common/text.h"

#include <zip.h>
#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::claims {

namespace {

// The decompressed text of one file is held in memory; beyond this a file is
// refused rather than letting a small hostile archive exhaust the machine.
constexpr std::uint64_t kMaxDecompressedBytes = 4ull << 30;
// Below this a buffer is filled on one thread.
constexpr std::size_t kPopulateAheadFrom = 32u << 20;

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::iequals(s.substr(s.size() - suffix.size()), suffix);
}

Error tooLarge(const std::string& name) {
    return makeError(ErrorKind::InvalidInput,
                     name + " is larger than " + std::to_string(kMaxDecompressedBytes >> 30) + " GB when decompressed");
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

Result<std::string> readWholeFile(const ClaimFile& file) {
    if (file.data) return *file.data;
    std::FILE* f = std::fopen(file.path.string().c_str(), "rb");
    if (!f) return unreadable(file.name, std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(f, &std::fclose);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file.path, ec);
    std::string out;
    if (!ec) {
        out.reserve(static_cast<std::size_t>(size));
        platform::adviseLargeBuffer(out.data(), out.capacity());
    }
    // Appending chunks touches each page of the text once; sizing the string
    // first would zero-fill it and then copy over it.
    std::vector<char> chunk(1 << 20);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) out.append(chunk.data(), n);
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

// Gunzips every member of a gzip stream (RFC 1952). libdeflate decompresses a
// whole member at once, several times faster than zlib's streaming inflate.
Result<DocumentText> gunzip(std::string_view in, const std::string& name) {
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
    guess = std::min<std::uint64_t>({guess, static_cast<std::uint64_t>(in.size()) * 1032, kMaxDecompressedBytes});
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
            if (out.size() >= kMaxDecompressedBytes) return tooLarge(name);
            out.grow(static_cast<std::size_t>(
                         std::min<std::uint64_t>(static_cast<std::uint64_t>(out.size()) * 2, kMaxDecompressedBytes)),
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

Result<std::vector<ClaimDocument>> readZip(const ClaimFile& file, const std::string& bytes) {
    const auto fail = [&](const std::string& why) {
        return Result<std::vector<ClaimDocument>>::failure("Cannot read ZIP archive " + file.name + ": " + why,
                                                           ErrorKind::InvalidInput);
    };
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
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(raw, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        const std::string_view entry = st.name;
        if (entry.empty() || entry.back() == '/' || !endsWithNoCase(entry, ".xml")) continue;
        zip_file_t* zf = zip_fopen_index(raw, static_cast<zip_uint64_t>(i), 0);
        if (!zf) return fail(std::string(entry) + ": " + zip_strerror(raw));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> fguard(zf, &zip_fclose);
        ClaimDocument doc;
        doc.filename = std::string(entry);
        // The declared size is only a hint: a hostile archive may claim gigabytes
        // for a few bytes, so it is trusted no further than deflate's best ratio.
        if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE)) {
            const std::uint64_t compressed = std::min<std::uint64_t>(st.comp_size, bytes.size());
            const std::uint64_t plausible = std::min<std::uint64_t>(
                {st.size, compressed * 1032 + (1u << 20), kMaxDecompressedBytes - total});
            doc.content = DocumentText::withRoom(static_cast<std::size_t>(plausible));
            platform::adviseLargeBuffer(doc.content.data(), doc.content.size());
        }
        std::size_t used = 0;
        while (true) {
            if (doc.content.size() - used < (1u << 16)) {
                const std::uint64_t want = std::max<std::uint64_t>(doc.content.size() * 2, used + (1u << 20));
                if (total + used >= kMaxDecompressedBytes) return tooLarge(file.name);
                doc.content.grow(static_cast<std::size_t>(std::min<std::uint64_t>(want, kMaxDecompressedBytes - total)),
                                 used);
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

Result<std::vector<ClaimDocument>> extractClaimDocuments(const ClaimFile& file,
                                                         const std::function<void(ImportPhase)>& onPhase) {
    if (onPhase) onPhase(ImportPhase::Decompressing);
    const ClaimFileFormat format = detectClaimFileFormat(file.name);
    std::error_code regularError;
    if (format == ClaimFileFormat::Xml && !file.data && std::filesystem::is_regular_file(file.path, regularError)) {
        // Read while it is scanned (twice: counted first), so it has to be a
        // file that can be read again; here it only has to be readable.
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
    auto bytes = readWholeFile(file);
    if (!bytes) return format == ClaimFileFormat::Unknown ? unknownFormat(file.name) : bytes.errorValue();
    std::vector<ClaimDocument> docs;
    if (format == ClaimFileFormat::Xml) {
        docs.push_back({file.name, std::move(*bytes), {}});
        return docs;
    }
    if (format == ClaimFileFormat::Gzip) {
        auto text = gunzip(*bytes, file.name);
        if (!text) return text.errorValue();
        std::string name = file.name;
        if (endsWithNoCase(name, ".gz")) name.resize(name.size() - 3);
        bytes->clear();
        bytes->shrink_to_fit();
        docs.push_back({std::move(name), std::move(*text), {}});
        return docs;
    }
    if (format == ClaimFileFormat::Zip) return readZip(file, *bytes);

    // Unknown name: claim text as it is, else claim text after gunzip.
    const std::string_view raw = *bytes;
    if (mentionsClaims(raw)) {
        docs.push_back({file.name, std::move(*bytes), {}});
        return docs;
    }
    auto text = gunzip(raw, file.name);
    if (text && mentionsClaims(*text)) {
        docs.push_back({file.name, std::move(*text), {}});
        return docs;
    }
    return unknownFormat(file.name);
}

}  // namespace orvane::claims
