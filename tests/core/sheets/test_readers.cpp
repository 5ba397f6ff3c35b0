// Reading workbooks and CSV written by other programs, and files that are not
// what they claim to be.

#include "sheets/csv.h"
#include "sheets/sheets.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>

namespace orvane::sheets {
namespace {

// Fixture files are read from the sheets folder under ORVANE_FIXTURES_DIR.
const std::filesystem::path kFixtures = std::filesystem::path(ORVANE_FIXTURES_DIR) / "sheets";

// Reads the whole file as raw bytes. Binary mode keeps CR LF pairs and non-UTF-8 bytes unchanged,
// which the BOM and CRLF CSV test relies on. A file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A ZIP archive of the given parts, built in memory.
std::string zipOf(const std::map<std::string, std::string>& parts) {
    // The archive is written to a temporary file and then read back as bytes. zip_source_buffer is
    // given 0 for freep, so it does not own the part bodies; they must stay alive until zip_close,
    // which is when libzip reads them.
    testing::TempDir dir;
    const auto file = dir.path() / "a.zip";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, body] : parts) {
        zip_source_t* s = zip_source_buffer(z, body.data(), body.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    return slurp(file);
}

// Builds a one-sheet workbook named S from content types, the workbook, its relationship to
// sheet1, and the sheet. The given sheetData XML is spliced in unescaped, which lets tests inject
// broken or huge XML.
std::map<std::string, std::string> minimalParts(const std::string& sheetData) {
    return {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheetData +
             "</sheetData></worksheet>"},
    };
}

// Compares every row's displayed text and names the sheet in any failure.
void expectTexts(const Sheet& sheet, const std::vector<std::vector<std::string>>& expected) {
    EXPECT_EQ(sheet.textRows(), expected) << "sheet " << sheet.name;
}

TEST(XlsxReader, ReadsLibreOfficeWorkbookWithDisplayedText) {
    auto wb = readWorkbookFile(kFixtures / "libreoffice-sample.xlsx");
    ASSERT_TRUE(wb.ok()) << wb.error();
    ASSERT_EQ(wb->sheets.size(), 2u);
    const Sheet& data = wb->sheets[0];
    EXPECT_EQ(data.name, "Data");
    // The texts are what the cells display rather than raw values, so 1234.5 shows as 1,234.50.
    // The empty middle row stays an empty vector, and the last row is one cell longer than the
    // header.
    expectTexts(data, {{"Name", "Amount", "Percent", "Date", "Flag", "Note"},
                       {"Ward & ICU <main>", "1,234.50", "25%", "2024-03-15", "1", "line one\nline two"},
                       {},
                       {"Ünïcødé عربي", "-42", "2469", "007", "0.1", "", "far"}});
    // cell takes the row and then the column, both zero-based, and gives an empty cell beyond the
    // data, as the (99, 99) check shows.
    EXPECT_EQ(data.cell(1, 1).kind, CellKind::Number);
    EXPECT_DOUBLE_EQ(*data.cell(1, 1).number, 1234.5);
    EXPECT_EQ(data.cell(1, 3).kind, CellKind::Date);
    EXPECT_EQ(data.cell(3, 3).kind, CellKind::Text);  // "007" stays text
    EXPECT_FALSE(data.cell(3, 3).number.has_value());
    EXPECT_TRUE(data.cell(3, 5).isEmpty());
    EXPECT_TRUE(data.cell(99, 99).isEmpty());
    expectTexts(wb->sheets[1], {{"only"}});
}

TEST(XlsxReader, FirstSheetOnlyReadsOneSheet) {
    ReadOptions options;
    options.firstSheetOnly = true;
    auto wb = readWorkbookFile(kFixtures / "libreoffice-sample.xlsx", options);
    ASSERT_TRUE(wb.ok()) << wb.error();
    ASSERT_EQ(wb->sheets.size(), 1u);
    EXPECT_EQ(wb->sheets[0].name, "Data");
}

TEST(XlsxReader, ReadsMinimalGeneratorOutput) {
    // Prefixed namespace, inline strings with runs and phonetic text, cells
    // without references, an absolute relationship target, the 1904 system.
    auto wb = readWorkbookFile(kFixtures / "handmade.xlsx");
    ASSERT_TRUE(wb.ok()) << wb.error();
    ASSERT_EQ(wb->sheets.size(), 1u);
    EXPECT_EQ(wb->sheets[0].name, "Feed");
    // The trailing space in "Amount " and the CR in "A&B\r" are kept as stored, and the two blank
    // rows survive as empty vectors.
    expectTexts(wb->sheets[0], {{"Code", "Amount ", "When", "Ok", "Rate"},
                                {"A&B\r", "(AED 1,234.50)", "11/03/2024 12:00", "TRUE", "12.35%"},
                                {},
                                {},
                                {"", "#DIV/0!", "", "xy"}});
    EXPECT_EQ(wb->sheets[0].cell(1, 3).kind, CellKind::Boolean);
    EXPECT_EQ(wb->sheets[0].cell(4, 1).kind, CellKind::Error);
    // The displayed text uses parentheses, but the stored number keeps its sign.
    EXPECT_DOUBLE_EQ(*wb->sheets[0].cell(1, 1).number, -1234.5);
}

TEST(XlsReader, ReadsLibreOfficeXls) {
    auto wb = readWorkbookFile(kFixtures / "libreoffice-sample.xls");
    ASSERT_TRUE(wb.ok()) << wb.error();
    ASSERT_EQ(wb->sheets.size(), 2u);
    const Sheet& data = wb->sheets[0];
    EXPECT_EQ(data.name, "Data");
    // The XLS sample has the same content as the XLSX one but is checked cell by cell.
    ASSERT_EQ(data.rows.size(), 4u);
    EXPECT_EQ(data.cell(0, 5).text, "Note");
    EXPECT_EQ(data.cell(1, 0).text, "Ward & ICU <main>");
    EXPECT_DOUBLE_EQ(*data.cell(1, 1).number, 1234.5);
    EXPECT_EQ(data.cell(1, 3).text, "2024-03-15");
    EXPECT_EQ(data.cell(1, 5).text, "line one\nline two");
    EXPECT_TRUE(data.rows[2].empty());
    EXPECT_EQ(data.cell(3, 0).text, "Ünïcødé عربي");
    EXPECT_DOUBLE_EQ(*data.cell(3, 1).number, -42);
    EXPECT_EQ(data.cell(3, 3).text, "007");
    EXPECT_EQ(data.cell(3, 6).text, "far");
    EXPECT_EQ(wb->sheets[1].cell(0, 0).text, "only");
}

TEST(CsvReader, ReadsLibreOfficeCsv) {
    auto sheet = readCsv(slurp(kFixtures / "libreoffice-sample.csv"));
    ASSERT_TRUE(sheet.ok()) << sheet.error();
    expectTexts(*sheet, {{"Name", "Amount", "Percent", "Date", "Flag", "Note"},
                         {"Ward & ICU <main>", "1,234.50", "25%", "2024-03-15", "1", "line one\nline two"},
                         {},
                         {"Ünïcødé عربي", "-42", "2469", "007", "0.1", "", "far"}});
}

TEST(CsvReader, HandlesBomCrlfQuotesAndEmbeddedBreaks) {
    auto sheet = readCsv(slurp(kFixtures / "bom-crlf.csv"));
    ASSERT_TRUE(sheet.ok()) << sheet.error();
    // Quoted fields keep their CR LF line break, doubled quotes become one quote, and the
    // byte-order mark does not end up in the first header.
    expectTexts(*sheet, {{"Name", "Note", "Amount"},
                         {"Smith, J.", "said \"hi\"\r\nthen left", "1"},
                         {},
                         {"plain", "", "2,5"}});
}

TEST(CsvReader, Cases) {
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> rows;
    };
    // Empty input has no rows, and a final newline adds none. Blank lines before data become empty
    // rows, and a lone CR also ends a row.
    const Case cases[] = {
        {"", {}},
        {"a", {{"a"}}},
        {"a,b\n", {{"a", "b"}}},
        {"a,b\rc,d", {{"a", "b"}, {"c", "d"}}},  // old Mac line ends
        {"\"\",x\n", {{"", "x"}}},
        {"a\"b,c\n", {{"a\"b", "c"}}},           // a stray quote inside a field is kept
        {"\n\nz\n", {{}, {}, {"z"}}},
    };
    for (const auto& c : cases) {
        auto sheet = readCsv(c.text);
        ASSERT_TRUE(sheet.ok()) << c.text;
        EXPECT_EQ(sheet->textRows(), c.rows) << c.text;
    }
}

