/*
 * Builds, checks and saves the general-ledger entry grid of a workspace, with a read-only
 * preflight and cost-ledger view. buildGlTemplateRows lays one row for each recommended cost type
 * of each non-excluded cost centre and overlays stored GL accounts, and mergeImportedRows overlays
 * parsed file rows onto those template rows, both keyed by the pair (cost centre id, cost type).
 * The edit functions change one field of a row and then recompute adjustedAmount through
 * includedAmount. checkGlRow and isUnresolved turn a row into issues, which the editor figures,
 * the row filter and saving all use. saveGlRows writes the accounts, the staging rows and a
 * GL_EDIT audit entry in one transaction, and only when no row has a problem.
 */
#include "ledger/glentry.h"

#include "common/money.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "ledger/costcenters.h"
#include "reference/guidance.h"
#include "reference/vocabulary.h"
#include "store/workspaces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace orvane::ledger {

using store::CostCenter;
using store::GlAccount;
using store::GlStagingRow;

// ---------------------------------------------------------------- rules

std::vector<std::string> recommendedCostTypes(const CostCenter& cc) {
    // Excluded cost centres get no types. A final cost centre gets its bucket's recommended list,
    // and an empty list while it has no bucket. Every other type gets the overhead list.
    std::vector<std::string> out;
    if (isExcluded(cc)) return out;
    if (isFinal(cc)) {
        // An unmapped final cost centre has no template rows, so it reaches the editor only
        // through stored GL accounts.
        if (!cc.bucket || cc.bucket->empty()) return out;
        for (auto t : reference::recommendedCostTypes(*cc.bucket)) out.emplace_back(t);
        return out;
    }
    for (auto t : reference::overheadCostTypes()) out.emplace_back(t);
    return out;
}

// Builds the list again on each call and searches it in order.
bool isRecommendedCostType(const CostCenter& cc, std::string_view costType) {
    const auto types = recommendedCostTypes(cc);
    return std::find(types.begin(), types.end(), costType) != types.end();
}

// A missing amount counts as 0. Percent with amount 2000 and 25 gives 500, and a missing percent
// gives 0. Amount caps the inclusion's size at the amount's size and keeps the amount's sign: 1000
// with 400 gives 400, and -300 with 500 gives -300. Exclude gives 0, and any other method text,
// including empty, gives the whole amount.
double includedAmount(std::optional<double> amount, std::string_view method, std::optional<double> percent,
                      std::optional<double> inclusionAmount) {
    const double a = amount.value_or(0);
    if (method == treatment::Exclude) return 0;
    if (method == treatment::Percent) return a * percent.value_or(0) / 100.0;
    if (method == treatment::Amount) {
        const double m = std::min(std::fabs(inclusionAmount.value_or(0)), std::fabs(a));
        return a < 0 ? -m : m;
    }
    return a;  // full, or no treatment
}

// Exclude is always partial. Percent is partial below 100, and a missing percent counts as 100
// here. Amount is partial only when the included size is below the amount's, so an inclusion of
// 1000 on 1000 is not partial.
bool isPartialTreatment(std::string_view method, std::optional<double> percent, double amount, double included) {
    if (method == treatment::Exclude) return true;
    if (method == treatment::Percent) return percent.value_or(100) < 100;
    if (method == treatment::Amount) return std::fabs(included) < std::fabs(amount);
    return false;
}

// ---------------------------------------------------------------- editor rows

namespace {

// Position in the reference cost-type list. Unknown keys get the list's size, so they sort after
// every known key.
int costTypeOrder(std::string_view key) {
    const auto types = reference::costTypes();
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].key == key) return static_cast<int>(i);
    return static_cast<int>(types.size());
}

// Absent, empty and whitespace-only text all count as blank.
bool blank(const std::optional<std::string>& s) { return !s || text::trimView(*s).empty(); }

}  // namespace

// "gls-{workspace}-{period or no-period}-{cost centre}-{cost type}". For example w1, no period,
// cc-1 and salaries give "gls-w1-no-period-cc-1-salaries". stagingRecord derives the same id, so
// editor rows and saved staging rows share it.
std::string stagingRowId(std::string_view workspaceId, const std::optional<std::string>& periodId,
                         std::string_view costCenterId, std::string_view costType) {
    return "gls-" + std::string(workspaceId) + "-" + (periodId ? *periodId : std::string("no-period")) + "-" +
           std::string(costCenterId) + "-" + std::string(costType);
}

