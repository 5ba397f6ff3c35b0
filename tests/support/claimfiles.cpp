/*
 * Builds claim files for tests as byte strings. Claim and submission XML are assembled by plain
 * string concatenation, gzip and ZIP wrappings go through zlib and libzip, and UTF-8 text can be
 * re-encoded as UTF-16. Two crafted forms are also built: a gzip stream of zeros with a
 * hand-written header and trailer, and a ZIP whose two directory entries share one stored file.
 * zipBytes goes through a scratch file on disk and reads it back with readBytes, while the rest
 * work in memory. zlib and libzip failures surface as std::runtime_error, and the functions share
 * no state.
 */
#include "support/claimfiles.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvane::testing {

std::string claimXml(const ClaimSpec& c) {
    std::string x = "<Claim>";
    // The ID element is omitted when the id is empty, so a claim without an ID can be built.
    if (!c.id.empty()) x += "<ID>" + c.id + "</ID>";
    x += "<IDPayer></IDPayer><MemberID>M1</MemberID><PayerID>A001</PayerID><ProviderID>MF100</ProviderID>"
         "<EmiratesIDNumber>784-0000-0000000-0</EmiratesIDNumber><Gross>150.5</Gross><PatientShare>10</PatientShare>"
         "<Net>140.5</Net>"
         "<Encounter><FacilityID>MF100</FacilityID><Type>" +
         std::to_string(c.encounterType) +
         "</Type><PatientID>P1</PatientID>"
         "<Start>01/02/2024 09:30</Start><End>01/02/2024 10:00</End><StartType>1</StartType><EndType>1</EndType>"
         "</Encounter>"
         "<Diagnosis><Type>Principal</Type><Code>J06.9</Code></Diagnosis>";
    // Activity i gets ID A{i}, code 9921 followed by i % 10, and net 10 + i. For example, i = 12
    // gives ID A12, code 99212 and net 22, so codes repeat after ten activities while IDs and nets
    // do not. Zero or negative activities leaves the claim with no Activity elements.
    for (int i = 0; i < c.activities; ++i) {
        x += "<Activity><ID>A" + std::to_string(i) + "</ID><Start>01/02/2024 09:30</Start><Type>3</Type><Code>9921" +
             std::to_string(i % 10) + "</Code><Quantity>1</Quantity><Net>" + std::to_string(10 + i) +
             "</Net><Clinician>" + c.clinician + "</Clinician></Activity>";
    }
    x += "</Claim>";
    return x;
}

std::string submission(const std::string& claims) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Claim.Submission><Header><SenderID>MF100</SenderID>"
           "</Header>" +
           claims + "</Claim.Submission>";
}

std::string submissionOf(int n, int firstId) {
    std::string claims;
    // Each claim uses the default spec apart from its ID. For example, n = 3 and firstId = 5 gives
    // C5, C6 and C7. With n <= 0 the result is a submission with only its header.
    for (int i = 0; i < n; ++i) claims += claimXml("C" + std::to_string(firstId + i));
    return submission(claims);
}

