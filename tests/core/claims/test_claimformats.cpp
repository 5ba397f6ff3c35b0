// Claim files and their documents: names, gzip, ZIP, unknown names, and the
// text room that decompressed documents are written into.

#include "claims/claimformats.h"

#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane::claims;
using namespace orvane::testing;
using orvane::ErrorKind;

// Only the final extension counts, whatever its case: "claims.XML.GZ" is gzip. A bare "xml" with
// no dot is Unknown, and so is ".tar".
TEST(ClaimFormats, DetectedByNameWithoutRegardToCase) {
    const std::pair<const char*, ClaimFileFormat> cases[] = {
        {"A.Xml", ClaimFileFormat::Xml},      {"claims.XML.GZ", ClaimFileFormat::Gzip},
        {"c.gzip", ClaimFileFormat::Gzip},    {"bundle.ZIP", ClaimFileFormat::Zip},
        {"a.tar", ClaimFileFormat::Unknown},  {"xml", ClaimFileFormat::Unknown},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(detectClaimFileFormat(name), format) << name;
}

// For every input, plain XML included, the callback must report exactly one phase, Decompressing.
// A gzip drops only a trailing ".gz" from its document name, while ".gzip" and unknown names are
// kept whole. A ZIP yields only entries ending in .xml in any case, so readme.txt and the
// directory entry "x.xml/" are skipped.
TEST(ClaimFormats, DocumentsAndTheirNames) {
    TempDir dir;
    const std::string doc = submissionOf(3);
    const std::string gz = gzipBytes(doc);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> documents;
    };
    // "export.dat" appears twice, once as gzip bytes and once as plain text, and both are read as
    // one document named "export.dat".
    const std::vector<Case> cases = {
        {"claims.xml", doc, {"claims.xml"}},
        {"claims.XML.GZ", gz, {"claims.XML"}},
        {"claims.gzip", gz, {"claims.gzip"}},
        {"two-members.gz", gz + gz, {"two-members"}},
        {"export.dat", gz, {"export.dat"}},
        {"export.dat", doc, {"export.dat"}},
        {"bundle.zip",
         zipBytes(dir.path() / "a.zip", {{"a.xml", doc}, {"docs/b.XML", doc}, {"readme.txt", doc}, {"x.xml/", ""}}),
         {"a.xml", "docs/b.XML"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ImportPhase> phases;
        auto docs = extractClaimDocuments(ClaimFile::fromBytes(c.name, c.bytes),
                                          [&](ImportPhase phase) { phases.push_back(phase); });
        ASSERT_TRUE(docs.ok()) << docs.error();
        EXPECT_EQ(phases, std::vector<ImportPhase>{ImportPhase::Decompressing});
        std::vector<std::string> names;
        for (const auto& d : *docs) {
            names.push_back(d.filename);
            // Two concatenated gzip members decompress into one document that holds both copies in
            // order.
            EXPECT_EQ(d.content, c.name == "two-members.gz" ? doc + doc : doc);
        }
        EXPECT_EQ(names, c.documents);
    }
}

// A plain XML file given by path is not loaded into memory: content stays empty and file carries
// the path, to be read during the scan.
TEST(ClaimFormats, APlainFileOnDiskIsReadWhileItIsScanned) {
    TempDir dir;
    writeBytes(dir.path() / "claims.xml", submissionOf(2));
    auto docs = extractClaimDocuments(ClaimFile::fromPath(dir.path() / "claims.xml"));
    ASSERT_TRUE(docs.ok()) << docs.error();
    ASSERT_EQ(docs->size(), 1u);
    EXPECT_EQ(docs->front().file, dir.path() / "claims.xml");
    EXPECT_TRUE(docs->front().content.empty());
}

TEST(ClaimFormats, FailuresHaveTheirKind) {
    TempDir dir;
    std::mt19937 rng(7);
    std::string random(4096, '\0');
    // The fixed seed 7 makes the same noise bytes on every run.
    for (auto& ch : random) ch = static_cast<char>(rng());
    const std::string gz = gzipBytes(submissionOf(50));
    std::string corruptZip = zipBytes(dir.path() / "c.zip", {{"a.xml", submissionOf(200)}});
    // Damage the compressed data of the entry (after its 30-byte header and name).
    for (std::size_t i = 60; i < 200 && i < corruptZip.size(); ++i) corruptZip[i] = static_cast<char>(corruptZip[i] ^ 0x5a);
    struct Case {
        ClaimFile file;
        std::string message;  // prefix of the failure
        ErrorKind kind;
    };
    // A missing .dat file fails as an unknown format with InvalidInput, while a missing .xml or
    // .gz file fails as Io.
    const std::vector<Case> cases = {
        {ClaimFile::fromBytes("noise.dat", random),
         "Unknown file format: noise.dat. Please use XML, GZIP, or ZIP files.", ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("empty.bin", ""), "Unknown file format: empty.bin. Please use XML, GZIP, or ZIP files.",
         ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("docs.zip", zipBytes(dir.path() / "b.zip", {{"readme.txt", "x"}})),
         "No XML files found in ZIP archive", ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("cut.xml.gz", gz.substr(0, gz.size() / 2)),
         "Cannot decompress cut.xml.gz: unexpected end of data", ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("noise.gz", random), "Cannot decompress noise.gz: not gzip data",
         ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("noise.zip", random), "Cannot read ZIP archive noise.zip: ", ErrorKind::InvalidInput},
        {ClaimFile::fromBytes("c.zip", corruptZip), "Cannot read ZIP archive c.zip: ", ErrorKind::InvalidInput},
        {ClaimFile::fromPath(dir.path() / "missing.xml"), "Cannot read missing.xml: ", ErrorKind::Io},
        {ClaimFile::fromPath(dir.path() / "missing.gz"), "Cannot read missing.gz: ", ErrorKind::Io},
        {ClaimFile::fromPath(dir.path() / "missing.dat"),
         "Unknown file format: missing.dat. Please use XML, GZIP, or ZIP files.", ErrorKind::InvalidInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.name);
        auto docs = extractClaimDocuments(c.file);
        ASSERT_FALSE(docs.ok());
        // Only a prefix is compared, because the ZIP and read failures end with text that comes
        // from the library or the system.
        EXPECT_EQ(docs.error().substr(0, c.message.size()), c.message);
        EXPECT_EQ(docs.errorKind(), c.kind);
    }
}

TEST(DocumentText, KeepsWhatWasWrittenThroughGrowthAndTruncation) {
    // A room of 8 bytes is filled, then grown to 20 while keeping the first 5. So "abcde"
    // survives, and bytes 5..7 are free to be overwritten with "XYZ".
    DocumentText t = DocumentText::withRoom(8);
    std::memcpy(t.data(), "abcdefgh", 8);
    t.grow(20, 5);
    ASSERT_EQ(t.size(), 20u);
    EXPECT_EQ(t.view().substr(0, 5), "abcde");
    std::memcpy(t.data() + 5, "XYZ", 3);
    t.truncate(12);  // most of the room still used: kept in place
    EXPECT_EQ(t.size(), 12u);
    EXPECT_EQ(t.view().substr(0, 8), "abcdeXYZ");
    t.truncate(3);  // most of the room unused: given back
    EXPECT_EQ(t, "abc");
    t.truncate(99);
    EXPECT_EQ(t, "abc") << "truncating never lengthens";

    // A DocumentText made from a whole string follows the same truncate and grow rules: grow(10,
    // 6) keeps the first 6 characters.
    DocumentText whole(std::string("<Claim/>"));
    EXPECT_EQ(whole, "<Claim/>");
    whole.truncate(6);
    EXPECT_EQ(whole, "<Claim");
    whole.grow(10, 6);
    EXPECT_EQ(whole.view().substr(0, 6), "<Claim");
}

// Little- and big-endian UTF-16, whether given as bytes, read from disk, gzipped, inside a ZIP or
// under an unknown name, must all come out equal to the UTF-8 document. Plain UTF-8 passes through
// unchanged. The gzip case is named "le.xml" once ".gz" is dropped.
TEST(ClaimFormats, Utf16DocumentsAreReadAsUtf8) {
    TempDir dir;
    // Text beyond ASCII, one character outside the basic plane among it.
    const std::string doc = submission("<!-- Mu\xC3\xB1oz \xD8\xB9\xD9\x84\xD9\x8A \xF0\x9F\x98\x80 -->" + claimXml("C1"));
    const std::string le = utf16Bytes(doc, false);
    const std::string be = utf16Bytes(doc, true);
    writeBytes(dir.path() / "disk16.xml", le);
    struct Case {
        ClaimFile file;
        std::string document;
    };
    const std::vector<Case> cases = {
        {ClaimFile::fromBytes("le.xml", le), "le.xml"},
        {ClaimFile::fromBytes("be.xml", be), "be.xml"},
        {ClaimFile::fromPath(dir.path() / "disk16.xml"), "disk16.xml"},
        {ClaimFile::fromBytes("le.xml.gz", gzipBytes(le)), "le.xml"},
        {ClaimFile::fromBytes("in.zip", zipBytes(dir.path() / "u.zip", {{"be.xml", be}})), "be.xml"},
        {ClaimFile::fromBytes("export.dat", le), "export.dat"},
        {ClaimFile::fromBytes("plain.xml", doc), "plain.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.name);
        auto docs = extractClaimDocuments(c.file);
        ASSERT_TRUE(docs.ok()) << docs.error();
        ASSERT_EQ(docs->size(), 1u);
        EXPECT_EQ(docs->front().filename, c.document);
        EXPECT_EQ(docs->front().content, doc);
    }
}

TEST(ClaimFormats, DecompressedTextStaysWithinTheLimit) {
    TempDir dir;
    // The limit is 1 MiB, which the failure messages call "1 MB".
    constexpr std::uint64_t kLimit = 1u << 20;
    const std::string small = submissionOf(100);   // well below the limit
    const std::string large = submissionOf(3000);  // well above it
    ASSERT_LT(small.size(), kLimit);
    ASSERT_GT(large.size(), kLimit);
    const std::string smallGz = gzipBytes(small);
    const std::string tooLarge = " is larger than 1 MB when decompressed";
    struct Case {
        ClaimFile file;
        std::string failure;  // empty: read
    };
    // Several members are counted together, so members.gz fails because of its third member. A ZIP
    // fails as a whole when any one of its entries is over the limit. A gzip of zeros under ".dat"
    // is refused as an unknown format, not on its size.
    const std::vector<Case> cases = {
        {ClaimFile::fromBytes("small.xml.gz", smallGz), ""},
        {ClaimFile::fromBytes("large.xml.gz", gzipBytes(large)), "large.xml.gz" + tooLarge},
        {ClaimFile::fromBytes("zeros.gz", gzipOfZeros(64 << 10)), "zeros.gz" + tooLarge},
        {ClaimFile::fromBytes("members.gz", smallGz + smallGz + gzipBytes(large)), "members.gz" + tooLarge},
        {ClaimFile::fromBytes("zeros.dat", gzipOfZeros(64 << 10)), "Unknown file format: zeros.dat"},
        {ClaimFile::fromBytes("small.zip", zipBytes(dir.path() / "s.zip", {{"a.xml", small}})), ""},
        {ClaimFile::fromBytes("large.zip", zipBytes(dir.path() / "l.zip", {{"a.xml", large}})), "large.zip" + tooLarge},
        {ClaimFile::fromBytes("two.zip", zipBytes(dir.path() / "t.zip", {{"a.xml", small}, {"b.xml", large}})),
         "two.zip" + tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.name);
        // The empty braces pass no phase callback.
        auto docs = extractClaimDocuments(c.file, {}, kLimit);
        if (c.failure.empty()) {
            ASSERT_TRUE(docs.ok()) << docs.error();
            continue;
        }
        ASSERT_FALSE(docs.ok());
        EXPECT_EQ(docs.error().substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(docs.errorKind(), ErrorKind::InvalidInput);
    }
}

TEST(ClaimFormats, AGzipThatMayPassTheLimitIsCountedWhole) {
    // Text that deflates poorly: its first megabyte of input says little of
    // the whole, which is counted before any room is taken.
    std::mt19937 rng(5);
    std::string text;
    while (text.size() < (8u << 20)) text += std::to_string(rng()) + " ";
    const std::string gz = gzipBytes(text);
    ASSERT_GT(gz.size(), 2u << 20);  // more than the sample reads
    // The 8 MiB text must be refused with a 4 MiB limit and read whole with a 16 MiB limit. The
    // message names the limit as "4 MB".
    const std::pair<std::uint64_t, bool> cases[] = {{4u << 20, false}, {16u << 20, true}};
    for (const auto& [limit, read] : cases) {
        SCOPED_TRACE(limit);
        auto docs = extractClaimDocuments(ClaimFile::fromBytes("digits.gz", gz), {}, limit);
        if (read) {
            ASSERT_TRUE(docs.ok()) << docs.error();
            EXPECT_EQ(docs->front().content, text);
        } else {
            ASSERT_FALSE(docs.ok());
            EXPECT_EQ(docs.error().substr(0, 40), "digits.gz is larger than 4 MB when decom");
        }
    }
}

TEST(ClaimFormats, OverlappingZipEntriesAreRefused) {
    TempDir dir;
    const std::string zip = zipBytes(dir.path() / "o.zip", {{"a.xml", submissionOf(20)}});
    // overlappingZip builds, from the same archive, one with a second entry "b.xml". The refusal
    // must name both entries and use the exact message.
    auto docs = extractClaimDocuments(ClaimFile::fromBytes("bomb.zip", overlappingZip(zip, "b.xml")));
    ASSERT_FALSE(docs.ok());
    EXPECT_EQ(docs.error(), "Cannot read ZIP archive bomb.zip: entries a.xml and b.xml overlap");
    EXPECT_EQ(docs.errorKind(), ErrorKind::InvalidInput);
    // The same archive without the second entry reads.
    EXPECT_TRUE(extractClaimDocuments(ClaimFile::fromBytes("fine.zip", zip)).ok());
}

TEST(ClaimFormats, APipeIsReadNoFurtherThanTheLimit) {
    // A pipe has no length to check first: its reading stops at the limit.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    constexpr std::uint64_t kLimit = 1u << 20;
    struct Case {
        std::string bytes;
        bool read;
    };
    // 100 claims fit within 1 MiB, while 3 MiB of '<' must be cut off at the limit.
    const Case cases[] = {{submissionOf(100), true}, {std::string(3u << 20, '<'), false}};
    for (const auto& c : cases) {
        const auto fifo = dir.path() / "claims.xml";
        // mkfifo fails if the path already exists, so the FIFO from the previous case is removed
        // first.
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            // Opening for writing blocks until the extraction opens the FIFO for reading, which
            // makes the thread wait for extractClaimDocuments.
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < c.bytes.size();) {
                const auto n = ::write(fd, c.bytes.data() + at, c.bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (fd >= 0) ::close(fd);
        });
        auto docs = extractClaimDocuments(ClaimFile::fromPath(fifo), {}, kLimit);
        // join returns once the writer has written every byte, or once a write returns zero or
        // less after the reading side has closed.
        writer.join();
        if (c.read) {
            ASSERT_TRUE(docs.ok()) << docs.error();
            EXPECT_EQ(docs->front().content, c.bytes);
        } else {
            ASSERT_FALSE(docs.ok());
            EXPECT_EQ(docs.error().substr(0, 38), "claims.xml is larger than 1 MB when de");
        }
    }
}

TEST(ClaimFormats, AGzipOfZerosIsRefusedWithinLittleMemory) {
    // 47 MB that inflate to about 47 GB. In a child process whose address
    // space is capped well below the limit, the refusal must come without
    // taking room for the text.
    const std::string bomb = gzipOfZeros(47ull << 20);
    // Checks that the compressed input really is about 47 MiB, so a 1 GiB address-space cap is far
    // below what it would inflate to.
    ASSERT_GT(bomb.size(), 46ull << 20);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the forked child caps its address space. It ends with _exit so that gtest state and
    // exit handlers from the copied process do not run; the exit code carries the outcome.
    if (child == 0) {
        const rlimit cap{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &cap);
        int code = 3;
        try {
            auto docs = extractClaimDocuments(ClaimFile::fromBytes("zeros.xml.gz", bomb));
            code = docs.ok() ? 2 : docs.error().find("is larger than") != std::string::npos ? 0 : 1;
        } catch (...) {
            code = 4;  // out of memory
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal fails this check, not just one that exits with a nonzero code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another failure, 2: accepted, 4: ran out of memory";
}
