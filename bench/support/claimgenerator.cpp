/*
 * Generates claim XML text for the import benchmarks. generateClaim builds a single claim from its
 * own rng, seeded by the index and seed, so any claim can be rebuilt alone. writeClaimsFile wraps
 * these claims in a submission header and footer and streams them to disk in chunks of about 1
 * MiB, through zlib when gzip is requested. It reports both the uncompressed XML size and the
 * final file size.
 */
#include "support/claimgenerator.h"

#include <zlib.h>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace orvane::bench {

namespace {

// Code tables picked uniformly with rng() % std::size(...).
const char* const kCpt[] = {"99213", "99214", "99203", "85025", "80053", "36415", "71046", "93000",
                            "87880", "81001", "90471", "97110", "99283", "99284", "20610", "11042"};
const char* const kDrugs[] = {"0000-000000-001", "1234-567890-012", "2222-333333-444", "A12-345-6789"};
const char* const kIcd[] = {"J06.9", "E11.9", "I10", "K21.9", "M54.5", "R51", "Z00.00", "N39.0",
                            "J45.909", "E78.5", "R10.9", "B34.9"};

// Appends v as exactly two digits, so v must lie in 0–99.
void two(std::string& s, int v) {
    s += static_cast<char>('0' + v / 10);
    s += static_cast<char>('0' + v % 10);
}

// Produces "dd/mm/2024 HH:MM" with days 1–28, so every month accepts it.
std::string date(std::mt19937& rng) {
    std::string s;
    two(s, 1 + static_cast<int>(rng() % 28));
    s += '/';
    two(s, 1 + static_cast<int>(rng() % 12));
    s += "/2024 ";
    two(s, static_cast<int>(rng() % 24));
    s += ':';
    two(s, static_cast<int>(rng() % 60));
    return s;
}

// The whole part runs from 1 to maxWhole and the cents from 10 to 99, so cents always have two
// digits, e.g. "37.45".
std::string money(std::mt19937& rng, int maxWhole) {
    return std::to_string(1 + rng() % static_cast<unsigned>(maxWhole)) + "." + std::to_string(10 + rng() % 90);
}

}  // namespace

