#pragma once
// The Cost.Submission XML schema that the validator applies, and the DoH
// CommonTypes namespace that the builder declares on the root element.

#include <string_view>

namespace orvane::host {

// The namespace the DoH Cost.Submission schema imports its date-time types
// from. The builder declares exactly this text on the root element and the
// validator strips exactly this text before validating, so both use this constant.
inline constexpr std::string_view kCommonTypesNamespace = "http://www.haad.ae/DataDictionary/CommonTypes";

// `xmlns:tns="{kCommonTypesNamespace}"`, the declaration as it stands on the root element.
std::string_view commonTypesDeclaration();

// The schema (W3C XML Schema 1.0, version "2.0", no target namespace) with the
// two CommonTypes simple types it uses inlined, so that it stands alone and
// never loads another file.
std::string_view costSubmissionSchema();

}  // namespace orvane::host
