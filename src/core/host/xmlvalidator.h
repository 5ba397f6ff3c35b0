#pragma once
// Schema validation of Cost.Submission documents with libxml2.
//
// The document is parsed as a stream and validated as it is read, so memory
// stays near the size of the text. Nothing is ever loaded from the network or
// the disk: a DOCTYPE is refused before its internal subset is read (no
// entities, no external subset), XInclude is never processed and schema
// location hints are ignored. Each call builds its own schema and parser, so
// calls on several threads run in parallel.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host {

struct XmlValidationError {
    std::int32_t line = 0;    // 1-based line as the parser reports it; 0 when unknown
    std::int32_t column = 0;  // position within the line as the parser reports it
    std::string message;
};

struct XmlValidationResult {
    bool valid = false;
    std::vector<XmlValidationError> errors;  // empty when valid, else exactly one
};

// Documents above this size are refused unread; a batch is at most 5,000,000 bytes.
inline constexpr std::size_t kMaxValidatedXmlBytes = std::size_t{64} * 1024 * 1024;

// The text with every occurrence of the CommonTypes namespace declaration removed.
std::string stripCommonTypesDeclaration(std::string_view xml);

// Validates a whole document against the Cost.Submission schema. A document
// that is not well-formed, breaks the schema, carries a DOCTYPE or is too large
// is a result with valid false and its first error; only a failure of libxml2
// itself (no memory for its objects) fails the call.
Result<XmlValidationResult> validateCostSubmissionXml(std::string_view xml);

}  // namespace orvane::host