std::string generateClaim(std::int64_t index, std::uint32_t seed) {
    // Each claim gets its own rng seeded from its index and the seed, so claims can be made in any
    // order and still match. Within the function, the order of rng() calls fixes every field:
    // adding or moving a call changes all later values.
    std::mt19937 rng(static_cast<std::uint32_t>(index * 2654435761u) ^ seed);
    const std::string start = date(rng);
    const std::string clinicianA = "DHA-P-00" + std::to_string(10000 + rng() % 400);
    const std::string clinicianB = "DHA-P-00" + std::to_string(10000 + rng() % 400);
    // The second draw happens only when the first is 7–9, which gives 70% type 1, 15% type 3 and
    // 15% type 2.
    const int encounterType = static_cast<int>(rng() % 10 < 7 ? 1 : rng() % 10 < 5 ? 3 : 2);
    std::string x;
    // Reserving space for a typical claim avoids repeated growth as the text is appended.
    x.reserve(2600);
    x += "  <Claim>\n";
    x += "    <ID>CLM-2024-" + std::to_string(1000000 + index) + "</ID>\n";
    x += "    <IDPayer>PAY" + std::to_string(100000000 + rng() % 900000000) + "</IDPayer>\n";
    x += "    <MemberID>MEM-" + std::to_string(10000000 + rng() % 90000000) + "</MemberID>\n";
    x += "    <PayerID>A00" + std::to_string(1 + rng() % 9) + "</PayerID>\n";
    x += "    <ProviderID>MF1234</ProviderID>\n";
    x += "    <EmiratesIDNumber>784-19" + std::to_string(50 + rng() % 50) + "-" +
         std::to_string(1000000 + rng() % 9000000) + "-" + std::to_string(rng() % 10) + "</EmiratesIDNumber>\n";
    x += "    <Gross>" + money(rng, 5000) + "</Gross>\n";
    x += "    <PatientShare>" + money(rng, 100) + "</PatientShare>\n";
    x += "    <Net>" + money(rng, 4900) + "</Net>\n";
    x += "    <Encounter>\n";
    x += "      <FacilityID>MF1234</FacilityID>\n";
    x += "      <Type>" + std::to_string(encounterType) + "</Type>\n";
    x += "      <PatientID>PAT" + std::to_string(1000000 + rng() % 200000) + "</PatientID>\n";
    x += "      <Start>" + start + "</Start>\n";
    // End repeats Start, so every encounter begins and ends at the same minute.
    x += "      <End>" + start + "</End>\n";
    x += "      <StartType>1</StartType>\n";
    x += "      <EndType>1</EndType>\n";
    x += "    </Encounter>\n";
    // Between two and four diagnoses are written; the first is always Principal.
    const int diagnoses = 2 + static_cast<int>(rng() % 3);
    for (int d = 0; d < diagnoses; ++d) {
        x += "    <Diagnosis>\n      <Type>";
        x += d == 0 ? "Principal" : "Secondary";
        x += "</Type>\n      <Code>";
        x += kIcd[rng() % std::size(kIcd)];
        x += "</Code>\n    </Diagnosis>\n";
    }
    // Each claim has three to five activities. About one in five is a drug (type 5, drug code),
    // and the rest are type 3 with a CPT code.
    const int activities = 3 + static_cast<int>(rng() % 3);
    for (int a = 0; a < activities; ++a) {
        const bool drug = rng() % 5 == 0;
        x += "    <Activity>\n";
        x += "      <ID>" + std::to_string(index) + "-" + std::to_string(a + 1) + "</ID>\n";
        x += "      <Start>" + start + "</Start>\n";
        x += "      <Type>" + std::string(drug ? "5" : "3") + "</Type>\n";
        x += "      <Code>" + std::string(drug ? kDrugs[rng() % std::size(kDrugs)] : kCpt[rng() % std::size(kCpt)]) +
             "</Code>\n";
        x += "      <Quantity>" + std::to_string(1 + rng() % 3) + "</Quantity>\n";
        x += "      <Net>" + money(rng, 900) + "</Net>\n";
        x += "      <Clinician>" + clinicianA + "</Clinician>\n";
        // About a third of activities name the second clinician as the ordering clinician, and
        // about a quarter carry a blood-pressure observation.
        if (rng() % 3 == 0) x += "      <OrderingClinician>" + clinicianB + "</OrderingClinician>\n";
        x += "      <PriorAuthorizationID>PA" + std::to_string(100000 + rng() % 900000) + "</PriorAuthorizationID>\n";
        if (rng() % 4 == 0) {
            x += "      <Observation>\n        <Type>LOINC</Type>\n        <Code>8480-6</Code>\n"
                 "        <Value>" + std::to_string(100 + rng() % 60) + "</Value>\n"
                 "        <ValueType>mmHg</ValueType>\n      </Observation>\n";
        }
        x += "    </Activity>\n";
    }
    x += "  </Claim>\n";
    return x;
}

GeneratedFile writeClaimsFile(const std::filesystem::path& path, std::int64_t claims, bool gzip, std::uint32_t seed) {
    GeneratedFile out;
    out.path = path;
    out.claims = claims;
    std::FILE* plain = nullptr;
    gzFile gz = nullptr;
    // "wb6" opens a zlib gzip stream for writing at compression level 6.
    if (gzip) gz = gzopen(path.string().c_str(), "wb6");
    else plain = std::fopen(path.string().c_str(), "wb");
    // The function throws when neither file could be opened.
    if (!plain && !gz) throw std::runtime_error("cannot write " + path.string());
    std::string chunk;
    // flush writes the pending text to whichever stream is open and adds its uncompressed length
    // to xmlBytes.
    auto flush = [&] {
        if (gz) gzwrite(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
        else std::fwrite(chunk.data(), 1, chunk.size(), plain);
        out.xmlBytes += chunk.size();
        chunk.clear();
    };
    // The header states the full claim count before any claim is written.
    chunk = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Claim.Submission xmlns:xsi=\"http://www.w3.org/2001/"
            "XMLSchema-instance\">\n  <Header>\n    <SenderID>MF1234</SenderID>\n    <ReceiverID>A001</ReceiverID>\n"
            "    <TransactionDate>01/03/2024 10:00</TransactionDate>\n    <RecordCount>" +
            std::to_string(claims) + "</RecordCount>\n    <DispositionFlag>PRODUCTION</DispositionFlag>\n  </Header>\n";
    for (std::int64_t i = 0; i < claims; ++i) {
        chunk += generateClaim(i, seed);
        // Flushing once the chunk passes 1 MiB bounds the memory held and keeps each write well
        // within gzwrite's unsigned length.
        if (chunk.size() > (1 << 20)) flush();
    }
    chunk += "</Claim.Submission>\n";
    flush();
    if (gz) gzclose(gz);
    else std::fclose(plain);
    // fileBytes is read after the stream is closed, so for gzip it is the compressed size.
    out.fileBytes = std::filesystem::file_size(path);
    return out;
}

}  // namespace orvane::bench
