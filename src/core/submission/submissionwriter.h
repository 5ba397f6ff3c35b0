#pragma once
// The Cost.Submission document as text: the header and the writer.

#include "common/result.h"
#include "submission/submissionmodel.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane::submission {

struct WriteOptions {
    bool includeDeclaration = true;  // <?xml version="1.0" encoding="UTF-8"?>
    // One element per line, indented two spaces per depth, lines joined with a
    // line feed (none after the last); without it the document is one line.
    bool prettyPrint = true;
};

// Sender = the facility ID, receiver "HAAD", transaction date = now as local DoH date-time.
SubmissionHeader buildSubmissionHeader(std::string senderId, std::int64_t recordCount,
                                       std::string dispositionFlag = std::string(DispositionFlag::Test));

// The document of `claims` under `header`, and its summary. Fails only for a
// date that cannot be read: "Invalid date: {value}".
Result<SubmissionBuildResult> writeCostSubmissionXml(const SubmissionHeader& header,
                                                     std::span<const SubmissionClaim> claims,
                                                     const WriteOptions& options = {});

// The same into `xml`, which is cleared first and whose memory is reused: a
// batcher writing document after document into one buffer spares the system
// from handing it fresh pages each time.
Result<SubmissionSummary> writeCostSubmissionXmlInto(std::string& xml, const SubmissionHeader& header,
                                                     std::span<const SubmissionClaim> claims,
                                                     const WriteOptions& options = {});

// The figures of a document without writing it.
SubmissionSummary summarizeClaims(std::span<const SubmissionClaim> claims);

}  // namespace orvane::submission
