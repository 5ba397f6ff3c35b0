#pragma once
// Claim files for tests: Shafafiya claim XML built from a few parameters, and
// the gzip and ZIP forms a claim file comes in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// What a built claim varies in. Every claim has Gross 150.5, PatientShare 10,
// Net 140.5, provider and facility MF100, patient P1, an encounter from
// 01/02/2024 09:30 to 10:00, a principal diagnosis J06.9, and CPT (type 3)
// activities coded 99210, 99211, ... with net 10, 11, ...
struct ClaimSpec {
    std::string id = "C1";  // empty leaves the ID element out
    int activities = 1;
    std::string clinician = "D100";
    int encounterType = 1;
};

std::string claimXml(const ClaimSpec& c);
inline std::string claimXml(std::string id) { return claimXml(ClaimSpec{.id = std::move(id)}); }

// A Claim.Submission document around claim elements.
std::string submission(const std::string& claims);
// A submission of `n` claims with IDs C{firstId} to C{firstId + n - 1}.
std::string submissionOf(int n, int firstId = 1);

std::string gzipBytes(const std::string& data);
// A ZIP archive of (name, content) entries; a name ending in "/" is a folder.
// `scratch` is where the archive is written on its way.
std::string zipBytes(const std::filesystem::path& scratch,
                     const std::vector<std::pair<std::string, std::string>>& entries);

// UTF-8 text as UTF-16 with its byte-order mark.
std::string utf16Bytes(const std::string& utf8, bool bigEndian);
// A gzip stream of about `compressedBytes` that inflates to about a thousand
// times as many zeros; built from one repeated deflate block, so it is quick
// to make whatever its inflated size.
std::string gzipOfZeros(std::uint64_t compressedBytes);
// A ZIP archive of one entry, with a second central-directory entry that
// points at the same stored data under the name `secondName` (same length as
// the first entry's name).
std::string overlappingZip(const std::string& singleEntryZip, const std::string& secondName);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvane::testing
