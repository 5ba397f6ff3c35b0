/*
 * Reads a claim's activity list, a JSON array, and hands each object's type, quantity, code and
 * start to a sink. readActivities first runs ActivityScan, a strict scanner that works in place
 * and keeps text fields as views into the input. When the scanner meets an escape, a byte above
 * 127 or nesting deeper than its limit, the text is read again by nlohmann::json and its result is
 * read the same way. Malformed text visits nothing on either path: the scanner collects every item
 * before any is delivered, and the full parser reads the whole document before its loop starts.
 */
#include "claims/activitylist.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace orvane::claims::detail {

namespace {

// A strict scanner of the list. It handles ASCII text without escapes; an
// escape or a byte above 127 sends the caller to the full JSON reader, so that
// both agree on what can be read. Activities are collected first and handed
// on only once the whole text has been read.
class ActivityScan {
public:
    // Read means the list was accepted. Unreadable means the text is not a JSON array this scanner
    // accepts. NeedsFullParser means the text holds something the scanner hands on rather than
    // judges.
    enum class Outcome { Read, Unreadable, NeedsFullParser };

    explicit ActivityScan(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    Outcome run(std::vector<ActivityItem>& items) {
        if (list(items)) return Outcome::Read;
        return m_fallback ? Outcome::NeedsFullParser : Outcome::Unreadable;
    }

private:
    // Beyond this depth the full parser decides, so the scanner's recursion depth stays bounded.
    static constexpr int kMaxDepth = 512;

    char peek() const { return m_p < m_end ? *m_p : '\0'; }
    bool consume(char c) {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }
    // Returns false so the failure unwinds through every caller at once; m_fallback then tells run
    // that the text was handed on, not refused.
    bool needsFullParser() {
        m_fallback = true;
        return false;
    }

    // Only top-level objects become activities; any other element is read over by value and yields
    // no item, as readByFullParser skips non-objects.
    bool list(std::vector<ActivityItem>& items) {
        skipSpace();
        if (!consume('[')) return false;
        skipSpace();
        if (consume(']')) return atEnd();
        while (true) {
            skipSpace();
            if (peek() == '{') {
                if (!activity(items)) return false;
            } else if (!value(1)) {
                return false;
            }
            skipSpace();
            if (consume(']')) return atEnd();
            if (!consume(',')) return false;
        }
    }
    // Text after the closing bracket, other than whitespace, makes the whole list unreadable.
    bool atEnd() {
        skipSpace();
        return m_p == m_end;
    }

    // On success `out` views the characters between the quotes in the input, which needs no copy
    // because escapes never reach this path.
    bool string(std::string_view& out) {
        if (!consume('"')) return false;
        const char* start = m_p;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(m_p - start));
                ++m_p;
                return true;
            }
            // An escape would need decoding and a high byte would need UTF-8 checks, so both are
            // left to the full parser rather than judged here.
            if (c == '\\' || c >= 0x80) return needsFullParser();
            // Raw control characters are invalid inside a JSON string, so the text is refused
            // outright.
            if (c < 0x20) return false;
            ++m_p;
        }
        return false;
    }

    // Follows the JSON number grammar: an optional minus, then a single 0 or a run of digits
    // starting 1 to 9, an optional fraction and an optional exponent. For "01", only "0" is taken
    // and the "1" then fails at the caller's next separator.
    bool number(std::string_view& out) {
        const char* start = m_p;
        consume('-');
        if (consume('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') ++m_p;
        } else {
            return false;
        }
        if (consume('.')) {
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++m_p;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-') ++m_p;
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++m_p;
        }
        out = std::string_view(start, static_cast<std::size_t>(m_p - start));
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // Reads over any JSON value without keeping it; depth counts nesting, and activity fields
    // start at 2 because they sit inside the list and an object.
    bool value(int depth) {
        if (depth > kMaxDepth) return needsFullParser();
        skipSpace();
        std::string_view ignored;
        switch (peek()) {
            case '"': return string(ignored);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            case '[': {
                ++m_p;
                skipSpace();
                if (consume(']')) return true;
                while (true) {
                    if (!value(depth + 1)) return false;
                    skipSpace();
                    if (consume(']')) return true;
                    if (!consume(',')) return false;
                }
            }
            case '{': {
                ++m_p;
                skipSpace();
                if (consume('}')) return true;
                while (true) {
                    skipSpace();
                    if (!string(ignored)) return false;
                    skipSpace();
                    if (!consume(':')) return false;
                    if (!value(depth + 1)) return false;
                    skipSpace();
                    if (consume('}')) return true;
                    if (!consume(',')) return false;
                }
            }
            // Any other first byte, including end of text, must start a number, and number rejects
            // it otherwise.
            default: return number(ignored);
        }
    }

    // A number value, or any other value read over (none).
    bool numberField(std::optional<double>& out) {
        // Cleared first so that a later duplicate key that is not a number leaves the field empty,
        // as the full parser's last-wins object would.
        out.reset();
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
            std::string_view n;
            if (!number(n)) return false;
            double v = 0;
            const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
            // A number that from_chars cannot hold, such as 1e999, is still read over but gives no
            // value.
            if (r.ec == std::errc()) out = v;
            return true;
        }
        return value(2);
    }

    // One activity object; a later duplicate key wins, as in every JSON reader.
    bool activity(std::vector<ActivityItem>& items) {
        ++m_p;  // '{'
        ActivityItem item;
        skipSpace();
        if (!consume('}')) {
            while (true) {
                skipSpace();
                std::string_view key;
                if (!string(key)) return false;
                skipSpace();
                if (!consume(':')) return false;
                skipSpace();
                if (key == "type") {
                    if (!numberField(item.type)) return false;
                } else if (key == "quantity") {
                    if (!numberField(item.quantity)) return false;
                } else if (key == "code" || key == "start") {
                    // code and start share one path; the reset makes a later non-text duplicate
                    // clear an earlier text value.
                    auto& field = key == "code" ? item.code : item.start;
                    field.reset();
                    if (peek() == '"') {
                        std::string_view s;
                        if (!string(s)) return false;
                        field = s;
                    } else if (!value(2)) {
                        return false;
                    }
                } else if (!value(2)) {
                    return false;
                }
                skipSpace();
                if (consume('}')) break;
                if (!consume(',')) return false;
            }
        }
        // Pushed only once the object closes, so a malformed object adds nothing.
        items.push_back(item);
        return true;
    }

    const char* m_p;
    const char* m_end;
    bool m_fallback = false;
};

