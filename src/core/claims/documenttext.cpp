/*
 * Keeps a document's text either in a std::string or in an uninitialised char array whose length
 * m_size may be shorter than the allocation. data() and size() choose between them by whether
 * m_room is set.
 */
#include "claims/documenttext.h"

#include <algorithm>
#include <cstring>

namespace orvane::claims {

DocumentText DocumentText::withRoom(std::size_t size) {
    DocumentText t;
    // At least one byte is allocated, so m_room stays set for a size of 0 and the object remains
    // in room mode.
    t.m_room = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
    t.m_size = size;
    return t;
}

void DocumentText::grow(std::size_t size, std::size_t keep) {
    keep = std::min({keep, size, this->size()});
    DocumentText bigger = withRoom(size);
    std::memcpy(bigger.data(), data(), keep);
    *this = std::move(bigger);
}

void DocumentText::truncate(std::size_t size) {
    size = std::min(size, this->size());
    if (!m_room) {
        m_text.resize(size);
        return;
    }
    if (size < m_size / 2) {
        // Most of the room would stand unused: keep a copy of what was written.
        DocumentText fitted = withRoom(size);
        std::memcpy(fitted.data(), data(), size);
        *this = std::move(fitted);
        return;
    }
    m_size = size;
}

}  // namespace orvane::claims
