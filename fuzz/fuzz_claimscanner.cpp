// Fuzzes the claim scanner and claim reader on arbitrary document text, and the
// document extraction (gunzip, ZIP, unknown names) on arbitrary file bytes.
//
// The first byte picks the mode; the rest is the input. Besides crashes and
// sanitizer findings it checks that every stored record is valid JSON text with
// valid UTF-8, and that a scan never cuts more claims than it counted.

#include "claims/claimformats.h"
#include "claims/claimreader.h"
#include "claims/claimrecord.h"
#include "claims/claimscanner.h"
#include "claims/runsets.h"
#include "claims/scansink.h"
#include "store/describe.h"
#include "store/records/claimrecords.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace orvane::claims;

struct CheckingSink final : ScanSink {
    orvane::store::Claim record;
    std::int64_t countedTotal = 0;
    std::int64_t claims = 0;
    void counted(std::int64_t n) override { countedTotal += n; }
    void error(std::string) override {}
    void warning(std::string) override {}
    void newClinician(std::string_view) override {}
    void newCode(int, std::string_view) override {}
    void claim(const ParsedClaim& c) override {
        ++claims;
        buildClaimRecord("ws", "imp", c, "2024-01-01T00:00:00.000Z", record);
        if (!orvane::store::Json::accept(record.activitiesJson)) std::abort();
        // Throws (and so fails the run) on invalid UTF-8 anywhere in the record.
        (void)orvane::store::toJson(record).dump();
    }
};

void scan(std::string_view text) {
    CheckingSink sink;
    ClaimReader reader;
    RunSets sets;
    DocumentWindow window(text);
    scanDocument(window, reader, sets, sink);
    if (sink.claims > sink.countedTotal) std::abort();
    DocumentWindow again(text);
    if (countClaimElements(again) != sink.countedTotal) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
        case 1:
            scan(input);
            break;
        case 2: {
            auto docs = extractClaimDocuments(ClaimFile::fromBytes("claims.gz", std::string(input)));
            if (docs)
                for (const auto& d : *docs) scan(d.content);
            break;
        }
        case 3: {
            auto docs = extractClaimDocuments(ClaimFile::fromBytes(data[0] & 4 ? "claims.zip" : "claims.dat",
                                                                   std::string(input)));
            if (docs)
                for (const auto& d : *docs) scan(d.content);
            break;
        }
    }
    return 0;
}