std::vector<GlEditorRow> buildGlTemplateRows(std::string_view workspaceId, const std::optional<std::string>& periodId,
                                             const std::vector<CostCenter>& costCenters,
                                             const std::vector<GlAccount>& glAccounts) {
    // Keeps pointers into costCenters. Excluded cost centres never get rows here.
    std::vector<const CostCenter*> centres;
    for (const auto& cc : costCenters)
        if (!isExcluded(cc)) centres.push_back(&cc);
    // Rows are later ordered by each cost centre's rank in this id order.
    std::sort(centres.begin(), centres.end(), [](const CostCenter* a, const CostCenter* b) { return a->id < b->id; });
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < centres.size(); ++i) position.emplace(centres[i]->id, i);

    // Copies the cost-centre identity that every row carries, whether it comes from the template
    // or from an account.
    auto baseRow = [&](const CostCenter& cc, const std::string& costType) {
        GlEditorRow r;
        r.id = stagingRowId(workspaceId, periodId, cc.id, costType);
        r.costCenterId = cc.id;
        r.costCenterCode = cc.code;
        r.costCenterName = cc.name;
        r.costCenterType = cc.type;
        r.bucket = cc.bucket;
        r.costType = costType;
        r.costTypeLabel = std::string(reference::costTypeLabel(costType));
        return r;
    };

    std::vector<GlEditorRow> rows;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    // Template rows start with no amount, Full treatment at 100%, confidence 0.95 and recommended
    // provenance.
    for (const CostCenter* cc : centres) {
        for (const auto& t : recommendedCostTypes(*cc)) {
            GlEditorRow r = baseRow(*cc, t);
            r.inclusionMethod = std::string(treatment::Full);
            r.inclusionPercent = 100;
            r.source = "template";
            r.confidence = 0.95;
            r.mappingProvenance = "recommended";
            r.isRecommended = true;
            // Remembers where each pair's row sits, so that accounts for the same pair fill it
            // instead of adding a row.
            index[{cc->id, t}] = rows.size();
            rows.push_back(std::move(r));
        }
    }

    // Holds only the non-excluded cost centres, so accounts of excluded or unknown cost centres
    // are dropped below.
    std::map<std::string, const CostCenter*> byId;
    for (const CostCenter* cc : centres) byId.emplace(cc->id, cc);
    for (const auto& gl : glAccounts) {
        const auto found = byId.find(gl.costCenterId);
        if (found == byId.end()) continue;  // vanished or excluded cost centre
        const CostCenter& cc = *found->second;
        const bool recommended = isRecommendedCostType(cc, gl.costType);
        // A stored method wins. Without one, the account's isIncluded flag picks Full or Exclude.
        const std::string method =
            gl.inclusionMethod && !gl.inclusionMethod->empty()
                ? *gl.inclusionMethod
                : std::string(gl.isIncluded ? treatment::Full : treatment::Exclude);
        // A stored provenance wins. Otherwise it is recommended or exception, depending on whether
        // the cost type is on the cost centre's list.
        const std::string provenance = gl.mappingProvenance && !gl.mappingProvenance->empty()
                                           ? *gl.mappingProvenance
                                           : std::string(recommended ? "recommended" : "exception");
        auto fill = [&](GlEditorRow& r) {
            r.amount = gl.balance;
            r.adjustedAmount = gl.adjustedBalance;
            r.inclusionMethod = method;
            r.inclusionPercent = gl.inclusionPercent;
            r.inclusionAmount = gl.inclusionAmount;
            r.exclusionReasonCode = gl.exclusionReasonCode;
            r.exclusionReason = gl.exclusionReason;
            r.sourceAccountCode = gl.sourceAccountCode;
            r.sourceAccountName = gl.sourceAccountName;
            r.source = gl.sourceSystem.empty() ? "manual" : gl.sourceSystem;
            r.mappingProvenance = provenance;
            r.isRecommended = recommended;
            // Marks the row as an exception when the cost type is not recommended or a person set
            // the mapping.
            r.isException = !recommended || provenance == "manual";
        };
        // A matching template row is filled in place and keeps its 0.95 confidence unless the
        // account has a finite one. A pair with no row gets a new row with the stored confidence,
        // or 0.9 if recommended and 0.65 if not. A second account for the same pair overwrites the
        // first one's values.
        const auto it = index.find({cc.id, gl.costType});
        if (it != index.end()) {
            GlEditorRow& r = rows[it->second];
            fill(r);
            if (gl.mappingConfidence && std::isfinite(*gl.mappingConfidence)) r.confidence = gl.mappingConfidence;
        } else {
            GlEditorRow r = baseRow(cc, gl.costType);
            fill(r);
            r.confidence = gl.mappingConfidence && std::isfinite(*gl.mappingConfidence) ? *gl.mappingConfidence
                                                                                        : (recommended ? 0.9 : 0.65);
            index[{cc.id, gl.costType}] = rows.size();
            rows.push_back(std::move(r));
        }
    }

    // Orders rows by the cost centre's id rank, then recommended rows before others, then by
    // cost-type list order. The sort is stable, so rows that tie keep the order in which they were
    // added.
    std::stable_sort(rows.begin(), rows.end(), [&](const GlEditorRow& a, const GlEditorRow& b) {
        const auto pa = position[a.costCenterId], pb = position[b.costCenterId];
        if (pa != pb) return pa < pb;
        if (a.isRecommended != b.isRecommended) return a.isRecommended;
        return costTypeOrder(a.costType) < costTypeOrder(b.costType);
    });
    return rows;
}

