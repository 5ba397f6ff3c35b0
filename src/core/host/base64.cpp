/*
 * Base64 encoding and strict decoding on top of OpenSSL's EVP block functions, which add no line
 * breaks.
 */
#include "host/base64.h"

#include <openssl/evp.h>

namespace orvane::host {

std::string base64Encode(std::string_view bytes) {
    // Four output characters per started group of three bytes: 5 bytes give 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/';
        if (c == '=') {
            // Padding only at the end, at most two characters.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (!alpha || padding > 0) {
            return std::nullopt;
        }
    }
    // EVP_DecodeBlock counts the zero bytes behind the padding, so the padding count is
    // subtracted: 8 characters ending in "==" decode to 6, of which 4 are kept.
    std::string out(3 * (text.size() / 4), '\0');
    // Empty text decodes to an empty string without calling OpenSSL.
    if (text.empty()) return out;
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

}  // namespace orvane::host
