#pragma once
// Whole-file reading and writing for the host commands and the tools that save
// or check submission files.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::host {

// Writes `bytes` to `path`, creating or replacing the file. The bytes go to a
// temporary file beside it that then takes the file's place, so a failure
// never leaves a half-written file behind, nor harms the file it would have
// replaced. The failure message is the operating system's reason.
Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; a file above `maxBytes` is refused unread (ErrorKind::InvalidInput).
// The failure message names the file and the reason.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace orvane::host
