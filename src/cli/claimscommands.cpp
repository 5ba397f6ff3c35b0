// orvane claims import | stats | imports | remove-import

#include "cli/commands.h"

#include "common/platform.h"

#include "claims/claimimport.h"
#include "claims/claimstatistics.h"
#include "claims/claimstatus.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "store/claimimports.h"
#include "store/store.h"

#include <cstdio>
#include <memory>

namespace orvane::cli {

namespace {

using store::Json;

// The status line on a terminal, redrawn in place at most ten times a second.
class TerminalProgress final : public Progress<claims::ImportProgress> {
public:
    explicit TerminalProgress(bool enabled) : m_enabled(enabled) {}
    void report(const claims::ImportProgress& p) override {
        // Counts are recorded before the enabled check, so last() holds the latest totals for the
        // cancellation message even when nothing is drawn.
        m_last.claimsPersisted = p.claimsPersisted;
        m_last.clinicians = static_cast<std::int64_t>(p.clinicianIds.size());
        if (!m_enabled) return;
        const std::int64_t now = timeutil::nowEpochMs();
        const bool final = p.finished();
        // A redraw within 100 ms of the last one is skipped unless the import has finished or the
        // phase has changed. For example, after a draw at 1000 ms, a report at 1060 ms in the same
        // phase is dropped (60 < 100), while one at 1100 ms is drawn.
        if (!final && now - m_drawnAt < 100 && p.phase == m_phase) return;
        m_drawnAt = now;
        m_phase = p.phase;
        std::string line = claims::describeImportProgress(p);
        if (p.filesTotal > 1)
            line += "  [" + std::to_string(p.filesProcessed) + " / " + std::to_string(p.filesTotal) + " files]";
        // "\r" returns to the start of the line and ESC[K erases whatever a longer earlier line
        // left behind, so the status is overwritten in place on standard error.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        // Only the final report ends the line, which leaves the last status visible and puts later
        // output below it.
        if (final) std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // The counts of the most recent report, kept so a cancelled import can say how far it got.
    struct Last {
        std::int64_t claimsPersisted = 0;
        std::int64_t clinicians = 0;
    };
    const Last& last() const { return m_last; }

private:
    bool m_enabled;
    // With zero here, the first report always draws, since the current epoch time is far more than
    // 100 ms past it.
    std::int64_t m_drawnAt = 0;
    claims::ImportPhase m_phase = claims::ImportPhase::Starting;
    Last m_last;
};

// The headline depends only on errors, and every error is listed. Warnings are capped at five plus
// a count of the rest: for example, 8 warnings show five lines and "...and 3 more warnings".
std::string summaryText(const claims::ImportResult& r) {
    std::string out = r.errors.empty() ? "Import Successful\n" : "Import Completed with Errors\n";
    out += "  Claims Imported:   " + text::groupDigits(r.claimsImported) + "\n";
    out += "  Unique Clinicians: " + text::groupDigits(static_cast<std::int64_t>(r.clinicianIds.size())) + "\n";
    out += "  Duration:          " + claims::secondsText(r.durationMs) + "\n";
    out += "  Import ID:         " + r.import.id + " (" + r.import.status + ")\n";
    if (!r.errors.empty()) {
        out += std::to_string(r.errors.size()) + " error(s):\n";
        for (const auto& e : r.errors) out += "  " + e + "\n";
    }
    if (!r.warnings.empty()) {
        out += std::to_string(r.warnings.size()) + " warning(s):\n";
        for (std::size_t i = 0; i < r.warnings.size() && i < 5; ++i) out += "  " + r.warnings[i] + "\n";
        if (r.warnings.size() > 5) out += "  ...and " + std::to_string(r.warnings.size() - 5) + " more warnings\n";
    }
    return out;
}

// The JSON keeps the full error list and the total warningCount, but only the first five warnings,
// as the text does. The min keeps the iterator range valid when there are fewer than five.
Json summaryJson(const claims::ImportResult& r) {
    Json j = store::toJson(r.import);
    Json out{{"import", j},
             {"claimsImported", r.claimsImported},
             {"clinicianIds", r.clinicianIds},
             {"errors", r.errors},
             {"warningCount", r.warnings.size()},
             {"durationMs", r.durationMs}};
    std::vector<std::string> firstWarnings(r.warnings.begin(),
                                           r.warnings.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, r.warnings.size())));
    out["warnings"] = firstWarnings;
    return out;
}

void addClaimsCommands(CLI::App& app, Context& ctx) {
    auto* claimsCmd = app.add_subcommand("claims", "Import claim files and show claim statistics");
    // require_subcommand(1) makes a bare "claims" a usage error. Exactly one of import, imports,
    // remove-import or stats must follow.
    claimsCmd->require_subcommand(1);

    struct ImportArgs {
        std::vector<std::string> files;
        std::size_t batchSize = claims::kDefaultBatchSize;
    };
    // Options bind into shared storage so the values CLI11 parses are still alive when the
    // callback runs after parsing.
    auto args = std::make_shared<ImportArgs>();
    auto* import = claimsCmd->add_subcommand("import", "Import Shafafiya claim files (XML, gzip or ZIP)");
    import->add_option("files", args->files, "Claim files (.xml, .gz, .gzip, .zip)")->required();
    import->add_option("--batch-size", args->batchSize, "Claims stored per batch (default 1000)")
        ->check(CLI::Range(1, 100000));
    import->callback([&ctx, args] {
        // The workspace is resolved before the files are gathered, so an unknown or absent
        // workspace stops the command with a CliError first.
        const std::string workspaceId = ctx.workspaceId();
        std::vector<claims::ClaimFile> files;
        for (const auto& f : args->files) files.push_back(claims::ClaimFile::fromPath(f));

        // The status line is drawn only for text output when standard error or standard output is
        // a terminal. Otherwise TerminalProgress still tracks counts silently.
        TerminalProgress progress(!ctx.json() && (platform::isTerminal(platform::Stream::Err) ||
                                                  platform::isTerminal(platform::Stream::Out)));
        // While this scope lives, Ctrl-C sets the token handed to the import as abortSignal
        // instead of ending the process. The previous SIGINT action returns when the callback
        // leaves.
        InterruptScope interrupt;
        claims::ImportOptions options;
        options.workspaceId = workspaceId;
        options.batchSize = args->batchSize;
        options.onProgress = &progress;
        options.abortSignal = &interrupt.token();
        auto result = claims::importClaimFiles(ctx.store(), files, options);
        if (!result) {
            // On cancellation, the partial counts from the last progress report are emitted first.
            // The command then exits with kExitCancelled, so the user learns how many claims were
            // already stored.
            if (result.cancelled()) {
                const auto& last = progress.last();
                ctx.emit(Json{{"cancelled", true},
                              {"claimsStored", last.claimsPersisted},
                              {"clinicians", last.clinicians}},
                         "Import cancelled by user: " + text::groupDigits(last.claimsPersisted) +
                             " claims stored, " + text::groupDigits(last.clinicians) + " clinicians met.");
                throw CliError(result.error(), kExitCancelled);
            }
            throw CliError(result.error());
        }
        // The summary is emitted even when the result holds errors. Those errors then turn into
        // exit code 1 after the output.
        ctx.emit(summaryJson(*result), summaryText(*result));
        if (!result->errors.empty())
            throw CliError("the import finished with " + std::to_string(result->errors.size()) + " error(s)");
    });

    claimsCmd->add_subcommand("imports", "The workspace's claim imports, newest first")->callback([&ctx] {
        const auto imports = store::listClaimImports(ctx.store(), ctx.workspaceId());
        Json list = Json::array();
        std::string out;
        for (const auto& i : imports) {
            list.push_back(store::toJson(i));
            out += i.id + "  " + i.importedAt + "  " + i.status + "  " + text::groupDigits(i.claimCount) +
                   " claims  " + i.filename + "\n";
            // An import's error message, when present, is indented on its own line under that
            // import's row.
            if (i.errorMessage) out += "    " + *i.errorMessage + "\n";
        }
        // With no imports, the text becomes a single line while JSON still carries an empty array.
        if (imports.empty()) out = "No claim imports.";
        ctx.emit(Json{{"imports", list}}, out);
    });

    struct RemoveArgs {
        std::string importId, confirm;
    };
    auto removeArgs = std::make_shared<RemoveArgs>();
    auto* remove = claimsCmd->add_subcommand("remove-import", "Delete one import's claims and its record");
    remove->add_option("ID", removeArgs->importId, "Import ID (see claims imports)")->required();
    remove->add_option("--confirm", removeArgs->confirm, "Type DELETE to confirm")->required();
    remove->callback([&ctx, removeArgs] {
        // The confirmation must be exactly DELETE, case included. Anything else stops before the
        // store is opened.
        if (removeArgs->confirm != "DELETE")
            throw CliError("Type DELETE exactly (--confirm DELETE) to remove the import.");
        const auto removed = store::removeClaimImport(ctx.store(), ctx.workspaceId(), removeArgs->importId);
        using Outcome = store::RemovedImport::Outcome;
        // NotFound and StillRunning become errors. Any other outcome is reported as a removal,
        // with the deleted claim count and the filename.
        if (removed.outcome == Outcome::NotFound)
            throw CliError("No claim import " + removeArgs->importId + " in this workspace.");
        if (removed.outcome == Outcome::StillRunning)
            throw CliError("Import " + removeArgs->importId + " is still running; cancel it first.");
        ctx.emit(Json{{"removed", removed.import.id}, {"claimsDeleted", removed.claimsDeleted}},
                 "Import " + removed.import.id + " removed: " + text::groupDigits(removed.claimsDeleted) +
                     " claims deleted (" + removed.import.filename + ").");
    });

    auto* stats = claimsCmd->add_subcommand("stats", "Claim counts and totals of the workspace");
    stats->callback([&ctx] {
        const auto s = claims::getClaimStatistics(ctx.store(), ctx.workspaceId());
        Json byType = Json::object();
        std::string types;
        // JSON object keys must be strings, so each encounter type is keyed by its number turned
        // into text. In text mode the entries are joined as "type: count" pairs separated by
        // commas.
        for (const auto& [type, n] : s.byEncounterType) {
            byType[std::to_string(type)] = n;
            if (!types.empty()) types += ", ";
            types += std::to_string(type) + ": " + text::groupDigits(n);
        }
        Json j{{"total", s.total},
               {"byStatus", s.byStatus},
               {"byEncounterType", byType},
               {"totalGross", s.totalGross},
               {"totalNet", s.totalNet}};
        char amounts[128];
        // snprintf formats both totals with two decimals and never writes past the buffer.
        std::snprintf(amounts, sizeof amounts, "Total Gross: AED %.2f\nTotal Net:   AED %.2f", s.totalGross,
                      s.totalNet);
        std::string out = text::groupDigits(s.total) + " claims in database\n";
        std::string statuses;
        // Every status in kClaimStatuses is listed in that order, each with the count withStatus
        // gives.
        for (const std::string_view status : claims::kClaimStatuses) {
            if (!statuses.empty()) statuses += ", ";
            statuses += std::string(status) + " " + text::groupDigits(s.withStatus(status));
        }
        out += "  " + statuses + "\n";
        // The encounter-type line is left out when no types were counted.
        if (!types.empty()) out += "By encounter type: " + types + "\n";
        out += amounts;
        ctx.emit(j, out);
    });
}

const CommandRegistration reg("claims", &addClaimsCommands);

}  // namespace

}  // namespace orvane::cli