// Starts from a copy of the template. A file row whose pair is not there is appended unchanged. A
// file row whose pair is there replaces that row but keeps the row's id and cost-centre identity,
// so an import cannot move a row to another cost centre.
GlMergeResult mergeImportedRows(const std::vector<GlEditorRow>& templateRows,
                                const std::vector<GlEditorRow>& parsedRows) {
    GlMergeResult result;
    std::vector<GlEditorRow>& out = result.rows;
    out = templateRows;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (std::size_t i = 0; i < out.size(); ++i) index.emplace(std::make_pair(out[i].costCenterId, out[i].costType), i);
    // Rows of `out` that came from the file, so that a second file row for the
    // same pair is told apart from the template row it first replaced.
    std::vector<bool> fromFile(out.size(), false);
    // For example, if file rows 4 and 9 both name the same cost centre and cost type, row 4 first
    // replaces the template row. Row 9 then counts as a replacement, and row 4's amount goes into
    // replacedAmount and a warning.
    for (const auto& p : parsedRows) {
        const auto it = index.find({p.costCenterId, p.costType});
        if (it == index.end()) {
            index.emplace(std::make_pair(p.costCenterId, p.costType), out.size());
            out.push_back(p);
            // Appended rows are marked too, so that a later duplicate of an appended pair is also
            // reported.
            fromFile.push_back(true);
            continue;
        }
        GlEditorRow& r = out[it->second];
        if (fromFile[it->second]) {
            ++result.replacedRows;
            result.replacedAmount += r.amount;
            result.warnings.push_back("Row " + std::to_string(p.templateRow) + " replaces row " +
                                      std::to_string(r.templateRow) + " (cost centre " + r.costCenterCode +
                                      ", cost type " + r.costType + "); " +
                                      money::formatAmount(r.amount, money::kAedWithFils) + " AED of row " +
                                      std::to_string(r.templateRow) + " is no longer counted");
        }
        fromFile[it->second] = true;
        GlEditorRow merged = p;
        merged.id = r.id;
        merged.costCenterId = r.costCenterId;
        merged.costCenterCode = r.costCenterCode;
        merged.costCenterName = r.costCenterName;
        merged.costCenterType = r.costCenterType;
        merged.bucket = r.bucket;
        r = std::move(merged);
    }
    return result;
}

// Empty text when no file row replaced another one.
std::string replacedRowsSummary(const GlMergeResult& merge) {
    if (merge.replacedRows == 0) return {};
    return std::to_string(merge.replacedRows) + " row(s) replaced earlier rows of the file; " +
           money::formatAmount(merge.replacedAmount, money::kAedWithFils) + " AED of them is no longer counted.";
}

double includedAmountOf(const GlEditorRow& row) {
    return includedAmount(row.amount, row.inclusionMethod, row.inclusionPercent, row.inclusionAmount);
}

// Uses the freshly computed included amount, not the row's stored adjustedAmount.
bool isPartial(const GlEditorRow& row) {
    return isPartialTreatment(row.inclusionMethod, row.inclusionPercent, row.amount, includedAmountOf(row));
}

