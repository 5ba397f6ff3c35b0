/*
 * Reads and writes whole files with C stdio. A write goes to a uniquely named sibling file, which
 * is flushed and closed and only then renamed over the target; on any failure the sibling is
 * removed. A read checks the size first and refuses a file above the caller's limit before opening
 * it.
 */
#include "host/fileaccess.h"

#include "common/text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace orvane::host {

namespace {

std::string osReason(int error) { return std::generic_category().message(error); }

// Unique among the calls of this process; the clock part keeps processes apart.
std::filesystem::path temporarySibling(const std::filesystem::path& path) {
    // The atomic fetch_add gives each call in this process its own number, even across threads;
    // "out.xml" becomes something like "out.xml.part-<tick>-<n>".
    static std::atomic<unsigned> counter{0};
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path tmp = path;
    tmp += ".part-" + std::to_string(tick) + "-" + std::to_string(counter.fetch_add(1));
    return tmp;
}

}  // namespace

Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path tmp = temporarySibling(path);
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (f == nullptr) return Status::failure(osReason(errno), ErrorKind::Io);
    // Keeps the first errno seen: a later flush or close failure does not overwrite it, and fclose
    // runs even after a failed write.
    int error = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) error = errno;
    if (std::fflush(f) != 0 && error == 0) error = errno;
    if (std::fclose(f) != 0 && error == 0) error = errno;
    std::error_code ec;
    if (error == 0) {
        std::filesystem::rename(tmp, path, ec);
        if (!ec) return Status::success();
    }
    std::filesystem::remove(tmp, ec);
    // The message is the saved errno's text, or the rename's reason when every write step
    // succeeded.
    return Status::failure(error != 0 ? osReason(error) : ec.message(), ErrorKind::Io);
}

Result<std::string> readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return Result<std::string>::failure(path.string() + ": " + ec.message(),
                                                ec == std::errc::no_such_file_or_directory ? ErrorKind::NotFound
                                                                                            : ErrorKind::Io);
    if (size > maxBytes)
        return Result<std::string>::failure(path.string() + ": the file is " +
                                                text::groupDigits(static_cast<std::int64_t>(size)) +
                                                " bytes, above the limit of " +
                                                text::groupDigits(static_cast<std::int64_t>(maxBytes)) + " bytes",
                                            ErrorKind::InvalidInput);
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return Result<std::string>::failure(path.string() + ": " + osReason(errno), ErrorKind::Io);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // An empty file skips fread and yields an empty string. A file that grew after its size was
    // taken is read only up to that size.
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    const int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error != 0) return Result<std::string>::failure(path.string() + ": " + osReason(error), ErrorKind::Io);
    bytes.resize(got);  // a file that shrank while it was read
    return bytes;
}

}  // namespace orvane::host
