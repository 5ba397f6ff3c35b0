#pragma once
// The text of a document as the claim scan sees it: all of it at once, or a
// plain file read chunk by chunk into one reused buffer. Reading a large file
// that way touches no fresh memory and never holds more than a chunk and the
// claim in progress (a claim without its end tag can still draw in the rest of
// the file, as a whole-text read would).

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::claims {

class DocumentWindow {
public:
    static constexpr std::size_t kDefaultChunkBytes = 4u << 20;

    explicit DocumentWindow(std::string_view text);
    // Throws ImportFailure (Io) when the file cannot be opened or read.
    DocumentWindow(const std::filesystem::path& file, std::string name, std::size_t chunkBytes = kDefaultChunkBytes);
    DocumentWindow(const DocumentWindow&) = delete;
    DocumentWindow& operator=(const DocumentWindow&) = delete;

    // The text held, from where the last advance kept it.
    std::string_view text() const { return m_text; }
    // No text follows what is held.
    bool atEnd() const { return m_atEnd; }
    // Drops the held text before `keepFrom` and reads the next chunk after the
    // rest. Throws ImportFailure (Io) on a read error.
    void advance(std::size_t keepFrom);
    // Back to the beginning of the document.
    void rewind();

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_file{nullptr, &std::fclose};
    std::string m_name;
    std::size_t m_chunk = 0;
    std::vector<char> m_buffer;
    std::string_view m_text;
    bool m_atEnd = true;
};

}  // namespace orvane::claims