// The fallback: the same four fields, each kept only when its JSON type fits. The views in each
// item point into `doc`, which outlives every sink call.
bool readByFullParser(std::string_view text, ActivitySink& sink) {
    // Parsing without exceptions gives a discarded value on malformed input, which fails here like
    // an unreadable scan.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return false;
    for (const auto& a : doc) {
        if (!a.is_object()) continue;
        ActivityItem item;
        if (const auto t = a.find("type"); t != a.end() && t->is_number()) item.type = t->get<double>();
        if (const auto q = a.find("quantity"); q != a.end() && q->is_number()) item.quantity = q->get<double>();
        if (const auto c = a.find("code"); c != a.end() && c->is_string()) item.code = c->get_ref<const std::string&>();
        if (const auto d = a.find("start"); d != a.end() && d->is_string()) item.start = d->get_ref<const std::string&>();
        sink.activity(item);
    }
    return true;
}

}  // namespace

bool readActivities(std::string_view activitiesJson, ActivitySink& sink) {
    // Reused per thread so that a run of claims reuses one buffer. Its views point into
    // activitiesJson and are consumed before return.
    thread_local std::vector<ActivityItem> items;
    items.clear();
    // Unreadable ends the call at once. Only NeedsFullParser reaches the full reader, which reads
    // the text again from the start.
    switch (ActivityScan(activitiesJson).run(items)) {
        case ActivityScan::Outcome::Read:
            for (const auto& item : items) sink.activity(item);
            return true;
        case ActivityScan::Outcome::Unreadable: return false;
        case ActivityScan::Outcome::NeedsFullParser: break;
    }
    return readByFullParser(activitiesJson, sink);
}

}  // namespace orvane::claims::detail
