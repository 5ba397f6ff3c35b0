/*
 * Converts between epoch milliseconds, UTC ISO-8601 text and local wall-clock fields. UTC
 * conversions use pure day arithmetic, while local ones go through mktime and localtime.
 * localToEpochMs caches, per thread, the start of each local hour that keeps one offset, so most
 * calls skip mktime; reloadTimeZone bumps a generation counter that makes every thread drop those
 * cached hours.
 */
#include "common/timeutil.h"

#include "common/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unordered_map>

namespace orvane::timeutil {

std::int64_t nowEpochMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Howard Hinnant's civil-date algorithms.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day ends its year and the day-of-year formula ignores
    // leap years; an era is 400 years, or 146097 days. 719468 is the day count from 0000-03-01 to
    // 1970-01-01, so 1970-01-01 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    // Inverse of daysFromCivil, shifting back to March-based years and splitting into 400-year
    // eras; months come back as 1–12 and days as 1–31.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

namespace {
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

std::string isoUtc(std::int64_t epochMs) {
    // Floor division keeps the time of day in [0, 86,400,000) for instants before 1970: -1 ms
    // gives 1969-12-31T23:59:59.999Z.
    const std::int64_t days = floorDiv(epochMs, 86400000);
    std::int64_t rem = epochMs - days * 86400000;
    int y, m, d;
    civilFromDays(days, y, m, d);
    const int hh = static_cast<int>(rem / 3600000);
    rem %= 3600000;
    const int mi = static_cast<int>(rem / 60000);
    rem %= 60000;
    const int ss = static_cast<int>(rem / 1000);
    const int ms = static_cast<int>(rem % 1000);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, hh, mi, ss, ms);
    return buf;
}

std::string isoUtcNow() { return isoUtc(nowEpochMs()); }

std::optional<std::int64_t> parseIsoUtc(std::string_view t) {
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        if (pos + n > t.size()) return false;
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = t[pos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        return true;
    };
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (!digits(0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    std::size_t pos = 10;
    std::int64_t offsetMs = 0;
    if (pos < t.size()) {
        if (t[pos] != 'T' && t[pos] != ' ') return std::nullopt;
        if (!digits(pos + 1, 2, h) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        if (pos < t.size() && t[pos] == ':') {
            if (!digits(pos + 1, 2, s)) return std::nullopt;
            pos += 3;
            if (pos < t.size() && t[pos] == '.') {
                ++pos;
                // Fraction digits are weighted 100, 10 and 1 ms; from the fourth on the weight is
                // 0, so ".5" reads as 500 ms and ".1234" as 123 ms.
                int scale = 100;
                while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
                    ms += (t[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
            }
        }
        if (pos < t.size()) {
            if (t[pos] == 'Z') {
                ++pos;
            } else if (t[pos] == '+' || t[pos] == '-') {
                int oh, om;
                if (!digits(pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(pos + 4, 2, om))
                    return std::nullopt;
                // The offset is subtracted from the result, so 10:00+04:00 becomes 06:00Z.
                offsetMs = (oh * 60 + om) * 60000LL * (t[pos] == '+' ? 1 : -1);
                pos += 6;
            } else {
                return std::nullopt;
            }
        }
        if (pos != t.size()) return std::nullopt;
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    return days * 86400000 + h * 3600000LL + mi * 60000LL + s * 1000LL + ms - offsetMs;
}

namespace {

std::int64_t mktimeMs(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // tm_isdst = -1 lets mktime decide whether daylight saving applies at that wall-clock time.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// Bumped when the zone may have changed; hours cached under an older zone are dropped.
std::atomic<std::uint64_t> g_zoneGeneration{1};

// The starts of local hours through which the zone keeps one offset (every
// hour but one that contains a transition), by year, month, day and hour.
struct HourCache {
    std::uint64_t generation = 0;
    std::unordered_map<std::uint64_t, std::optional<std::int64_t>> starts;  // none: not uniform
};

}  // namespace

std::int64_t localToEpochMs(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // mktime reloads the zone (a stat of the zone file) on every call; a year
    // of encounters has a million dates but fewer than nine thousand hours.
    if (minute < 0 || minute > 59 || second < 0 || second > 59 || month < 0 || month > 99 || day < 0 || day > 99 ||
        hour < 0 || hour > 99)
        return mktimeMs(year, month, day, hour, minute, second) + millisecond;
    // Each thread has its own cache, so no lock is needed; it is emptied when the zone generation
    // changes or it passes 200,000 hours.
    thread_local HourCache cache;
    const std::uint64_t generation = g_zoneGeneration.load(std::memory_order_relaxed);
    if (cache.generation != generation || cache.starts.size() > 200'000) {
        cache.starts.clear();
        cache.generation = generation;
    }
    // The year fills the high 32 bits and month·1,000,000 + day·1,000 + hour the low ones, which
    // the 0–99 guards keep distinct: 2024-03-01 hour 9 gives (2024 << 32) | 3,001,009.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(year)) << 32) |
                              static_cast<std::uint64_t>(month * 1'000'000 + day * 1'000 + hour);
    auto [it, fresh] = cache.starts.try_emplace(key);
    if (fresh) {
        const std::int64_t start = mktimeMs(year, month, day, hour, 0, 0);
        // An hour counts as uniform only if 59:59 lies exactly 3,599 seconds after its start; an
        // hour containing a transition stores none, and every time in it goes to mktime.
        if (mktimeMs(year, month, day, hour, 59, 59) - start == 3'599'000) it->second = start;
    }
    if (!it->second) return mktimeMs(year, month, day, hour, minute, second) + millisecond;
    // With that hour cached, 09:15:30.250 adds 15·60,000 + 30·1,000 + 250 = 930,250 ms to the
    // hour's start.
    return *it->second + minute * 60'000LL + second * 1000LL + millisecond;
}

LocalTime epochMsToLocal(std::int64_t epochMs) {
    // Floor division keeps the millisecond field within 0–999 before 1970: -1 ms gives second -1
    // and millisecond 999.
    const std::time_t secs = static_cast<std::time_t>(floorDiv(epochMs, 1000));
    std::tm tm{};
    platform::localTime(secs, tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(epochMs - static_cast<std::int64_t>(secs) * 1000)};
}

void reloadTimeZone() {
    platform::reloadTimeZone();
    // Each thread compares this counter on its next localToEpochMs call and clears its own cache
    // when it differs.
    g_zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orvane::timeutil
