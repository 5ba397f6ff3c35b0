#pragma once
// Release packages made at test time: ZIP archives of application files and
// minisign key pairs and signatures made by the minisign tool itself.

#include <zip.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::testing {

struct ZipEntry {
    std::string name;
    std::string content;        // a link's target for a symbolic link
    unsigned mode = 0100644;    // unix mode with its file type
};

inline std::vector<ZipEntry> applicationFiles(const std::string& version) {
    return {{"bin/", "", 040755},
            {"bin/orvane-costing", "#!/bin/sh\necho orvane-costing " + version + "\n", 0100755},
            {"bin/orvane", "#!/bin/sh\necho orvane " + version + "\n", 0100755},
            {"share/orvane-costing/VERSION", version + "\n", 0100644}};
}

inline void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        zip_int64_t index;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        if (index < 0) throw std::runtime_error("zip_file_add failed for " + e.name);
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(e.mode) << 16);
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A key pair made by `minisign -G` without a password.
struct MinisignKeys {
    std::filesystem::path publicFile;
    std::filesystem::path secretFile;
    std::string publicKey;  // the base64 key line
};

inline MinisignKeys makeMinisignKeys(const std::filesystem::path& dir, const std::string& name = "release") {
    MinisignKeys k{dir / (name + ".pub"), dir / (name + ".key"), {}};
    const std::string cmd = "minisign -G -f -W -p '" + k.publicFile.string() + "' -s '" + k.secretFile.string() +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -G failed (is minisign installed?)");
    std::istringstream lines(readText(k.publicFile));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line.rfind("untrusted comment:", 0) != 0) k.publicKey = line;
    return k;
}

// Signs a file with `minisign -S` (prehashed, minisign's default; `legacy`
// signs the file itself) and returns the signature file's text.
inline std::string minisignSign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy = false) {
    const auto sig = std::filesystem::path(file.string() + ".minisig");
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + keys.secretFile.string() +
                            "' -m '" + file.string() + "' -x '" + sig.string() + "' >/dev/null 2>&1 </dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -S failed");
    return readText(sig);
}

}  // namespace orvane::testing
