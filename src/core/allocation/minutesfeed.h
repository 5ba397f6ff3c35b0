#pragma once
// The optional ICU / ventilation / OR minutes feed: a CSV or workbook keyed by
// claim ID whose rows replace the claims' whole minutes records.

#include "common/progress.h"
#include "common/result.h"
#include "store/records/claimrecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

// "level3" when the text holds a 3, else "level2" for a 2, "level1" for a 1.
std::optional<std::string> icuClassificationOf(std::string_view text);
// "after-hours" when the text holds "after", else "in-hours" when it holds "in".
std::optional<std::string> procedureTimeCategoryOf(std::string_view text);

// The fields a column header stands for, after lower-casing and keeping only a-z and 0-9.
enum class MinutesField { ClaimId, IcuMinutes, VentilationMinutes, ProcedureMinutes, AnaesthesiaMinutes,
                          IcuClassification, ProcedureTimeCategory };
std::optional<MinutesField> minutesFieldOfHeader(std::string_view header);

struct MinutesImportResult {
    std::int64_t recordCount = 0;  // minutes records written (one per claim ID)
    std::int64_t rowsRead = 0;     // data rows of the file
    std::string message;           // "Successfully imported {n} minute records."
};

// Reads the file (".csv" by name, streamed; else an XLSX or XLS workbook's
// first sheet), checks every row and writes the used rows through
// saveEncounterMinutes in one transaction with the MINUTES_IMPORT audit entry.
// A minutes cell whose text is not a number fails the import with
// "Row {n}: ..." and nothing is written.
Result<MinutesImportResult> importMinutesFeed(store::Store& store, const std::string& workspaceId,
                                              const std::optional<std::string>& periodId,
                                              const std::filesystem::path& file,
                                              Progress<ProgressSnapshot>* progress = nullptr);

}  // namespace orvane::allocation
