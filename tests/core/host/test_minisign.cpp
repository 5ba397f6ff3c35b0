// minisign signatures made by the minisign tool itself, in both of its
// formats, checked by our verifier.

#include "host/base64.h"
#include "host/minisign.h"
#include "support/releasefixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvane::host;
using namespace orvane::testing;

namespace {

// Fixture that gives each test its own temp directory, a minisign key pair made in it, and a file
// to sign, so tests share no keys or files.
class MinisignTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_keys = makeMinisignKeys(m_dir.path());
        m_file = m_dir.path() / "package.zip";
        // Writes 300,000 'p' bytes then "end", 300,003 bytes in all; the tampering case below
        // changes only the final 'd' into 'X'.
        std::ofstream(m_file, std::ios::binary) << std::string(300'000, 'p') << "end";
    }
    // Declared first, so the directory is destroyed after the keys and path that point into it.
    TempDir m_dir;
    MinisignKeys m_keys;
    std::filesystem::path m_file;
};

// The bare public key line and the full key file must give identical key bytes.
TEST_F(MinisignTest, ParsesTheKeyInBothForms) {
    const auto line = minisign::parsePublicKey(m_keys.publicKey);
    ASSERT_TRUE(line.ok()) << line.error();
    const auto file = minisign::parsePublicKey(readText(m_keys.publicFile));
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(line->key, file->key);
    // minisign names the key by its id in the comment line of the key file.
    EXPECT_NE(readText(m_keys.publicFile).find(minisign::keyIdText(line->keyId)), std::string::npos);
}

// Each signing mode is tried twice: as the signature file text and as base64 of that whole text.
// Each parsed form must pass both the path-based and the in-memory check.
TEST_F(MinisignTest, VerifiesWhatMinisignSigned) {
    const auto key = *minisign::parsePublicKey(m_keys.publicKey);
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy (Ed)" : "prehashed (ED), the default");
        const std::string text = minisignSign(m_keys, m_file, legacy);
        for (const std::string& form : {text, base64Encode(text)}) {
            const auto sig = minisign::parseSignature(form);
            ASSERT_TRUE(sig.ok()) << sig.error();
            // The parsed prehashed flag must be the opposite of the mode the tool was asked for.
            EXPECT_EQ(sig->prehashed, !legacy);
            const auto verified = minisign::verifyFile(key, *sig, m_file);
            EXPECT_TRUE(verified.ok()) << verified.error();
            EXPECT_TRUE(minisign::verify(key, *sig, readText(m_file)).ok());
        }
    }
}

// Every case must fail with an exact message, so the error texts are part of what is tested.
TEST_F(MinisignTest, RefusesWhatDoesNotVerify) {
    const auto key = *minisign::parsePublicKey(m_keys.publicKey);
    const std::string text = minisignSign(m_keys, m_file);
    const auto good = *minisign::parseSignature(text);
    const auto other = makeMinisignKeys(m_dir.path(), "other");
    const auto otherKey = *minisign::parsePublicKey(other.publicKey);

    auto tamperedComment = good;
    tamperedComment.trustedComment += " (edited)";
    auto tamperedSignature = good;
    // Flips the lowest bit of signature byte 10.
    tamperedSignature.signature[10] ^= 0x01;
    // The other key's bytes under the first key's id. The id check passes, so only the signature
    // check can reject it, and the error is the mismatch text, not the key-id text.
    auto sameIdOtherKey = otherKey;
    sameIdOtherKey.keyId = key.keyId;

    struct Case {
        const char* name;
        minisign::PublicKey key;
        minisign::Signature signature;
        std::string message;
        std::string error;
    };
    const std::string content = readText(m_file);
    // The key-id message names the signature's id first and the configured key's id second.
    const Case cases[] = {
        {"one byte of the file changed", key, good, content.substr(0, content.size() - 1) + "X",
         "the signature does not match the file"},
        {"trusted comment edited", key, tamperedComment, content, "the signature's trusted comment does not match"},
        {"signature bytes changed", key, tamperedSignature, content, "the signature does not match the file"},
        {"signed with another key", otherKey, good, content,
         "it was made with key " + minisign::keyIdText(key.keyId) + ", not with the configured key " +
             minisign::keyIdText(otherKey.keyId)},
        {"another key under the same id", sameIdOtherKey, good, content, "the signature does not match the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verified = minisign::verify(c.key, c.signature, c.message);
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error(), c.error);
    }
}

// Each malformed key or signature maps to its own error text. The two valid-base64 keys reach the
// length check and the "Ed" prefix check in turn.
TEST(Minisign, RejectsMalformedKeysAndSignatures) {
    const std::pair<const char*, const char*> keys[] = {
        {"", "it is empty"},
        {"not base64!", "it is not base64"},
        {"RWQ=", "it is not 42 bytes long"},
        // 42 bytes that do not start with "Ed".
        {"WFhBa14PopvZeE7B19zf1U6IHPRIADBj/5Vv1McZbgp9xrLJ44R75ppp", "it is not an Ed25519 key"},
    };
    for (const auto& [text, error] : keys) {
        const auto key = minisign::parsePublicKey(text);
        ASSERT_FALSE(key.ok()) << text;
        EXPECT_EQ(key.error(), error) << text;
    }
    // The cases run from an empty text, to text that is neither format, to a two-line file, to a
    // four-line file whose signature line is too short.
    const std::pair<const char*, const char*> signatures[] = {
        {"", "it is empty"},
        {"%%%", "it is neither a signature file nor one in base64"},
        {"untrusted comment: x\nRWQ=\n", "it does not have the four lines of a signature file"},
        {"untrusted comment: x\nRWQ=\ntrusted comment: t\nAAAA\n", "its signature line is not 74 bytes of base64"},
    };
    for (const auto& [text, error] : signatures) {
        const auto sig = minisign::parseSignature(text);
        ASSERT_FALSE(sig.ok()) << text;
        EXPECT_EQ(sig.error(), error) << text;
    }
}

}  // namespace

namespace {

// minisign prints a key id as a 64-bit number, so an id whose top digit is zero
// is printed one digit shorter; the id in our messages must match its comment.
TEST(Minisign, KeyIdPrintsAsMinisignDoes) {
    // The id bytes are read little-endian. {EF,CD,AB,89,67,45,23,F1} prints "F123456789ABCDEF".
    // Changing the last byte to 01 drops its leading zero and gives 15 digits. An all-zero id
    // prints "0".
    const struct {
        minisign::KeyId id;
        const char* text;
    } cases[] = {
        {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1}, "F123456789ABCDEF"},
        {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "123456789ABCDEF"},
        {{0x05, 0, 0, 0, 0, 0, 0, 0}, "5"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(minisign::keyIdText(c.id), c.text);
}

}  // namespace
