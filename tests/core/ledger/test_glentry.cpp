/*
 * Tests for general-ledger entry: the rules that turn an amount and a treatment into an included
 * amount and flag rows that need a reason or note, plus the editor's figures, filters and edit
 * helpers. They also cover building template rows from cost centres and stored accounts, merging
 * imported rows, saving with validation, staging and audit, the preflight checks, and the cost
 * ledger view. GlSaveTest adds one ward, one overhead, a 2024 period and its twelve template rows
 * to the shared fixture. Each save test edits these rows before calling saveGlRows.
 */
#include "ledger/glentry.h"
#include "ledgerfixture.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

namespace orvane::ledger {
namespace {

using testing::LedgerTest;

// Full or empty keeps the amount, exclude gives 0, and percent scales the amount, so 70 on 1000
// gives 700. Amount uses the magnitude of the entered value, capped at the amount's magnitude and
// given the amount's sign: -250 on 1000 gives 250, 800 on -500 gives -500. A missing amount counts
// as 0. Every row here is partial exactly when the result differs from the amount, except an
// absent percent, which includes 0 but reads as 100 for the partial test.
TEST(GlRules, IncludedAmountAndPartialTreatment) {
    struct Case {
        std::optional<double> amount;
        const char* method;
        std::optional<double> percent;
        std::optional<double> included;
        double expected;
        bool partial;
    };
    const Case cases[] = {
        {1000, "full", std::nullopt, std::nullopt, 1000, false},
        {1000, "", std::nullopt, std::nullopt, 1000, false},
        {1000, "exclude", std::nullopt, std::nullopt, 0, true},
        {1000, "percent", 70, std::nullopt, 700, true},
        {1000, "percent", 100, std::nullopt, 1000, false},
        {1000, "percent", std::nullopt, std::nullopt, 0, false},  // absent percent counts 0 here, 100 for partial
        {1000, "amount", std::nullopt, 250, 250, true},
        {1000, "amount", std::nullopt, 1500, 1000, false},
        {1000, "amount", std::nullopt, -250, 250, true},
        {-500, "amount", std::nullopt, 800, -500, false},
        {-500, "amount", std::nullopt, 200, -200, true},
        {std::nullopt, "full", std::nullopt, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        const double got = includedAmount(c.amount, c.method, c.percent, c.included);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.method << " " << c.amount.value_or(-1);
        EXPECT_EQ(isPartialTreatment(c.method, c.percent, c.amount.value_or(0), got), c.partial)
            << c.method << " " << c.amount.value_or(-1);
    }
}

// checkGlRow flags a negative included amount, a partial treatment without a reason code, and
// reason OTHER with a blank or whitespace note. Zero-amount rows need neither reason nor note,
// unless ZeroAmountNote::Required is passed. That still asks for the OTHER note at zero, but not
// for a reason.
TEST(GlRules, RowChecks) {
    using Zero = ZeroAmountNote;
    struct Case {
        const char* name;
        double amount;
        const char* method;
        std::optional<double> percent;
        std::optional<std::string> reason, note;
        Zero zero;
        bool negative, reasonMissing, noteMissing;
    };
    const Case cases[] = {
        {"negative full amount", -500, "full", {}, {}, {}, Zero::NotRequired, true, false, false},
        {"negative amount excluded", -500, "exclude", {}, std::string("OFFSET_REC"), {}, Zero::NotRequired, false, false, false},
        {"partial percent without reason", 1000, "percent", 70, {}, {}, Zero::NotRequired, false, true, false},
        {"whole percent is not partial", 1000, "percent", 100, {}, {}, Zero::NotRequired, false, false, false},
        {"OTHER with a blank note", 200, "exclude", {}, std::string("OTHER"), std::string(" "), Zero::NotRequired, false, false, true},
        {"OTHER with a note", 200, "exclude", {}, std::string("OTHER"), std::string("one-off"), Zero::NotRequired, false, false, false},
        {"other reasons need no note", 200, "exclude", {}, std::string("REV"), {}, Zero::NotRequired, false, false, false},
        {"no amount needs no reason", 0, "exclude", {}, {}, {}, Zero::NotRequired, false, false, false},
        {"no amount needs no note when saving", 0, "exclude", {}, std::string("OTHER"), {}, Zero::NotRequired, false, false, false},
        {"a template row wants the note even at zero", 0, "exclude", {}, std::string("OTHER"), {}, Zero::Required, false, false, true},
        {"a template row at zero needs no reason", 0, "exclude", {}, {}, {}, Zero::Required, false, false, false},
    };
    for (const auto& c : cases) {
        GlEditorRow r;
        r.amount = c.amount;
        r.inclusionMethod = c.method;
        r.inclusionPercent = c.percent;
        r.exclusionReasonCode = c.reason;
        r.exclusionReason = c.note;
        const auto issues = checkGlRow(r, includedAmountOf(r), c.zero);
        EXPECT_EQ(issues.negativeIncluded, c.negative) << c.name;
        EXPECT_EQ(issues.reasonMissing, c.reasonMissing) << c.name;
        EXPECT_EQ(issues.noteMissing, c.noteMissing) << c.name;
        // Under save rules, isUnresolved must agree with whether any issue was found.
        if (c.zero == Zero::NotRequired) EXPECT_EQ(isUnresolved(r), issues.any()) << c.name;
    }
}

// Unresolved counts row 0 (70% with no reason) and the exception row. includedTotal sums adjusted
// amounts: 700 + 0 + 99.25 = 799.25. enteredTotal sums raw amounts: 1000 - 250.5 + 99.25 = 848.75.
TEST(GlRules, EditorFiguresAndFilters) {
    std::vector<GlEditorRow> rows(4);
    rows[0].costCenterType = "final";
    rows[0].amount = 1000;
    rows[0].adjustedAmount = 700;
    rows[0].inclusionMethod = "percent";
    rows[0].inclusionPercent = 70;  // partial without a reason: unresolved
    rows[1].costCenterType = "final";
    rows[1].amount = -250.5;
    rows[1].adjustedAmount = 0;
    rows[1].inclusionMethod = "exclude";
    rows[1].exclusionReasonCode = "OFFSET_REC";
    rows[2].costCenterType = "overhead";
    rows[2].amount = 99.25;
    rows[2].adjustedAmount = 99.25;
    rows[3].costCenterType = "overhead";
    rows[3].isException = true;
    const auto f = glEditorFigures(rows);
    EXPECT_EQ(f.totalRows, 4);
    EXPECT_EQ(f.filled, 2);
    EXPECT_EQ(f.unresolved, 2);
    EXPECT_DOUBLE_EQ(f.includedTotal, 799.25);
    EXPECT_DOUBLE_EQ(f.enteredTotal, 848.75);

    using F = GlTypeFilter;
    // The flag limits the list to unresolved rows. The Overhead filter takes every non-final type.
    EXPECT_EQ(visibleGlRows(rows, F::All, false), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(visibleGlRows(rows, F::All, true), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(visibleGlRows(rows, F::Final, false), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(visibleGlRows(rows, F::Overhead, true), (std::vector<std::size_t>{3}));
}

// The Ward final and the overhead centre yield six rows each, in the listed order, making 12. The
// bucketless final and the excluded centre yield none.
TEST_F(LedgerTest, TemplateRowsFollowTheRecommendedMatrix) {
    auto ward = addCenter("Genward", "final", "Ward");
    auto oh = addCenter("OH-FIN", "overhead");
    addCenter("Nobucket", "final");
    addCenter("Gone", "excluded", "Ward");
    const auto rows = buildGlTemplateRows(m_ws.id, std::nullopt, centres(), {});
    ASSERT_EQ(rows.size(), 12u);
    // In the order of the cost-type list, not of the matrix row.
    const std::vector<std::string> wardTypes = {"SWNurs", "SWDoc", "SWAllied", "Pharmacy", "MS", "Hotel"};
    const std::vector<std::string> ohTypes = {"SWNonClin", "Hotel", "GS", "Depreciation", "OHF", "OHC"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].costCenterId, ward.id);
        EXPECT_EQ(rows[i].costType, wardTypes[i]);
        EXPECT_EQ(rows[6 + i].costCenterId, oh.id);
        EXPECT_EQ(rows[6 + i].costType, ohTypes[i]);
    }
    // Template rows start resolved, full at 100%, with source template, recommended provenance and
    // confidence 0.95.
    for (const auto& r : rows) {
        EXPECT_FALSE(isUnresolved(r)) << r.costType;
        EXPECT_EQ(r.source, "template");
        EXPECT_DOUBLE_EQ(*r.confidence, 0.95);
        EXPECT_EQ(r.mappingProvenance, "recommended");
        EXPECT_EQ(r.inclusionMethod, "full");
        EXPECT_DOUBLE_EQ(*r.inclusionPercent, 100);
        EXPECT_FALSE(r.costTypeLabel.empty());
    }
    // Row ids are built as gls-<workspace>-<period or no-period>-<centre>-<cost type>.
    EXPECT_EQ(rows[0].id, "gls-" + m_ws.id + "-no-period-" + ward.id + "-SWNurs");
}

// Stored accounts fill matching template rows. A stored cost type outside the centre's six becomes
// an exception row placed after that centre's rows. The account of a vanished centre adds nothing,
// giving 12 + 1 = 13.
TEST_F(LedgerTest, StoredRowsFillTemplateAndExceptionsFollowRecommendedRows) {
    auto ward = addCenter("Genward", "final", "Ward");
    auto oh = addCenter("OH-FIN", "overhead");
    std::vector<store::GlAccount> stored(3);
    stored[0].costCenterId = ward.id;  // an exception without stored provenance
    stored[0].costType = "SWNonClin";
    stored[0].balance = 10;
    stored[1].costCenterId = ward.id;
    stored[1].costType = "MS";
    stored[1].balance = 500;
    stored[1].adjustedBalance = 0;
    stored[1].isIncluded = false;  // older row without a treatment
    stored[1].mappingConfidence = 0.5;
    stored[2].costCenterId = "cc-vanished";
    stored[2].costType = "MS";
    const auto rows = buildGlTemplateRows(m_ws.id, std::string("p1"), centres(), stored);
    ASSERT_EQ(rows.size(), 13u);
    const auto& ex = rows[6];
    EXPECT_EQ(ex.costCenterId, ward.id);
    EXPECT_EQ(ex.costType, "SWNonClin");
    EXPECT_TRUE(ex.isException);
    EXPECT_FALSE(ex.isRecommended);
    EXPECT_EQ(ex.mappingProvenance, "exception");
    // An exception without stored provenance reads as manual with confidence 0.65 and stays
    // unresolved.
    EXPECT_DOUBLE_EQ(*ex.confidence, 0.65);
    EXPECT_EQ(ex.source, "manual");
    EXPECT_TRUE(isUnresolved(ex));
    const auto& ms = rows[4];
    EXPECT_EQ(ms.costType, "MS");
    // A stored row that is not included and has no method reads back as exclude. It keeps its
    // balance as the amount and its stored confidence 0.5.
    EXPECT_EQ(ms.inclusionMethod, "exclude");
    EXPECT_DOUBLE_EQ(ms.amount, 500);
    EXPECT_DOUBLE_EQ(*ms.confidence, 0.5);
    EXPECT_EQ(rows[7].costCenterId, oh.id);
}

// An imported row replaces the template row with the same centre and cost type. It keeps that
// row's id and takes the centre's current name over the imported one. An imported pair with no
// template row is appended at the end.
TEST_F(LedgerTest, MergeReplacesMatchingRowsAndAppendsTheRest) {
    auto ward = addCenter("Genward", "final", "Ward", "General ward");
    const auto tmpl = buildGlTemplateRows(m_ws.id, std::nullopt, centres(), {});
    GlEditorRow hit;
    hit.costCenterId = ward.id;
    hit.costCenterName = "stale name";
    hit.costType = "MS";
    hit.amount = 42;
    GlEditorRow extra = hit;
    extra.costType = "GS";
    const auto merged = mergeImportedRows(tmpl, {hit, extra}).rows;
    ASSERT_EQ(merged.size(), tmpl.size() + 1);
    EXPECT_DOUBLE_EQ(merged[4].amount, 42);
    EXPECT_EQ(merged[4].costCenterName, "General ward");
    EXPECT_EQ(merged[4].id, tmpl[4].id);
    EXPECT_EQ(merged.back().costType, "GS");
    // Rows that no import matched keep the template's zero amount.
    EXPECT_DOUBLE_EQ(merged[0].amount, 0);
}

// Text that does not fully parse as a number sets the amount to 0. Switching to amount seeds the
// included amount from the amount, and negative included amounts clamp to 0. Switching to percent
// starts at 100, drops the included amount and clamps above 100. At 70%, 1000 gives 700, which
// stays unresolved until OTHER has a note. Exclude sets percent 0 and keeps the reason; full
// clears reason and note.
TEST_F(LedgerTest, EditingRules) {
    GlEditorRow r;
    r.amount = 0;
    editAmount(r, "1000");
    EXPECT_DOUBLE_EQ(r.adjustedAmount, 1000);
    editAmount(r, "12abc");
    EXPECT_DOUBLE_EQ(r.amount, 0);
    editAmount(r, "1000");
    editTreatment(r, "amount");
    EXPECT_DOUBLE_EQ(*r.inclusionAmount, 1000);
    editIncludedAmount(r, -5);
    EXPECT_DOUBLE_EQ(*r.inclusionAmount, 0);
    editTreatment(r, "percent");
    EXPECT_DOUBLE_EQ(*r.inclusionPercent, 100);
    EXPECT_FALSE(r.inclusionAmount.has_value());
    editPercent(r, 150);
    EXPECT_DOUBLE_EQ(*r.inclusionPercent, 100);
    editPercent(r, 70);
    EXPECT_DOUBLE_EQ(r.adjustedAmount, 700);
    EXPECT_TRUE(isUnresolved(r));
    editReason(r, std::string("OTHER"), std::nullopt);
    EXPECT_TRUE(isUnresolved(r));
    editReason(r, std::string("OTHER"), std::string("one-off"));
    EXPECT_FALSE(isUnresolved(r));
    editTreatment(r, "exclude");
    EXPECT_DOUBLE_EQ(*r.inclusionPercent, 0);
    EXPECT_EQ(r.exclusionReasonCode.value_or(""), "OTHER");  // reason stays for exclude
    editTreatment(r, "full");
    EXPECT_FALSE(r.exclusionReasonCode.has_value());
    EXPECT_FALSE(r.exclusionReason.has_value());
}

// A row whose cells were not read as numbers lists those columns in unreadNumbers. Until every
// column is settled it stays unresolved, counted and shown. keepUnreadAsZero clears them all.
// Typing into a column clears only that column, so editing the amount leaves Include % in doubt.
TEST_F(LedgerTest, RowsReadAsZeroStayUnresolvedUntilCorrectedOrKept) {
    // A resolved row, then marked as read from cells that were not numbers.
    GlEditorRow base;
    base.amount = 0;
    base.isRecommended = true;
    ASSERT_FALSE(isUnresolved(base));
    struct Case {
        const char* name;
        std::vector<std::string> unread;
        std::function<void(GlEditorRow&)> settle;
        std::vector<std::string> left;  // columns still in doubt afterwards
    };
    const std::vector<Case> cases = {
        {"keep 0", {"Amount (AED)", "Include %"}, [](GlEditorRow& r) { keepUnreadAsZero(r); }, {}},
        {"amount typed", {"Amount (AED)"}, [](GlEditorRow& r) { editAmount(r, "250"); }, {}},
        {"percent typed", {"Include %"}, [](GlEditorRow& r) { editPercent(r, 100); }, {}},
        {"included typed", {"Include Amount"}, [](GlEditorRow& r) { editIncludedAmount(r, 0); }, {}},
        {"other value typed", {"Include %"}, [](GlEditorRow& r) { editAmount(r, "5"); }, {"Include %"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlEditorRow r = base;
        r.unreadNumbers = c.unread;
        EXPECT_TRUE(isUnresolved(r));
        EXPECT_EQ(glEditorFigures({r}).unresolved, 1);
        EXPECT_EQ(visibleGlRows({r}, GlTypeFilter::All, true).size(), 1u);
        c.settle(r);
        EXPECT_EQ(r.unreadNumbers, c.left);
        EXPECT_EQ(isUnresolved(r), !c.left.empty());
    }
}

// row() finds the ward's row for a cost type in m_rows. set() overwrites all its amount and
// treatment fields, so omitted arguments clear them.
class GlSaveTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        m_ward = addCenter("Genward", "final", "Ward", "General ward");
        addCenter("OH-FIN", "overhead", std::nullopt, "Finance");
        m_period = store::findOrCreatePeriod(*m_store, m_ws.id, 2024);
        m_rows = buildGlTemplateRows(m_ws.id, m_period.id, centres(), {});
    }
    GlEditorRow& row(const std::string& costType) {
        for (auto& r : m_rows)
            if (r.costCenterId == m_ward.id && r.costType == costType) return r;
        throw std::runtime_error("no row");
    }
    void set(const std::string& costType, double amount, const char* method, std::optional<double> percent = {},
             std::optional<double> included = {}, std::optional<std::string> reason = {},
             std::optional<std::string> note = {}) {
        auto& r = row(costType);
        r.amount = amount;
        r.inclusionMethod = method;
        r.inclusionPercent = percent;
        r.inclusionAmount = included;
        r.exclusionReasonCode = reason;
        r.exclusionReason = note;
    }
    Result<GlSaveSummary> save() { return saveGlRows(*m_store, m_ws.id, m_period.id, m_rows); }

    store::CostCenter m_ward;
    store::CostingPeriod m_period;
    std::vector<GlEditorRow> m_rows;
};

// Each case rebuilds the template rows, edits the ward's SWNurs row and saves. A failing save
// reports exactly that row's message and writes no account. Passing saves overwrite the stored
// row, so after the loop it holds the last passing case: exclude with OTHER at zero.
TEST_F(GlSaveTest, ProblemsAreListedAndNothingIsWritten) {
    struct Case {
        double amount;
        const char* method;
        std::optional<double> percent, included;
        std::optional<std::string> reason, note;
        std::string problem;  // empty: saves
    };
    const Case cases[] = {
        {1000, "percent", 70, {}, {}, {}, "Missing reason code for Genward SWNurs (percent)"},
        {1000, "percent", 100, {}, {}, {}, ""},
        {-500, "amount", {}, 800, {}, {},
         "Negative included amount for Genward SWNurs. Mark as Exclude or adjust included amount."},
        {-500, "full", {}, {}, {}, {},
         "Negative included amount for Genward SWNurs. Mark as Exclude or adjust included amount."},
        {-500, "exclude", {}, {}, std::string("OFFSET_REC"), {}, ""},
        {0, "exclude", {}, {}, {}, {}, ""},
        {0, "exclude", {}, {}, std::string("OTHER"), {}, ""},
        {200, "exclude", {}, {}, std::string("OTHER"), std::string(" "),
         "Reason note is required for Genward SWNurs when reason code is OTHER"},
        {NAN, "full", {}, {}, {}, {}, "Invalid amount for Genward SWNurs"},
    };
    for (const auto& c : cases) {
        m_rows = buildGlTemplateRows(m_ws.id, m_period.id, centres(), {});
        set("SWNurs", c.amount, c.method, c.percent, c.included, c.reason, c.note);
        const auto before = m_store->countAll<store::GlAccount>();
        auto result = save();
        if (c.problem.empty()) {
            EXPECT_TRUE(result.ok()) << c.method << " " << c.amount << ": " << (result.ok() ? "" : result.error());
        } else {
            ASSERT_FALSE(result.ok()) << c.method << " " << c.amount;
            EXPECT_EQ(result.error(), c.problem);
            EXPECT_EQ(m_store->countAll<store::GlAccount>(), before);
        }
    }
    const auto stored = *m_store->getRecord<store::GlAccount>("gl-" + m_ws.id + "-" + m_ward.id + "-SWNurs");
    EXPECT_EQ(stored.inclusionMethod.value_or(""), "exclude");
    EXPECT_EQ(stored.exclusionReasonCode.value_or(""), "OTHER");
}

// Twelve rows, each excluded with an amount but no reason, produce twelve messages in one
// InvalidInput error, and nothing is written.
TEST_F(GlSaveTest, AtMostTwelveProblemsAreReported) {
    for (auto& r : m_rows) {
        r.amount = 100;
        r.inclusionMethod = "exclude";
    }
    auto result = save();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.errorKind(), ErrorKind::InvalidInput);
    const std::string& msg = result.error();
    std::size_t count = 0;
    for (std::size_t p = msg.find("Missing reason code"); p != std::string::npos; p = msg.find("Missing reason code", p + 1)) ++count;
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(m_store->countAll<store::GlAccount>(), 0);
}

// Five rows get amounts. The included total is 810: SWNurs at 70% of 1000 gives 700, Hotel's
// 99.99999 rounds to 100, and Pharmacy adds 10. SWDoc's 0.0004 rounds to 0 and MS is excluded.
// Every row but MS counts as included. The percent, exclude and amount rows count as partial or
// excluded.
TEST_F(GlSaveTest, StoresRoundedLedgerStagingAndAuditEntry) {
    set("SWNurs", 1000, "percent", 70, {}, std::string("NON_PAT_TEACH"));
    set("SWDoc", 0.0004, "full");
    set("MS", 200, "exclude", {}, {}, std::string("OFFSET_REC"));
    set("Hotel", 1234.56789, "amount", {}, 99.99999, std::string("NON_PAT_TEACH"));
    row("Pharmacy").source = "import";
    row("Pharmacy").amount = 10;
    auto result = save();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->rowsTotal, 12);
    EXPECT_EQ(result->rowsEntered, 5);
    EXPECT_EQ(result->rowsIncluded, 11);
    EXPECT_EQ(result->rowsExcluded, 1);
    EXPECT_EQ(result->rowsPartialOrExcluded, 3);  // percent, exclude, amount
    EXPECT_DOUBLE_EQ(result->includedTotal, 700 + 100 + 10);

    auto gl = [&](const std::string& t) {
        return *m_store->getRecord<store::GlAccount>("gl-" + m_ws.id + "-" + m_ward.id + "-" + t);
    };
    // Balances keep the raw entry, while adjusted balances are rounded.
    EXPECT_DOUBLE_EQ(gl("SWDoc").adjustedBalance, 0);  // 0.0004 rounds to 0
    EXPECT_DOUBLE_EQ(gl("SWDoc").balance, 0.0004);
    EXPECT_DOUBLE_EQ(gl("Hotel").adjustedBalance, 100);
    EXPECT_DOUBLE_EQ(*gl("Hotel").inclusionAmount, 99.99999);
    EXPECT_FALSE(gl("Hotel").inclusionPercent.has_value());
    EXPECT_DOUBLE_EQ(*gl("SWNurs").inclusionPercent, 70);
    EXPECT_FALSE(gl("MS").isIncluded);
    EXPECT_DOUBLE_EQ(gl("MS").adjustedBalance, 0);
    // Account code and name come from the centre's code or name and the cost type. Mapping source
    // follows the row's source.
    EXPECT_EQ(gl("SWNurs").code, "Genward-SWNurs");
    EXPECT_EQ(gl("SWNurs").name, "General ward - " + row("SWNurs").costTypeLabel);
    EXPECT_EQ(gl("SWNurs").mappingSource, "template");
    EXPECT_EQ(gl("Pharmacy").mappingSource, "import");
    EXPECT_EQ(gl("Pharmacy").sourceSystem, "import");
    EXPECT_FALSE(gl("SWNurs").overrideFlag);
    EXPECT_FALSE(gl("SWNurs").overriddenAt.has_value());

    // One staging row is written per row of the period, so twelve here.
    const auto staging = m_store->queryWhere<store::GlStagingRow>("workspaceId+periodId", {store::iv(m_ws.id), store::iv(m_period.id)});
    ASSERT_EQ(staging.size(), 12u);
    EXPECT_EQ(staging[0].periodId.value_or(""), m_period.id);

    // The save writes a single GL_EDIT audit entry, whose after-value holds the summary figures.
    const auto audit = store::listAuditEntries(*m_store, m_ws.id, std::nullopt);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, "GL_EDIT");
    EXPECT_EQ(audit[0].entityType, "glAccounts");
    EXPECT_EQ(audit[0].entityId, m_ws.id);
    EXPECT_EQ(audit[0].periodId.value_or(""), m_period.id);
    EXPECT_EQ((*audit[0].afterValue)["rowsEntered"], 5);
    EXPECT_DOUBLE_EQ((*audit[0].afterValue)["includedTotal"].get<double>(), 810);
}

// A save replaces every stored account, so three rows saved after twelve leave three. Without a
// period, the workspace's staging rows are replaced by no-period ones.
TEST_F(GlSaveTest, SavingReplacesTheWholeLedgerAndTheStagingRowsOfThePeriod) {
    ASSERT_TRUE(save().ok());
    ASSERT_EQ(m_store->countAll<store::GlAccount>(), 12);
    // Without a period every staging row of the workspace is replaced.
    auto noPeriod = buildGlTemplateRows(m_ws.id, std::nullopt, centres(), {});
    noPeriod.resize(3);
    ASSERT_TRUE(saveGlRows(*m_store, m_ws.id, std::nullopt, noPeriod).ok());
    EXPECT_EQ(m_store->countAll<store::GlAccount>(), 3);
    const auto staging = m_store->queryWhere<store::GlStagingRow>("workspaceId", {store::iv(m_ws.id)});
    ASSERT_EQ(staging.size(), 3u);
    EXPECT_FALSE(staging[0].periodId.has_value());
    EXPECT_NE(staging[0].id.find("-no-period-"), std::string::npos);
}

// A submitted workspace refuses the save with Conflict and writes no account.
TEST_F(GlSaveTest, SubmittedWorkspaceIsNotSaved) {
    lockWorkspace();
    auto r = save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Workspace is locked");
    EXPECT_EQ(r.errorKind(), ErrorKind::Conflict);
    EXPECT_EQ(m_store->countAll<store::GlAccount>(), 0);
}

// Preflight runs eight checks in a fixed order. With no workspace, every check fails except bucket
// mapping, because there are no final centres to lack a bucket.
TEST_F(LedgerTest, PreflightChecksInOrderWithGuidanceCodes) {
    const auto empty = runGlPreflight(std::nullopt, std::nullopt, {});
    EXPECT_FALSE(empty.ready);
    ASSERT_EQ(empty.checks.size(), 8u);
    EXPECT_EQ(empty.failedChecks.size(), 7u);  // no cost centre lacks a bucket
    EXPECT_EQ(empty.checks[0].message, "Select or create a workspace before GL entry.");
    EXPECT_EQ(empty.checks[0].actionPath, "/setup");
    EXPECT_EQ(empty.checks[2].guidanceCode, "GL_PREFLIGHT_FACILITY_ID");
    EXPECT_EQ(empty.checks[7].guidanceCode, "GL_PREFLIGHT_RECONCILIATION_BASELINE");
    EXPECT_FALSE(empty.checks[2].meaning.empty());

    addCenter("Genward", "final", "Ward");
    addCenter("OH-FIN", "overhead");
    const auto period = store::findOrCreatePeriod(*m_store, m_ws.id, 2024);
    // A period belonging to another workspace fails only the period check and the reconciliation
    // check.
    auto other = period;
    other.workspaceId = "ws-other";
    const auto foreign = runGlPreflight(m_ws, other, centres());
    EXPECT_FALSE(foreign.checks[1].passed);
    EXPECT_FALSE(foreign.checks[7].passed);
    EXPECT_EQ(foreign.failedChecks.size(), 2u);

    // With the workspace, its own period, a facility id, one final and one overhead, all eight
    // checks pass.
    const auto ready = runGlPreflight(m_ws, period, centres());
    EXPECT_TRUE(ready.ready);
    const std::vector<std::string> messages = {
        "Workspace selected: Al Noor Hospital",
        "Active period: 2024",
        "DOH Facility ID: MF1234",
        "Setup complete with 2 configured cost centers.",
        "1 final cost center(s) configured.",
        "1 overhead cost center(s) configured.",
        "All final cost centers are bucket-mapped.",
        "Facility and period metadata are ready for downstream reconciliation.",
    };
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(ready.checks[i].message, messages[i]);
}

// The view sums adjusted balances of included accounts and skips excluded ones. Ward B's two MS
// accounts merge into one line of 100.25 + 0.5 = 100.75. The account of an unknown centre falls
// under Unassigned. The total is 100.75 + 7 + 5 + 1 = 113.75. Here the finals come first, then the
// overhead, with Unassigned last.
TEST_F(LedgerTest, CostLedgerViewGroupsIncludedRows) {
    auto ward = addCenter("Genward", "final", "Ward", "Ward B");
    auto icu = addCenter("Icu", "final", "ICU", "Adult ICU");
    auto oh = addCenter("OH-FIN", "overhead", std::nullopt, "Finance");
    auto gl = [&](const std::string& cc, const std::string& type, double adjusted, bool included = true) {
        store::GlAccount a;
        a.costCenterId = cc;
        a.costType = type;
        a.adjustedBalance = adjusted;
        a.balance = adjusted;
        a.isIncluded = included;
        return a;
    };
    const auto view = costLedgerView({gl(oh.id, "GS", 5), gl(ward.id, "MS", 100.25), gl(icu.id, "MS", 7),
                                      gl(ward.id, "MS", 0.5), gl("cc-gone", "MS", 1), gl(ward.id, "GS", 9, false)},
                                     centres());
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_EQ(view.lines[0].costCenterName, "Adult ICU");
    EXPECT_EQ(view.lines[1].costCenterName, "Ward B");
    EXPECT_DOUBLE_EQ(view.lines[1].amount, 100.75);
    EXPECT_EQ(view.lines[1].rows, 2);
    EXPECT_EQ(view.lines[2].costCenterName, "Finance");
    EXPECT_EQ(view.lines[3].costCenterName, "Unassigned");
    EXPECT_EQ(view.lines[3].costCenterCode, "-");
    EXPECT_EQ(view.lines[3].costCenterType, "unknown");
    EXPECT_DOUBLE_EQ(view.total, 113.75);
}

}  // namespace
}  // namespace orvane::ledger
