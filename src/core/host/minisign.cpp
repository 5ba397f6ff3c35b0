/*
 * Parses minisign public keys and signature files and checks their Ed25519 signatures with
 * OpenSSL. parsePublicKey and parseSignature turn text into fixed-size byte arrays. verify and
 * verifyFile then choose the message: the bytes themselves, or their BLAKE2b-512 digest when the
 * signature is prehashed. They pass that message to checkSignature, which compares key ids, then
 * checks the main signature, then the global signature over the main signature and the trusted
 * comment. A result is success only when all three checks pass.
 */
#include "host/minisign.h"

#include "common/text.h"
#include "host/base64.h"

#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace orvane::host::minisign {

namespace {

// Starts a signature file's first line and any comment line of a key file; it is matched as a
// prefix, not as the whole line.
constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix, so the trusted comment is exactly what follows it.
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on '\n' and strips one trailing '\r', so CRLF text parses like LF text. Example:
// "a\r\nb\n" gives {"a","b"}, because the loop stops once nothing is left, while "a\n\nb" keeps
// its empty middle line. The views point into `text`, so that buffer must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Builds an Ed25519 key from the 32 raw bytes and checks a 64-byte signature over the whole
// message in one call. Ed25519 takes no separate digest, so the digest argument is null. A failure
// during setup reads as a mismatch.
bool ed25519Verify(const PublicKey& key, const std::uint8_t* sig, std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Hashes the stream in 1 MiB chunks, so a large file is never held in memory. The bytes of a final
// partial read are still hashed through gcount. Reaching end of file is the normal exit; only a
// bad stream is an error. Returns the raw digest bytes, not hex.
Result<std::string> blake2b512(std::istream& in) {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return Result<std::string>::failure("BLAKE2b-512 is not available", ErrorKind::Io);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = in.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    }
    if (in.bad()) return Result<std::string>::failure("the file could not be read", ErrorKind::Io);
    // 64 bytes is the BLAKE2b-512 output size; the resize keeps only the length the library
    // reports.
    std::string digest(64, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &len);
    digest.resize(len);
    return digest;
}

// The key id is compared first, so a file signed with another key fails with both ids named rather
// than with a bare mismatch. signedBytes is either the file or its digest, as the caller decides.
Status checkSignature(const PublicKey& key, const Signature& signature, std::string_view signedBytes) {
    if (signature.keyId != key.keyId)
        return Status::failure("it was made with key " + keyIdText(signature.keyId) + ", not with the configured key " +
                               keyIdText(key.keyId));
    if (!ed25519Verify(key, signature.signature.data(), signedBytes))
        return Status::failure("the signature does not match the file");
    // The global signature covers the 64 main signature bytes followed directly by the trusted
    // comment, with no separator. This ties the comment to this exact signature.
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trustedComment;
    if (!ed25519Verify(key, signature.globalSignature.data(), global))
        return Status::failure("the signature's trusted comment does not match");
    return Status::success();
}

}  // namespace