std::string gzipBytes(const std::string& data) {
    z_stream zs{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer rather than a zlib
    // wrapper.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The buffer is sized from deflateBound, so the single Z_FINISH call below is expected to
    // finish the stream in one pass.
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The stream is freed before rc is checked, so it is released whether or not deflate
    // succeeded.
    deflateEnd(&zs);
    // Anything other than Z_STREAM_END means the stream did not finish, and that is reported as an
    // error rather than returning truncated bytes.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    return out;
}

std::string zipBytes(const std::filesystem::path& scratch,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    // ZIP_TRUNCATE discards any archive already at the scratch path, so each call starts from an
    // empty archive.
    zip_t* z = zip_open(scratch.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const auto& [name, content] : entries) {
        // A trailing slash marks a folder entry, which is added with no content.
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The source points at content without copying it. That works because the entries stay
        // alive until zip_close below writes the archive.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_discard closes the archive without writing it, so no partial archive is left as
            // the result.
            zip_discard(z);
            throw std::runtime_error("zip_file_add");
        }
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    // The finished archive is read back from disk, which is why a scratch path is needed.
    return readBytes(scratch);
}

std::string utf16Bytes(const std::string& utf8, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    const auto unit = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte. For example, "é" is C3 A9: C3 is below E0,
        // giving length 2, and cp = (C3 & 1F) << 6 | (A9 & 3F) = 0xE9. Little-endian output is
        // then E9 00.
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(len);
        // Code points above the Basic Multilingual Plane become a surrogate pair. For example,
        // U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD800 + 0x3D = 0xD83D and low unit
        // 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string gzipOfZeros(std::uint64_t compressedBytes) {
    z_stream zs{};
    // A negative window size makes zlib emit raw deflate with no wrapper, so the gzip header and
    // trailer are written by hand below.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::string zeros(1u << 20, '\0');
    // A full flush ends each block on a byte boundary with a fresh history, so
    // every later megabyte of zeros deflates to the same bytes.
    const auto block = [&](int flush, std::size_t n) {
        std::string out(deflateBound(&zs, n) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = static_cast<uInt>(n);
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, flush);
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    // The first megabyte and each later one deflate differently, so both are kept. Finishing with
    // no input supplies the closing final block.
    const std::string first = block(Z_FULL_FLUSH, zeros.size());
    const std::string repeated = block(Z_FULL_FLUSH, zeros.size());
    const std::string last = block(Z_FINISH, 0);
    deflateEnd(&zs);
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += first;
    // Counts inflated megabytes: one for the first block and one more for each copy of the
    // repeated block.
    std::uint64_t megabytes = 1;
    // Copies are appended while one more would still leave the output below compressedBytes. The
    // result therefore stays under the target, apart from the closing block and the eight trailer
    // bytes.
    while (out.size() + repeated.size() < compressedBytes) {
        out += repeated;
        ++megabytes;
    }
    out += last;
    // Only the low 32 bits of this size reach the trailer, because the loop below writes four
    // bytes.
    const std::uint64_t size = megabytes << 20;
    const std::uint32_t crc = 0;  // never reached: the stream is refused long before its end
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i)));
    return out;
}

std::string overlappingZip(const std::string& zip, const std::string& secondName) {
    // Reads an n-byte little-endian number from the input archive at the given offset.
    const auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const auto put = [](std::string& s, std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    // The search runs from the end, so it finds the last end-of-central-directory signature.
    // Offsets 12 and 16 in that record hold the central directory's size and start.
    const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    const std::uint32_t cdSize = le(eocd + 12, 4), cdOffset = le(eocd + 16, 4);
    // The whole central directory is copied as one entry, which relies on the input archive having
    // a single entry.
    std::string entry = zip.substr(cdOffset, cdSize);
    // Offset 28 of a central directory entry holds the file name length, and the name itself
    // starts at offset 46.
    const std::uint32_t nameLen = le(cdOffset + 28, 2);
    // An equal-length name keeps the copied entry exactly cdSize bytes, so every offset computed
    // below stays valid.
    if (secondName.size() != nameLen) throw std::runtime_error("overlappingZip: name length");
    // The copy keeps the original local header offset, so both entries point at the same stored
    // data.
    entry.replace(46, nameLen, secondName);
    // The copied entry goes straight after the original directory, and the original end record
    // follows it unchanged until it is patched.
    std::string out = zip.substr(0, cdOffset + cdSize) + entry + zip.substr(eocd);
    // The end record now starts one directory size later. Its entry counts at offsets 8 and 10
    // each grow by one, and the directory size doubles, while the directory offset is unchanged.
    const std::size_t newEocd = cdOffset + 2 * cdSize;
    put(out, newEocd + 8, le(eocd + 8, 2) + 1, 2);
    put(out, newEocd + 10, le(eocd + 10, 2) + 1, 2);
    put(out, newEocd + 12, 2 * cdSize, 4);
    return out;
}

std::string readBytes(const std::filesystem::path& path) {
    // If the file cannot be opened, the stream is in a failed state and the result is an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // The default open mode truncates an existing file, so the file ends up holding exactly these
    // bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvane::testing
