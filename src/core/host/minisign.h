#pragma once
// Verification of minisign signatures (Ed25519), the scheme that signs
// release packages.
//
// A public key is "Ed" + an 8-byte key id + the 32-byte Ed25519 key, in
// base64. A signature file has four lines: an untrusted comment, base64 of
// the algorithm ("Ed" signs the file itself, "ED" its BLAKE2b-512 hash, as
// minisign does by default) + key id + 64-byte signature, the trusted comment,
// and base64 of the signature over the first signature and the trusted comment.

#include "common/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::host::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the message is the file's BLAKE2b-512 hash
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;
    std::array<std::uint8_t, 64> globalSignature{};
};

// The key line ("RW..."), or the whole public-key file with its comment line.
Result<PublicKey> parsePublicKey(std::string_view text);
// The text of a .minisig file, or that text in base64 (as release manifests carry it).
Result<Signature> parseSignature(std::string_view text);

// Checks the signature of a message or of a file's content against the key,
// the trusted comment included. Failures say why (key mismatch, bad signature).
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);
Status verifyFile(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

// The key id as minisign prints it: upper-case hex without leading zeros.
std::string keyIdText(const KeyId& id);

}  // namespace orvane::host::minisign