TEST(CsvReader, RejectsUnclosedQuoteAndTooManyRows) {
    // The error names the line where the unclosed quote opened. With maxRows 2, a third row makes
    // the read fail.
    auto open = readCsv("a,b\n\"never closed,\n1,2\n");
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.error(), "The CSV file has a quoted field opened on line 2 that is never closed.");

    CsvOptions options;
    options.maxRows = 2;
    auto many = readCsv("1\n2\n3\n", options);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error(), "The CSV file has more than 2 rows; the file is too large to read.");
}

TEST(CsvWriter, QuotesWhatNeedsQuotingAndRoundTrips) {
    const std::vector<std::vector<std::string>> rows = {
        {"plain", "with,comma", "say \"x\"", "two\nlines", " padded", ""}, {"ü", "1.5"}};
    const std::string text = writeCsv(rows);
    // Fields with a comma, a quote, a line break or a leading space are quoted, and inner quotes
    // are doubled. The empty last field is written as nothing after its comma.
    EXPECT_EQ(text, "plain,\"with,comma\",\"say \"\"x\"\"\",\"two\nlines\",\" padded\",\nü,1.5\n");
    auto back = readCsv(text);
    ASSERT_TRUE(back.ok());
    auto expected = rows;
    expected[0].pop_back();  // a trailing empty field is not a cell
    EXPECT_EQ(back->textRows(), expected);
}

