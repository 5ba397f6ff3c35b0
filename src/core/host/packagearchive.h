#pragma once
// Unpacking a release package: a ZIP archive of the application's files.
//
// Only plain files and folders are written, each created new (never over an
// existing file and never through a link). An entry whose name is absolute,
// climbs out with "..", uses backslashes or a drive letter, or that is a
// symbolic link or other special file refuses the whole package.

#include "common/result.h"

#include <cstdint>
#include <filesystem>

namespace orvane::host {

struct UnpackLimits {
    std::uint64_t maxEntries = 100'000;
    std::uint64_t maxTotalBytes = 4ull << 30;
};

// Unpacks into `destination`, which must be an empty folder. Files keep the
// owner-execute bit of the archive (mode 0755, otherwise 0644) and are
// flushed to disk before the call returns.
Status unpackPackage(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     const UnpackLimits& limits = {});

}  // namespace orvane::host
