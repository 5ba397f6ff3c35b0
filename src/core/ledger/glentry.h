#pragma once
// The cost ledger: GL rows per cost centre and cost type with their treatment,
// the recommended cost types, the included-amount rule, the template rows the
// editor starts from, saving with the per-period staging copy, the GL
// preflight checklist and the cost-ledger view.

#include "common/result.h"
#include "store/records/ledgerrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ledger {

namespace treatment {
inline constexpr std::string_view Full = "full";
inline constexpr std::string_view Exclude = "exclude";
inline constexpr std::string_view Percent = "percent";
inline constexpr std::string_view Amount = "amount";
}  // namespace treatment

// The template file's headers of the three numeric columns a row is read from.
inline constexpr std::string_view kAmountColumn = "Amount (AED)";
inline constexpr std::string_view kIncludePercentColumn = "Include %";
inline constexpr std::string_view kIncludeAmountColumn = "Include Amount";

// ---------------------------------------------------------------- rules

// The cost types expected in a cost centre: none for an excluded one, the
// matrix row of its bucket for a final one (none without a bucket), the
// overhead cost types otherwise.
std::vector<std::string> recommendedCostTypes(const store::CostCenter& cc);
bool isRecommendedCostType(const store::CostCenter& cc, std::string_view costType);

// The included part of an amount under a treatment (not rounded).
double includedAmount(std::optional<double> amount, std::string_view method, std::optional<double> percent,
                      std::optional<double> inclusionAmount);
// Whether a row's treatment takes less than the whole amount; `included` is the included amount.
bool isPartialTreatment(std::string_view method, std::optional<double> percent, double amount, double included);

// ---------------------------------------------------------------- editor rows

struct GlEditorRow {
    std::string id;  // "gls-{workspaceId}-{periodId or no-period}-{costCenterId}-{costType}"
    std::string costCenterId;
    std::string costCenterCode;
    std::string costCenterName;
    std::string costCenterType;
    std::optional<std::string> bucket;
    std::string costType;
    std::string costTypeLabel;
    double amount = 0;
    double adjustedAmount = 0;
    std::optional<std::string> sourceAccountCode;
    std::optional<std::string> sourceAccountName;
    std::string source;
    std::optional<double> confidence;
    std::string mappingProvenance;
    bool isRecommended = false;
    bool isException = false;
    std::string inclusionMethod = "full";
    std::optional<double> inclusionPercent;
    std::optional<double> inclusionAmount;
    std::optional<std::string> exclusionReasonCode;
    std::optional<std::string> exclusionReason;
    // The row's number in the template file it was read from (0: not read from a file).
    int templateRow = 0;
    // Columns of the template file whose text was not a number and was read as
    // 0; the row stays unresolved until the user corrects it or keeps the 0.
    std::vector<std::string> unreadNumbers;
};

std::string stagingRowId(std::string_view workspaceId, const std::optional<std::string>& periodId,
                         std::string_view costCenterId, std::string_view costType);

// The rows the editor and the template start from, in template order.
std::vector<GlEditorRow> buildGlTemplateRows(std::string_view workspaceId, const std::optional<std::string>& periodId,
                                             const std::vector<store::CostCenter>& costCenters,
                                             const std::vector<store::GlAccount>& glAccounts);

// Rows read from a template file laid over the template rows. A file row for
// the same cost centre and cost type as an earlier file row replaces it; each
// replacement is a warning, and the amounts replaced are totalled.
struct GlMergeResult {
    std::vector<GlEditorRow> rows;
    std::vector<std::string> warnings;
    int replacedRows = 0;
    double replacedAmount = 0;  // sum of the amounts of the file rows replaced
};
GlMergeResult mergeImportedRows(const std::vector<GlEditorRow>& templateRows,
                                const std::vector<GlEditorRow>& parsedRows);
// The upload summary's line on replaced file rows; empty when none was replaced.
std::string replacedRowsSummary(const GlMergeResult& merge);

