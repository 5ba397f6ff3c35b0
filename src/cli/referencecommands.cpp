// orvane catalogue search | suggest, orvane guidance
//
// Read-only views of the compiled-in DoH reference data; none of them opens
// the record store.

#include "cli/commands.h"

#include "common/text.h"
#include "reference/catalogue.h"
#include "reference/guidance.h"
#include "reference/templates.h"
#include "store/workspaces.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace orvane::cli {

namespace {

using Json = nlohmann::json;

// Trims the text, then requires that all of it parse as an int of at least 1. For example, " 12 "
// gives 12, while "12x", "0", "" and values too large for an int throw. The error message quotes
// the untrimmed input.
int parseLimit(const std::string& s) {
    const auto t = text::trim(s);
    int value = 0;
    // from_chars does not skip whitespace, so the trim above is what makes padded input such as "
    // 7" acceptable. A value too large for an int sets ec to result_out_of_range and is rejected.
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The check on p rejects trailing characters that from_chars stopped at. For example, in "5
    // rows" p points at the space, so the input is refused.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || value < 1)
        throw CliError("Invalid limit '" + s + "'. Give a whole number of at least 1.");
    return value;
}

// Characters, not bytes: some catalogue names hold an en dash.
std::size_t displayWidth(const std::string& s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per
    // character. For example, "A–B" is five bytes (the en dash takes three) but has width 3.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Indented rows with their columns lined up.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    // Rows may have different lengths. widths grows when a longer row appears, and widths[i] is
    // the widest cell in column i over the rows that have that column.
    std::vector<std::size_t> widths;
    for (const auto& r : rows)
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], displayWidth(r[i]));
        }
    std::string out;
    for (const auto& r : rows) {
        std::string line = "  ";
        for (std::size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // Pads each cell except the last to its column width plus a two-space gap. With widths
            // {4, 10}, cell "ab" gets 4 - 2 + 2 = 4 spaces. widths[i] is never smaller than the
            // cell's width, so the subtraction cannot wrap.
            if (i + 1 < r.size()) line += std::string(widths[i] - displayWidth(r[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// These keys are the JSON shape of a final catalogue entry in search results. searchTerms is
// passed through as is.
Json finalEntryJson(const reference::FinalCatalogueEntry& e) {
    return {{"id", e.id},
            {"code", e.code},
            {"name", e.name},
            {"productType", e.productType},
            {"nhcdcFunction", e.nhcdcFunction},
            {"service", e.service},
            {"specialty", e.specialty},
            {"modality", e.modality},
            {"bucket", e.bucket},
            {"clinicalService", e.clinicalService},
            {"searchTerms", e.searchTerms}};
}

// Same treatment for overhead entries. allocationStats is kept whole here, while the text table
// shows only its first item.
Json overheadEntryJson(const reference::OverheadCatalogueEntry& e) {
    return {{"id", e.id},
            {"code", e.code},
            {"name", e.name},
            {"category", e.category},
            {"description", e.description},
            {"allocationStats", e.allocationStats},
            {"searchTerms", e.searchTerms}};
}

// Only the first allocation statistic goes into the text table. An empty list gives an empty cell,
// whose padding the table then trims away.
std::string allocationLabel(const std::vector<std::string>& stats) {
    return stats.empty() ? std::string() : "Allocation: " + stats.front();
}

// Comma-joined facility type keys, listed in the error for an unknown --type.
std::string knownFacilityTypes() {
    std::vector<std::string> keys;
    for (const auto& t : store::facilityTypes()) keys.emplace_back(t.key);
    return text::join(keys, ", ");
}

// Comma-joined clinical service ids, listed in the error for an unknown service.
std::string knownServices() {
    std::vector<std::string> ids;
    for (const auto& s : reference::clinicalServices()) ids.emplace_back(s.id);
    return text::join(ids, ", ");
}

// "a, b,,c" gives a, b, c; every id must be a clinical service.
std::vector<std::string> parseServices(const std::string& list) {
    std::vector<std::string> out;
    for (const auto& part : text::split(list, ',')) {
        const auto id = text::trim(part);
        if (id.empty()) continue;
        if (!reference::findClinicalService(id))
            throw CliError("Unknown clinical service '" + id + "'. Use one of: " + knownServices());
        out.push_back(id);
    }
    return out;
}

// Option values live in shared_ptr structs captured by the callbacks, so they outlive this
// function. CLI11 fills them during parsing, before the callback runs. ctx is captured by
// reference and must outlive the app.
void addCatalogueCommands(CLI::App& app, Context& ctx) {
    auto* cat = app.add_subcommand("catalogue", "Search the DoH cost-centre catalogue and facility-type suggestions");
    // A bare "catalogue" with no search or suggest is a usage error.
    cat->require_subcommand(1);

    struct SearchArgs {
        std::string query;
        bool overhead = false;
        // Kept as a string so that parseLimit can validate it with its own message. Leaving it
        // absent calls the search overload without a limit.
        std::optional<std::string> limit;
    };
    auto search = std::make_shared<SearchArgs>();
    auto* s = cat->add_subcommand("search", "Search the final (or, with --overhead, the overhead) catalogue");
    s->add_option("QUERY", search->query, "Words that must all appear (an empty query lists the first entries)")
        ->required();
    s->add_flag("--overhead", search->overhead, "Search the 26 overhead entries instead of the 235 final ones");
    s->add_option("--limit", search->limit, "Most entries to show (default 50 final, 30 overhead)");
    s->callback([&ctx, search] {
        const std::optional<int> limit = search->limit ? std::optional<int>(parseLimit(*search->limit)) : std::nullopt;
        Json j = Json::array();
        std::vector<std::vector<std::string>> rows;
        if (search->overhead) {
            // Without --limit, the one-argument overload is used, so the default count is whatever
            // the search function applies.
            const auto found = limit ? reference::searchOverheadCatalogue(search->query, *limit)
                                     : reference::searchOverheadCatalogue(search->query);
            for (const auto& e : found) {
                j.push_back(overheadEntryJson(e));
                rows.push_back({e.code, e.name, e.category, allocationLabel(e.allocationStats)});
            }
        } else {
            const auto found = limit ? reference::searchFinalCatalogue(search->query, *limit)
                                     : reference::searchFinalCatalogue(search->query);
            for (const auto& e : found) {
                j.push_back(finalEntryJson(e));
                rows.push_back({e.code, e.name, e.bucket, e.clinicalService});
            }
        }
        const std::string what = search->overhead ? "overhead" : "final";
        // The noun agrees with the count. One row gives "1 final catalogue entry:" and three give
        // "3 final catalogue entries:". No rows gives only the no-match line, with no table.
        const std::string text = rows.empty()
                                     ? "No " + what + " catalogue entries match '" + search->query + "'."
                                     : std::to_string(rows.size()) + " " + what + " catalogue " +
                                           (rows.size() == 1 ? "entry" : "entries") + ":\n" + table(rows);
        // Both the JSON array and the text table are handed to ctx.emit.
        ctx.emit(j, text);
    });

    struct SuggestArgs {
        std::string type;
        std::optional<std::string> services;
    };
    auto suggest = std::make_shared<SuggestArgs>();
    auto* g = cat->add_subcommand("suggest", "Final and overhead cost centres suggested for a facility type");
    g->add_option("--type", suggest->type, "Facility type key, such as hospital or primary-care")->required();
    g->add_option("--services", suggest->services,
                  "Ticked clinical services, comma-separated (default: those of the facility type)");
    g->callback([&ctx, suggest] {
        // The trimmed key is used for the check, the lookups and the output. The error message
        // repeats the raw input.
        const auto type = text::trim(suggest->type);
        if (!store::isFacilityType(type))
            throw CliError("Unknown facility type '" + suggest->type + "'. Use one of: " + knownFacilityTypes());
        // Leaving out --services uses the facility type's defaults. Giving --services "" yields no
        // services, and the text then prints "none".
        const auto services = suggest->services ? parseServices(*suggest->services) : reference::defaultServicesFor(type);
        const auto finals = reference::suggestFinalCostCenters(type, services);
        // Overhead suggestions depend on the facility type only, not on the chosen services.
        const auto overheads = reference::suggestOverheadCostCenters(type);

        // Both arrays are created up front, so they appear as [] rather than being missing when
        // nothing is suggested.
        Json j = {{"facilityType", type},
                  {"label", store::facilityTypeLabel(type)},
                  {"services", services},
                  {"finalCostCenters", Json::array()},
                  {"overheadCostCenters", Json::array()}};
        std::vector<std::vector<std::string>> finalRows, overheadRows;
        for (const auto& f : finals) {
            j["finalCostCenters"].push_back({{"code", f.code},
                                             {"name", f.name},
                                             {"bucket", f.bucket},
                                             {"clinicalService", f.clinicalService},
                                             {"applicableTo", f.applicableTo}});
            finalRows.push_back({f.code, f.name, f.bucket, f.clinicalService});
        }
        for (const auto& o : overheads) {
            j["overheadCostCenters"].push_back({{"code", o.code},
                                                {"name", o.name},
                                                {"allocationStats", o.allocationStats},
                                                {"applicableTo", o.applicableTo}});
            overheadRows.push_back({o.code, o.name, allocationLabel(o.allocationStats)});
        }
        std::string text = store::facilityTypeLabel(type) + " (" + type + ")\n";
        text += "Services: " + (services.empty() ? std::string("none") : text::join(services, ", ")) + "\n";
        text += "Final cost centres (" + std::to_string(finals.size()) + "):\n" + table(finalRows);
        text += "Overhead cost centres (" + std::to_string(overheads.size()) + "):\n" + table(overheadRows);
        ctx.emit(j, text);
    });
}

// The raw argument goes to lookupGuidance. Only the error message trims it.
void addGuidanceCommand(CLI::App& app, Context& ctx) {
    auto code = std::make_shared<std::string>();
    auto* g = app.add_subcommand("guidance", "Explain a finding or check code and how to fix it");
    g->add_option("CODE", *code, "The code, such as GL_PREFLIGHT_PERIOD (any case)")->required();
    g->callback([&ctx, code] {
        const auto entry = reference::lookupGuidance(*code);
        if (!entry) throw CliError("No guidance for code '" + text::trim(*code) + "'.");
        Json j = {{"code", entry->code},
                  {"title", entry->title},
                  {"meaning", entry->meaning},
                  {"correctionSteps", entry->correctionSteps}};
        // Plain-text form: the code, the title and the meaning, then each correction step as an
        // indented bullet.
        std::string text = entry->code + "\n" + entry->title + "\nMeaning: " + entry->meaning + "\nHow to fix:\n";
        for (const auto& step : entry->correctionSteps) text += "  - " + step + "\n";
        ctx.emit(j, text);
    });
}

// These objects are at namespace scope, so their constructors run before main.
const CommandRegistration catalogueRegistration("catalogue", &addCatalogueCommands);
const CommandRegistration guidanceRegistration("guidance", &addGuidanceCommand);

}  // namespace

}  // namespace orvane::cli
