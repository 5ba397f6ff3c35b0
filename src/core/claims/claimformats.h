#pragma once
// Claim files and the documents in them: a plain XML file, a gzip-compressed
// one or a ZIP archive of XML files, recognised by name (and, for an unknown
// name, by content).

#include "claims/documenttext.h"
#include "claims/importprogress.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::claims {

// A file of a run: on disk, or already in memory (dropped files, tests).
struct ClaimFile {
    std::string name;                  // the file's name as shown and matched ("claims.xml.gz")
    std::filesystem::path path;        // read when `data` is absent
    std::optional<std::string> data;

    static ClaimFile fromPath(const std::filesystem::path& path);
    static ClaimFile fromBytes(std::string name, std::string bytes);
};

enum class ClaimFileFormat { Xml, Gzip, Zip, Unknown };

// From the file name, without regard to case: ".xml"; ".gz" or ".gzip"; ".zip".
ClaimFileFormat detectClaimFileFormat(std::string_view fileName);

struct ClaimDocument {
    std::string filename;
    DocumentText content;
    // Set for a plain file on disk: the document is that file's text, read in
    // chunks while it is scanned instead of being loaded first (content stays empty).
    std::filesystem::path file;
};

// The most text one file may hold once decompressed (for a ZIP archive, all of
// its XML entries together): half of the machine's physical memory, at most 4 GB.
std::uint64_t maxDocumentBytes();

// The text documents of a file; `onPhase` hears Decompressing first. A document
// with a UTF-16 byte-order mark is decoded to UTF-8. Fails with kind Io when
// the file cannot be read and InvalidInput when its content is not what its
// name says, holds no claim documents, or would exceed `limit` bytes of text
// (checked before the room is taken, where the file declares its sizes).
Result<std::vector<ClaimDocument>> extractClaimDocuments(const ClaimFile& file,
                                                         const std::function<void(ImportPhase)>& onPhase = {},
                                                         std::uint64_t limit = maxDocumentBytes());

}  // namespace orvane::claims
