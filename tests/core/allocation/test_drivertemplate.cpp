// The "Allocation Drivers" template round trip and its row rules.

#include "allocation/allocationdata.h"
#include "allocation/drivertemplate.h"
#include "allocationfixture.h"
#include "sheets/sheets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvane::allocation {
namespace {

// Fixture with two overheads, two finals and one excluded centre. clean lists Floor then Roster,
// and hr lists HeadcountAll. Two statistics are stored up front: ward's Floor (400, derived) and
// icu's HeadcountAll (0, imported, flagged not applicable). gift is excluded, so it never appears
// as a receiver in exports and is rejected on import.
class DriverTemplate : public testing::AllocationTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because it provides m_store, m_ws, m_period and m_dir, which
        // every addCenter and addStat call here relies on.
        AllocationTest::SetUp();
        addCenter("clean", "overhead", {"Floor", "Roster"});
        addCenter("hr", "overhead", {"HeadcountAll"});
        addCenter("ward", "final");
        addCenter("icu", "final");
        addCenter("gift", "excluded");
        addStat("ward", "Floor", 400, "derived");
        addStat("icu", "HeadcountAll", 0, "imported", false);
        // Marks ward's Floor value with provenance "proxy" and a comment so the round trip can
        // check that both columns survive export and import.
        m_store->updateRecord<store::AllocationStatValue>("stat-ward-Floor", {{"provenance", "proxy"}, {"comment", "survey"}});
    }
    // Writes the given text to a file in the test directory and returns its path. The temporary
    // ofstream is destroyed at the end of the statement, so the file is flushed and closed before
    // any import reads it.
    std::filesystem::path csv(const std::string& name, const std::string& text) {
        const auto path = m_dir.path() / name;
        std::ofstream(path) << text;
        return path;
    }
    // The seven columns the template expects, in order. The missing-headers case below relies on
    // this list to name the four columns that a three-column header lacks.
    static constexpr const char* kHeader = "Cost Center Code,Cost Center Name,Statistic,Value,Source,Applicable,Comment\n";
};

TEST_F(DriverTemplate, ExportsOneRowPerReceivingCostCenterAndCurrentStatistic) {
    const auto file = m_dir.path() / driverTemplateFileName("Al Noor Hospital!", 2024);
    // Spaces and the trailing punctuation mark each become an underscore, and the year follows
    // after a hyphen.
    EXPECT_EQ(file.filename(), "allocation-drivers-Al_Noor_Hospital_-2024.xlsx");
    // The override makes clean use Roster in place of its first statistic, Floor, so Floor is not
    // exported at all. gift is excluded and sends nothing, so it is not a receiver.
    const auto rows = exportDriverTemplate(*m_store, m_ws, m_period, {{"clean", "Roster"}}, file);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, 8u);  // four receiving cost centres x (Roster, HeadcountAll)
    auto read = readDriverTemplateRows(file);
    ASSERT_TRUE(read.ok()) << read.error();
    // One header row plus the eight data rows the export reported.
    ASSERT_EQ(read->size(), 9u);
    EXPECT_EQ((*read)[0][0].text, "Cost Center Code");
    // Column 0 holds the cost centre code (the fixture's codes carry a "ZZ-" prefix), column 2 the
    // statistic, 3 the value, 4 the source and 5 the applicable flag.
    const auto icuHeadcount = *std::find_if(read->begin(), read->end(), [](const sheets::Row& row) {
        return row.size() > 2 && row[0].text == "ZZ-icu" && row[2].text == "HeadcountAll";
    });
    // The stored not-applicable statistic is exported as value 0, with its imported source and "N"
    // in the Applicable column.
    EXPECT_EQ(icuHeadcount[3].number, 0.0);
    EXPECT_EQ(icuHeadcount[4].text, "imported");
    EXPECT_EQ(icuHeadcount[5].text, "N");

    // With no overrides, each overhead uses its own statistics and the export still finds rows.
    const auto noColumns = exportDriverTemplate(*m_store, m_ws, m_period, {}, m_dir.path() / "x.xlsx");
    ASSERT_TRUE(noColumns.ok());
    // Once the cost centres are removed there is nothing to export, and the call fails with a
    // message instead of writing an empty template.
    m_store->clearTable<store::CostCenter>();
    EXPECT_EQ(exportDriverTemplate(*m_store, m_ws, m_period, {}, file).error(), "No driver rows available to export.");
}

// Without overrides the export covers Floor and HeadcountAll for clean, hr, ward and icu, so
// importing the same file writes back eight rows.
TEST_F(DriverTemplate, ExportedFileImportsBackUnchanged) {
    const auto file = m_dir.path() / "drivers.xlsx";
    ASSERT_TRUE(exportDriverTemplate(*m_store, m_ws, m_period, {}, file).ok());
    const auto imported = importDriverTemplate(*m_store, m_ws, m_period, file);
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(*imported, 8u);
    const auto ward = stat("ward", "Floor");
    EXPECT_DOUBLE_EQ(ward->value, 400);
    EXPECT_EQ(ward->source, "derived");  // "proxy" is stored as derived
    EXPECT_EQ(ward->provenance, "proxy");
    EXPECT_EQ(ward->comment, "survey");
    // The "N" written for icu's HeadcountAll reads back as not applicable. value_or(true) makes a
    // missing flag fail this check.
    EXPECT_FALSE(stat("icu", "HeadcountAll")->isApplicable.value_or(true));
    // hr had no Floor value before the export; importing its exported row creates one that is
    // applicable. value_or(false) makes a missing flag fail.
    EXPECT_TRUE(stat("hr", "Floor")->isApplicable.value_or(false));
}

