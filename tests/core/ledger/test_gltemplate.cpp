/*
 * Tests reading, checking, merging and writing the GL template spreadsheet. Most cases build text
 * rows from the shared header list and the DataRow builder. They feed these rows to
 * parseGlTemplateRows against the fixture's two cost centres, then compare the parsed rows, the
 * warnings or the first error text. The merge test parses each file twice, once with repeated
 * pairs and once without, and requires mergeImportedRows to give the same rows either way. The
 * last test writes a built template to xlsx, saves its texts again as CSV, and checks that both
 * forms import back to the written values.
 */
#include "ledger/gltemplate.h"
#include "ledgerfixture.h"
#include "common/money.h"
#include "common/text.h"
#include "sheets/csv.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::ledger {
namespace {

using testing::LedgerTest;

// The sixteen template headers in file order. DataRow::cells fills columns by index into this
// order, so the two must change together.
const std::vector<std::string> kHeaders = {
    "Account Code", "Account Name", "Source", "Cost Center Code", "Cost Center Name", "Type",
    "Bucket", "Cost Type", "Cost Type Description", "Amount (AED)", "Treatment", "Include %",
    "Include Amount", "Reason Code", "Reason Note", "Adjusted Amount"};

// An empty string becomes an Empty cell rather than a Text cell, so a row of empty strings reads
// as a blank row.
sheets::Row textRow(const std::vector<std::string>& texts) {
    sheets::Row row;
    for (const auto& t : texts) {
        sheets::Cell c;
        c.kind = t.empty() ? sheets::CellKind::Empty : sheets::CellKind::Text;
        c.text = t;
        row.push_back(c);
    }
    return row;
}

// A data row from named values; the other columns stay empty.
struct DataRow {
    // The defaults name the fixture's ward centre and a cost type the parser accepts, so a row
    // with only these fields set already parses.
    std::string code = "Genward", costType = "SWNurs", amount, treatment, percent, included, reason, note;
    std::vector<std::string> cells() const {
        // Index 3 is Cost Center Code, 7 Cost Type, 9 Amount (AED), 10 Treatment, 11 Include %, 12
        // Include Amount, 13 Reason Code and 14 Reason Note, as in kHeaders.
        std::vector<std::string> v(16);
        v[3] = code;
        v[7] = costType;
        v[9] = amount;
        v[10] = treatment;
        v[11] = percent;
        v[12] = included;
        v[13] = reason;
        v[14] = note;
        return v;
    }
};

class TemplateTest : public LedgerTest {
protected:
    // There are two centres: Genward, a final ward, and OH-FIN, an overhead with no bucket. The
    // row tests refer to both codes.
    void SetUp() override {
        LedgerTest::SetUp();
        m_ward = addCenter("Genward", "final", "Ward", "General ward");
        m_oh = addCenter("OH-FIN", "overhead", std::nullopt, "Finance");
    }
    // The header row comes first, so the first data row is file row 2. This is why the row
    // messages below name Row 2.
    Result<ParsedTemplate> parse(const std::vector<DataRow>& data) {
        std::vector<sheets::Row> rows{textRow(kHeaders)};
        for (const auto& d : data) rows.push_back(textRow(d.cells()));
        return parseGlTemplateRows(rows, centres());
    }
    store::CostCenter m_ward, m_oh;
};

TEST(GlTemplateAmount, ReadsNumbersAndPlainDecimalsOnly) {
    struct Case {
        const char* text;
        double value;
    };
    // Grouping commas, surrounding spaces, a leading sign, a bare leading point and exponents are
    // read. Brackets, percent signs, currency text, empty text and malformed numbers all give 0.
    const Case cases[] = {{"1,234.50", 1234.5}, {" -200 ", -200}, {"+5", 5}, {".5", 0.5}, {"1e3", 1000},
                          {"(1,234)", 0},       {"70%", 0},       {"AED 100", 0}, {"", 0},   {"1.2.3", 0},
                          {"1e", 0},            {"-", 0}};
    for (const auto& c : cases) {
        sheets::Cell cell;
        cell.kind = sheets::CellKind::Text;
        cell.text = c.text;
        EXPECT_DOUBLE_EQ(templateAmount(cell), c.value) << c.text;
    }
    // A Number cell is read from its number field, whatever its text shows.
    sheets::Cell numeric;
    numeric.kind = sheets::CellKind::Number;
    numeric.number = 1234.5;
    numeric.text = "(AED 1,234.50)";  // the displayed text does not matter
    EXPECT_DOUBLE_EQ(templateAmount(numeric), 1234.5);
}

TEST(GlTemplateFile, FileNameRule) {
    // Each character of the name that is not an ASCII letter or digit becomes one underscore, so "
    // (Main)" gives "__Main_" and "Ünï" gives "_n_". The year and the date follow the name.
    EXPECT_EQ(glTemplateFileName("Al Noor Hospital (Main)", 2024, std::string("2025-03-01")),
              "gl-template-Al_Noor_Hospital__Main_-2024-2025-03-01.xlsx");
    // An empty name falls back to "workspace".
    EXPECT_EQ(glTemplateFileName("", 2023, std::string("2025-03-01")), "gl-template-workspace-2023-2025-03-01.xlsx");
    EXPECT_EQ(glTemplateFileName("Ünï", 2023, std::string("2025-03-01")), "gl-template-_n_-2023-2025-03-01.xlsx");
}

TEST_F(TemplateTest, HeadersInAnyOrderCaseAndWithExtraColumns) {
    // Headers are matched by name after trimming and ignoring case, not by position. An unknown
    // column such as Comments is skipped. The data cells are reversed and padded the same way, so
    // each value stays under its header.
    std::vector<std::string> header = kHeaders;
    std::reverse(header.begin(), header.end());
    for (auto& h : header) h = "  " + text::toUpper(h) + " ";
    header.insert(header.begin() + 3, "Comments");
    DataRow d;
    d.amount = "1,000";
    std::vector<std::string> cells = d.cells();
    std::reverse(cells.begin(), cells.end());
    cells.insert(cells.begin() + 3, "ignored");
    auto parsed = parseGlTemplateRows({textRow(header), textRow(cells)}, centres());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed->rows.size(), 1u);
    EXPECT_DOUBLE_EQ(parsed->rows[0].amount, 1000);
}