TEST(CsvWriter, FormulaTextIsNeutralizedAndNumbersStayNumbers) {
    struct Case {
        std::string value;
        std::string field;  // as written
        bool neutralized;   // read back behind one quote mark
    };
    // Text a spreadsheet would run as a formula is written behind one apostrophe and read back
    // with it. Values that read as plain numbers, such as -200 or -1.5e3, stay as written. When
    // the field also needs quoting, the apostrophe goes inside the quotes.
    const Case cases[] = {
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0", true},
        {"+SUM(A1:A9)", "'+SUM(A1:A9)", true},
        {"@SUM(1+1)*cmd|' /C calc'!A0", "'@SUM(1+1)*cmd|' /C calc'!A0", true},
        {"-2+3", "'-2+3", true},
        {"-", "'-", true},
        {"\t=1+1", "'\t=1+1", true},
        {"\r=1+1", "\"'\r=1+1\"", true},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", true},
        {"-200", "-200", false},
        {"+5", "+5", false},
        {"-1.5e3", "-1.5e3", false},
        {"1,234", "\"1,234\"", false},
        {"a=b", "a=b", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(csvField(c.value), c.field);
        // A second field follows the value so it is never the last field, which would be dropped
        // on reading when empty.
        auto back = readCsv(writeCsv({{c.value, "x"}}));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->textRows().at(0).at(0), c.neutralized ? "'" + c.value : c.value);
    }
}

// Formula-like strings must read back unchanged and without a number, and the sheet XML is then
// searched for any formula element.
TEST(XlsxWriter, FormulaTextIsWrittenAsText) {
    const std::vector<std::string> texts = {"=cmd|' /C calc'!A0", "+SUM(A1)", "@SUM(1)", "-2+3", "=1+1"};
    WriteSheet s;
    s.name = "Data";
    for (const auto& t : texts) s.rows.push_back({t, 1.5});
    auto bytes = writeXlsxBytes({s});
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto wb = readXlsx(*bytes);
    ASSERT_TRUE(wb.ok()) << wb.error();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(wb->sheets[0].cell(i, 0).text, texts[i]);
        EXPECT_FALSE(wb->sheets[0].cell(i, 0).number.has_value()) << texts[i];
        EXPECT_DOUBLE_EQ(*wb->sheets[0].cell(i, 1).number, 1.5);
    }
    // No cell of the sheet is a formula.
    zip_error_t err;
    zip_error_init(&err);
    // The buffer source is given 0 for freep, so it reads bytes in place without owning them.
    // zip_discard closes the archive without writing anything.
    zip_source_t* src = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st), 0);
    // Sized from zip_stat, so zip_fread must fill the string exactly.
    std::string xml(st.size, '\0');
    zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, xml.data(), xml.size()), static_cast<zip_int64_t>(xml.size()));
    zip_fclose(f);
    zip_discard(z);
    // Rules out both a bare f element and one with attributes.
    EXPECT_EQ(xml.find("<f>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<f "), std::string::npos) << xml;
}

TEST(XlsxWriter, WritesWhatTheReaderReadsBack) {
    WriteSheet s;
    s.name = "GL Template";
    s.columnWidths = {16, 28};
    // A default WriteCell leaves the cell empty, and the empty row reads back as an empty row.
    s.rows = {{"Code", "Amount"}, {"Genward", 1234.5}, {"Ünï & <x>", -0.001}, {}, {WriteCell(), 7}};
    WriteSheet second;
    second.name = "Notes";
    second.rows = {{"x"}};
    auto bytes = writeXlsxBytes({s, second});
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto wb = readXlsx(*bytes);
    ASSERT_TRUE(wb.ok()) << wb.error();
    ASSERT_EQ(wb->sheets.size(), 2u);
    EXPECT_EQ(wb->sheets[0].name, "GL Template");
    expectTexts(wb->sheets[0], {{"Code", "Amount"}, {"Genward", "1234.5"}, {"Ünï & <x>", "-0.001"}, {}, {"", "7"}});
    EXPECT_DOUBLE_EQ(*wb->sheets[0].cell(2, 1).number, -0.001);
    EXPECT_EQ(wb->sheets[1].name, "Notes");
}

