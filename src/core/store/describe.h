#pragma once
// Field descriptions of record structs, and the two encodings built from them:
// JSON with the record's field names (export, the audit pack, generic updates)
// and a compact binary body for the store.
//
// A record type lists its fields once:
//   template <> struct Describe<Workspace> {
//       static constexpr auto fields = std::make_tuple(ORVANE_FIELD(Workspace, id), ...);
//   };
// std::optional fields are absent when empty (left out of JSON, a presence byte
// in binary). Binary bodies list the fields in declaration order, so fields are
// only ever appended: an older body simply lacks the trailing fields, which then
// keep their defaults.

#include "store/storeerror.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace orvane::store {

using Json = nlohmann::json;

template <class T, class M>
struct FieldDesc {
    const char* name;
    M T::*member;
    using Owner = T;
    using Type = M;
};

template <class T>
struct Describe;  // specialised per record type

#define ORVANE_FIELD(Type, member) \
    ::orvane::store::FieldDesc<Type, decltype(Type::member)> { #member, &Type::member }

template <class T>
concept Described = requires { Describe<T>::fields; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T, class F>
constexpr void forEachField(F&& f) {
    std::apply([&](const auto&... fd) { (f(fd), ...); }, Describe<T>::fields);
}

template <class T>
constexpr std::size_t fieldCount() {
    return std::tuple_size_v<std::decay_t<decltype(Describe<T>::fields)>>;
}

// ---------------------------------------------------------------- JSON

template <class V>
void valueToJson(const V& v, Json& out);

template <class T>
    requires Described<T>
Json toJson(const T& record) {
    Json out = Json::object();
    forEachField<T>([&](const auto& fd) {
        const auto& value = record.*(fd.member);
        using M = std::decay_t<decltype(value)>;
        if constexpr (IsOptional<M>::value) {
            if (value) valueToJson(*value, out[fd.name]);
        } else {
            valueToJson(value, out[fd.name]);
        }
    });
    return out;
}

template <class V>
void valueToJson(const V& v, Json& out) {
    if constexpr (std::is_same_v<V, Json>) {
        out = v;
    } else if constexpr (Described<V>) {
        out = toJson(v);
    } else if constexpr (IsOptional<V>::value) {
        if (v) valueToJson(*v, out); else out = nullptr;
    } else if constexpr (IsVector<V>::value) {
        out = Json::array();
        for (const auto& e : v) {
            Json j;
            valueToJson(e, j);
            out.push_back(std::move(j));
        }
    } else if constexpr (IsMap<V>::value) {
        out = Json::object();
        for (const auto& [k, e] : v) {
            std::string key;
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, std::string>) key = k; else key = std::to_string(k);
            valueToJson(e, out[key]);
        }
    } else if constexpr (std::is_same_v<V, double>) {
        if (std::isfinite(v)) out = v; else out = nullptr;  // JSON has no NaN; it reads back as null
    } else {
        out = v;
    }
}

template <class V>
void valueFromJson(const Json& j, V& v);

template <class T>
    requires Described<T>
void fromJsonInto(const Json& j, T& record) {
    if (!j.is_object()) throw StoreError(StoreError::Kind::Corrupt, "record is not a JSON object");
    forEachField<T>([&](const auto& fd) {
        auto& value = record.*(fd.member);
        using M = std::decay_t<decltype(value)>;
        const auto it = j.find(fd.name);
        if constexpr (IsOptional<M>::value) {
            if (it == j.end() || it->is_null()) {
                value.reset();
            } else {
                typename M::value_type inner{};
                valueFromJson(*it, inner);
                value = std::move(inner);
            }
        } else {
            if (it == j.end() || it->is_null()) return;  // keeps the type's default
            valueFromJson(*it, value);
        }
    });
}

template <class T>
    requires Described<T>
T fromJson(const Json& j) {
    T record{};
    fromJsonInto(j, record);
    return record;
}

template <class V>
void valueFromJson(const Json& j, V& v) {
    auto mismatch = [&] {
        throw StoreError(StoreError::Kind::Corrupt, "unexpected JSON value " + j.dump());
    };
    if constexpr (std::is_same_v<V, Json>) {
        v = j;
    } else if constexpr (Described<V>) {
        fromJsonInto(j, v);
    } else if constexpr (IsOptional<V>::value) {
        if (j.is_null()) { v.reset(); return; }
        typename V::value_type inner{};
        valueFromJson(j, inner);
        v = std::move(inner);
    } else if constexpr (IsVector<V>::value) {
        if (!j.is_array()) mismatch();
        v.clear();
        v.reserve(j.size());
        for (const auto& e : j) {
            typename V::value_type item{};
            valueFromJson(e, item);
            v.push_back(std::move(item));
        }
    } else if constexpr (IsMap<V>::value) {
        if (!j.is_object()) mismatch();
        v.clear();
        using K = typename V::key_type;
        for (auto it = j.begin(); it != j.end(); ++it) {
            typename V::mapped_type item{};
            valueFromJson(it.value(), item);
            if constexpr (std::is_same_v<K, std::string>) {
                v.emplace(it.key(), std::move(item));
            } else {
                try {
                    v.emplace(static_cast<K>(std::stoll(it.key())), std::move(item));
                } catch (const std::exception&) {
                    mismatch();
                }
            }
        }
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (!j.is_string()) mismatch();
        v = j.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<V, bool>) {
        if (!j.is_boolean()) mismatch();
        v = j.get<bool>();
    } else if constexpr (std::is_floating_point_v<V>) {
        if (!j.is_number()) mismatch();
        v = j.get<V>();
    } else if constexpr (std::is_integral_v<V>) {
        if (!j.is_number()) mismatch();
        if (j.is_number_float()) v = static_cast<V>(std::llround(j.get<double>())); else v = j.get<V>();
    } else {
        static_assert(sizeof(V) == 0, "unsupported record field type");
    }
}

// ---------------------------------------------------------------- binary

namespace binary {

inline constexpr unsigned char kFormatV1 = 0x01;

// Long strings repeated within one record (an encounter's id and cost-centre id
// on each of its cost lines) are written once and referred back to by position.
// Short ones are cheaper to write again than to look up.
inline constexpr std::size_t kBackReferenceMinLength = 8;
class Writer {
public:
    // Appends to `out`; the bytes land in `out` when the writer is destroyed or finish() is called.
    explicit Writer(std::string& out) : m_out(out), m_size(out.size()) {
        if (m_out.size() < m_size + 256) m_out.resize(m_size + 256);
    }
    ~Writer() { finish(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void finish() { m_out.resize(m_size); }

    void varint(std::uint64_t v) {
        reserve(10);
        char* p = m_out.data() + m_size;
        while (v >= 0x80) {
            *p++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<char>(v);
        m_size = static_cast<std::size_t>(p - m_out.data());
    }
    void svarint(std::int64_t v) { varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
    void byte(unsigned char b) {
        reserve(1);
        m_out[m_size++] = static_cast<char>(b);
    }
    void real(double d) {
        reserve(8);
        std::memcpy(m_out.data() + m_size, &d, 8);
        m_size += 8;
    }
    void str(std::string_view s) {
        if (s.size() >= kBackReferenceMinLength) {
            for (std::size_t i = 0; i < m_seenCount; ++i) {
                if (m_seen[i] == s) {
                    varint((static_cast<std::uint64_t>(i) << 1) | 1u);
                    return;
                }
            }
            if (m_seenCount < kMaxSeen) m_seen[m_seenCount++] = s;
        }
        varint(static_cast<std::uint64_t>(s.size()) << 1);
        reserve(s.size());
        std::memcpy(m_out.data() + m_size, s.data(), s.size());
        m_size += s.size();
    }
    // A text made for the write (a JSON dump): kept alive with the writer, since
    // a later text may be written as a back-reference to it.
    void ownedStr(std::string s) {
        m_owned.push_back(std::move(s));
        str(m_owned.back());
    }

private:
    static constexpr std::size_t kMaxSeen = 48;
    void reserve(std::size_t n) {
        if (m_size + n > m_out.size()) m_out.resize(std::max(m_out.size() * 2, m_size + n + 256));
    }
    std::string& m_out;
    std::size_t m_size;
    std::array<std::string_view, kMaxSeen> m_seen;  // views into the record being written or m_owned
    std::size_t m_seenCount = 0;
    std::deque<std::string> m_owned;  // a deque keeps earlier elements in place
};

class Reader {
public:
    Reader(const char* data, std::size_t size) : m_p(data), m_end(data + size) {}

    bool atEnd() const { return m_p >= m_end; }
    const char* position() const { return m_p; }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        int shift = 0;
        while (true) {
            need(1);
            const unsigned char b = static_cast<unsigned char>(*m_p++);
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
            shift += 7;
            if (shift > 63) corrupt();
        }
    }
    std::int64_t svarint() {
        const std::uint64_t u = varint();
        return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
    }
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(*m_p++);
    }
    double real() {
        need(8);
        double d;
        std::memcpy(&d, m_p, 8);
        m_p += 8;
        return d;
    }
    std::string_view str() {
        const std::uint64_t tag = varint();
        if (tag & 1) {
            const std::uint64_t idx = tag >> 1;
            if (idx >= m_seenCount) corrupt();
            return m_seen[idx];
        }
        const std::uint64_t len = tag >> 1;
        need(len);
        std::string_view s(m_p, len);
        m_p += len;
        if (s.size() >= kBackReferenceMinLength && m_seenCount < kMaxSeen) m_seen[m_seenCount++] = s;
        return s;
    }
    [[noreturn]] static void corrupt() { throw StoreError(StoreError::Kind::Corrupt, "corrupt record body"); }

private:
    static constexpr std::size_t kMaxSeen = 48;
    void need(std::uint64_t n) const {
        if (static_cast<std::uint64_t>(m_end - m_p) < n) corrupt();
    }
    const char* m_p;
    const char* m_end;
    std::array<std::string_view, kMaxSeen> m_seen;
    std::size_t m_seenCount = 0;
};

template <class V>
void write(Writer& w, const V& v);

template <class T>
    requires Described<T>
void writeStruct(Writer& w, const T& record) {
    w.varint(fieldCount<T>());
    forEachField<T>([&](const auto& fd) { write(w, record.*(fd.member)); });
}

template <class V>
void write(Writer& w, const V& v) {
    if constexpr (std::is_same_v<V, Json>) {
        w.ownedStr(v.dump());
    } else if constexpr (Described<V>) {
        writeStruct(w, v);
    } else if constexpr (IsOptional<V>::value) {
        if (v) {
            w.byte(1);
            write(w, *v);
        } else {
            w.byte(0);
        }
    } else if constexpr (IsVector<V>::value) {
        w.varint(v.size());
        for (const auto& e : v) write(w, e);
    } else if constexpr (IsMap<V>::value) {
        w.varint(v.size());
        for (const auto& [k, e] : v) {
            write(w, k);
            write(w, e);
        }
    } else if constexpr (std::is_same_v<V, std::string>) {
        w.str(v);
    } else if constexpr (std::is_same_v<V, bool>) {
        w.byte(v ? 1 : 0);
    } else if constexpr (std::is_floating_point_v<V>) {
        w.real(static_cast<double>(v));
    } else if constexpr (std::is_integral_v<V>) {
        w.svarint(static_cast<std::int64_t>(v));
    } else {
        static_assert(sizeof(V) == 0, "unsupported record field type");
    }
}

template <class V>
void read(Reader& r, V& v);

template <class T>
    requires Described<T>
void readStruct(Reader& r, T& record) {
    const std::uint64_t stored = r.varint();
    std::size_t index = 0;
    forEachField<T>([&](const auto& fd) {
        auto& value = record.*(fd.member);
        if (index < stored) {
            read(r, value);
        } else {
            static const T defaults{};
            value = defaults.*(fd.member);
        }
        ++index;
    });
    if (stored > fieldCount<T>()) Reader::corrupt();  // written by a newer version
}

template <class V>
void read(Reader& r, V& v) {
    if constexpr (std::is_same_v<V, Json>) {
        const auto s = r.str();
        v = Json::parse(s.begin(), s.end(), nullptr, false);
        if (v.is_discarded()) Reader::corrupt();
    } else if constexpr (Described<V>) {
        readStruct(r, v);
    } else if constexpr (IsOptional<V>::value) {
        if (r.byte()) {
            if (!v) v.emplace();
            read(r, *v);
        } else {
            v.reset();
        }
    } else if constexpr (IsVector<V>::value) {
        const std::uint64_t n = r.varint();
        if (n > (1u << 28)) Reader::corrupt();
        v.resize(static_cast<std::size_t>(n));  // reuses the elements already there
        for (auto& e : v) read(r, e);
    } else if constexpr (IsMap<V>::value) {
        const std::uint64_t n = r.varint();
        v.clear();
        for (std::uint64_t i = 0; i < n; ++i) {
            typename V::key_type k{};
            read(r, k);
            typename V::mapped_type e{};
            read(r, e);
            v.emplace(std::move(k), std::move(e));
        }
    } else if constexpr (std::is_same_v<V, std::string>) {
        const auto s = r.str();
        // A reused record often holds the same text already (bucket, cost type, workspace).
        if (std::string_view(v) != s) v.assign(s.data(), s.size());
    } else if constexpr (std::is_same_v<V, bool>) {
        v = r.byte() != 0;
    } else if constexpr (std::is_floating_point_v<V>) {
        v = static_cast<V>(r.real());
    } else if constexpr (std::is_integral_v<V>) {
        v = static_cast<V>(r.svarint());
    } else {
        static_assert(sizeof(V) == 0, "unsupported record field type");
    }
}

// Whether a value's encoding holds no text: texts take part in the
// back-references of a body, so one of them cannot be rewritten on its own.
template <class V>
inline constexpr bool kTextFree = std::is_arithmetic_v<V>;
template <class V>
inline constexpr bool kTextFree<std::optional<V>> = kTextFree<V>;

}  // namespace binary

// A record body: binary (first byte 0x01) or JSON text (first byte '{').
template <class T>
    requires Described<T>
void encodeBody(const T& record, std::string& out) {
    out.clear();
    out.push_back(static_cast<char>(binary::kFormatV1));
    binary::Writer w(out);
    binary::writeStruct(w, record);
    w.finish();
}

template <class T>
    requires Described<T>
void decodeBodyInto(std::string_view body, T& record) {
    if (body.empty()) binary::Reader::corrupt();
    if (body.front() == '{') {
        Json j = Json::parse(body.begin(), body.end(), nullptr, false);
        if (j.is_discarded()) binary::Reader::corrupt();
        record = T{};
        fromJsonInto(j, record);
        return;
    }
    if (static_cast<unsigned char>(body.front()) != binary::kFormatV1) binary::Reader::corrupt();
    binary::Reader r(body.data() + 1, body.size() - 1);
    binary::readStruct(r, record);
}

// Rewrites one field of a binary body and keeps every other byte, for bulk
// edits of one field over many records: the fields before it are read only to
// find where it starts. False (and `out` of no use) when the body is JSON or
// was written before the field existed; the caller then decodes and encodes
// the whole record.
template <class T, class M>
    requires Described<T> && binary::kTextFree<M>
bool patchBodyField(std::string_view body, M T::*member, const M& value, std::string& out) {
    if (body.empty() || static_cast<unsigned char>(body.front()) != binary::kFormatV1) return false;
    binary::Reader r(body.data() + 1, body.size() - 1);
    const std::uint64_t stored = r.varint();
    if (stored > fieldCount<T>()) binary::Reader::corrupt();
    thread_local T skipped{};  // the fields before, read to pass over them; reused for its buffers
    std::uint64_t index = 0;
    const char* begin = nullptr;
    const char* end = nullptr;
    forEachField<T>([&](const auto& fd) {
        if (begin || index++ >= stored) return;
        if constexpr (std::is_same_v<typename std::decay_t<decltype(fd)>::Type, M>) {
            if (fd.member == member) {
                begin = r.position();
                binary::read(r, skipped.*(fd.member));
                end = r.position();
                return;
            }
        }
        binary::read(r, skipped.*(fd.member));
    });
    if (!begin) return false;
    out.assign(body.data(), static_cast<std::size_t>(begin - body.data()));
    {
        binary::Writer w(out);
        binary::write(w, value);
    }
    out.append(end, static_cast<std::size_t>(body.data() + body.size() - end));
    return true;
}

}  // namespace orvane::store