// A negative included amount is flagged for any method but Exclude, for example Full on a refund
// of -500. Rows that are not partial need no reason. A missing reason code matters only when the
// amount is nonzero. A note is required when the reason code asks for one and the note is blank,
// for a nonzero amount, or for a zero one if `zero` is Required.
GlRowIssues checkGlRow(const GlEditorRow& row, double included, ZeroAmountNote zero) {
    GlRowIssues issues;
    issues.negativeIncluded = row.inclusionMethod != treatment::Exclude && included < 0;
    if (!isPartialTreatment(row.inclusionMethod, row.inclusionPercent, row.amount, included)) return issues;
    const bool hasAmount = row.amount != 0;
    if (blank(row.exclusionReasonCode)) {
        issues.reasonMissing = hasAmount;
        return issues;
    }
    issues.noteMissing = (hasAmount || zero == ZeroAmountNote::Required) &&
                         reference::reasonNeedsNote(*row.exclusionReasonCode) && blank(row.exclusionReason);
    return issues;
}

// A row stays unresolved while it is an exception, while any template cell it came from is still
// unread, or while checkGlRow finds any issue.
bool isUnresolved(const GlEditorRow& row) {
    return row.isException || !row.unreadNumbers.empty() || checkGlRow(row, includedAmountOf(row)).any();
}

// filled counts only positive amounts. includedTotal adds the stored adjustedAmount, so it is
// correct only after recomputeIncluded has run on each edited row.
GlEditorFigures glEditorFigures(const std::vector<GlEditorRow>& rows) {
    GlEditorFigures f;
    for (const auto& r : rows) {
        ++f.totalRows;
        if (r.amount > 0) ++f.filled;
        if (isUnresolved(r)) ++f.unresolved;
        f.includedTotal += r.adjustedAmount;
        f.enteredTotal += r.amount;
    }
    return f;
}

// Returns indices into `rows`. The Final filter keeps only type "final" and the Overhead filter
// only type "overhead", so rows of any other type show only under All.
std::vector<std::size_t> visibleGlRows(const std::vector<GlEditorRow>& rows, GlTypeFilter filter,
                                       bool unresolvedOnly) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (filter == GlTypeFilter::Final && r.costCenterType != kTypeFinal) continue;
        if (filter == GlTypeFilter::Overhead && r.costCenterType != kTypeOverhead) continue;
        if (unresolvedOnly && !isUnresolved(r)) continue;
        shown.push_back(i);
    }
    return shown;
}

void recomputeIncluded(GlEditorRow& row) { row.adjustedAmount = includedAmountOf(row); }

// Clears every unread marker of the row at once and keeps the amounts as they stand.
void keepUnreadAsZero(GlEditorRow& row) { row.unreadNumbers.clear(); }

namespace {
// An edit of a value settles the doubt about the template cell it came from.
void settleUnread(GlEditorRow& row, std::string_view column) { std::erase(row.unreadNumbers, std::string(column)); }
}  // namespace

// The whole trimmed text must parse as a finite number, after dropping one leading '+'. Anything
// else sets the amount to 0: "+250.5" gives 250.5, while "1,000" and "12abc" give 0. The amount
// column then stops counting as unread.
void editAmount(GlEditorRow& row, std::string_view typed) {
    const std::string t = text::trim(typed);
    double v = 0;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [p, ec] = std::from_chars(begin, end, v);
    row.amount = (ec == std::errc() && p == end && std::isfinite(v)) ? v : 0;
    settleUnread(row, kAmountColumn);
    recomputeIncluded(row);
}

// Full resets the percent to 100 and clears the inclusion amount and both reasons. Exclude sets
// the percent to 0 and keeps the reasons. Percent keeps an existing percent, or 100. Amount
// defaults the inclusion to the amount's size, so -800 gives 800. An unknown method only stores
// its text.
void editTreatment(GlEditorRow& row, std::string_view method) {
    row.inclusionMethod = std::string(method);
    if (method == treatment::Full) {
        row.inclusionPercent = 100;
        row.inclusionAmount.reset();
        row.exclusionReasonCode.reset();
        row.exclusionReason.reset();
    } else if (method == treatment::Exclude) {
        row.inclusionPercent = 0;
        row.inclusionAmount.reset();
    } else if (method == treatment::Percent) {
        if (!row.inclusionPercent) row.inclusionPercent = 100;
        row.inclusionAmount.reset();
    } else if (method == treatment::Amount) {
        if (!row.inclusionAmount) row.inclusionAmount = std::fabs(row.amount);
    }
    recomputeIncluded(row);
}

// Clamps to 0..100, so 140 gives 100. A non-finite value gives 0.
void editPercent(GlEditorRow& row, double typed) {
    row.inclusionPercent = std::isfinite(typed) ? std::clamp(typed, 0.0, 100.0) : 0.0;
    settleUnread(row, kIncludePercentColumn);
    recomputeIncluded(row);
}