TEST(XlsxWriter, RefusesBadSheetNames) {
    // Refuses an empty name, a slash, square brackets, surrounding apostrophes, and a name over 31
    // characters.
    for (const char* name : {"", "a/b", "x[1]", "'quoted'", "a name that is far longer than thirty-one"}) {
        WriteSheet s;
        s.name = name;
        EXPECT_FALSE(writeXlsxBytes({s}).ok()) << name;
    }
    WriteSheet a, b;
    a.name = "Same";
    // Duplicate detection ignores case, and the error quotes the later name.
    b.name = "same";
    auto dup = writeXlsxBytes({a, b});
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "Two sheets are named \"same\".");
}

TEST(HostileFiles, GiveClearErrors) {
    testing::TempDir dir;
    auto write = [&](const std::string& name, const std::string& bytes) {
        const auto p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    };
    const std::string good = slurp(kFixtures / "libreoffice-sample.xlsx");
    struct Case {
        std::string name, bytes, message;
    };
    // Each file claims to be a workbook, and the reader must report what it really is, or that it
    // is damaged. The last case has no fixed message; it only needs a non-empty one.
    const Case cases[] = {
        {"renamed.xlsx", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", "The file is a PDF document, not a spreadsheet workbook."},
        {"text.xls", "Name,Amount\nx,1\n", "The file is not an Excel workbook (XLSX or XLS)."},
        {"empty.xlsx", "", "The file is not an Excel workbook (XLSX or XLS)."},
        {"truncated.xlsx", good.substr(0, good.size() / 2), "The workbook file is damaged or incomplete."},
        {"plainzip.xlsx", zipOf({{"readme.txt", "hello"}}), "The file is not an XLSX workbook (it has no workbook part)."},
        {"fakeole.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), ""},
    };
    for (const auto& c : cases) {
        auto wb = readWorkbookFile(write(c.name, c.bytes));
        ASSERT_FALSE(wb.ok()) << c.name;
        if (!c.message.empty()) EXPECT_EQ(wb.error(), c.message) << c.name;
        else EXPECT_FALSE(wb.error().empty());
    }
    // A path that does not exist is an error, not an empty workbook.
    EXPECT_FALSE(readWorkbookFile(dir.path() / "missing.xlsx").ok());
}

TEST(HostileFiles, BrokenSheetXmlIsAnError) {
    // The sheet XML stops inside a cell reference attribute, and the error names the part.
    auto wb = readXlsx(zipOf(minimalParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row><row r=\"2\"><c r=\"A")));
    ASSERT_FALSE(wb.ok());
    EXPECT_EQ(wb.error(), "The workbook part xl/worksheets/sheet1.xml is not valid XML (it ends inside a tag).");
}

TEST(HostileFiles, InflatingPartIsRefused) {
    // A part that inflates far beyond its compressed size.
    std::string rows;
    // Forty thousand identical rows compress to under 100 KB but inflate past the 512 KB part
    // limit set below. The default limits still read the same bytes.
    for (int i = 1; i <= 40'000; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
    const std::string bytes = zipOf(minimalParts(rows));
    ASSERT_LT(bytes.size(), 100'000u);
    ReadOptions options;
    options.limits.maxPartBytes = 512 * 1024;
    auto wb = readXlsx(bytes, options);
    ASSERT_FALSE(wb.ok());
    EXPECT_EQ(wb.error(),
              "The workbook part xl/worksheets/sheet1.xml inflates to more than 0 MB; the file is too large to read.");
    EXPECT_TRUE(readXlsx(bytes).ok());
}

TEST(HostileFiles, MillionRowSheetStopsAtTheRowLimit) {
    std::string rows;
    rows.reserve(40'000'000);
    // One million rows exceed the 250000-row limit named in the error. Reserving space up front
    // avoids regrowing the string while it is built.
    for (int i = 1; i <= 1'000'000; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
    auto wb = readXlsx(zipOf(minimalParts(rows)));
    ASSERT_FALSE(wb.ok());
    EXPECT_EQ(wb.error(), "The sheet \"S\" has more than 250000 rows; the file is too large to read.");
}

TEST(HostileFiles, FarAwayCellsAreBounded) {
    ReadOptions options;
    options.limits.maxCells = 500;
    // Column ZZ is column 702, so a single value there still exceeds a 500-cell limit. Cells are
    // counted by position, not by how many are stored. ZZZZ lies past column 16384 and fails even
    // under the default limits.
    auto wide = readXlsx(zipOf(minimalParts("<row r=\"1\"><c r=\"ZZ1\"><v>1</v></c></row>")), options);
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error(), "The workbook has more than 500 cells; the file is too large to read.");
    auto beyond = readXlsx(zipOf(minimalParts("<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>")));
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), "The sheet \"S\" has cells beyond column 16384; the file cannot be read.");
}

}  // namespace
}  // namespace orvane::sheets
