#pragma once
// Synthetic Shafafiya claim files for the import benchmarks: realistic claims
// of about 2.2 KB with several diagnoses and activities, some activities with
// observations, written as plain XML or gzip without holding the file in memory.

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::bench {

struct GeneratedFile {
    std::filesystem::path path;
    std::int64_t claims = 0;
    std::uint64_t xmlBytes = 0;   // size of the XML text
    std::uint64_t fileBytes = 0;  // size on disk
};

// One claim element, indented as exported by claim systems. The same index and seed give the same claim.
std::string generateClaim(std::int64_t index, std::uint32_t seed = 1);

// A Claim.Submission file of `claims` claims; gzip-compressed when `gzip`.
GeneratedFile writeClaimsFile(const std::filesystem::path& path, std::int64_t claims, bool gzip,
                              std::uint32_t seed = 1);

}  // namespace orvane::bench
