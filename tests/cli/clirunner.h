#pragma once
// Runs the built `orvane` tool in a child process and captures its output.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "support/tempdir.h"

namespace orvane::testing {

struct CliRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// `args` is appended to the command line as is (quote arguments with spaces).
inline CliRun runCli(const std::filesystem::path& dataDir, const std::string& args) {
    static int counter = 0;
    const auto errFile = std::filesystem::temp_directory_path() /
                         ("orvane-cli-err-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const std::string cmd = std::string("'") + ORVANE_CLI_PATH + "' --data-dir '" + dataDir.string() + "' " + args +
                            " 2>'" + errFile.string() + "' </dev/null";
    CliRun run;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) run.err.append(buf.data(), n);
        std::fclose(f);
    }
    std::filesystem::remove(errFile);
    return run;
}


}  // namespace orvane::testing