// Negative or non-finite input gives 0. The value is not capped at the amount here, because
// includedAmount caps it.
void editIncludedAmount(GlEditorRow& row, double typed) {
    row.inclusionAmount = std::isfinite(typed) ? std::max(0.0, typed) : 0.0;
    settleUnread(row, kIncludeAmountColumn);
    recomputeIncluded(row);
}

// A blank code is stored as none. The note is stored exactly as given, even when blank. The
// included amount does not change, so nothing is recomputed.
void editReason(GlEditorRow& row, const std::optional<std::string>& code, const std::optional<std::string>& note) {
    row.exclusionReasonCode = blank(code) ? std::nullopt : code;
    row.exclusionReason = note;
}

// ---------------------------------------------------------------- saving

namespace {

// The problems of one row as saving words them; empty when the row can be saved.
std::vector<std::string> saveProblems(const GlEditorRow& row, double roundedIncluded) {
    // A non-finite amount yields that single problem and skips the treatment checks.
    const std::string what = row.costCenterCode + " " + row.costType;
    if (!std::isfinite(row.amount)) return {"Invalid amount for " + what};
    std::vector<std::string> problems;
    // Checks the rounded included amount that will be stored, not the raw one.
    const GlRowIssues issues = checkGlRow(row, roundedIncluded);
    if (issues.negativeIncluded)
        problems.push_back("Negative included amount for " + what + ". Mark as Exclude or adjust included amount.");
    if (issues.reasonMissing)
        problems.push_back("Missing reason code for " + what + " (" + row.inclusionMethod + ")");
    if (issues.noteMissing)
        problems.push_back("Reason note is required for " + what + " when reason code is " + *row.exclusionReasonCode);
    return problems;
}

GlAccount accountRecord(std::string_view workspaceId, const GlEditorRow& row, double roundedIncluded,
                        const std::string& now) {
    // The period is not part of this id, so the workspace keeps one account for each cost centre
    // and cost type whichever period is saved.
    const bool excluded = row.inclusionMethod == treatment::Exclude;
    const std::string provenance =
        !row.mappingProvenance.empty() ? row.mappingProvenance : (row.isRecommended ? "recommended" : "manual");
    // Case-insensitive: a source containing "import" wins over one containing "template". Anything
    // else counts as manual.
    const std::string mappingSource = text::icontains(row.source, "import")     ? "import"
                                      : text::icontains(row.source, "template") ? "template"
                                                                                : "manual";
    GlAccount gl;
    gl.id = "gl-" + std::string(workspaceId) + "-" + row.costCenterId + "-" + row.costType;
    gl.workspaceId = std::string(workspaceId);
    gl.code = row.costCenterCode + "-" + row.costType;
    gl.name = row.costCenterName + " - " + std::string(reference::costTypeLabel(row.costType));
    gl.costType = row.costType;
    gl.costCenterId = row.costCenterId;
    gl.balance = row.amount;
    // Excluded rows store 0 as their adjusted balance, whatever the treatment fields say.
    gl.adjustedBalance = excluded ? 0 : roundedIncluded;
    gl.isIncluded = !excluded;
    gl.inclusionMethod = row.inclusionMethod;
    // The percent and the inclusion amount are stored only for the method that uses them.
    if (row.inclusionMethod == treatment::Percent) gl.inclusionPercent = row.inclusionPercent.value_or(0);
    if (row.inclusionMethod == treatment::Amount) gl.inclusionAmount = row.inclusionAmount.value_or(0);
    if (!blank(row.exclusionReasonCode)) gl.exclusionReasonCode = row.exclusionReasonCode;
    if (!blank(row.exclusionReason)) gl.exclusionReason = row.exclusionReason;
    if (!blank(row.sourceAccountCode)) gl.sourceAccountCode = row.sourceAccountCode;
    if (!blank(row.sourceAccountName)) gl.sourceAccountName = row.sourceAccountName;
    // Keeps the row's own source text and falls back to the mapping source only when the row has
    // none.
    gl.sourceSystem = row.source.empty() ? mappingSource : row.source;
    gl.mappingSource = mappingSource;
    // A missing or non-finite confidence becomes 0.95 for a recommended row and 0.7 otherwise.
    gl.mappingConfidence = row.confidence && std::isfinite(*row.confidence) ? *row.confidence
                                                                            : (row.isRecommended ? 0.95 : 0.7);
    gl.mappingProvenance = provenance;
    // Any row that is an exception or not recommended is flagged as an override and stamped with
    // the save time.
    gl.overrideFlag = row.isException || provenance != "recommended";
    if (gl.overrideFlag) gl.overriddenAt = now;
    return gl;
}

// Copies amounts and optional fields from the account just built, so the ledger and the staging
// rows agree on every value. Only the id carries the period.
GlStagingRow stagingRecord(const GlAccount& gl, const GlEditorRow& row, const std::optional<std::string>& periodId,
                           const std::string& now) {
    GlStagingRow s;
    s.id = stagingRowId(gl.workspaceId, periodId, row.costCenterId, row.costType);
    s.workspaceId = gl.workspaceId;
    s.periodId = periodId;
    s.costCenterId = row.costCenterId;
    s.costType = row.costType;
    s.amount = gl.balance;
    s.adjustedAmount = gl.adjustedBalance;
    s.inclusionMethod = row.inclusionMethod;
    s.inclusionPercent = gl.inclusionPercent;
    s.inclusionAmount = gl.inclusionAmount;
    s.exclusionReasonCode = gl.exclusionReasonCode;
    s.exclusionReason = gl.exclusionReason;
    s.sourceAccountCode = gl.sourceAccountCode;
    s.sourceAccountName = gl.sourceAccountName;
    s.sourceSystem = gl.sourceSystem;
    s.confidence = gl.mappingConfidence.value_or(0);
    s.mappingProvenance = gl.mappingProvenance.value_or("");
    s.isRecommended = row.isRecommended;
    s.isException = row.isException;
    s.createdAt = now;
    s.updatedAt = now;
    return s;
}

// rowsEntered counts any nonzero balance, including negative ones. Excluded rows count only when
// their balance is nonzero. rowsPartialOrExcluded counts every method but Full, even Percent at
// 100.
void addToSummary(GlSaveSummary& summary, const GlAccount& gl) {
    ++summary.rowsTotal;
    if (gl.balance != 0) ++summary.rowsEntered;
    if (gl.isIncluded) {
        ++summary.rowsIncluded;
        summary.includedTotal += gl.adjustedBalance;
    } else if (gl.balance != 0) {
        ++summary.rowsExcluded;
    }
    if (gl.inclusionMethod != treatment::Full) ++summary.rowsPartialOrExcluded;
}

// Replaces the workspace's cost ledger and the period's staging rows, with the GL_EDIT audit entry.
void writeGlRows(store::Store& store, std::string_view workspaceId, const std::optional<std::string>& periodId,
                 const std::vector<GlAccount>& accounts, const std::vector<GlStagingRow>& staging,
                 const GlSaveSummary& summary) {
    // All of the writes and the audit entry fall in one transaction over the three stores.
    store.runTransaction({"glAccounts", "glStagingRows", "auditLogs"}, [&] {
        std::set<std::string> keep;
        for (const auto& a : accounts) keep.insert(a.id);
        std::vector<std::string> stale;
        // Deletes the workspace's accounts whose ids are not in the new set, so a removed row's
        // account disappears while unchanged ids are overwritten by putRecords.
        store.forEachWhere<GlAccount>("workspaceId", {store::iv(workspaceId)}, [&](const GlAccount& a) {
            if (!keep.count(a.id)) stale.push_back(a.id);
        });
        if (!stale.empty()) store.deleteRecords<GlAccount>(stale);
        store.putRecords(accounts);
        // Staging rows are replaced for the given period. Without a period, every staging row of
        // the workspace is deleted, including those of other periods.
        if (periodId) store.deleteWhere<GlStagingRow>("workspaceId+periodId", {store::iv(workspaceId), store::iv(*periodId)});
        else store.deleteWhere<GlStagingRow>("workspaceId", {store::iv(workspaceId)});
        store.putRecords(staging);

        store::AuditEntry entry;
        entry.action = "GL_EDIT";
        entry.entityType = "glAccounts";
        entry.entityId = std::string(workspaceId);
        entry.workspaceId = std::string(workspaceId);
        entry.periodId = periodId;
        entry.afterValue = store::Json{{"rowsTotal", summary.rowsTotal},
                                       {"rowsEntered", summary.rowsEntered},
                                       {"rowsIncluded", summary.rowsIncluded},
                                       {"rowsExcluded", summary.rowsExcluded},
                                       {"rowsPartialOrExcluded", summary.rowsPartialOrExcluded},
                                       {"includedTotal", summary.includedTotal}};
        store::addAuditEntry(store, entry);
    });
}

}  // namespace

