#include "submission/principalprocedure.h"

#include "common/text.h"
#include "reference/vocabulary.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace orvane::submission {

namespace {

// A strict scanner of the activity list that finds each activity's "type" and
// "code" without building a document. It handles ASCII text without escapes,
// which is what the claim import writes; anything else (an escape, a byte
// above 127) sends the caller to the full JSON parser, so both agree on what
// can be read.
class ActivityScan {
public:
    enum class Outcome { Read, Unreadable, NeedsFullParser };

    explicit ActivityScan(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    Outcome run(std::vector<std::string>& codes) {
        if (list(codes)) return Outcome::Read;
        return m_fallback ? Outcome::NeedsFullParser : Outcome::Unreadable;
    }

private:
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
    static bool fail() { return false; }
    bool needsFullParser() {
        m_fallback = true;
        return false;
    }

    bool list(std::vector<std::string>& codes) {
        skipSpace();
        if (!consume('[')) return fail();
        skipSpace();
        if (consume(']')) return atEnd();
        while (true) {
            skipSpace();
            if (peek() == '{') {
                if (!activity(codes)) return false;
            } else if (!value(1)) {
                return false;
            }
            skipSpace();
            if (consume(']')) return atEnd();
            if (!consume(',')) return fail();
        }
    }
    bool atEnd() {
        skipSpace();
        return m_p == m_end;
    }

    bool string(std::string_view& out) {
        if (!consume('"')) return fail();
        const char* start = m_p;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(m_p - start));
                ++m_p;
                return true;
            }
            if (c == '\\' || c >= 0x80) return needsFullParser();
            if (c < 0x20) return fail();
            ++m_p;
        }
        return fail();
    }

    bool number(std::string_view& out) {
        const char* start = m_p;
        consume('-');
        if (consume('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') ++m_p;
        } else {
            return fail();
        }
        if (consume('.')) {
            if (!(peek() >= '0' && peek() <= '9')) return fail();
            while (peek() >= '0' && peek() <= '9') ++m_p;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-') ++m_p;
            if (!(peek() >= '0' && peek() <= '9')) return fail();
            while (peek() >= '0' && peek() <= '9') ++m_p;
        }
        out = std::string_view(start, static_cast<std::size_t>(m_p - start));
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return fail();
        m_p += word.size();
        return true;
    }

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
                    if (!consume(',')) return fail();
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
                    if (!consume(':')) return fail();
                    if (!value(depth + 1)) return false;
                    skipSpace();
                    if (consume('}')) return true;
                    if (!consume(',')) return fail();
                }
            }
            default: return number(ignored);
        }
    }

    // One activity object; a later duplicate key wins, as in every JSON reader.
    bool activity(std::vector<std::string>& codes) {
        ++m_p;  // '{'
        bool isCpt = false;
        std::optional<std::string_view> code;
        skipSpace();
        if (!consume('}')) {
            while (true) {
                skipSpace();
                std::string_view key;
                if (!string(key)) return false;
                skipSpace();
                if (!consume(':')) return fail();
                skipSpace();
                if (key == "type") {
                    isCpt = false;
                    if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                        std::string_view n;
                        if (!number(n)) return false;
                        isCpt = isThree(n);
                    } else if (!value(2)) {
                        return false;
                    }
                } else if (key == "code") {
                    code.reset();
                    if (peek() == '"') {
                        std::string_view s;
                        if (!string(s)) return false;
                        code = s;
                    } else if (!value(2)) {
                        return false;
                    }
                } else if (!value(2)) {
                    return false;
                }
                skipSpace();
                if (consume('}')) break;
                if (!consume(',')) return fail();
            }
        }
        if (isCpt && code) {
            const auto trimmed = text::trimView(*code);
            if (!trimmed.empty()) codes.emplace_back(trimmed);
        }
        return true;
    }

    static bool isThree(std::string_view n) {
        if (n == "3") return true;
        double v = 0;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
        return r.ec == std::errc() && v == 3.0;
    }

    const char* m_p;
    const char* m_end;
    bool m_fallback = false;
};

std::optional<std::vector<std::string>> cptCodesByFullParser(std::string_view text) {
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    std::vector<std::string> codes;
    for (const auto& a : doc) {
        if (!a.is_object()) continue;
        const auto type = a.find("type");
        if (type == a.end() || !type->is_number() || type->get<double>() != 3.0) continue;
        const auto code = a.find("code");
        if (code == a.end() || !code->is_string()) continue;
        const auto trimmed = text::trimView(code->get_ref<const std::string&>());
        if (!trimmed.empty()) codes.emplace_back(trimmed);
    }
    return codes;
}

}  // namespace

std::optional<std::vector<std::string>> cptCodesOfActivities(std::string_view activitiesJson) {
    std::vector<std::string> codes;
    switch (ActivityScan(activitiesJson).run(codes)) {
        case ActivityScan::Outcome::Read: return codes;
        case ActivityScan::Outcome::Unreadable: return std::nullopt;
        case ActivityScan::Outcome::NeedsFullParser: break;
    }
    return cptCodesByFullParser(activitiesJson);
}

bool isTheatreProcedure(std::string_view code) {
    const auto bucket = reference::cptRangeBucket(code);
    return bucket && (*bucket == reference::bucket::OR || *bucket == reference::bucket::SPS);
}

std::optional<std::string> principalProcedureCode(std::string_view activitiesJson) {
    const auto codes = cptCodesOfActivities(activitiesJson);
    if (!codes || codes->empty()) return std::nullopt;
    for (const auto& code : *codes)
        if (isTheatreProcedure(code)) return code;
    return codes->front();
}

std::optional<std::string> principalProcedureCode(const store::Claim& claim) {
    return principalProcedureCode(claim.activitiesJson);
}

}  // namespace orvane::submission
