/*
 * Unpacks a ZIP release package into a folder using libzip and POSIX calls. unpackPackage first
 * reads every entry's stat and attributes, checking each name with safeRelativePath and each Unix
 * file type, and writes nothing until all entries pass. It then creates folders through makeDirs
 * and streams files through writeEntry. writeEntry counts bytes against the entry's stated size
 * and the running total shared across entries. Each folder made or passed through is recorded and
 * fsynced at the end, after every file has been fsynced.
 */
#include "host/packagearchive.h"

#include "common/text.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace orvane::host {

namespace fs = std::filesystem;

namespace {

// zip_discard closes the archive without writing any changes, which suits a read-only open.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Owns a file descriptor and closes it on destruction. release hands the descriptor back so the
// caller can close it and check the result.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A relative path of plain components, or nothing when the name could reach
// outside the destination.
std::optional<fs::path> safeRelativePath(std::string_view name) {
    // Refuses empty or absolute names and any name with a backslash, colon or NUL before looking
    // at its components.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // One trailing slash marks a folder entry, so "bin/" becomes "bin". After that, any empty, "."
    // or ".." component refuses the name; "a//b", "./a" and "a/../b" all fail.
    if (name.back() == '/') name.remove_suffix(1);
    fs::path rel;
    for (const auto& part : text::split(name, '/')) {
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        rel /= part;
    }
    return rel;
}

Status damaged(const std::string& why) {
    return Status::failure("The update package cannot be unpacked: " + why, ErrorKind::InvalidInput);
}

// Opens with O_DIRECTORY, so p must be a folder; the fsync makes the entries created in it
// durable.
Status syncPath(const fs::path& p) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return Status::failure("Cannot flush " + p.string() + ": " + std::strerror(errno), ErrorKind::Io);
    return Status::success();
}

// Creates each level of rel under root in turn. A level that already exists is accepted only if
// lstat shows a real directory, so a file or a symlink in its place refuses the package. Each
// level goes into `created`, whether new or existing. An empty rel creates nothing.
Status makeDirs(const fs::path& root, const fs::path& rel, std::set<fs::path>& created) {
    fs::path at = root;
    for (const auto& part : rel) {
        at /= part;
        if (::mkdir(at.c_str(), 0755) != 0) {
            struct stat st {};
            if (errno != EEXIST || ::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return damaged("the folder " + rel.string() + " clashes with a file of the same name");
        }
        created.insert(at);
    }
    return Status::success();
}

Status writeEntry(zip_t* za, zip_uint64_t index, const fs::path& target, mode_t mode, std::uint64_t expected,
                  std::uint64_t& total, const UnpackLimits& limits, const std::string& name) {
    // O_EXCL with O_NOFOLLOW requires that the target not exist and not be a link. A second entry
    // with the same name therefore ends in EEXIST and is reported as a duplicate.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0) {
        if (errno == EEXIST) return damaged("the entry " + name + " appears twice");
        return Status::failure("Cannot create " + target.string() + ": " + std::strerror(errno), ErrorKind::Io);
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za, index, 0));
    if (!in) return damaged("the entry " + name + " cannot be read (" + zip_strerror(za) + ")");
    std::vector<char> buf(1 << 16);
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) return damaged("the entry " + name + " is corrupt (" + zip_file_strerror(in.get()) + ")");
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        total += static_cast<std::uint64_t>(n);
        // Checked before each chunk is written, so the excess never reaches disk. An entry
        // outgrowing its stated size, or pushing the shared total past maxTotalBytes, stops here.
        if (written > expected || total > limits.maxTotalBytes) return damaged("the entry " + name + " is larger than stated");
        // write may write only part of the chunk, so this loops until the whole chunk is out,
        // retrying on EINTR.
        for (zip_int64_t off = 0; off < n;) {
            const ssize_t w = ::write(out.get(), buf.data() + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return Status::failure("Cannot write " + target.string() + ": " + std::strerror(errno), ErrorKind::Io);
            }
            off += w;
        }
    }
    // An entry without a stated size has expected 0, so any data in it has already failed the
    // check above.
    if (written != expected) return damaged("the entry " + name + " is shorter than stated");
    // release hands the descriptor to an explicit close so that a close error is reported; Fd then
    // has nothing left to close.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
        return Status::failure("Cannot write " + target.string() + ": " + std::strerror(errno), ErrorKind::Io);
    return Status::success();
}

}  // namespace

Status unpackPackage(const fs::path& archive, const fs::path& destination, const UnpackLimits& limits) {
    int err = 0;
    // ZIP_CHECKCONS asks libzip to check the archive's consistency while opening it.
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return damaged("it is not a readable ZIP archive (" + why + ")");
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    // Both zero entries and the error value -1 refuse the package.
    if (count <= 0) return damaged("it is empty");
    if (static_cast<std::uint64_t>(count) > limits.maxEntries) return damaged("it has too many entries");

    // Every name is checked before anything is written.
    struct Entry {
        fs::path rel;
        bool dir;
        mode_t mode;
        std::uint64_t size;
        std::string name;
    };
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return damaged("entry " + std::to_string(i) + " cannot be read");
        const std::string name = st.name;
        const auto rel = safeRelativePath(name);
        if (!rel) return damaged("the entry \"" + name + "\" points outside the application folder");
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
        const bool dir = name.back() == '/';
        mode_t mode = dir ? 0755 : 0644;
        if (opsys == ZIP_OPSYS_UNIX) {
            // The upper 16 bits of the external attributes hold the Unix mode. A type of 0,
            // meaning none was recorded, is allowed.
            const mode_t unixMode = static_cast<mode_t>(attributes >> 16);
            const mode_t type = unixMode & S_IFMT;
            if (type == S_IFLNK) return damaged("the entry \"" + name + "\" is a symbolic link");
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return damaged("the entry \"" + name + "\" is not a plain file or folder");
            // Only the owner-execute bit is carried over, giving 0755; all other recorded
            // permission bits are dropped.
            if (!dir && (unixMode & S_IXUSR)) mode = 0755;
        }
        // An entry with no valid size is given 0, which makes any data in it fail writeEntry's
        // size check.
        entries.push_back({*rel, dir, mode, (st.valid & ZIP_STAT_SIZE) ? st.size : 0, name});
    }

    // The destination is seeded into the set because makeDirs only adds levels below it, yet it
    // too must be synced.
    std::set<fs::path> created{destination};
    std::uint64_t total = 0;
    // i equals the ZIP index, because entries holds every entry in archive order with none
    // skipped.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.dir) {
            if (auto ok = makeDirs(destination, e.rel, created); !ok) return ok;
            continue;
        }
        if (auto ok = makeDirs(destination, e.rel.parent_path(), created); !ok) return ok;
        if (auto ok = writeEntry(za.get(), i, destination / e.rel, e.mode, e.size, total, limits, e.name); !ok)
            return ok;
    }
    // Runs only after every file has been written and fsynced, so each folder is flushed once with
    // its final contents.
    for (const auto& dir : created)
        if (auto ok = syncPath(dir); !ok) return ok;
    return Status::success();
}

}  // namespace orvane::host
