#pragma once
// The text of a claim document held in memory: handed over whole, or written
// into room that is not filled first, so that a decompressor touches each page
// of a large text once.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::claims {

class DocumentText {
public:
    DocumentText() = default;
    DocumentText(std::string text) : m_text(std::move(text)) {}
    // Room for `size` characters that the caller writes before anything reads them.
    static DocumentText withRoom(std::size_t size);

    char* data() { return m_room ? m_room.get() : m_text.data(); }
    const char* data() const { return m_room ? m_room.get() : m_text.data(); }
    std::size_t size() const { return m_room ? m_size : m_text.size(); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    friend bool operator==(const DocumentText& a, std::string_view b) { return a.view() == b; }

    // Room for `size` characters, keeping the first `keep` as they are.
    void grow(std::size_t size, std::size_t keep);
    // Keeps the first `size` characters (no more than there are); the room is
    // given back when most of it would stand unused.
    void truncate(std::size_t size);

private:
    std::string m_text;
    std::unique_ptr<char[]> m_room;
    std::size_t m_size = 0;
};

}  // namespace orvane::claims
