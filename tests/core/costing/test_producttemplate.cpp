/*
 * Checks the product mapping template: export of patient products to an xlsx sheet, and import
 * that updates products by code or creates them with the values read. It also covers per-row and
 * whole-workbook errors and the category and file-name helpers. The fixture adds two final centres
 * and one overhead centre. write() builds a workbook from the template headers (unless told not
 * to) and the given rows under a new numbered file name, and row() gives a valid 16-column row.
 * Results are read back from m_store, and a failed import must leave no products.
 */
#include "costing/producttemplate.h"

#include "costing/costingproducts.h"

#include "costingfixture.h"

namespace orvane::costing {
namespace {

using testing::CostingTest;
using Cells = std::vector<sheets::WriteCell>;

class ProductTemplate : public CostingTest {
protected:
    void SetUp() override {
        CostingTest::SetUp();
        // LAB and WRD are final centres that rows name by code. HR is an overhead centre, which
        // import treats as unknown.
        m_lab = addCenter("LAB", "Laboratory", "Main Laboratory");
        m_ward = addCenter("WRD", "Ward", "General Ward");
        addCenter("HR", std::nullopt, "Human Resources", "overhead");
    }

    std::filesystem::path write(const std::vector<Cells>& rows, bool header = true) {
        sheets::WriteSheet sheet;
        sheet.name = "Product Mapping";
        if (header) {
            sheet.rows.emplace_back();
            for (auto h : productTemplateHeaders()) sheet.rows.back().emplace_back(h);
        }
        for (const auto& r : rows) sheet.rows.push_back(r);
        // The counter gives each call its own file: t1.xlsx, t2.xlsx and so on.
        const auto file = m_dir.path() / ("t" + std::to_string(++m_files) + ".xlsx");
        EXPECT_TRUE(sheets::writeXlsx(file, {sheet}).ok());
        return file;
    }

    // A valid row; `change` alters one column.
    static Cells row(const std::string& code, const std::string& ccCode = "LAB") {
        // The columns follow the header order. Some lists are mixed on purpose: "1; 2.7; x" is
        // read as encounter types {"1","2"}, "3;cpt;drg;7" as activity types {3,9}, and "new;
        // Review; walk-in" as {"First Visit","Follow-up Visit"}. Blank priority and triage give 1
        // and an empty list.
        return {code, "Blood tests", "", ccCode, "Count", "RVU", 1.5, "", "1; 2.7; x", "Cardiology, Oncology",
                "3;cpt;drg;7", "850*; 80001-80099", "new; Review; walk-in", "", "", "Y"};
    }

    store::CostCenter m_lab;
    store::CostCenter m_ward;
    int m_files = 0;
};

TEST_F(ProductTemplate, ExportWritesPatientProductsAndImportReadsThemBack) {
    auto cbc = product("LAB-CBC", "Laboratory", {3}, {"85025"}, m_lab.id);
    store::ProductInclusionRule rule;
    rule.encounterTypes = {"1", "2"};
    rule.specialties = {"Haematology", "Oncology"};
    rule.opAttendanceTypes = {"First Visit"};
    rule.edTriageLevels = {1, 2};
    rule.priority = 4;
    cbc.inclusionRules = {rule};
    cbc.rvuWeight = 2;
    // Because the product is inactive, the last column is exported as "N".
    cbc.isActive = false;
    save(cbc);
    auto hidden = product("HK", "Other");
    hidden.productScope = "non-patient";
    save(hidden);

    const auto file = m_dir.path() / "out.xlsx";
    // Only patient products are exported, so HK is left out and the count is 1.
    ASSERT_EQ(exportProductTemplate(*m_store, m_ws.id, file).value(), 1u);
    const auto book = sheets::readWorkbookFile(file);
    ASSERT_TRUE(book.ok());
    const auto rows = book->sheets.at(0).textRows();
    EXPECT_EQ(book->sheets[0].name, "Product Mapping");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "Product Code");
    // Scope is written as "patient", RVU as "2", RVU source as "manual", lists of numbers joined
    // with ",", and specialties joined with "; ".
    EXPECT_EQ(rows[1], (std::vector<std::string>{"LAB-CBC", "LAB-CBC product", "patient", "LAB", "Count", "", "2",
                                                 "manual", "1,2", "Haematology; Oncology", "3", "85025",
                                                 "First Visit", "1,2", "4", "N"}));

