// orvane shafafiya upload FILE --environment staging|production --login LOGIN [--password-stdin]
//
// The password is read from the terminal without echo, or from standard input
// with --password-stdin; never from an argument or an environment variable,
// which other processes can read. The process is made non-dumpable while it
// holds the password, and its buffers are cleared after the call.

#include "cli/commands.h"

#include "host/base64.h"
#include "cli/endpointsettings.h"
#include "host/shafafiya.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

namespace orvane::cli {

namespace {

// The terminal's settings while echo is off, restored on exit and on Ctrl-C.
int g_ttyFd = -1;
// g_ttyFd is non-negative only while echo is off. That is how the signal handler knows whether
// there are saved settings to restore.
struct termios g_savedTty {};

// Restores the saved terminal settings, then puts back the default action and re-raises the
// signal, so the process ends with that signal's usual status and not with a custom exit code.
extern "C" void restoreTerminalAndExit(int sig) {
    if (g_ttyFd >= 0) ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTty);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Marks the process non-dumpable and sets the core-file limit to zero. It is called before any
// password is read.
void keepOutOfCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// Reads one line from a descriptor into `out`, without the line end.
bool readLine(int fd, std::string& out) {
    // Reads one byte at a time, so nothing past the newline is consumed from fd and no stdio
    // buffer holds a copy of the line.
    std::array<char, 1> c{};
    for (;;) {
        const ssize_t n = ::read(fd, c.data(), 1);
        if (n < 0 && errno == EINTR) continue;
        // On end of input or error, a partial last line with no newline still counts as read.
        // Callers ignore the return value and check the string instead.
        if (n <= 0) return !out.empty();
        if (c[0] == '\n') break;
        out += c[0];
    }
    // Drops the carriage return of a CRLF line end.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    OPENSSL_cleanse(c.data(), c.size());
    return true;
}

std::string readPasswordFromTerminal() {
    // Opening /dev/tty reaches the controlling terminal even when stdin is redirected. It fails
    // when there is none, which becomes a usage error.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw CliError("No terminal to read the Shafafiya password from. Give it on standard input with --password-stdin.",
                       kExitUsage);
    const std::string prompt = "Shafafiya password: ";
    (void)!::write(fd, prompt.data(), prompt.size());
    struct termios tty {};
    // tcgetattr fails when the descriptor is not a terminal. In that case echo is left alone and
    // the line is read as is.
    const bool isTty = ::tcgetattr(fd, &tty) == 0;
    if (isTty) {
        g_savedTty = tty;
        g_ttyFd = fd;
        ::signal(SIGINT, restoreTerminalAndExit);
        ::signal(SIGTERM, restoreTerminalAndExit);
        // Echo is turned off, but ECHONL still echoes the newline, so later output starts on a
        // fresh line after the hidden input.
        tty.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tty.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &tty);
    }
    std::string password;
    // Reserving space lets a password of up to 255 characters be appended without reallocation, so
    // no earlier copy is left behind in freed memory.
    password.reserve(256);
    readLine(fd, password);
    // The terminal is restored and g_ttyFd cleared before the signal handlers are reset, so a late
    // signal finds nothing to restore.
    if (isTty) {
        ::tcsetattr(fd, TCSAFLUSH, &g_savedTty);
        g_ttyFd = -1;
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    }
    ::close(fd);
    return password;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError("Cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void addShafafiyaCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("shafafiya", "Upload files to the DoH Shafafiya web service");
    group->require_subcommand(1);
    auto* upload = group->add_subcommand("upload", "Upload a Cost.Submission file (at most 5,000,000 bytes)");
    struct Args {
        std::string file, environment, login, fileName, errorReport;
        bool passwordStdin = false;
    };
    auto args = std::make_shared<Args>();
    upload->add_option("FILE", args->file, "The Cost.Submission XML file")->required();
    upload->add_option("--environment", args->environment, "staging or production")->required();
    upload->add_option("--login", args->login, "Shafafiya login")->required();
    upload->add_flag("--password-stdin", args->passwordStdin,
                     "Read the password from standard input instead of the terminal");
    upload->add_option("--file-name", args->fileName, "Name the service records (default: the file's name)");
    upload->add_option("--error-report", args->errorReport, "Write the service's error report (decoded) to this file");
    upload->callback([&ctx, args] {
        // This runs first, before the password exists anywhere in the process.
        keepOutOfCoreDumps();
        const auto endpoints = endpointSettings(ctx);

        host::UploadTransactionRequest request;
        request.environment = args->environment;
        request.login = args->login;
        // Without --file-name, the path's last part is used. For example, "/data/batch1.xml" gives
        // "batch1.xml".
        request.fileName = args->fileName.empty() ? std::filesystem::path(args->file).filename().string() : args->fileName;
        request.xmlContent = readFile(args->file);
        request.pwd.reserve(256);
        // If standard input is empty, pwd stays empty and is rejected below.
        if (args->passwordStdin) readLine(STDIN_FILENO, request.pwd);
        else request.pwd = readPasswordFromTerminal();
        // This guard cleanses the password on every exit from the callback, including the throws
        // that follow.
        struct ClearPassword {
            std::string& pwd;
            ~ClearPassword() {
                if (!pwd.empty()) OPENSSL_cleanse(pwd.data(), pwd.size());
            }
        } clear{request.pwd};
        if (request.pwd.empty()) throw CliError("The Shafafiya password is empty.", kExitUsage);

        host::ShafafiyaOptions options;
        options.endpoints = endpoints;
        const auto result = host::shafafiya_upload_transaction(request, options);
        if (!result) throw CliError(result.error());

        // The report is written only when it was both asked for and returned. The file is
        // truncated before the decode result is checked, so a failed decode leaves it empty and
        // throws.
        if (!args->errorReport.empty() && result->error_report_base64) {
            const auto report = host::base64Decode(*result->error_report_base64);
            std::ofstream out(args->errorReport, std::ios::binary | std::ios::trunc);
            if (report) out << *report;
            if (!report || !out) throw CliError("Cannot write the error report to " + args->errorReport);
        }
        const bool accepted = host::isAcceptedReturnCode(result->return_code);
        // A rejection is also the error line, so it is not repeated here.
        std::string text = accepted ? request.fileName + ": " + host::returnCodeText(result->return_code) + "\n" : "";
        text += "Return code: " + std::to_string(result->return_code);
        text += "\nTransaction ID: " + result->transaction_id.value_or("-");
        if (result->error_report_base64)
            text += args->errorReport.empty() ? "\nAn error report came back; save it with --error-report FILE."
                                              : "\nError report written to " + args->errorReport;
        ctx.emit(host::toJson(*result), text);
        // The result is emitted first and the throw comes after, so a rejected upload still prints
        // its JSON or text before the error ends the command.
        if (!accepted) throw CliError(host::rejectionMessage(request.fileName, *result));
    });
}

const CommandRegistration reg("shafafiya", &addShafafiyaCommands);

}  // namespace

}  // namespace orvane::cli
