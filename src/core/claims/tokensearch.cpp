#include "claims/tokensearch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace orvane::claims {

std::size_t findToken(std::string_view text, std::size_t from, std::string_view token) {
    if (from >= text.size() || token.empty() || text.size() - from < token.size()) return std::string_view::npos;
    const std::size_t n = token.size();
    const char* const base = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    if (n >= 2) {
        // Sixteen positions at a time: the token's first byte there and a
        // second probe byte further on must both match before the rest is
        // compared. '>' ends every tag, so a token ending in it is probed on
        // the byte before.
        const std::size_t k = token.back() == '>' && n > 2 ? n - 2 : n - 1;
        const __m128i first = _mm_set1_epi8(token[0]);
        const __m128i probe = _mm_set1_epi8(token[k]);
        for (; i + k + 16 <= size; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + k));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, probe))));
            while (mask) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (at + n <= size && std::memcmp(base + at + 1, token.data() + 1, n - 1) == 0) return at;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i + n <= size; ++i)
        if (base[i] == token[0] && std::memcmp(base + i + 1, token.data() + 1, n - 1) == 0) return i;
    return std::string_view::npos;
}

}  // namespace orvane::claims