    // The same file imported again leaves the product as it was.
    ASSERT_EQ(importProductTemplate(*m_store, m_ws.id, file).value(), 1u);
    const auto again = *m_store->getRecord<store::CostingProduct>(cbc.id);
    EXPECT_EQ(again.activityCodes, cbc.activityCodes);
    EXPECT_EQ(again.inclusionRules[0].specialties, rule.specialties);
    EXPECT_EQ(again.inclusionRules[0].edTriageLevels, rule.edTriageLevels);
    EXPECT_EQ(again.inclusionRules[0].priority, 4);
    EXPECT_FALSE(again.isActive);
    // The import updated LAB-CBC by code and created nothing, so there are still 2 products.
    EXPECT_EQ(listProducts(*m_store, m_ws.id).size(), 2u);
}

TEST_F(ProductTemplate, RowsUpdateByCodeOrCreateWithTheirReadValues) {
    auto existing = product("WARD-STAY", "Ward", {}, {}, m_ward.id);
    existing.category = "Ward";
    existing.description = "kept";
    save(existing);
    // Lower case and spaces in both the code and the centre code still match WARD-STAY and WRD.
    auto update = row(" ward-stay ", "wrd");
    update[1] = "Ward stay";
    const auto file = write({row("LAB-NEW"), update});
    ASSERT_EQ(importProductTemplate(*m_store, m_ws.id, file).value(), 2u);

    const auto all = listProducts(*m_store, m_ws.id);
    ASSERT_EQ(all.size(), 2u);
    const auto stay = *m_store->getRecord<store::CostingProduct>(existing.id);
    EXPECT_EQ(stay.name, "Ward stay");
    // Fields the row does not set, such as description and category, keep their stored values.
    EXPECT_EQ(stay.description, "kept");
    EXPECT_EQ(stay.category, "Ward");
    EXPECT_EQ(stay.costCenterId, m_ward.id);

    const auto created = all[0].id == existing.id ? all[1] : all[0];
    EXPECT_EQ(created.code, "LAB-NEW");
    EXPECT_EQ(created.category, "Laboratory");
    EXPECT_EQ(created.costBucket, "Laboratory");
    EXPECT_EQ(created.productScope, "patient");
    EXPECT_EQ(created.secondaryCostDriver, "RVU");
    EXPECT_DOUBLE_EQ(created.rvuWeight, 1.5);
    EXPECT_EQ(created.rvuSource, "manual");
    EXPECT_EQ(created.activityTypes, (std::vector<std::int64_t>{3, 9}));
    EXPECT_EQ(created.activityCodes, (std::vector<std::string>{"850*", "80001-80099"}));
    EXPECT_EQ(created.mappingStatus, "mapped");
    ASSERT_EQ(created.inclusionRules.size(), 1u);
    const auto& rule = created.inclusionRules[0];
    EXPECT_EQ(rule.encounterTypes, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(rule.specialties, (std::vector<std::string>{"Cardiology", "Oncology"}));
    EXPECT_EQ(rule.opAttendanceTypes, (std::vector<std::string>{"First Visit", "Follow-up Visit"}));
    EXPECT_TRUE(rule.edTriageLevels.empty());
    // A blank Priority column becomes 1.
    EXPECT_EQ(rule.priority, 1);
    ASSERT_EQ(created.bindings.size(), 1u);
    // The created product gets one binding to the LAB centre named in its row.
    EXPECT_EQ(created.bindings[0].finalCostCenterId, m_lab.id);
}

TEST_F(ProductTemplate, ABadRowFailsTheImportAndWritesNothing) {
    struct Case {
        int column;
        sheets::WriteCell value;
        std::string message;
    };
    // Each case spoils one column of the second data row. The header is row 1 and GOOD is row 2,
    // so every message starts "Row 3: ". Even the good row must not be saved.
    const std::vector<Case> cases = {
        {0, " ", "Product Code is required."},
        {1, "", "Product Name is required."},
        {3, "", "Final CC Code is required."},
        {4, "count", "Invalid Primary Driver \"count\""},
        {3, "HR", "Unknown Final CC Code \"HR\""},  // an overhead cost centre
        {3, "nope", "Unknown Final CC Code \"NOPE\""},
        {6, "1.5x", "Invalid RVU: 1.5x"},
        {6, -1, "RVU must be >= 0"},
        {14, "high", "Invalid Priority: high"},
        {2, "Patient", "Invalid Scope \"Patient\""},
        {5, "Mass", "Invalid Secondary Driver \"Mass\""},
        {7, "guess", "Invalid RVU Source \"guess\""},
        {15, "maybe", "Invalid Active value \"maybe\""},
    };
    for (const auto& c : cases) {
        auto bad = row("BAD");
        bad[c.column] = c.value;
        const auto file = write({row("GOOD"), bad});
        const auto result = importProductTemplate(*m_store, m_ws.id, file);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error(), "Row 3: " + c.message);
    }
    EXPECT_TRUE(listProducts(*m_store, m_ws.id).empty());
}

TEST_F(ProductTemplate, ProblemsOfManyRowsAreListedUpToTwenty) {
    std::vector<Cells> rows;
    // 25 bad rows take up rows 2 to 26. Messages are joined with " | ", and only the first twenty,
    // up to row 21, are listed.
    for (int i = 0; i < 25; ++i) rows.push_back(row("P" + std::to_string(i), "NOPE"));
    const auto result = importProductTemplate(*m_store, m_ws.id, write(rows));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("Row 2: Unknown Final CC Code \"NOPE\" | Row 3: "));
    EXPECT_NE(result.error().find("Row 21: "), std::string::npos);
    EXPECT_EQ(result.error().find("Row 22: "), std::string::npos);
}