TEST_F(TemplateTest, WholeFileFailures) {
    auto without = kHeaders;
    // With two headers removed, the error lists the missing ones in kHeaders order, not in the
    // order they were removed.
    std::erase(without, "Reason Note");
    std::erase(without, "Source");
    auto missing = parseGlTemplateRows({textRow(without), textRow({"x"})}, centres());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Template headers mismatch. Missing: Source, Reason Note");

    // An empty file and a header-only file fail with different messages. Rows that are blank or
    // have no cells count as no data.
    EXPECT_EQ(parseGlTemplateRows({}, centres()).error(), "Template file is empty.");
    EXPECT_EQ(parseGlTemplateRows({textRow(kHeaders)}, centres()).error(), "Template has no data rows.");
    EXPECT_EQ(parseGlTemplateRows({textRow(kHeaders), textRow({"", " "}), {}}, centres()).error(),
              "Template has no data rows.");
    EXPECT_EQ(missing.errorKind(), ErrorKind::InvalidInput);

    // File errors carry kinds: a missing import file is NotFound, and writing into a folder that
    // does not exist is Io.
    const auto absent = importGlTemplateFile(m_dir.path() / "nowhere.xlsx", centres());
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.errorKind(), ErrorKind::NotFound);
    const auto unwritable = writeGlTemplate(m_dir.path() / "no-such-folder" / "t.xlsx", {});
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.errorKind(), ErrorKind::Io);
}

TEST_F(TemplateTest, BlankRowsAreNotCounted) {
    DataRow bad;
    bad.costType = "Nonsense";
    // Blank rows are dropped before rows are numbered. The bad row is the fourth row read but is
    // reported as Row 2.
    auto parsed = parseGlTemplateRows({textRow(kHeaders), {}, textRow({" ", ""}), textRow(bad.cells())}, centres());
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "Row 2: Invalid cost type \"Nonsense\"");
}

