// orvane submission build | validate

#include "cli/commands.h"

#include "common/platform.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "host/fileaccess.h"
#include "host/xmlvalidator.h"
#include "reference/vocabulary.h"
#include "submission/batchfiles.h"
#include "submission/formatting.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace orvane::cli {

namespace {

using Json = nlohmann::json;

// The status line of a long build on a terminal, redrawn at most ten times a second.
class TerminalProgress final : public Progress<ProgressSnapshot> {
public:
    // When disabled, report draws nothing, so finish has nothing to clear.
    explicit TerminalProgress(bool enabled) : m_enabled(enabled) {}
    // Clearing in the destructor removes the status line even when the build throws.
    ~TerminalProgress() override { finish(); }
    void report(const ProgressSnapshot& p) override {
        if (!m_enabled) return;
        const std::int64_t now = timeutil::nowEpochMs();
        // Redraws are throttled to one per 100 ms within a phase, but a phase change always draws.
        // If the last draw was at 1000 ms, an update at 1050 ms in the same phase is skipped,
        // while one for a new phase is drawn.
        if (now - m_drawnAt < 100 && p.phase == m_phase) return;
        m_drawnAt = now;
        m_phase = p.phase;
        std::string line = p.phase;
        // Counts are shown only when the phase reports a total greater than 0.
        if (p.total > 0) line += " " + text::groupDigits(p.done) + " / " + text::groupDigits(p.total);
        // "\r" returns to the start of the line and "\033[K" erases to its end, so a shorter line
        // leaves no stray characters.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        m_drawn = true;
    }
    void finish() {
        // m_drawn makes finish safe to call twice, as the build callback and the destructor both
        // do.
        if (!m_drawn) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        m_drawn = false;
    }

private:
    bool m_enabled;
    bool m_drawn = false;
    std::int64_t m_drawnAt = 0;
    std::string m_phase;
};

bool onTerminal() { return platform::isTerminal(platform::Stream::Err); }

Json summaryJson(const submission::SubmissionSummary& s) {
    Json byType = Json::object();
    // JSON object keys must be strings, so encounter types become keys such as "1".
    for (const auto& [type, n] : s.byEncounterType) byType[std::to_string(type)] = n;
    Json byBucket = Json::object();
    const auto buckets = reference::costBuckets();
    // byCostBucket is read in the order of reference::costBuckets(), which must have at least
    // kBucketCount entries.
    for (std::size_t i = 0; i < submission::kBucketCount; ++i) byBucket[std::string(buckets[i].key)] = s.byCostBucket[i];
    return Json{{"encounterCount", s.encounterCount},     {"totalDirectCost", s.totalDirectCost},
                {"totalOverheadCost", s.totalOverheadCost}, {"totalCost", s.totalCost},
                {"byEncounterType", byType},               {"byCostBucket", byBucket}};
}

std::string buildText(const submission::SubmissionFilesResult& r, const std::string& outDir) {
    const auto& s = r.summary;
    std::string out = "Cost.Submission written to " + outDir + "\n";
    out += r.periodYear ? "Active period " + std::to_string(*r.periodYear) + "\n"
                        : std::string("No active period of this workspace: every costed encounter is included\n");
    for (const auto& f : r.files)
        out += "  " + f.filename + "  " + text::groupDigits(f.claims) + " claims, " + text::groupDigits(f.bytes) +
               " bytes\n";
    out += text::groupDigits(s.encounterCount) + " encounters in " + std::to_string(r.files.size()) + " file(s)\n";
    out += "  Direct cost:   AED " + submission::formatAmount(s.totalDirectCost) + "\n";
    out += "  Overhead cost: AED " + submission::formatAmount(s.totalOverheadCost) + "\n";
    out += "  Total cost:    AED " + submission::formatAmount(s.totalCost) + "\n";
    std::string types;
    // With no encounters, the line reads "By encounter type: " with nothing after it.
    for (const auto& [type, n] : s.byEncounterType) {
        if (!types.empty()) types += ", ";
        types += std::to_string(type) + ": " + text::groupDigits(n);
    }
    out += "  By encounter type: " + types + "\n";
    if (r.warningCount > 0)
        out += std::to_string(r.warningCount) + " semantic warning(s); see the developer log lines above\n";
    return out;
}

struct FileVerdict {
    std::string file;
    bool valid = false;
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::string message;
};

// A failure to read or validate is returned as an invalid verdict with line and column 0, not
// thrown. Of the schema errors, only the first is kept.
FileVerdict validateFile(const std::string& file) {
    FileVerdict v;
    v.file = file;
    auto text = host::readWholeFile(file, host::kMaxValidatedXmlBytes);
    if (!text) {
        v.message = text.error();
        return v;
    }
    auto result = host::validateCostSubmissionXml(*text);
    if (!result) {
        v.message = result.error();
        return v;
    }
    v.valid = result->valid;
    if (!result->errors.empty()) {
        v.line = result->errors.front().line;
        v.column = result->errors.front().column;
        v.message = result->errors.front().message;
    }
    return v;
}

// Files are validated on every processor, each thread holding one file's text at a time.
std::vector<FileVerdict> validateFiles(const std::vector<std::string>& files) {
    // The threads share an atomic counter. Each index is taken exactly once and written into its
    // own slot, so no lock is needed and the verdicts keep the order of the input files.
    std::vector<FileVerdict> verdicts(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) verdicts[i] = validateFile(files[i]);
    };
    // hardware_concurrency may return 0, hence the max with 1. For example, 3 files on 8 cores
    // give 3 workers: the calling thread plus 2 more.
    const std::size_t threads = std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return verdicts;
}