// Walks the 8 bytes from last to first, so the last byte prints first, then drops leading zeros.
// Example: 01 followed by seven 00 bytes prints "1"; all-zero bytes print "0".
std::string keyIdText(const KeyId& id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // minisign prints the id as a little-endian 64-bit number, without
    // leading zeros.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out += hex[*it >> 4];
        out += hex[*it & 15];
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

// Skips blank and untrusted-comment lines, so both a bare key line and a whole key file are
// accepted. Exactly one other line must remain. The 42 decoded bytes are 2 algorithm bytes, the id
// at offset 2 and the key at offset 10.
Result<PublicKey> parsePublicKey(std::string_view text) {
    std::string_view keyLine;
    for (auto line : lines(text)) {
        line = text::trimView(line);
        if (line.empty() || line.substr(0, kUntrusted.size()) == kUntrusted) continue;
        // A second key line refuses the input rather than picking one of the two.
        if (!keyLine.empty()) return Result<PublicKey>::failure("it has more than one key line");
        keyLine = line;
    }
    if (keyLine.empty()) return Result<PublicKey>::failure("it is empty");
    const auto raw = base64Decode(keyLine);
    if (!raw) return Result<PublicKey>::failure("it is not base64");
    if (raw->size() != 42) return Result<PublicKey>::failure("it is not 42 bytes long");
    // Only "Ed" is accepted here, since keys have no prehashed form.
    if (raw->compare(0, 2, "Ed") != 0) return Result<PublicKey>::failure("it is not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.keyId.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

// Input that does not begin with the untrusted-comment prefix is taken as base64 of a whole
// signature file. It is decoded into `decoded`, which then backs `text` and every line view below.
Result<Signature> parseSignature(std::string_view input) {
    std::string decoded;
    std::string_view text = text::trimView(input);
    if (text.empty()) return Result<Signature>::failure("it is empty");
    if (text.substr(0, kUntrusted.size()) != kUntrusted) {
        auto d = base64Decode(text);
        if (!d) return Result<Signature>::failure("it is neither a signature file nor one in base64");
        decoded = std::move(*d);
        text = decoded;
    }
    // Trailing blank lines are dropped before the lines are counted, so a file ending in extra
    // newlines still counts as four lines.
    auto l = lines(text);
    while (!l.empty() && text::trimView(l.back()).empty()) l.pop_back();
    if (l.size() != 4) return Result<Signature>::failure("it does not have the four lines of a signature file");
    if (l[0].substr(0, kUntrusted.size()) != kUntrusted)
        return Result<Signature>::failure("its first line is not an untrusted comment");
    const auto sig = base64Decode(text::trimView(l[1]));
    // 74 bytes are 2 algorithm bytes, the 8-byte key id and the 64-byte signature.
    if (!sig || sig->size() != 74) return Result<Signature>::failure("its signature line is not 74 bytes of base64");
    Signature out;
    // Any prefix other than "ED" or "Ed" refuses the signature.
    if (sig->compare(0, 2, "ED") == 0) out.prehashed = true;
    else if (sig->compare(0, 2, "Ed") != 0) return Result<Signature>::failure("its algorithm is not Ed25519");
    std::memcpy(out.keyId.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    if (l[2].substr(0, kTrusted.size()) != kTrusted)
        return Result<Signature>::failure("its third line is not a trusted comment");
    // The comment is kept untrimmed after the prefix, because it is verified byte for byte.
    out.trustedComment = std::string(l[2].substr(kTrusted.size()));
    const auto global = base64Decode(text::trimView(l[3]));
    if (!global || global->size() != 64)
        return Result<Signature>::failure("its trusted-comment signature is not 64 bytes of base64");
    std::memcpy(out.globalSignature.data(), global->data(), 64);
    return out;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
    if (!signature.prehashed) return checkSignature(key, signature, message);
    // The whole message is hashed in one call, and the digest, not the message, is what gets
    // verified.
    std::string digest(64, '\0');
    unsigned int len = 0;
    if (EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &len,
                   EVP_blake2b512(), nullptr) != 1)
        return Status::failure("BLAKE2b-512 is not available", ErrorKind::Io);
    digest.resize(len);
    return checkSignature(key, signature, digest);
}

// Prehashed signatures stream the file through blake2b512; other signatures need the whole file in
// memory.
Status verifyFile(const PublicKey& key, const Signature& signature, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Status::failure("the file could not be opened", ErrorKind::Io);
    if (signature.prehashed) {
        auto digest = blake2b512(in);
        if (!digest) return Status(digest.errorValue());
        return checkSignature(key, signature, *digest);
    }
    // Legacy signatures cover the file itself, which Ed25519 needs whole.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail normally, so only bad counts as a read error.
    if (in.bad()) return Status::failure("the file could not be read", ErrorKind::Io);
    return checkSignature(key, signature, content);
}

}  // namespace orvane::host::minisign