TEST_F(TemplateTest, RowRules) {
    struct Case {
        DataRow row;
        std::string error;  // empty: accepted
    };
    auto row = [](std::string amount, std::string treatment, std::string percent = "", std::string included = "",
                  std::string reason = "", std::string note = "") {
        DataRow d;
        d.amount = std::move(amount);
        d.treatment = std::move(treatment);
        d.percent = std::move(percent);
        d.included = std::move(included);
        d.reason = std::move(reason);
        d.note = std::move(note);
        return d;
    };
    DataRow noCode = row("1", "");
    noCode.code = " ";
    DataRow unknown = row("1", "");
    unknown.code = "Nowhere";
    DataRow noType = row("1", "");
    noType.costType = "";
    // Treatment words match in any case and in short forms such as "amount". A negative amount is
    // accepted only when excluded, and reason codes match in any case. A reason code is demanded
    // only when part of the amount is left out: 70% of 1000 needs one, while 150%, an included
    // 5000, or excluding an amount of 0 do not. OTHER also needs a note.
    const Case cases[] = {
        {noCode, "Row 2: Cost Center Code is required."},
        {unknown, "Row 2: Unknown Cost Center Code \"Nowhere\""},
        {noType, "Row 2: Cost Type is required."},
        {row("1", "half"), "Row 2: Invalid treatment value \"half\""},
        {row("1", "exclude", "", "", "nope"), "Row 2: Invalid reason code \"nope\""},
        {row("-200", "Include 100%"), "Row 2: Included amount cannot be negative."},
        {row("-200", "Exclude", "", "", "offset_rec"), ""},
        {row("0", "Exclude"), ""},
        {row("0", "Exclude", "", "", "OTHER"), "Row 2: Reason Note is required when Reason Code is OTHER."},
        {row("1000", "include %", "70"), "Row 2: Reason Code is required for excluded/partial treatment."},
        {row("1000", "INCLUDE %", "150"), ""},
        {row("1000", "amount", "", "5000"), ""},
        {row("1000", "Include Amount", "", "400"), "Row 2: Reason Code is required for excluded/partial treatment."},
    };
    // An empty expected error means the row must parse. Otherwise the first error must match
    // exactly.
    for (const auto& c : cases) {
        auto parsed = parse({c.row});
        if (c.error.empty()) EXPECT_TRUE(parsed.ok()) << c.row.treatment << ": " << parsed.error();
        else {
            ASSERT_FALSE(parsed.ok()) << c.row.treatment;
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

TEST_F(TemplateTest, ParsedValues) {
    DataRow pct;
    pct.costType = "swnurs";
    pct.amount = "1,000";
    pct.treatment = "INCLUDE %";
    pct.percent = "150";
    DataRow neg = pct;
    neg.costType = "MS";
    neg.percent = "-5";
    neg.reason = "ERROR_CORR";
    DataRow amt;
    amt.costType = "Hotel";
    amt.amount = "300";
    amt.treatment = "Include Amount";
    amt.included = "-20";
    amt.reason = "other";
    amt.note = "  split lease ";
    auto parsed = parse({pct, neg, amt});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const auto& r = parsed->rows;
    // The cost type is matched in any case and stored in its canonical spelling.
    EXPECT_EQ(r[0].costType, "SWNurs");
    EXPECT_EQ(r[0].inclusionMethod, "percent");
    // An Include % of 150 is capped at 100, so the adjusted amount is the full 1,000.
    EXPECT_DOUBLE_EQ(*r[0].inclusionPercent, 100);
    EXPECT_DOUBLE_EQ(r[0].adjustedAmount, 1000);
    EXPECT_EQ(r[0].costCenterId, m_ward.id);
    // Imported rows get source "import" and provenance "imported". With no exception warning
    // given, the confidence is 0.85.
    EXPECT_EQ(r[0].source, "import");
    EXPECT_EQ(r[0].mappingProvenance, "imported");
    EXPECT_DOUBLE_EQ(*r[0].confidence, 0.85);
    // A percent of -5 is raised to 0, which makes the adjusted amount 0 as well.
    EXPECT_DOUBLE_EQ(*r[1].inclusionPercent, 0);
    EXPECT_DOUBLE_EQ(r[1].adjustedAmount, 0);
    // An Include Amount of -20 is raised to 0. The reason code is upper-cased and the note is
    // trimmed.
    EXPECT_DOUBLE_EQ(*r[2].inclusionAmount, 0);
    EXPECT_EQ(r[2].exclusionReasonCode.value_or(""), "OTHER");
    EXPECT_EQ(r[2].exclusionReason.value_or(""), "split lease");
    EXPECT_TRUE(parsed->warnings.empty());
}

TEST_F(TemplateTest, NonRecommendedRowsAreKeptAsExceptionsWithAWarning) {
    DataRow a;
    a.costType = "GS";  // not expected on a ward
    a.amount = "10";
    DataRow b;
    b.code = "oh-fin";  // codes match in any case
    b.costType = "SWDoc";
    b.amount = "5";
    // Pairs the centre is not expected to carry are kept, flagged as exceptions with confidence
    // 0.7. Two such rows still give only one ExceptionWarning.
    auto parsed = parse({a, b});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed->warnings.size(), 1u);
    EXPECT_EQ(parsed->warnings[0], gltext::ExceptionWarning);
    for (const auto& r : parsed->rows) {
        EXPECT_TRUE(r.isException);
        EXPECT_FALSE(r.isRecommended);
        EXPECT_DOUBLE_EQ(*r.confidence, 0.7);
    }
    // "oh-fin" resolves to OH-FIN's id.
    EXPECT_EQ(parsed->rows[1].costCenterId, m_oh.id);
}

TEST_F(TemplateTest, CellsThatAreNotNumbersReadAsZeroAndSayWhere) {
    // Each row is read twice: as the file has it, and with the suspect cell
    // written as 0. Apart from the warning and the row's unread columns the
    // two readings must agree, so the reading itself is unchanged.
    struct Case {
        DataRow row;
        DataRow asZero;
        std::vector<std::string> warnings;
        std::vector<std::string> unread;
    };
    const auto amountRow = [](std::string amount) {
        DataRow d;
        d.amount = std::move(amount);
        return d;
    };
    DataRow pct;
    pct.amount = "1000";
    pct.treatment = "Include %";
    pct.percent = "seventy";
    pct.reason = "OTHER";
    pct.note = "to check";
    DataRow pctZero = pct;
    pctZero.percent = "0";
    DataRow incl = pct;
    incl.treatment = "Include Amount";
    incl.percent = "";
    incl.included = "AED 400";
    DataRow inclZero = incl;
    inclZero.included = "0";
    DataRow ignored = amountRow("10");
    ignored.percent = "n/a";  // not read under "Include 100%": nothing to warn about
    std::vector<Case> cases;
    // Each of these texts is refused. 1e400 is beyond a double's range, and the NaN text is read
    // as 0 with a warning too.
    for (const char* text : {"(1,234)", "70%", "AED 100", "abc", "NaN", "1e400"})
        cases.push_back({amountRow(text), amountRow("0"),
                         {std::string("Row 2: Amount (AED) \"") + text + "\" is not a number; read as 0"},
                         {"Amount (AED)"}});
    cases.push_back({pct, pctZero, {"Row 2: Include % \"seventy\" is not a number; read as 0"}, {"Include %"}});
    cases.push_back({incl, inclZero, {"Row 2: Include Amount \"AED 400\" is not a number; read as 0"}, {"Include Amount"}});
    // Grouped numbers and empty cells are read without warning, and an empty amount reads like 0.
    cases.push_back({amountRow("1,234.50"), amountRow("1234.5"), {}, {}});
    cases.push_back({amountRow(""), amountRow("0"), {}, {}});
    // Include % is ignored under Include 100%, so the row reads like one with that cell empty.
    cases.push_back({ignored, amountRow("10"), {}, {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.amount + "|" + c.row.percent + "|" + c.row.included);
        auto parsed = parse({c.row});
        auto zero = parse({c.asZero});
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        ASSERT_TRUE(zero.ok()) << zero.error();
        EXPECT_EQ(parsed->warnings, c.warnings);
        ASSERT_EQ(parsed->rows.size(), 1u);
        const GlEditorRow& r = parsed->rows[0];
        const GlEditorRow& z = zero->rows[0];
        EXPECT_EQ(r.unreadNumbers, c.unread);
        EXPECT_TRUE(z.unreadNumbers.empty());
        // templateRow keeps the row's file number.
        EXPECT_EQ(r.templateRow, 2);
        EXPECT_DOUBLE_EQ(r.amount, z.amount);
        EXPECT_DOUBLE_EQ(r.adjustedAmount, z.adjustedAmount);
        EXPECT_EQ(r.inclusionMethod, z.inclusionMethod);
        EXPECT_EQ(r.inclusionPercent, z.inclusionPercent);
        EXPECT_EQ(r.inclusionAmount, z.inclusionAmount);
        EXPECT_EQ(r.exclusionReasonCode, z.exclusionReasonCode);
        // A row with an unread cell counts as unresolved even when its zero twin does not.
        EXPECT_EQ(isUnresolved(r), !c.unread.empty() || isUnresolved(z));
    }
}

TEST_F(TemplateTest, EveryUnreadCellIsWarnedAboutBeforeTheExceptionWarning) {
    DataRow a;
    a.amount = "(3,650,468.88)";
    DataRow b;
    b.costType = "GS";  // an exception on a ward
    b.amount = "12 AED";
    auto parsed = parse({a, b});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // All unread-cell warnings come first, in row order, and the single exception warning comes
    // last, even though row 3 is both unread and an exception.
    EXPECT_EQ(parsed->warnings,
              (std::vector<std::string>{"Row 2: Amount (AED) \"(3,650,468.88)\" is not a number; read as 0",
                                        "Row 3: Amount (AED) \"12 AED\" is not a number; read as 0",
                                        std::string(gltext::ExceptionWarning)}));
}

TEST_F(TemplateTest, RowsRepeatingAPairReplaceEarlierOnesWithAWarning) {
    // Template rows built from the fixture's centres are the base into which every case is merged.
    const auto templateRows = buildGlTemplateRows(m_ws.id, std::nullopt, centres(), {});
    const auto row = [](std::string code, std::string type, std::string amount) {
        DataRow d;
        d.code = std::move(code);
        d.costType = std::move(type);
        d.amount = std::move(amount);
        return d;
    };
    struct Case {
        std::vector<DataRow> rows;
        std::vector<DataRow> withoutRepeats;  // the same file with the replaced rows left out
        std::vector<std::string> warnings;
        double replaced;
    };
    // In the first case, row 4 matches row 2 despite differing case, so row 2's 2,551,938.33 is
    // lost. In the second, three repeats give two warnings and 10 + 4.5 = 14.5 lost. In the third,
    // imported rows only replace template rows, which counts as no loss.
    const std::vector<Case> cases = {
        {{row("Genward", "SWNurs", "2,551,938.33"), row("OH-FIN", "SWDoc", "7"), row("genward", "swnurs", "1000")},
         {row("OH-FIN", "SWDoc", "7"), row("genward", "swnurs", "1000")},
         {"Row 4 replaces row 2 (cost centre Genward, cost type SWNurs); 2,551,938.33 AED of row 2 is no longer counted"},
         2551938.33},
        {{row("Genward", "SWNurs", "10"), row("Genward", "SWNurs", "4.5"), row("Genward", "SWNurs", "1")},
         {row("Genward", "SWNurs", "1")},
         {"Row 3 replaces row 2 (cost centre Genward, cost type SWNurs); 10.00 AED of row 2 is no longer counted",
          "Row 4 replaces row 3 (cost centre Genward, cost type SWNurs); 4.50 AED of row 3 is no longer counted"},
         14.5},
        // Replacing the template's own row is the merge itself, not a loss.
        {{row("Genward", "SWNurs", "10"), row("OH-FIN", "SWDoc", "7")},
         {row("Genward", "SWNurs", "10"), row("OH-FIN", "SWDoc", "7")},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows.front().amount);
        auto parsed = parse(c.rows);
        auto plain = parse(c.withoutRepeats);
        ASSERT_TRUE(parsed.ok() && plain.ok());
        // Merging the file with repeats must equal merging it with the replaced rows removed, row
        // for row, and only the first merge may warn.
        const auto merged = mergeImportedRows(templateRows, parsed->rows);
        const auto expected = mergeImportedRows(templateRows, plain->rows);
        EXPECT_EQ(merged.warnings, c.warnings);
        EXPECT_EQ(merged.replacedRows, static_cast<int>(c.warnings.size()));
        EXPECT_NEAR(merged.replacedAmount, c.replaced, 1e-9);
        EXPECT_TRUE(expected.warnings.empty());
        ASSERT_EQ(merged.rows.size(), expected.rows.size());
        for (std::size_t i = 0; i < merged.rows.size(); ++i) {
            EXPECT_EQ(merged.rows[i].id, expected.rows[i].id) << i;
            EXPECT_EQ(merged.rows[i].costType, expected.rows[i].costType) << i;
            EXPECT_DOUBLE_EQ(merged.rows[i].amount, expected.rows[i].amount) << i;
            EXPECT_DOUBLE_EQ(merged.rows[i].adjustedAmount, expected.rows[i].adjustedAmount) << i;
        }
        // The summary gives the warning count and the lost total formatted with fils. With nothing
        // replaced, it is empty.
        if (c.replaced != 0)
            EXPECT_EQ(replacedRowsSummary(merged),
                      std::to_string(c.warnings.size()) + " row(s) replaced earlier rows of the file; " +
                          money::formatAmount(c.replaced, money::kAedWithFils) + " AED of them is no longer counted.");
        else
            EXPECT_EQ(replacedRowsSummary(merged), "");
    }
}

TEST_F(TemplateTest, AtMostTwentyRowMessages) {
    // Twenty-five rows each lacking a cost type give one error of twenty messages joined by '|',
    // for rows 2 through 21. The rest are not reported.
    std::vector<DataRow> bad(25);
    for (auto& d : bad) d.costType = "";
    auto parsed = parse(bad);
    ASSERT_FALSE(parsed.ok());
    const auto parts = text::split(parsed.error(), '|');
    EXPECT_EQ(parts.size(), 20u);
    EXPECT_EQ(text::trim(parts.front()), "Row 2: Cost Type is required.");
    EXPECT_EQ(text::trim(parts.back()), "Row 21: Cost Type is required.");
}

TEST_F(TemplateTest, WrittenTemplateReadsBackInEveryForm) {
    auto rows = buildGlTemplateRows(m_ws.id, std::nullopt, centres(), {});
    // The fixture's centres yield twelve template rows.
    ASSERT_EQ(rows.size(), 12u);
    rows[0].amount = 1234.567;
    rows[0].sourceAccountCode = "5001";
    rows[0].sourceAccountName = "Nurses salaries";
    // Row 1 becomes a 62.5% partial with a reason code. Row 2 becomes a negative excluded row
    // whose note holds a comma and quotes, which the CSV must carry through.
    editTreatment(rows[1], "percent");
    rows[1].amount = 800;
    editPercent(rows[1], 62.5);
    rows[1].exclusionReasonCode = "NON_PAT_TEACH";
    rows[2].amount = -40;
    editTreatment(rows[2], "exclude");
    rows[2].exclusionReasonCode = "OTHER";
    rows[2].exclusionReason = "Reversal, \"Q4\"";
    // recomputeIncluded sets each adjusted amount from its treatment before the rows are written.
    for (auto& r : rows) recomputeIncluded(r);

    const auto sheet = buildGlTemplateSheet(rows);
    EXPECT_EQ(sheet.name, "GL Template");
    // The sheet has one header row plus one per template row, across sixteen columns. A zero
    // amount is written as an empty cell, and percent treatment as "Include %".
    ASSERT_EQ(sheet.rows.size(), 13u);
    ASSERT_EQ(sheet.columnWidths.size(), 16u);
    EXPECT_DOUBLE_EQ(sheet.columnWidths[4], 36);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sheet.rows[4][9].value));  // amount 0 is empty
    EXPECT_EQ(std::get<std::string>(sheet.rows[2][10].value), "Include %");

    orvane::testing::TempDir dir;
    const auto xlsx = dir.path() / "t.xlsx";
    ASSERT_TRUE(writeGlTemplate(xlsx, rows).ok());
    // The written xlsx is read back as cells, and their texts are written again as a CSV with CRLF
    // line ends and an upper-case .CSV extension. This checks the import on both forms.
    auto textSheet = readGlTemplateSheet(xlsx);
    ASSERT_TRUE(textSheet.ok()) << textSheet.error();
    std::vector<std::vector<std::string>> texts;
    for (const auto& r : *textSheet) {
        std::vector<std::string> t;
        for (const auto& c : r) t.push_back(c.text);
        texts.push_back(t);
    }
    const auto csv = dir.path() / "t.CSV";
    std::ofstream(csv, std::ios::binary) << "\xEF\xBB\xBF" << sheets::writeCsv(texts, ',', "\r\n");

    for (const auto& file : {xlsx, csv}) {
        auto parsed = importGlTemplateFile(file, centres());
        ASSERT_TRUE(parsed.ok()) << file << ": " << parsed.error();
        ASSERT_EQ(parsed->rows.size(), 12u);
        // Merging into the original rows must restore each value, including the unrounded
        // 1234.567, the account name and the 62.5 percent. The source stays "template".
        const auto merged = mergeImportedRows(rows, parsed->rows).rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_DOUBLE_EQ(merged[i].amount, rows[i].amount) << i;
            EXPECT_EQ(merged[i].inclusionMethod, rows[i].inclusionMethod) << i;
            EXPECT_DOUBLE_EQ(merged[i].adjustedAmount, rows[i].adjustedAmount) << i;
            EXPECT_EQ(merged[i].exclusionReasonCode, rows[i].exclusionReasonCode) << i;
            EXPECT_EQ(merged[i].exclusionReason, rows[i].exclusionReason) << i;
            EXPECT_EQ(merged[i].source, "template");
        }
        EXPECT_EQ(merged[0].sourceAccountName.value_or(""), "Nurses salaries");
        EXPECT_DOUBLE_EQ(*merged[1].inclusionPercent, 62.5);
    }
}

}  // namespace
}  // namespace orvane::ledger