Result<GlSaveSummary> saveGlRows(store::Store& store, std::string_view workspaceId,
                                 const std::optional<std::string>& periodId, const std::vector<GlEditorRow>& rows) {
    // A submitted or missing workspace fails before anything is read or written.
    if (auto st = requireUnlocked(store, workspaceId); !st) return Result<GlSaveSummary>(st.errorValue());
    const std::string now = timeutil::isoUtcNow();
    std::vector<std::string> problems;
    std::vector<GlAccount> accounts;
    std::vector<GlStagingRow> staging;
    GlSaveSummary summary;
    for (const auto& row : rows) {
        // Rounds to three decimals before checking, so the checks, the stored balance and the
        // summary all use the same value.
        const double included = money::roundTo3Decimals(includedAmountOf(row));
        auto rowProblems = saveProblems(row, included);
        const bool unreadable = !std::isfinite(row.amount);
        problems.insert(problems.end(), rowProblems.begin(), rowProblems.end());
        // A row with an unreadable amount is left out, but its problem is already recorded, so the
        // save still fails.
        if (unreadable) continue;
        accounts.push_back(accountRecord(workspaceId, row, included, now));
        staging.push_back(stagingRecord(accounts.back(), row, periodId, now));
        addToSummary(summary, accounts.back());
    }
    // Any problem cancels the whole save before any write. Only the first 12 messages are joined
    // with " | ".
    if (!problems.empty()) {
        if (problems.size() > 12) problems.resize(12);
        return Result<GlSaveSummary>::failure(text::join(problems, " | "));
    }
    // Rounds the sum again, because adding rounded values can leave floating-point residue.
    summary.includedTotal = money::roundTo3Decimals(summary.includedTotal);
    writeGlRows(store, workspaceId, periodId, accounts, staging, summary);
    return summary;
}

