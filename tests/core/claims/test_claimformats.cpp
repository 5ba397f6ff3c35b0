// Claim files and their documents: names, gzip, ZIP, unknown names, and the
// text room that decompressed documents are written into.

#include "claims/claimformats.h"

#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace orvane::claims;
using namespace orvane::testing;
using orvane::ErrorKind;

TEST(ClaimFormats, DetectedByNameWithoutRegardToCase) {
    const std::pair<const char*, ClaimFileFormat> cases[] = {
        {"A.Xml", ClaimFileFormat::Xml},      {"claims.XML.GZ", ClaimFileFormat::Gzip},
        {"c.gzip", ClaimFileFormat::Gzip},    {"bundle.ZIP", ClaimFileFormat::Zip},
        {"a.tar", ClaimFileFormat::Unknown},  {"xml", ClaimFileFormat::Unknown},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(detectClaimFileFormat(name), format) << name;
}

TEST(ClaimFormats, DocumentsAndTheirNames) {
    TempDir dir;
    const std::string doc = submissionOf(3);
    const std::string gz = gzipBytes(doc);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> documents;
    };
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
            EXPECT_EQ(d.content, c.name == "two-members.gz" ? doc + doc : doc);
        }
        EXPECT_EQ(names, c.documents);
    }
}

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
        EXPECT_EQ(docs.error().substr(0, c.message.size()), c.message);
        EXPECT_EQ(docs.errorKind(), c.kind);
    }
}

TEST(DocumentText, KeepsWhatWasWrittenThroughGrowthAndTruncation) {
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

    DocumentText whole(std::string("<Claim/>"));
    EXPECT_EQ(whole, "<Claim/>");
    whole.truncate(6);
    EXPECT_EQ(whole, "<Claim");
    whole.grow(10, 6);
    EXPECT_EQ(whole.view().substr(0, 6), "<Claim");
}