void addSubmissionCommands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("submission", "Build and validate Cost.Submission XML files");
    group->require_subcommand(1);

    struct BuildArgs {
        std::string outDir;
        std::string disposition = "TEST";
    };
    auto build = std::make_shared<BuildArgs>();
    auto* buildCmd = group->add_subcommand(
        "build", "Write the Cost.Submission batches of the workspace's active period into a folder");
    buildCmd->add_option("--out", build->outDir, "Folder for the batch files (created when missing)")->required();
    buildCmd->add_option("--disposition", build->disposition, "DispositionFlag (TEST pretty-prints; default TEST)")
        ->check(CLI::IsMember({"TEST", "PTE_SUBMIT", "PRODUCTION"}));
    buildCmd->callback([&ctx, build] {
        const std::string workspaceId = ctx.workspaceId();
        // The status line is drawn only in text mode with stderr on a terminal, so JSON output and
        // redirected stderr get no control sequences.
        TerminalProgress progress(!ctx.json() && onTerminal());
        submission::SubmissionFilesOptions options;
        options.outDir = build->outDir;
        options.dispositionFlag = build->disposition;
        auto result = submission::writeSubmissionFiles(ctx.store(), workspaceId, options, &progress);
        // The status line is cleared before anything is emitted or thrown, so it never mixes with
        // the output.
        progress.finish();
        if (!result) throw CliError(result.error());
        Json files = Json::array();
        for (const auto& f : result->files)
            files.push_back(Json{{"filename", f.filename}, {"bytes", f.bytes}, {"claims", f.claims}});
        ctx.emit(Json{{"outDir", build->outDir},
                      {"periodYear", result->periodYear ? Json(*result->periodYear) : Json(nullptr)},
                      {"disposition", build->disposition},
                      {"files", files},
                      {"summary", summaryJson(result->summary)},
                      {"warningCount", result->warningCount}},
                 buildText(*result, build->outDir));
    });

    auto files = std::make_shared<std::vector<std::string>>();
    auto* validateCmd = group->add_subcommand("validate", "Validate Cost.Submission files against the schema");
    validateCmd->add_option("files", *files, "Cost.Submission XML files")->required();
    validateCmd->callback([&ctx, files] {
        const auto verdicts = validateFiles(*files);
        Json out = Json::array();
        std::string text;
        std::size_t invalid = 0;
        for (const auto& v : verdicts) {
            if (!v.valid) ++invalid;
            Json j{{"file", v.file}, {"valid", v.valid}};
            if (!v.valid) j["error"] = Json{{"line", v.line}, {"column", v.column}, {"message", v.message}};
            out.push_back(j);
            text += v.valid ? v.file + ": valid\n"
                            : v.file + ": invalid at line " + std::to_string(v.line) + ", column " +
                                  std::to_string(v.column) + ": " + v.message + "\n";
        }
        // The text ends without its last newline.
        if (!text.empty()) text.pop_back();
        ctx.emit(out, text);
        // Every verdict is emitted first. The error that follows marks the run as failed when any
        // file was invalid.
        if (invalid > 0) throw CliError(std::to_string(invalid) + " of " + std::to_string(verdicts.size()) +
                                        " file(s) failed validation");
    });
}

const CommandRegistration reg("submission", &addSubmissionCommands);

}  // namespace

}  // namespace orvane::cli