// ---------------------------------------------------------------- preflight

PreflightResult runGlPreflight(const std::optional<store::Workspace>& workspace,
                               const std::optional<store::CostingPeriod>& activePeriod,
                               const std::vector<CostCenter>& costCenters) {
    // The active period counts only when it belongs to the given workspace.
    std::optional<store::CostingPeriod> period;
    if (workspace && activePeriod && activePeriod->workspaceId == workspace->id) period = activePeriod;
    int finals = 0, overheads = 0, unmapped = 0;
    for (const auto& cc : costCenters) {
        if (isFinal(cc)) ++finals;
        if (isOverhead(cc)) ++overheads;
        if (isUnmapped(cc)) ++unmapped;
    }
    // A facility id of only whitespace counts as missing.
    const bool hasFacility = workspace && !text::trimView(workspace->facilityId).empty();

    PreflightResult result;
    // Looks up each check's guidance meaning by its code. A failed check is copied into
    // failedChecks before the original moves into checks.
    auto add = [&](std::string id, std::string label, bool passed, std::string pass, std::string fail,
                   std::string action, std::string path) {
        PreflightCheck c;
        c.guidanceCode = reference::glPreflightCode(id);
        if (const auto g = reference::lookupGuidance(c.guidanceCode)) c.meaning = g->meaning;
        c.id = std::move(id);
        c.label = std::move(label);
        c.passed = passed;
        c.message = passed ? std::move(pass) : std::move(fail);
        c.actionLabel = std::move(action);
        c.actionPath = std::move(path);
        if (!passed) result.failedChecks.push_back(c);
        result.checks.push_back(std::move(c));
    };
    add("workspace", "Workspace selected", workspace.has_value(),
        workspace ? "Workspace selected: " + workspace->name : "", "Select or create a workspace before GL entry.",
        "Go to Setup", "/setup");
    add("period", "Active costing period", period.has_value(),
        period ? "Active period: " + std::to_string(period->year) : "", "Set an active costing period first.",
        "Set Period", "/setup");
    // The facility id is read only when hasFacility holds, which already requires a workspace.
    add("facility-id", "DOH facility ID", hasFacility, hasFacility ? "DOH Facility ID: " + workspace->facilityId : "",
        "DOH Facility ID is required for GL and Shafafiya submission readiness.", "Edit Workspace", "/setup");
    // Passes with any cost centre at all, of any type.
    add("setup-complete", "Setup completion", !costCenters.empty(),
        "Setup complete with " + std::to_string(costCenters.size()) + " configured cost centers.",
        "Run setup and generate cost centers before GL.", "Run Setup", "/setup");
    add("final-cost-centers", "Final cost centers", finals > 0,
        std::to_string(finals) + " final cost center(s) configured.", "At least one final cost center is required.",
        "Manage Cost Centers", "/cost-centers");
    add("overhead-cost-centers", "Overhead cost centers", overheads > 0,
        std::to_string(overheads) + " overhead cost center(s) configured.",
        "At least one overhead cost center is required.", "Manage Cost Centers", "/cost-centers");
    add("bucket-mapping", "Final bucket mapping", unmapped == 0, "All final cost centers are bucket-mapped.",
        std::to_string(unmapped) + " final cost center(s) are missing DOH bucket mapping.", "Map Buckets",
        "/cost-centers");
    // Needs the workspace, a period of that workspace and a facility id, plus a non-blank
    // workspace name, both period dates and a nonzero year.
    const bool baseline = workspace && period && hasFacility && !text::trimView(workspace->name).empty() &&
                          !period->startDate.empty() && !period->endDate.empty() && period->year != 0;
    add("reconciliation-baseline", "Reconciliation baseline metadata", baseline,
        "Facility and period metadata are ready for downstream reconciliation.",
        "Complete workspace identity and period boundaries before GL.", "Review Setup", "/setup");
    // Ready only when every check passed.
    result.ready = result.failedChecks.empty();
    return result;
}