TEST_F(ProductTemplate, WorkbookProblems) {
    // With no rows, write() gives a header-only sheet.
    EXPECT_EQ(importProductTemplate(*m_store, m_ws.id, write({})).error(), "Template workbook has no data rows.");
    // Without the header, the first row is read as a partial header. Only the first 44 characters
    // of the mismatch message are compared.
    EXPECT_EQ(importProductTemplate(*m_store, m_ws.id, write({{"Product Code", "Product Name"}, {"A", "B"}}, false))
                  .error()
                  .substr(0, 44),
              "Template headers mismatch. Missing: Scope, F");
    const auto junk = m_dir.path() / "junk.xlsx";
    {
        // The bytes are not a workbook, so the import fails and stores nothing.
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("not a workbook", f);
        std::fclose(f);
    }
    EXPECT_FALSE(importProductTemplate(*m_store, m_ws.id, junk).ok());
    EXPECT_TRUE(listProducts(*m_store, m_ws.id).empty());
}

TEST(TemplateCategory, ImportRuleOnNameAndService) {
    // Each pair is a centre name and a service. Only the theatre case passes a service, and it
    // gives Surgical.
    const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> cases = {
        {{"Nursing Unit", ""}, "Nursing"},     {{"Outpatient Clinic", ""}, "Physician"},
        {{"Main Laboratory", ""}, "Laboratory"}, {{"MRI Suite", ""}, "Radiology"},
        {{"Drug Store", ""}, "Pharmacy"},      {{"Adult ICU", ""}, "ICU"},
        {{"General Ward", ""}, "Ward"},        {{"Dental", ""}, "Dental"},
        {{"Emergency", ""}, "Emergency"},      {{"Physiotherapy", ""}, "Allied Health"},
        {{"Main Theatre", "Surgery"}, "Surgical"}, {{"Mortuary", ""}, "Other"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(templateCategoryFor(input.first, input.second), expected) << input.first;
}

TEST(TemplateFileName, WorkspaceAndYearOrTheirStandIns) {
    EXPECT_EQ(productTemplateFileName("Al Noor", 2024), "Al Noor-products-template-2024.xlsx");
    // An empty workspace name and a missing year fall back to "workspace" and "period".
    EXPECT_EQ(productTemplateFileName("", std::nullopt), "workspace-products-template-period.xlsx");
}

}  // namespace
}  // namespace orvane::costing