TEST_F(DriverTemplate, CsvRowsWithSourcesAndApplicability) {
    // The upper-case "CSV" extension is still read as CSV. The first row checks that code and
    // statistic match case-insensitively, that a quoted "1,250.5" is read as 1250.5, and that the
    // comment is trimmed. The second row checks that an unknown source is accepted. The all-empty
    // row is skipped, and the last row has no source.
    const auto file = csv("drivers.CSV", std::string(kHeader) +
                                             "zz-ward,,floor,\"1,250.5\",Import,yes,  note  \n"
                                             "ZZ-icu,,Floor,0,weird,N,\n"
                                             ",,,,,,\n"
                                             "ZZ-clean,,HeadcountAll,3,,,\n");
    const auto imported = importDriverTemplate(*m_store, m_ws, m_period, file);
    ASSERT_TRUE(imported.ok()) << imported.error();
    // Three rows are written: the blank row does not count.
    EXPECT_EQ(*imported, 3u);
    const auto ward = stat("ward", "Floor");
    EXPECT_DOUBLE_EQ(ward->value, 1250.5);
    // A given source is stored lower-cased, while provenance records that the row came in by
    // import.
    EXPECT_EQ(ward->source, "import");
    EXPECT_EQ(ward->provenance, "imported");
    EXPECT_EQ(ward->comment, "note");
    // An unrecognised source ("weird") and an empty source both fall back to "imported".
    EXPECT_EQ(stat("icu", "Floor")->source, "imported");
    EXPECT_EQ(stat("clean", "HeadcountAll")->source, "imported");
}

TEST_F(DriverTemplate, FailingRowsAreAllReportedAndNothingIsWritten) {
    const auto before = stats().size();
    // Row numbers count the header as row 1. Row 2 is valid, but it is still not written, because
    // any failing row rejects the whole file.
    const auto file = csv("bad.csv", std::string(kHeader) +
                                         "ZZ-ward,,Floor,1,,,\n"    // row 2: fine
                                         ",,Floor,1,,,\n"           // row 3
                                         "ZZ-icu,,Nonsense,1,,,\n"  // row 4
                                         "NOPE,,Floor,1,,,\n"       // row 5
                                         "ZZ-gift,,Floor,1,,,\n"    // row 6: excluded cost centres receive nothing
                                         "ZZ-icu,,Floor,abc,,,\n"   // row 7
                                         "ZZ-icu,,Floor,1,maybe,x,\n"  // row 8
                                         "ZZ-icu,,Floor,-3,,,\n"    // row 9
                                         "ZZ-icu,,Floor,2,,N,\n");  // row 10
    const auto r = importDriverTemplate(*m_store, m_ws, m_period, file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errorKind(), ErrorKind::InvalidInput);
    // Every failing row is reported in file order, joined with " | ". Row 8 fails only on its
    // Applicable value "x": the unknown source "maybe" is not itself an error, as in the CSV test
    // above.
    EXPECT_EQ(r.error(),
              "Row 3: Cost Center Code is required. | Row 4: Invalid Statistic \"Nonsense\" | "
              "Row 5: Unknown Cost Center Code \"NOPE\" | Row 6: Unknown Cost Center Code \"ZZ-gift\" | "
              "Row 7: Invalid Value \"abc\" | Row 8: Invalid Applicable value \"x\" (expected Y/N). | "
              "Row 9: Invalid Value \"-3\" | Row 10: Value must be 0 when Applicable is N.");
    // The valid row 2 was not stored either.
    EXPECT_EQ(stats().size(), before);
}

TEST_F(DriverTemplate, FileProblems) {
    struct Case {
        const char* name;
        std::string file;
        std::string content;
        const char* error;
    };
    // File-level failures, each checked against its exact message. Missing headers are named in
    // template order. A header followed by an all-empty row counts as having no data rows. An
    // unclosed quote is reported with the line it opened on.
    const Case cases[] = {
        {"missing headers", "h.csv", "Cost Center Code,Statistic,Value\nZZ-ward,Floor,1\n",
         "Template headers mismatch. Missing: Cost Center Name, Source, Applicable, Comment"},
        {"header only", "e.csv", std::string(kHeader) + ",,,\n", "Allocation driver template has no data rows."},
        {"unclosed quote", "q.csv", std::string(kHeader) + "\"ZZ-ward,,Floor,1\n",
         "CSV parse failed: The CSV file has a quoted field opened on line 2 that is never closed."},
    };
    for (const auto& c : cases) {
        const auto r = importDriverTemplate(*m_store, m_ws, m_period, csv(c.file, c.content));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // The file starts with the zip signature and has an .xlsx name, but its body is not a valid
    // archive. Only a non-empty error is required here.
    const auto broken = csv("broken.xlsx", "PK\x03\x04 not really a zip");
    const auto r = importDriverTemplate(*m_store, m_ws, m_period, broken);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    // Only the two statistics added in SetUp remain, so none of the failed imports above wrote
    // anything.
    EXPECT_EQ(stats().size(), 2u);
}

}  // namespace
}  // namespace orvane::allocation