// ---------------------------------------------------------------- views

CostLedgerView costLedgerView(const std::vector<GlAccount>& glAccounts, const std::vector<CostCenter>& costCenters) {
    // Accounts whose cost centre is not in the list become one "Unassigned" line for each cost
    // type.
    std::map<std::string, const CostCenter*> byId;
    for (const auto& cc : costCenters) byId.emplace(cc.id, &cc);
    CostLedgerView view;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (const auto& gl : glAccounts) {
        // Only included accounts count. Each line adds up the adjusted balances of every account
        // for its pair and counts them.
        if (!gl.isIncluded) continue;
        const auto key = std::make_pair(gl.costCenterId, gl.costType);
        auto it = index.find(key);
        if (it == index.end()) {
            CostLedgerLine line;
            line.costCenterId = gl.costCenterId;
            line.costType = gl.costType;
            const auto found = byId.find(gl.costCenterId);
            if (found != byId.end()) {
                const CostCenter& cc = *found->second;
                line.costCenterName = cc.name;
                line.costCenterCode = cc.code.empty() ? "-" : cc.code;
                line.costCenterType = cc.type.empty() ? "unknown" : cc.type;
                line.bucket = cc.bucket && !cc.bucket->empty() ? *cc.bucket : "-";
            } else {
                line.costCenterName = "Unassigned";
                line.costCenterCode = "-";
                line.costCenterType = "unknown";
                line.bucket = "-";
            }
            it = index.emplace(key, view.lines.size()).first;
            view.lines.push_back(std::move(line));
        }
        view.lines[it->second].amount += gl.adjustedBalance;
        ++view.lines[it->second].rows;
    }
    // Final cost centres come first, then lines by cost-centre name, then by cost-type list order.
    // Lines of unknown type sort among the non-final ones.
    std::stable_sort(view.lines.begin(), view.lines.end(), [](const CostLedgerLine& a, const CostLedgerLine& b) {
        const bool fa = a.costCenterType == kTypeFinal, fb = b.costCenterType == kTypeFinal;
        if (fa != fb) return fa;
        if (a.costCenterName != b.costCenterName) return a.costCenterName < b.costCenterName;
        return costTypeOrder(a.costType) < costTypeOrder(b.costType);
    });
    // Each line is rounded to three decimals first, and the total is the sum of the rounded lines,
    // rounded again.
    for (auto& line : view.lines) {
        line.amount = money::roundTo3Decimals(line.amount);
        view.total += line.amount;
    }
    view.total = money::roundTo3Decimals(view.total);
    return view;
}

// Counts every account, included or not. totalAmount adds the raw balances, not the adjusted ones.
GlFigures glFigures(const std::vector<GlAccount>& glAccounts) {
    GlFigures f;
    std::set<std::string> centres;
    for (const auto& gl : glAccounts) {
        ++f.accounts;
        centres.insert(gl.costCenterId);
        f.totalAmount += gl.balance;
    }
    f.costCentersWithData = static_cast<int>(centres.size());
    return f;
}

std::vector<GlAccount> listGlAccounts(store::Store& store, std::string_view workspaceId) {
    // Uses the store's workspaceId index, the same one writeGlRows scans.
    return store.queryWhere<GlAccount>("workspaceId", {store::iv(workspaceId)});
}

}  // namespace orvane::ledger
