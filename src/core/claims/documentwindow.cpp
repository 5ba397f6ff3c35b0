/*
 * Presents a document as a window of text: either a view fixed at construction, or a file read in
 * chunks into one reused buffer. The file constructor opens the file and reads the first chunk.
 * advance slides the unconsumed tail to the front and appends the next chunk. rewind seeks back
 * and refills from the start.
 */
#include "claims/documentwindow.h"

#include "claims/importfailure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::claims {

namespace {
ImportFailure unreadable(const std::string& name, const std::string& why) {
    return ImportFailure(ErrorKind::Io, "Cannot read " + name + ": " + why);
}
}  // namespace

DocumentWindow::DocumentWindow(std::string_view text) : m_text(text) {}

DocumentWindow::DocumentWindow(const std::filesystem::path& file, std::string name, std::size_t chunkBytes)
    : m_name(std::move(name)), m_chunk(std::max<std::size_t>(chunkBytes, 1)) {
    m_file.reset(std::fopen(file.string().c_str(), "rb"));
    if (!m_file) throw unreadable(m_name, std::strerror(errno));
    m_atEnd = false;
    advance(0);
}

void DocumentWindow::advance(std::size_t keepFrom) {
    // A window over given text has no file and starts at end, so advance leaves it unchanged.
    if (!m_file || m_atEnd) return;
    keepFrom = std::min(keepFrom, m_text.size());
    const std::size_t kept = m_text.size() - keepFrom;
    // The kept tail moves to the front; the buffer only grows while one claim
    // is larger than what is held.
    if (kept) std::memmove(m_buffer.data(), m_text.data() + keepFrom, kept);
    // The resize comes after the move because resize may reallocate, and m_text points into the
    // old buffer until it is reset below.
    if (m_buffer.size() < kept + m_chunk) m_buffer.resize(kept + m_chunk);
    const std::size_t got = std::fread(m_buffer.data() + kept, 1, m_chunk, m_file.get());
    // A short read means either end of file or an error, and ferror tells them apart.
    if (got < m_chunk) {
        if (std::ferror(m_file.get())) throw unreadable(m_name, "read error");
        m_atEnd = true;
    }
    m_text = std::string_view(m_buffer.data(), kept + got);
}

void DocumentWindow::rewind() {
    if (!m_file) return;
    if (std::fseek(m_file.get(), 0, SEEK_SET) != 0) throw unreadable(m_name, "seek failed");
    m_text = {};
    m_atEnd = false;
    advance(0);
}

}  // namespace orvane::claims
