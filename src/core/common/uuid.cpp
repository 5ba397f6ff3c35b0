/*
 * Builds a deterministic name-based UUID string by hashing the 16 namespace bytes and then the
 * name with SHA-1 through OpenSSL's EVP interface. It stamps the version and variant bits into the
 * first 16 digest bytes and formats them as 36 lower-case hex characters.
 */
#include "common/uuid.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace orvane::uuid {

std::string v5(const Namespace& ns, std::string_view name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The context is freed by the unique_ptr on every exit, including both throws below.
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) throw std::runtime_error("SHA-1 is not available");
    const bool ok = EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx.get(), ns.data(), ns.size()) == 1 &&
                    EVP_DigestUpdate(ctx.get(), name.data(), name.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx.get(), digest, &len) == 1;
    // SHA-1 yields 20 bytes; only the first 16 are used, so a shorter digest is rejected.
    if (!ok || len < 16) throw std::runtime_error("SHA-1 failed");
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace orvane::uuid