// What is wrong with a row's treatment. Saving, the editor's review filter and
// the template reader all judge a row by this one check; each words it its own way.
struct GlRowIssues {
    bool negativeIncluded = false;  // the treatment is not exclude and the included amount is below 0
    bool reasonMissing = false;     // a partial row with an amount and no reason code
    bool noteMissing = false;       // a partial row whose reason code needs a note, with a blank note
    bool any() const { return negativeIncluded || reasonMissing || noteMissing; }
};
// A row without an amount needs neither reason nor note, except that a template
// file row with a reason needing a note must carry the note even at zero.
enum class ZeroAmountNote { NotRequired, Required };
// `included` is the included amount the row is judged by (saving rounds it first).
GlRowIssues checkGlRow(const GlEditorRow& row, double included, ZeroAmountNote zero = ZeroAmountNote::NotRequired);

// The review filter: rows that need the user's attention before saving.
bool isUnresolved(const GlEditorRow& row);
bool isPartial(const GlEditorRow& row);
double includedAmountOf(const GlEditorRow& row);

// The editor's figures over all its rows.
struct GlEditorFigures {
    int totalRows = 0;
    int filled = 0;  // rows with a positive amount
    int unresolved = 0;
    double includedTotal = 0;  // sum of the included amounts
    double enteredTotal = 0;   // sum of the amounts
};
GlEditorFigures glEditorFigures(const std::vector<GlEditorRow>& rows);

// The editor's filter on the cost-centre type: all rows, or those of one type.
enum class GlTypeFilter { All, Final, Overhead };
// The editor rows shown for a filter, as indexes into `rows` in order.
std::vector<std::size_t> visibleGlRows(const std::vector<GlEditorRow>& rows, GlTypeFilter filter,
                                       bool unresolvedOnly);

// Editing rules; each keeps adjustedAmount in step.
void editAmount(GlEditorRow& row, std::string_view typed);
void editTreatment(GlEditorRow& row, std::string_view method);
void editPercent(GlEditorRow& row, double typed);
void editIncludedAmount(GlEditorRow& row, double typed);
void editReason(GlEditorRow& row, const std::optional<std::string>& code, const std::optional<std::string>& note);
void recomputeIncluded(GlEditorRow& row);
// The user keeps the 0 read for the template cells that were not numbers.
void keepUnreadAsZero(GlEditorRow& row);

// ---------------------------------------------------------------- saving

struct GlSaveSummary {
    int rowsTotal = 0;
    int rowsEntered = 0;
    int rowsIncluded = 0;
    int rowsExcluded = 0;
    int rowsPartialOrExcluded = 0;
    double includedTotal = 0;
};

// Checks every row, then replaces the workspace's cost ledger and the period's
// staging rows in one transaction and writes the GL_EDIT audit entry. A failure
// lists the first twelve problems joined with " | " and writes nothing.
Result<GlSaveSummary> saveGlRows(store::Store& store, std::string_view workspaceId,
                                 const std::optional<std::string>& periodId, const std::vector<GlEditorRow>& rows);

// ---------------------------------------------------------------- preflight

struct PreflightCheck {
    std::string id;
    std::string label;
    bool passed = false;
    std::string message;
    std::string actionLabel;
    std::string actionPath;
    std::string guidanceCode;  // GL_PREFLIGHT_...
    std::string meaning;       // the guidance entry's meaning, when the catalogue has one
};

struct PreflightResult {
    bool ready = false;
    std::vector<PreflightCheck> checks;
    std::vector<PreflightCheck> failedChecks;
};

// `period` counts only when it belongs to the workspace.
PreflightResult runGlPreflight(const std::optional<store::Workspace>& workspace,
                               const std::optional<store::CostingPeriod>& period,
                               const std::vector<store::CostCenter>& costCenters);

// ---------------------------------------------------------------- views

struct CostLedgerLine {
    std::string costCenterId;
    std::string costCenterName;
    std::string costCenterCode;
    std::string costCenterType;
    std::string bucket;
    std::string costType;
    double amount = 0;
    int rows = 0;
};
struct CostLedgerView {
    std::vector<CostLedgerLine> lines;
    double total = 0;
};
CostLedgerView costLedgerView(const std::vector<store::GlAccount>& glAccounts,
                              const std::vector<store::CostCenter>& costCenters);

struct GlFigures {
    int accounts = 0;
    int costCentersWithData = 0;
    double totalAmount = 0;  // sum of balance
};
GlFigures glFigures(const std::vector<store::GlAccount>& glAccounts);

std::vector<store::GlAccount> listGlAccounts(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::ledger
