#pragma once
// Cutting claim elements out of a document by string search, never parsing the
// document as a whole: every claim is cut from its start tag to the first
// "</Claim>" after it and handed to the claim reader on its own.

#include "claims/documentwindow.h"

#include <cstdint>
#include <string_view>

namespace orvane::claims {

class ClaimReader;
class RunSets;
class ScanSink;

inline constexpr std::string_view kClaimOpen = "<Claim";
inline constexpr std::string_view kClaimClose = "</Claim>";

// Whether the "<Claim" at `at` starts a claim element: it is followed by ">" or
// by white space and a tag that does not close itself ("<Claim />"). Not the
// start tag of Claims or Claim.Submission, nor "<Claim" at the very end.
bool isClaimStartTag(std::string_view text, std::size_t at);

// Number of claim start tags in the document; rewinds the window afterwards.
std::int64_t countClaimElements(DocumentWindow& window);

// Cuts and reads every claim of a document, reporting to `sink` in document
// order; claim-level problems are reported there and the scan goes on.
void scanClaims(DocumentWindow& window, ClaimReader& reader, RunSets& sets, ScanSink& sink);
// The same, reporting the number of claim start tags to the sink first.
void scanDocument(DocumentWindow& window, ClaimReader& reader, RunSets& sets, ScanSink& sink);

}  // namespace orvane::claims
