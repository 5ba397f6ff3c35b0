#include "support/claimfiles.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvane::testing {

std::string claimXml(const ClaimSpec& c) {
    std::string x = "<Claim>";
    if (!c.id.empty()) x += "<ID>" + c.id + "</ID>";
    x += "<IDPayer></IDPayer><MemberID>M1</MemberID><PayerID>A001</PayerID><ProviderID>MF100</ProviderID>"
         "<EmiratesIDNumber>784-0000-0000000-0</EmiratesIDNumber><Gross>150.5</Gross><PatientShare>10</PatientShare>"
         "<Net>140.5</Net>"
         "<Encounter><FacilityID>MF100</FacilityID><Type>" +
         std::to_string(c.encounterType) +
         "</Type><PatientID>P1</PatientID>"
         "<Start>01/02/2024 09:30</Start><End>01/02/2024 10:00</End><StartType>1</StartType><EndType>1</EndType>"
         "</Encounter>"
         "<Diagnosis><Type>Principal</Type><Code>J06.9</Code></Diagnosis>";
    for (int i = 0; i < c.activities; ++i) {
        x += "<Activity><ID>A" + std::to_string(i) + "</ID><Start>01/02/2024 09:30</Start><Type>3</Type><Code>9921" +
             std::to_string(i % 10) + "</Code><Quantity>1</Quantity><Net>" + std::to_string(10 + i) +
             "</Net><Clinician>" + c.clinician + "</Clinician></Activity>";
    }
    x += "</Claim>";
    return x;
}

std::string submission(const std::string& claims) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Claim.Submission><Header><SenderID>MF100</SenderID>"
           "</Header>" +
           claims + "</Claim.Submission>";
}

std::string submissionOf(int n, int firstId) {
    std::string claims;
    for (int i = 0; i < n; ++i) claims += claimXml("C" + std::to_string(firstId + i));
    return submission(claims);
}

std::string gzipBytes(const std::string& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    return out;
}

std::string zipBytes(const std::filesystem::path& scratch,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(scratch.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(z);
            throw std::runtime_error("zip_file_add");
        }
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    return readBytes(scratch);
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvane::testing
