// orvane products

#include "cli/commands.h"

#include "common/text.h"
#include "costing/baselineproducts.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "costing/mappingissues.h"
#include "costing/producteditor.h"
#include "costing/productsstage.h"
#include "costing/producttemplate.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"
#include "store/records/costingrecords.h"
#include "store/store.h"

#include <charconv>

namespace orvane::cli {

namespace {

using store::Json;

// Returns the English plural suffix: empty for exactly 1, and "s" for every other count, 0
// included.
std::string plural(std::int64_t n) { return n == 1 ? "" : "s"; }

// Formats a double without trailing zeros. to_string gives six decimals, so 2.5 becomes "2.500000"
// and then "2.5", and 3.0 becomes "3". Only strings holding a dot are trimmed, so the zeros of a
// string such as "100" are kept.
std::string number(double v) {
    std::string s = std::to_string(v);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// A product of the workspace by id or by code (compared upper-cased).
store::CostingProduct requireProduct(Context& ctx, const std::string& wsId, const std::string& idOrCode) {
    // The argument is tried first as a record id, and the match counts only when the product
    // belongs to the workspace. Otherwise the argument is treated as a code.
    if (auto p = ctx.store().getRecord<store::CostingProduct>(idOrCode); p && p->workspaceId == wsId) return *p;
    // Surrounding whitespace is trimmed and both sides are upper-cased, so " abc-1 " matches a
    // stored "ABC-1". The first match in listProducts order wins.
    const std::string code = text::toUpper(text::trimView(idOrCode));
    for (auto& p : costing::listProducts(ctx.store(), wsId))
        if (text::toUpper(p.code) == code) return p;
    throw CliError("Product not found: " + idOrCode);
}

// A cost centre of the workspace by id or by code (case-blind).
store::CostCenter requireCostCenter(Context& ctx, const std::string& wsId, const std::string& idOrCode) {
    // Each cost centre matches on its exact id (the argument is not trimmed) or on its code
    // compared case-blind with the trimmed argument. The first match in list order wins.
    for (auto& cc : ledger::listCostCenters(ctx.store(), wsId))
        if (cc.id == idOrCode || text::iequals(cc.code, text::trimView(idOrCode))) return cc;
    throw CliError("Cost center not found: " + idOrCode);
}

// Builds one text row: code, name, bucket, the linked final centre's name and the primary driver,
// followed by optional RVU, types, a specific-code count and a disabled marker.
std::string productLine(const store::CostingProduct& p, const std::vector<store::CostCenter>& finals) {
    // The unlinked text stays when the product is not linked or when no final centre matches.
    std::string centre = "Unlinked (no final cost center)";
    if (costing::isProductLinked(p, finals)) {
        // The first binding's final cost centre is preferred. A product with no bindings uses its
        // own costCenterId, or an empty id when that is unset.
        const std::string id = p.bindings.empty() ? p.costCenterId.value_or("") : p.bindings.front().finalCostCenterId;
        for (const auto& cc : finals)
            if (cc.id == id || (p.costCenterId && cc.id == *p.costCenterId)) {
                centre = cc.name;
                break;
            }
    }
    std::string line = p.code + "  " + p.name + "  [" + p.costBucket + "]  " + centre + "  " +
                       costing::primaryDriverOf(p);
    // RVU is shown only when the weight is not 1. For example, 1.25 appends "  RVU 1.25".
    if (p.rvuWeight != 1) line += "  RVU " + number(p.rvuWeight);
    if (!p.activityTypes.empty()) {
        std::vector<std::string> types;
        for (auto t : p.activityTypes) types.push_back(std::to_string(t));
        line += "  types " + text::join(types, ",");
    }
    if (!p.activityCodes.empty()) line += "  +" + std::to_string(p.activityCodes.size()) + " specific codes";
    // A product with neither types nor codes is flagged as having no activity mapping.
    if (p.activityTypes.empty() && p.activityCodes.empty()) line += "  No activity mapping";
    if (!p.isActive) line += "  (disabled)";
    return line;
}

// Builds one issue row: id, activity type and code, volume, suggested bucket, and status in
// brackets.
std::string issueLine(const store::ProductMappingIssue& i) {
    return i.id + "  Type " + std::to_string(i.activityType) + " - " + i.activityCode + "  Volume: " + number(i.volume) +
           "  Suggested bucket: " + i.suggestedBucket + "  [" + i.status + "]";
}

// Parses a comma list of activity types. Blank items are skipped, so "3,,4 " gives {3,4} and an
// empty string gives an empty list.
std::vector<std::int64_t> parseTypes(const std::string& list) {
    std::vector<std::int64_t> out;
    for (const auto& part : text::split(list, ',')) {
        const auto item = text::trim(part);
        if (item.empty()) continue;
        int v = 0;
        // from_chars must consume the whole item, so "3a" or "3.0" is rejected, as is any number
        // isActivityType refuses. Both cases throw with the usage exit code.
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        if (ec != std::errc() || end != item.data() + item.size() || !reference::isActivityType(v))
            throw CliError("Unknown activity type '" + item + "'. Use 3, 4, 5, 6, 8 or 9.", kExitUsage);
        out.push_back(v);
    }
    return out;
}

// Splits a comma list into trimmed, non-empty code patterns, keeping their order and any
// duplicates.
std::vector<std::string> parseCodes(const std::string& list) {
    std::vector<std::string> out;
    for (const auto& part : text::split(list, ','))
        if (auto code = text::trim(part); !code.empty()) out.push_back(std::move(code));
    return out;
}

// Reports how many of the selected issues were mapped. On a failure the partial result is still
// emitted before the CliError, so JSON output carries both the mapped count and the error.
void printBulk(Context& ctx, const costing::BulkOutcome& outcome, std::size_t selected) {
    Json data{{"selected", selected}, {"mapped", outcome.done}};
    std::string text = "Mapped " + std::to_string(outcome.done) + " of " + std::to_string(selected) + " issue" +
                       plural(static_cast<std::int64_t>(selected)) + ".";
    if (outcome.failure) {
        data["error"] = outcome.failure->message;
        ctx.emit(data, text);
        throw CliError(outcome.failure->message);
    }
    ctx.emit(data, text);
}

// ---------------------------------------------------------------- list, add, edit

void addListCommand(CLI::App* products, Context& ctx) {
    // These are the filter options for list. The category defaults to All, which skips the
    // category check.
    struct Args {
        bool unresolved = false;
        std::string search, category = "All";
    };
    auto args = std::make_shared<Args>();
    auto* ls = products->add_subcommand("list", "List the patient products with the stage's counters");
    ls->add_flag("--unresolved", args->unresolved, "Only products without activity mapping or not linked");
    ls->add_option("--search", args->search, "Match name, code or an activity code");
    ls->add_option("--category", args->category, "All, Nursing, Physician, Allied Health, Laboratory or Radiology");
    ls->callback([&ctx, args] {
        const auto wsId = ctx.workspaceId();
        auto& s = ctx.store();
        // Any category other than All must be known to reference. Otherwise a usage error is
        // raised before the store is read.
        if (args->category != "All" && !reference::isProductCategory(args->category))
            throw CliError("Unknown product category '" + args->category + "'.", kExitUsage);
        const auto all = costing::listProducts(s, wsId);
        const auto finals = costing::finalCostCenters(s, wsId);
        // The counters cover the whole workspace whatever the filters are. Only the product list
        // is filtered.
        const auto c = costing::productCounters(s, wsId);
        const auto shown = costing::filterProducts(all, finals, {args->category, args->search, args->unresolved});
        Json data{{"counters",
                   {{"totalProducts", c.total}, {"enabled", c.enabled}, {"withActivityMapping", c.withActivityMapping},
                    {"needActivityMapping", c.needActivityMapping}, {"needLinkage", c.needLinkage},
                    {"newActivityCodes", c.newActivityCodes}}},
                  {"products", Json::array()}};
        for (const auto& p : shown) data["products"].push_back(store::toJson(p));
        std::string out = "Total Products " + std::to_string(c.total) + "  Enabled " + std::to_string(c.enabled) +
                          "  With Activity Mapping " + std::to_string(c.withActivityMapping) +
                          "  Need Activity Mapping " + std::to_string(c.needActivityMapping) + "  Need Linkage " +
                          std::to_string(c.needLinkage) + "  New Activity Codes " +
                          std::to_string(c.newActivityCodes) + "\n";
        // There are three empty states. The first is no products at all. The second is
        // --unresolved alone, with no search and category All, which means nothing is unresolved.
        // The third is any other filter that matches nothing.
        if (c.total == 0) out += "No Products Defined\n";
        else if (shown.empty())
            out += args->unresolved && args->search.empty() && args->category == "All"
                       ? "No unresolved products in this view.\n"
                       : "No products match your current filters/search criteria.\n";
        for (const auto& p : shown) out += productLine(p, finals) + "\n";
        ctx.emit(data, out);
    });
}

// These options are shared by add and edit, and an empty string or unset optional leaves the draft
// field as it is. secondary and the numbers are optionals so an explicit empty string or zero can
// be told apart from an absent option.
struct EditorArgs {
    std::string name, code, costCenter, bucket, driver, types, codes;
    std::optional<std::string> secondary;
    std::optional<double> baseValue, rvu;
};

void addEditorOptions(CLI::App* cmd, const std::shared_ptr<EditorArgs>& a) {
    cmd->add_option("--name", a->name, "Product name");
    cmd->add_option("--cost-center", a->costCenter, "Final cost center (id or code)");
    cmd->add_option("--bucket", a->bucket, "DOH cost bucket (default: the cost center's)");
    cmd->add_option("--driver", a->driver, "Primary driver (default: the bucket's)");
    // Passing "" clears the secondary driver instead of leaving it unchanged.
    cmd->add_option("--secondary", a->secondary, "Secondary driver, or \"\" for none");
    cmd->add_option("--base-value", a->baseValue, "Base value of the primary driver");
    cmd->add_option("--rvu", a->rvu, "RVU weight");
    cmd->add_option("--types", a->types, "Activity types, comma-separated (3, 4, 5, 6, 8, 9)");
    cmd->add_option("--codes", a->codes, "Specific activity code patterns, comma-separated");
}

// Applies the options to a draft in a fixed order: cost centre, bucket, driver, secondary, base
// value, RVU, types, codes. Later steps override defaults set by earlier ones.
void applyEditorArgs(Context& ctx, const std::string& wsId, const EditorArgs& a, costing::ProductDraft& d, bool fresh) {
    if (!a.costCenter.empty()) {
        const auto cc = requireCostCenter(ctx, wsId, a.costCenter);
        // For a new product the cost centre fills in defaults through applyCostCenterDefaults. A
        // name already in the draft is saved first and put back, so --name survives. An edit only
        // relinks costCenterId.
        if (fresh) {
            const std::string name = d.name;
            costing::applyCostCenterDefaults(d, cc);
            if (!name.empty()) d.name = name;
        } else {
            d.costCenterId = cc.id;
        }
    }
    if (!a.bucket.empty()) {
        d.bucket = a.bucket;
        // A new bucket resets the driver to the bucket's default unless --driver is given. It also
        // resets the base value to that driver's default unless --base-value is given, so --bucket
        // alone changes all three fields.
        if (a.driver.empty()) d.primaryDriver = std::string(reference::defaultDriverForBucket(d.bucket));
        if (!a.baseValue) d.baseUnitValue = reference::driverDefaultBaseValue(d.primaryDriver);
    }
    // An explicit driver again resets the base value to the driver's default. An explicit
    // --base-value is applied afterwards and wins.
    if (!a.driver.empty()) {
        d.primaryDriver = a.driver;
        if (!a.baseValue) d.baseUnitValue = reference::driverDefaultBaseValue(d.primaryDriver);
    }
    // An empty --secondary clears the field to nullopt, and a non-empty one replaces it.
    if (a.secondary) d.secondaryDriver = a.secondary->empty() ? std::nullopt : a.secondary;
    if (a.baseValue) d.baseUnitValue = *a.baseValue;
    if (a.rvu) d.rvuWeight = *a.rvu;
    // Types and codes replace the whole list instead of adding to it. A parse error throws before
    // anything is saved.
    if (!a.types.empty()) d.activityTypes = parseTypes(a.types);
    if (!a.codes.empty()) d.activityCodes = parseCodes(a.codes);
}

void addEditorCommands(CLI::App* products, Context& ctx) {
    auto add = std::make_shared<EditorArgs>();
    auto* ad = products->add_subcommand("add", "Add a product on a final cost center");
    ad->add_option("--code", add->code, "Product code (default: {cost center code}-PROD)");
    addEditorOptions(ad, add);
    ad->callback([&ctx, add] {
        const auto wsId = ctx.workspaceId();
        // add cannot go on without a cost centre, because the fresh draft takes its defaults from
        // it.
        if (add->costCenter.empty()) throw CliError("Final cost center is required");
        costing::ProductDraft d;
        // The name is set before applyEditorArgs so the fresh path keeps it over the cost centre's
        // defaults.
        d.name = add->name;
        applyEditorArgs(ctx, wsId, *add, d, true);
        // The code is set last, so --code overrides any code the cost-centre defaults put in the
        // draft.
        if (!add->code.empty()) d.code = add->code;
        auto saved = costing::addProduct(ctx.store(), wsId, d);
        if (!saved) throw CliError(saved.error());
        // The final cost centres are read again after saving, so the printed row shows the new
        // link.
        ctx.emit(store::toJson(*saved), "Added product " + productLine(*saved, costing::finalCostCenters(ctx.store(), wsId)));
    });

    auto edit = std::make_shared<EditorArgs>();
    auto target = std::make_shared<std::string>();
    auto* ed = products->add_subcommand("edit", "Edit a product (id or code); inclusion rules stay as they are");
    ed->add_option("CODE", *target, "Product code or id")->required();
    ed->add_option("--code", edit->code, "New product code");
    addEditorOptions(ed, edit);
    ed->callback([&ctx, edit, target] {
        const auto wsId = ctx.workspaceId();
        const auto product = requireProduct(ctx, wsId, *target);
        // The draft starts from the stored product, so only the options given change it.
        auto d = costing::draftOf(product);
        if (!edit->name.empty()) d.name = edit->name;
        // Passing false means --cost-center only relinks costCenterId and applies no cost-centre
        // defaults.
        applyEditorArgs(ctx, wsId, *edit, d, false);
        if (!edit->code.empty()) d.code = edit->code;
        // The save goes by the resolved id, so a product named by its code is still edited in
        // place even when --code renames it.
        auto saved = costing::editProduct(ctx.store(), product.id, d);
        if (!saved) throw CliError(saved.error());
        ctx.emit(store::toJson(*saved), "Updated product " + productLine(*saved, costing::finalCostCenters(ctx.store(), wsId)));
    });
}

void addStateCommands(CLI::App* products, Context& ctx) {
    struct DeleteArgs {
        std::string product;
        bool yes = false;
    };
    auto del = std::make_shared<DeleteArgs>();
    auto* dl = products->add_subcommand("delete", "Delete a product (id or code)");
    dl->add_option("CODE", del->product, "Product code or id")->required();
    dl->add_flag("--yes", del->yes, "Confirm the deletion");
    dl->callback([&ctx, del] {
        const auto wsId = ctx.workspaceId();
        const auto product = requireProduct(ctx, wsId, del->product);
        // The product is resolved before the --yes check, so an unknown product reports not found
        // even without --yes. Without --yes nothing is deleted.
        if (!del->yes) throw CliError("Are you sure you want to delete this product?\nPass --yes to confirm.");
        costing::deleteProduct(ctx.store(), product.id);
        ctx.emit(Json{{"deleted", product.id}, {"code", product.code}},
                 "Deleted product " + product.code + " (" + product.name + ").");
    });

    // This loop registers two subcommands, enable and disable, each with its own target string.
    // enable is captured by value so each callback knows its direction.
    for (const bool enable : {true, false}) {
        auto target = std::make_shared<std::string>();
        auto* cmd = products->add_subcommand(enable ? "enable" : "disable",
                                             enable ? "Let a product take cost again" : "Stop a product taking cost");
        cmd->add_option("CODE", *target, "Product code or id")->required();
        cmd->callback([&ctx, target, enable] {
            const auto wsId = ctx.workspaceId();
            const auto product = requireProduct(ctx, wsId, *target);
            // toggleProductActive flips the state, so it is called only when the product is not
            // already in the wanted state. Enabling an enabled product changes nothing and still
            // reports success.
            if (product.isActive != enable) {
                auto toggled = costing::toggleProductActive(ctx.store(), product.id);
                if (!toggled) throw CliError(toggled.error());
            }
            // The product is read again so the output shows the stored state after any toggle.
            const auto after = *ctx.store().getRecord<store::CostingProduct>(product.id);
            ctx.emit(store::toJson(after), std::string(enable ? "Enabled" : "Disabled") + " product " + after.code + ".");
        });
    }
}

// ---------------------------------------------------------------- baseline, issues

void addIssueCommands(CLI::App* products, Context& ctx) {
    products->add_subcommand("baseline", "Generate the relevant DOH baseline products")->callback([&ctx] {
        const auto wsId = ctx.workspaceId();
        auto outcome = costing::addBaselineProducts(ctx.store(), wsId);
        if (!outcome) throw CliError(outcome.error());
        ctx.emit(Json{{"added", outcome->added}, {"message", outcome->message}}, outcome->message);
    });

    // The status defaults to open, and the check limits it to open, resolved or all.
    auto status = std::make_shared<std::string>("open");
    auto* is = products->add_subcommand("issues", "List the activity mapping issues");
    is->add_option("--status", *status, "open, resolved or all (default open)")
        ->check(CLI::IsMember({"open", "resolved", "all"}));
    is->callback([&ctx, status] {
        const auto wsId = ctx.workspaceId();
        auto& s = ctx.store();
        // all calls the unfiltered overload, while open or resolved is passed on as a status
        // filter.
        const auto issues = *status == "all" ? costing::listMappingIssues(s, wsId)
                                             : costing::listMappingIssues(s, wsId, *status);
        const auto products = costing::listProducts(s, wsId);
        Json data{{"issues", Json::array()}};
        std::string out;
        // The summary header is written only for the open view. Other views list the rows alone.
        if (*status == "open") {
            const auto n = static_cast<std::int64_t>(issues.size());
            out = n == 0 ? "No unresolved activity-code issues are open.\n"
                         : std::to_string(n) + " open issue" + plural(n) + " detected from claims import.\n";
        }
        for (const auto& i : issues) {
            Json j = store::toJson(i);
            // Suggestions are computed only for open issues, and every other issue gets null in
            // JSON.
            const auto suggestion = i.status == "open" ? costing::issueSuggestion(i, products) : std::nullopt;
            j["suggestion"] = suggestion ? Json(*suggestion) : Json(nullptr);
            data["issues"].push_back(j);
            out += issueLine(i);
            // The suggestion is a product id, so its name is looked up among the workspace's
            // products for the text output.
            if (suggestion)
                for (const auto& p : products)
                    if (p.id == *suggestion) out += "  Suggested product: " + p.name;
            out += "\n";
        }
        ctx.emit(data, out);
    });

    struct MapArgs {
        std::string issue, product;
    };
    auto map = std::make_shared<MapArgs>();
    auto* mi = products->add_subcommand("map-issue", "Map an issue's activity code to a product");
    mi->add_option("ID", map->issue, "Issue id")->required();
    mi->add_option("PRODUCT", map->product, "Product code or id")->required();
    mi->callback([&ctx, map] {
        const auto wsId = ctx.workspaceId();
        const auto issue = ctx.store().getRecord<store::ProductMappingIssue>(map->issue);
        // An issue belonging to another workspace is reported as not found.
        if (!issue || issue->workspaceId != wsId) throw CliError("Mapping issue not found: " + map->issue);
        const auto product = requireProduct(ctx, wsId, map->product);
        auto mapped = costing::mapIssueToProduct(ctx.store(), issue->id, product.id);
        if (!mapped) throw CliError(mapped.error());
        // The type and code are joined by a colon, so type 3 and code X print "Mapped 3:X to"
        // followed by the product code.
        ctx.emit(store::toJson(*mapped), "Mapped " + std::to_string(issue->activityType) + ":" + issue->activityCode +
                                             " to " + mapped->code + ".");
    });

    // These are three selectors that exclude each other. top must be positive.
    struct BulkArgs {
        bool suggested = false;
        std::optional<double> minVolume;
        std::optional<int> top;
    };
    auto bulk = std::make_shared<BulkArgs>();
    auto* mb = products->add_subcommand("map-issues", "Map open issues in bulk to their suggested products");
    auto* sug = mb->add_flag("--suggested", bulk->suggested, "Every issue with a suggestion");
    auto* hv = mb->add_option("--high-volume", bulk->minVolume, "Issues with at least this volume (below 1 counts 1)");
    auto* top = mb->add_option("--top", bulk->top, "The K issues of largest volume")->check(CLI::PositiveNumber);
    // excludes makes CLI11 reject any two selectors given together. Giving none at all is caught
    // in the callback.
    sug->excludes(hv)->excludes(top);
    hv->excludes(top);
    mb->callback([&ctx, bulk] {
        const auto wsId = ctx.workspaceId();
        auto& s = ctx.store();
        const auto open = costing::listMappingIssues(s, wsId, "open");
        const auto products = costing::listProducts(s, wsId);
        std::vector<costing::IssueMapping> selected;
        // Only open issues are candidates. Each selector builds the issue-to-product pairs from
        // the open issues and the workspace's products.
        if (bulk->suggested) selected = costing::suggestedMappings(open, products);
        else if (bulk->minVolume) selected = costing::highVolumeMappings(open, products, *bulk->minVolume);
        else if (bulk->top) selected = costing::topVolumeMappings(open, products, static_cast<std::size_t>(*bulk->top));
        else throw CliError("Choose --suggested, --high-volume N or --top K.", kExitUsage);
        // The count passed on is the number selected, so the report reads "Mapped done of
        // selected".
        printBulk(ctx, costing::mapIssues(s, selected), selected.size());
    });

    auto cid = std::make_shared<std::string>();
    auto* cf = products->add_subcommand("create-from-issue", "Create a product for an issue's activity code");
    cf->add_option("ID", *cid, "Issue id")->required();
    cf->callback([&ctx, cid] {
        const auto wsId = ctx.workspaceId();
        const auto issue = ctx.store().getRecord<store::ProductMappingIssue>(*cid);
        // The workspace is checked here because createProductFromIssue receives only the issue id.
        if (!issue || issue->workspaceId != wsId) throw CliError("Mapping issue not found: " + *cid);
        auto created = costing::createProductFromIssue(ctx.store(), *cid);
        if (!created) throw CliError(created.error());
        ctx.emit(store::toJson(*created),
                 "Created product " + productLine(*created, costing::finalCostCenters(ctx.store(), wsId)));
    });
}

// ---------------------------------------------------------------- linkage, template

void addLinkAndTemplateCommands(CLI::App* products, Context& ctx) {
    struct LinkArgs {
        std::vector<std::string> products;
        std::string costCenter;
        bool byBucket = false;
    };
    auto link = std::make_shared<LinkArgs>();
    auto* lk = products->add_subcommand("link", "Link products to a final cost center, or --auto-by-bucket");
    lk->add_option("PRODUCT", link->products, "Product code or id");
    lk->add_option("--to", link->costCenter, "Final cost center (id or code)");
    lk->add_flag("--auto-by-bucket", link->byBucket, "Link every unlinked product to the final cost center of its bucket");
    lk->callback([&ctx, link] {
        const auto wsId = ctx.workspaceId();
        auto& s = ctx.store();
        costing::LinkOutcome outcome;
        // With --auto-by-bucket, the positionals and --to are ignored.
        if (link->byBucket) {
            outcome = costing::autoLinkByBucket(s, wsId);
        } else {
            // "link PRODUCT COSTCENTER": the last positional names the cost centre when --to is not given.
            auto names = link->products;
            std::string centre = link->costCenter;
            // Without --to, "link A B C" links A and B to C, while "link A" alone fails with a
            // usage error. With --to, every positional is a product.
            if (centre.empty() && names.size() >= 2) {
                centre = names.back();
                names.pop_back();
            }
            if (names.empty() || centre.empty()) throw CliError("Usage: products link PRODUCT... COSTCENTER", kExitUsage);
            // The cost centre and every product are resolved before linkProducts runs, so one
            // unknown name aborts the command before any link is made.
            const auto cc = requireCostCenter(ctx, wsId, centre);
            std::vector<std::string> ids;
            for (const auto& n : names) ids.push_back(requireProduct(ctx, wsId, n).id);
            outcome = costing::linkProducts(s, ids, cc.id);
        }
        Json data{{"linked", outcome.linked}, {"message", outcome.message}};
        // As in printBulk, the outcome is emitted before the error is thrown, so the partial count
        // is not lost.
        if (outcome.failure) {
            data["error"] = outcome.failure->message;
            ctx.emit(data, outcome.message);
            throw CliError(outcome.failure->message);
        }
        ctx.emit(data, outcome.message);
    });

    auto* tmpl = products->add_subcommand("template", "The \"Product Mapping\" template");
    tmpl->require_subcommand(1);
    auto exportFile = std::make_shared<std::string>();
    auto* ex = tmpl->add_subcommand("export", "Write every patient product to an XLSX template");
    ex->add_option("FILE", *exportFile, "Target .xlsx file")->required();
    ex->callback([&ctx, exportFile] {
        const auto wsId = ctx.workspaceId();
        // On success the result holds the number of rows written.
        auto rows = costing::exportProductTemplate(ctx.store(), wsId, *exportFile);
        if (!rows) throw CliError(rows.error());
        ctx.emit(Json{{"rows", *rows}, {"file", *exportFile}},
                 "Product template exported: " + std::to_string(*rows) + " rows.");
    });
    auto importFile = std::make_shared<std::string>();
    auto* im = tmpl->add_subcommand("import", "Read an XLSX template and create or update its products");
    im->add_option("FILE", *importFile, "Template .xlsx file")->required();
    im->callback([&ctx, importFile] {
        const auto wsId = ctx.workspaceId();
        // On success the result holds the number of rows read from the template.
        auto rows = costing::importProductTemplate(ctx.store(), wsId, *importFile);
        if (!rows) throw CliError(rows.error());
        ctx.emit(Json{{"rows", *rows}}, "Product template imported: " + std::to_string(*rows) + " rows.");
    });
}

// Registers the product subcommands on one group that requires exactly one of them.
void addProductCommands(CLI::App& app, Context& ctx) {
    auto* products = app.add_subcommand("products", "Costing products, baseline catalog and activity mapping issues");
    products->require_subcommand(1);
    addListCommand(products, ctx);
    addEditorCommands(products, ctx);
    addStateCommands(products, ctx);
    addIssueCommands(products, ctx);
    addLinkAndTemplateCommands(products, ctx);
}

const CommandRegistration regProducts("products", &addProductCommands);

}  // namespace

}  // namespace orvane::cli
