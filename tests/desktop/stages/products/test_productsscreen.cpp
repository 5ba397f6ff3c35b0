// The Products screen on the offscreen platform: the empty states, the
// baseline button, the issue queue's bulk mapping, linkage, the filters, the
// link dialog and the product editor.

#include "app/theme.h"
#include "costing/costingproducts.h"
#include "costing/mappingissues.h"
#include "costing/productcostdiagnostics.h"
#include "reference/vocabulary.h"
#include "shell/shellcontext.h"
#include "stages/products/issuequeuepanel.h"
#include "stages/products/productdialogs.h"
#include "stages/products/productlistmodel.h"
#include "stages/products/productsscreen.h"
#include "stages/products/unlinkedpanel.h"
#include "store/records/costingrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// Converts std::string to QString, for comparisons against Qt values such as issue ids.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Each test gets a fresh store in a temporary directory. A workspace exists only when a test calls
// createWorkspace(), which is what lets withoutAWorkspaceOffersSetup see none.
class ProductsScreenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempDir> m_dir;
    std::unique_ptr<ShellContext> m_ctx;
    // Id of the workspace made by createWorkspace(); empty until then. Every helper writes records
    // under it.
    std::string m_ws;

    store::Store& st() { return m_ctx->store(); }

    // Keeps the new workspace's id for the helpers. loadWorkspaces() makes the context see the
    // workspace before any screen or dialog opens.
    void createWorkspace() {
        auto ws = m_ctx->appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        QVERIFY(ws.ok());
        m_ws = ws->id;
        m_ctx->appState().loadWorkspaces();
    }

    // The id is "cc-" plus the code, and an empty name becomes "<code> Centre", for example LAB
    // gives "LAB Centre". A bucket is stored only for type "final", so an overhead centre keeps
    // none.
    store::CostCenter addFinal(const std::string& code, const std::string& bucket, const std::string& name = "",
                               const std::string& type = "final") {
        store::CostCenter cc;
        cc.id = "cc-" + code;
        cc.workspaceId = m_ws;
        cc.code = code;
        cc.name = name.empty() ? code + " Centre" : name;
        cc.type = type;
        if (type == "final") cc.bucket = bucket;
        st().putRecord(cc);
        return cc;
    }

    // An active patient product; linked to the cost centre when one is given.
    store::CostingProduct addProduct(const std::string& code, const std::string& bucket, std::vector<std::int64_t> types,
                                     const std::string& costCenterId = "", const std::string& category = "Other") {
        // Fixed values for every product: type Both, driver Count, base value 1 per occurrence and
        // RVU weight 1. Only the code, bucket, activity types, link and category vary between
        // tests.
        store::CostingProduct p;
        p.id = "prod-" + code;
        p.workspaceId = m_ws;
        p.code = code;
        p.name = code + " product";
        p.category = category;
        p.type = "Both";
        p.costBucket = bucket;
        p.primaryCostDriver = "Count";
        p.baseUnitValue = 1;
        p.baseUnitLabel = "per occurrence";
        p.rvuWeight = 1;
        p.activityTypes = std::move(types);
        p.isActive = true;
        // A link sets both the cost-centre id and a single binding flagged true; without one, both
        // stay unset.
        if (!costCenterId.empty()) {
            p.costCenterId = costCenterId;
            p.bindings = {{costCenterId, true}};
        }
        st().putRecord(p);
        return p;
    }

    // Open issues of CPT codes with their volumes, stored as detection would store them.
    void addIssues(const std::vector<std::pair<std::string, double>>& codes) {
        // Every code is given activity type 3 and a fourth field of "C-" plus the code. Detection
        // runs with an empty second argument and its issues are saved as found.
        std::vector<costing::ActivityCodeVolume> volumes;
        for (const auto& [code, volume] : codes) volumes.push_back({3, code, volume, "C-" + code});
        costing::saveMappingIssues(st(), m_ws, costing::detectMappingIssues(m_ws, volumes, {}));
    }

    // The id an issue of activity type 3 is expected to get; it matches the type 3 that addIssues
    // uses.
    std::string issueId(const std::string& code) { return "pmi-" + m_ws + "-3-" + code; }

    // Waits for the screen's first load to finish, so tests start from a settled screen.
    std::unique_ptr<ProductsScreen> openScreen() {
        auto screen = std::make_unique<ProductsScreen>(*m_ctx);
        waitIdle(*screen);
        return screen;
    }

    // Polls busy() for up to 20 seconds while the event loop runs, so background work finishes and
    // its results reach the widgets.
    static void waitIdle(ProductsScreen& screen) { QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), 20000); }

    // A costing-run manifest of the active period with these linkage gaps.
    void addManifest(const std::string& id, const std::string& createdAt, const std::vector<costing::CoverageGap>& gaps) {
        // The manifest belongs to the active period, or to an empty period id when there is none.
        // Its diagnostics carry only the given gaps. The test that stores two manifests gives the
        // newer one the later createdAt.
        store::CostingRunManifest m;
        m.id = id;
        m.workspaceId = m_ws;
        m.periodId = m_ctx->activePeriodId().value_or("");
        m.runId = id;
        costing::ProductCostDiagnostics d;
        d.linkageCoverageGaps = gaps;
        m.diagnostics = costing::toJson(d);
        m.createdAt = createdAt;
        st().putRecord(m);
    }

private slots:
    // Unlike the GL test, no workspace is made here; each test calls createWorkspace() itself when
    // it needs one.
    void init() {
        m_dir = std::make_unique<testing::TempDir>();
        m_ctx = std::make_unique<ShellContext>(store::Store::openInDir(m_dir->path()));
        m_ctx->appState().initialize();
    }

    // The context goes before the directory, because its store lives inside it.
    void cleanup() {
        m_ctx.reset();
        m_dir.reset();
    }

    // With no workspace, only the way to setup is offered and adding products is hidden.
    void withoutAWorkspaceOffersSetup() {
        auto screen = openScreen();
        QVERIFY(screen->findChild<QPushButton*>("goToSetup")->isVisibleTo(screen.get()));
        QVERIFY(!screen->findChild<QPushButton*>("addProduct")->isVisibleTo(screen.get()));
    }

    // An empty workspace: nothing in the queue or the unlinked panel, no products, and the
    // unresolved view off because the queue is empty.
    void emptyWorkspace() {
        // With no cost centres, products or issues, every counter reads 0. The baseline button
        // shows a count of 0 and is disabled.
        createWorkspace();
        auto screen = openScreen();
        QVERIFY(!screen->findChild<QPushButton*>("goToSetup")->isVisibleTo(screen.get()));
        QCOMPARE(screen->issueQueue()->countText(), QString("0 open issues detected from claims import."));
        QVERIFY(screen->issueQueue()->findChild<QWidget*>("issueEmpty")->isVisibleTo(screen.get()));
        QCOMPARE(screen->unlinkedPanel()->countText(), QString("0 active products are missing valid final cost center linkage."));
        QVERIFY(screen->unlinkedPanel()->findChild<QWidget*>("unlinkedEmpty")->isVisibleTo(screen.get()));
        QCOMPARE(screen->listEmptyText(), QString("No Products Defined"));
        QVERIFY(!screen->unresolvedOnly());
        QCOMPARE(screen->counterTexts(),
                 (QStringList{"Total Products: 0", "Enabled: 0", "With Activity Mapping: 0", "Need Activity Mapping: 0",
                              "Need Linkage: 0", "New Activity Codes: 0"}));
        auto* generate = screen->findChild<QPushButton*>("emptyGenerateBaseline");
        QCOMPARE(generate->text(), QString("Generate Relevant DOH Baseline (0)"));
        QVERIFY(!generate->isEnabled());
        QCOMPARE(screen->unlinkedPanel()->gapsText(), QString());  // no costing run, no gaps line
    }

    // The baseline button adds products once; a second press adds none. The button reads
    // "Generating..." while it runs.
    void baselineAddsOnce() {
        // Two final cost centres, and the empty-state button shows a count of 2.
        createWorkspace();
        addFinal("WARD", "Ward", "Wards and ICU");
        addFinal("LAB", "Laboratory", "Laboratories");
        auto screen = openScreen();
        QCOMPARE(screen->findChild<QPushButton*>("emptyGenerateBaseline")->text(), QString("Generate Relevant DOH Baseline (2)"));
        screen->generateBaseline();
        // Read before waitIdle: generation runs in the background, and the button shows
        // "Generating..." while busy().
        QCOMPARE(screen->findChild<QPushButton*>("generateBaseline")->text(), QString("Generating..."));
        waitIdle(*screen);
        // The number of products added is not fixed here; only the wording around it is checked.
        QVERIFY2(screen->message().startsWith("Added ") &&
                     screen->message().endsWith(" DOH baseline products using observed activity plus minimum final-bucket "
                                                "coverage."),
                 qPrintable(screen->message()));
        QVERIFY(!screen->messageIsError());
        QCOMPARE(screen->findChild<QPushButton*>("generateBaseline")->text(), QString("Generate Relevant DOH Baseline"));
        const auto added = screen->data().products.size();
        QVERIFY(added > 0);
        QCOMPARE(screen->listEmptyText(), QString());
        QCOMPARE(screen->productModel()->rowCount(), int(added));  // the queue is empty, so every product is shown

        // A second run over the same state adds nothing and leaves the product count unchanged.
        screen->generateBaseline();
        waitIdle(*screen);
        QCOMPARE(screen->message(), QString("No new baseline products were added. Existing products already cover current "
                                            "activity and final-bucket linkage."));
        QCOMPARE(screen->data().products.size(), added);
    }

    // The bulk buttons count the issues with a suggestion; the minimum volume and K change the counts.
    // The selection maps in queue order and stops at the first failure, keeping what it mapped.
    void issueQueueBulkMapping() {
        // CHEM is a laboratory product linked to LAB with type 3. SPARE has no link and no types,
        // and serves only as a manual target for mapping. The four issues have volumes 40, 5, 12
        // and 20.
        createWorkspace();
        const auto lab = addFinal("LAB", "Laboratory");
        addProduct("CHEM", "Laboratory", {3}, lab.id);
        addProduct("SPARE", "Other", {});
        // 80047 and 80048 fall in the laboratory range (one CPT product there); 99213 is a physician code.
        addIssues({{"80047", 40}, {"80048", 5}, {"99213", 12}, {"80050", 20}});
        auto screen = openScreen();
        auto* queue = screen->issueQueue();
        QCOMPARE(queue->countText(), QString("4 open issues detected from claims import."));
        // The queue lists issues by volume, highest first: 80047 (40), 80050 (20), 99213 (12),
        // 80048 (5).
        QCOMPARE(queue->visibleIssueIds(),
                 (QStringList{q(issueId("80047")), q(issueId("80050")), q(issueId("99213")), q(issueId("80048"))}));
        QCOMPARE(queue->showingText(), QString("Showing 4 of 4 issues."));
        QVERIFY(screen->unresolvedOnly());
        // The three laboratory codes have CHEM as their suggestion; 99213 has none.
        QCOMPARE(queue->suggestedButton()->text(), QString("Auto-map suggested (3)"));
        QCOMPARE(queue->highVolumeButton()->text(), QString("Auto-map high-volume (2)"));  // 40 and 20 of 40, 20, 5
        // A minimum of 21 leaves only the volume-40 issue among the suggested ones.
        queue->minVolumeBox()->setValue(21);
        QCOMPARE(queue->highVolumeButton()->text(), QString("Auto-map high-volume (1)"));
        // K = 2 takes the two highest-volume suggested issues.
        queue->topKBox()->setValue(2);
        QCOMPARE(queue->topKButton()->text(), QString("Auto-map top K (2)"));
        // The row's drop-down starts on the suggestion; a code without one starts empty.
        QCOMPARE(queue->issueProductBox(q(issueId("80047")))->currentData().toString(), QString("prod-CHEM"));
        QCOMPARE(queue->issueProductBox(q(issueId("99213")))->currentIndex(), -1);

        // Selects all four visible issues, and the toggle's label flips to "Deselect visible".
        queue->toggleVisibleSelection();
        QCOMPARE(queue->selection().size(), 4);
        QCOMPARE(queue->findChild<QPushButton*>("issueSelectVisible")->text(), QString("Deselect visible"));
        QVERIFY(!queue->mapSelectedButton()->isEnabled());  // no product chosen yet
        // Dropping 80048 leaves three selected.
        queue->setSelected(q(issueId("80048")), false);
        QCOMPARE(queue->mapSelectedButton()->text(), QString("Map Selected (3)"));
        auto* bulk = queue->bulkProductBox();
        // Choosing SPARE as the bulk target is what enables Map Selected.
        bulk->setCurrentIndex(bulk->findData("prod-SPARE"));
        QVERIFY(queue->mapSelectedButton()->isEnabled());

        // The second selected issue goes away behind the screen's back: the first stays mapped.
        st().deleteRecord<store::ProductMappingIssue>(issueId("80050"));
        queue->mapSelected();
        // Read before waitIdle, while the mapping still runs.
        QCOMPARE(queue->mapSelectedButton()->text(), QString("Mapping..."));
        waitIdle(*screen);
        QVERIFY(screen->messageIsError());
        QCOMPARE(screen->message(), QString("Mapped 1 of 3 issue(s) before a failure: Mapping issue not found"));
        const auto spare = *st().getRecord<store::CostingProduct>("prod-SPARE");
        // SPARE holds only the one code it was mapped to before the failure.
        QCOMPARE(spare.activityCodes, std::vector<std::string>{"80047"});
        QCOMPARE(st().getRecord<store::ProductMappingIssue>(issueId("99213"))->status, std::string("open"));
        // 80047 is resolved and 80050 is gone, which leaves 99213 and 80048 open.
        QCOMPARE(queue->countText(), QString("2 open issues detected from claims import."));
        QCOMPARE(queue->selection(), QSet<QString>{q(issueId("99213"))});  // the resolved issue left the selection

        // "Auto-map suggested" takes the one left with a suggestion.
        queue->suggestedButton()->click();
        waitIdle(*screen);
        QCOMPARE(screen->message(), QString("Auto-mapped 1 issue(s) to their suggested products."));
        // Of the two left, only 80048 has a suggestion, so it goes to CHEM and 99213 stays as the
        // single open issue.
        QCOMPARE(st().getRecord<store::ProductMappingIssue>(issueId("80048"))->resolvedProductId, std::string("prod-CHEM"));
        QCOMPARE(queue->countText(), QString("1 open issue detected from claims import."));
    }

    // "Create Product" resolves the issue with a new product on the final cost centre of its bucket.
    void createProductFromAnIssue() {
        // One laboratory cost centre and one issue. The single row's Create button makes a product
        // whose code starts with AUTO_3_80047, from the activity type and the code.
        createWorkspace();
        addFinal("LAB", "Laboratory");
        addIssues({{"80047", 3}});
        auto screen = openScreen();
        screen->issueQueue()->findChild<QPushButton*>("issueCreate")->click();
        waitIdle(*screen);
        QVERIFY2(screen->message().startsWith("Created product AUTO_3_80047"), qPrintable(screen->message()));
        QCOMPARE(screen->data().openIssues.size(), std::size_t(0));
        QVERIFY(screen->issueQueue()->findChild<QWidget*>("issueEmpty")->isVisibleTo(screen.get()));
        QVERIFY(!screen->unresolvedOnly());  // the queue went empty
    }

    // The unlinked panel: its count, the latest manifest's gaps, bulk link and auto-link by bucket.
    void unlinkedProductsAndLinkage() {
        // W1 and W2 are both Ward finals. STAY, XRAY and CBC all start unlinked. The older
        // manifest's ICU gap must not show; only the newer manifest's gaps are listed, with their
        // hyphenated reasons written as words.
        createWorkspace();
        addFinal("W1", "Ward");
        const auto w2 = addFinal("W2", "Ward");
        const auto lab = addFinal("LAB", "Laboratory");
        addProduct("STAY", "Ward", {8});
        addProduct("XRAY", "Imaging", {3});
        addProduct("CBC", "Laboratory", {3});
        addManifest("crm-old", "2024-01-01T00:00:00Z", {{"ICU", "bucket-mismatch", 1, 5}});
        addManifest("crm-new", "2024-02-01T00:00:00Z",
                    {{"Ward", "no-applicable-linked-products", 2, 10}, {"OR", "no-activity-weight-support", 1, 3}});
        auto screen = openScreen();
        auto* panel = screen->unlinkedPanel();
        QCOMPARE(panel->countText(), QString("3 active products are missing valid final cost center linkage."));
        QCOMPARE(panel->gapsText(), QString("Latest costing linkage gaps: Ward (no applicable linked products), OR (no "
                                            "activity weight support)"));
        // Two unlinked products have a bucket suggestion: STAY (Ward) and CBC (Laboratory). XRAY's
        // Imaging bucket has no final centre, so it stays unlinked through every step below.
        QCOMPARE(panel->autoLinkButton()->text(), QString("Auto-link by bucket (2)"));

        // A manual link of CBC to LAB through the bulk box; the button reads "Linking..." until
        // the background work ends.
        panel->setSelected("prod-CBC", true);
        panel->bulkCostCenterBox()->setCurrentIndex(panel->bulkCostCenterBox()->findData(q(lab.id)));
        panel->linkSelected();
        QCOMPARE(panel->linkSelectedButton()->text(), QString("Linking..."));
        waitIdle(*screen);
        QCOMPARE(screen->message(), QString("Linked 1 product(s) to the selected final cost center."));
        QCOMPARE(panel->countText(), QString("2 active products are missing valid final cost center linkage."));

        panel->autoLinkButton()->click();
        waitIdle(*screen);
        QCOMPARE(screen->message(), QString("Auto-linked 1 unlinked product(s) by bucket suggestion."));
        // With two Ward finals, the bucket suggestion puts STAY on W2.
        QCOMPARE(st().getRecord<store::CostingProduct>("prod-STAY")->costCenterId, std::optional<std::string>(w2.id));
        QCOMPARE(panel->countText(), QString("1 active product are missing valid final cost center linkage."));
        QCOMPARE(panel->autoLinkButton()->text(), QString("Auto-link by bucket (0)"));
        // With no suggestion left, the button shows 0 and is disabled.
        QVERIFY(!panel->autoLinkButton()->isEnabled());
    }

    // The link dialog offers final cost centres only and refuses to link without one.
    void linkDialogValidation() {
        // finalCostCenters leaves the overhead centre out, so the dialog's box holds only WARD.
        createWorkspace();
        addFinal("OH", "", "Finance", "overhead");
        const auto ward = addFinal("WARD", "Ward");
        const auto p = addProduct("STAY", "Ward", {8});
        LinkDialog dialog(*m_ctx, p, costing::finalCostCenters(st(), m_ws));
        QCOMPARE(dialog.costCenterBox()->count(), 1);
        // The box starts with nothing chosen, so link() is refused with a message and writes
        // nothing.
        QVERIFY(!dialog.link());
        QCOMPARE(dialog.errorText(), QString("Select a valid final cost center"));
        QVERIFY(!st().getRecord<store::CostingProduct>(p.id)->costCenterId);
        // Choosing a centre clears the error at once, before link() is called again.
        dialog.costCenterBox()->setCurrentIndex(0);
        QCOMPARE(dialog.errorText(), QString());
        QVERIFY(dialog.link());
        QCOMPARE(st().getRecord<store::CostingProduct>(p.id)->costCenterId, std::optional<std::string>(ward.id));
    }

    // A new product takes the cost centre's defaults; the bucket resets driver and base value,
    // the driver resets the base value.
    void editorDefaults() {
        // Picking ICU1 fills the defaults: the name becomes "<centre name> Services", the code
        // "<centre code>-PROD", and the bucket and driver follow the bucket's default.
        createWorkspace();
        const auto icu = addFinal("ICU1", "ICU", "Intensive Care");
        addFinal("LAB", "Laboratory");
        ProductEditor editor(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), std::nullopt);
        editor.costCenterBox()->setCurrentIndex(0);
        QCOMPARE(editor.nameEdit()->text(), QString("Intensive Care Services"));
        QCOMPARE(editor.codeEdit()->text(), QString("ICU1-PROD"));
        QCOMPARE(editor.bucketBox()->currentData().toString(), QString("ICU"));
        const QString icuDriver = editor.driverBox()->currentData().toString();
        QCOMPARE(icuDriver, QString::fromUtf8(reference::defaultDriverForBucket("ICU").data()));

        // A bucket change resets the driver to that bucket's default.
        editor.bucketBox()->setCurrentIndex(editor.bucketBox()->findData("Laboratory"));
        QCOMPARE(editor.driverBox()->currentData().toString(),
                 QString::fromUtf8(reference::defaultDriverForBucket("Laboratory").data()));
        // The Duration driver sets a base value of 30 and a label in minutes, and Duration is then
        // not offered as the secondary driver.
        editor.driverBox()->setCurrentIndex(editor.driverBox()->findData("Duration"));
        QCOMPARE(editor.baseValueEdit()->text(), QString("30"));
        QCOMPARE(editor.baseValueLabel(), QString("Base Value (minutes)"));
        QCOMPARE(editor.secondaryBox()->findData("Duration"), -1);  // the primary is not offered again
        // Another cost centre brings its bucket but keeps a name the analyst typed.
        editor.nameEdit()->setText("Bed day");
        // The typed name and the code made earlier survive a change of cost centre; only the
        // bucket follows LAB.
        editor.costCenterBox()->setCurrentIndex(editor.costCenterBox()->findData("cc-LAB"));
        QCOMPARE(editor.nameEdit()->text(), QString("Bed day"));
        QCOMPARE(editor.codeEdit()->text(), QString("ICU1-PROD"));
        QCOMPARE(editor.bucketBox()->currentData().toString(), QString("Laboratory"));
        // Typed lowercase, stored uppercase: the code field turns "-x" into "-X".
        QTest::keyClicks(editor.codeEdit(), "-x");
        QCOMPARE(editor.codeEdit()->text(), QString("ICU1-PROD-X"));
        // ICU1 sorts first in the box, which is why index 0 picked it above.
        QCOMPARE(editor.costCenterBox()->findData(q(icu.id)), 0);
    }

    void editorValidation_data() {
        // field is the object name of a line edit; "costCenter" instead means clearing the box's
        // choice.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << "productName" << "  " << "Product name is required";
        QTest::newRow("blank code") << "productCode" << "" << "Product code is required";
        QTest::newRow("zero base value") << "productBaseValue" << "0" << "Value must be greater than 0";
        QTest::newRow("base value not a number") << "productBaseValue" << "abc" << "Value must be greater than 0";
        QTest::newRow("negative RVU") << "productRvu" << "-1" << "RVU weight must be greater than 0";
        QTest::newRow("no cost centre") << "costCenter" << "" << "Final cost center is required";
    }

    // Each refusal keeps the editor open with its message and writes nothing.
    void editorValidation() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        createWorkspace();
        addFinal("LAB", "Laboratory");
        ProductEditor editor(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), std::nullopt);
        editor.costCenterBox()->setCurrentIndex(0);
        // Index 0 is chosen first so only the field under test is invalid, then this one field is
        // spoiled.
        if (field == "costCenter") editor.costCenterBox()->setCurrentIndex(-1);
        else editor.findChild<QLineEdit*>(field)->setText(value);
        QVERIFY(!editor.save());
        QCOMPARE(editor.errorText(), message);
        // A refused save writes no product.
        QCOMPARE(st().countAll<store::CostingProduct>(), 0);
    }

    // Saving a new product and editing it; the edit leaves the inclusion rules as they were.
    void editorSavesAndEdits() {
        // The code LAB-PROD comes from the centre and the category Laboratory from the bucket.
        // "80047, 8005* ," is split on commas and trimmed, the empty part is dropped and the
        // wildcard is kept. Types plus codes make the product "mapped" with one inclusion rule.
        createWorkspace();
        const auto lab = addFinal("LAB", "Laboratory", "Main Laboratory");
        ProductEditor editor(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), std::nullopt);
        editor.costCenterBox()->setCurrentIndex(0);
        editor.typeBox(3)->setChecked(true);
        editor.codesEdit()->setText("80047, 8005* ,");
        QVERIFY2(editor.save(), qPrintable(editor.errorText()));
        const auto saved = *editor.saved();
        QCOMPARE(saved.code, std::string("LAB-PROD"));
        QCOMPARE(saved.category, std::string("Laboratory"));
        QCOMPARE(saved.activityTypes, std::vector<std::int64_t>{3});
        QCOMPARE(saved.activityCodes, (std::vector<std::string>{"80047", "8005*"}));
        QCOMPARE(saved.mappingStatus, std::string("mapped"));
        QCOMPARE(saved.inclusionRules.size(), std::size_t(1));

        // An overhead cost centre left on an old product: the edit refuses it until a final one is chosen.
        auto stale = saved;
        // cc-gone is not among the final centres given to the editor, so save() is refused until
        // LAB is picked.
        stale.costCenterId = "cc-gone";
        stale.bindings = {{"cc-gone", true}};
        ProductEditor edit(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), stale);
        QVERIFY(!edit.save());
        QCOMPARE(edit.errorText(), QString("Select a valid final cost center"));
        edit.costCenterBox()->setCurrentIndex(edit.costCenterBox()->findData(q(lab.id)));
        QCOMPARE(edit.nameEdit()->text(), QString("Main Laboratory Services"));  // an edit keeps its fields
        edit.rvuEdit()->setText("2.5");
        // Unchecking type 3 empties the product's activity types, while its stored inclusion rule
        // still names type 3.
        edit.typeBox(3)->setChecked(false);
        QVERIFY(edit.save());
        const auto after = *st().getRecord<store::CostingProduct>(saved.id);
        QCOMPARE(after.rvuWeight, 2.5);
        QCOMPARE(after.activityTypes, std::vector<std::int64_t>{});
        QCOMPARE(after.inclusionRules.front().activityTypes, std::vector<std::int64_t>{3});
    }

    // A code another product has: the editor stays open with the message, for a new product and an edit.
    void editorRefusesATakenCode() {
        // CBC and ESR already exist on LAB. Typing "cbc" is refused as CBC, so codes are compared
        // regardless of case.
        createWorkspace();
        addFinal("LAB", "Laboratory");
        addProduct("CBC", "Laboratory", {3}, "cc-LAB");
        const auto other = addProduct("ESR", "Laboratory", {3}, "cc-LAB");
        const QString message("The workspace already has product CBC.");

        ProductEditor editor(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), std::nullopt);
        // Shown so that isVisible() afterwards shows that the button's refusal kept the dialog
        // open.
        editor.show();
        editor.costCenterBox()->setCurrentIndex(0);
        editor.codeEdit()->setText("cbc");
        QAbstractButton* add = nullptr;
        // The Add Product button is found by its text among the dialog's buttons and clicked,
        // going through the dialog's own accept path.
        for (auto* b : editor.findChild<QDialogButtonBox*>()->buttons())
            if (b->text() == "Add Product") add = b;
        QVERIFY(add);
        add->click();
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.errorText(), message);
        QCOMPARE(st().countAll<store::CostingProduct>(), 2);

        // Renaming ESR to CBC is refused too, and ESR's stored code is left as it was.
        ProductEditor edit(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), other);
        edit.codeEdit()->setText("CBC");
        QVERIFY(!edit.save());
        QCOMPARE(edit.errorText(), message);
        QCOMPARE(st().getRecord<store::CostingProduct>(other.id)->code, std::string("ESR"));
    }

    // Category, search and the unresolved view over the model; the list's empty texts.
    void productListFilters() {
        // CBC is linked and has a type; XR is unlinked; NURSE is linked but has no types; ECG is
        // linked, has no types, and gets a specific code. The one issue keeps the unresolved view
        // on.
        createWorkspace();
        const auto lab = addFinal("LAB", "Laboratory");
        addProduct("CBC", "Laboratory", {3}, lab.id, "Laboratory");
        addProduct("XR", "Imaging", {3}, "", "Radiology");
        addProduct("NURSE", "Ward", {}, lab.id, "Nursing");
        auto mappedByCode = addProduct("ECG", "SPS", {}, lab.id, "Physician");
        mappedByCode.activityCodes = {"93000"};
        st().putRecord(mappedByCode);
        addIssues({{"99999", 1}});  // keeps the unresolved view on
        auto screen = openScreen();
        auto* model = screen->productModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(screen->unresolvedOnly());
        // The unresolved view shows XR (no link) and NURSE (no mapping) but not ECG, whose code
        // counts as mapping. The codes come back in code order.
        QCOMPARE(model->codes(), (QStringList{"NURSE", "XR"}));
        struct Case {
            const char* category;
            const char* search;
            bool unresolved;
            QStringList codes;
        };
        // Search matches activity codes and names regardless of case; the last case leaves
        // nothing, which sets the filters' empty text.
        const Case cases[] = {
            {"All", "", false, {"CBC", "ECG", "NURSE", "XR"}},
            {"Radiology", "", false, {"XR"}},
            {"All", "9300", false, {"ECG"}},  // an activity code
            {"All", "cbc PRO", false, {"CBC"}},  // the name, any case
            {"Laboratory", "", true, {}},
        };
        for (const auto& c : cases) {
            screen->setCategory(c.category);
            screen->setSearch(c.search);
            screen->setUnresolvedOnly(c.unresolved);
            QCOMPARE(model->codes(), c.codes);
        }
        QCOMPARE(screen->listEmptyText(), QString("No products match your current filters/search criteria."));
        // clearFilters resets category, search and the unresolved view, bringing back all four.
        screen->findChild<QPushButton*>("clearFilters")->click();
        QCOMPARE(model->rowCount(), 4);

        screen->setUnresolvedOnly(true);
        screen->setSearch("");
        // Linking and mapping the two unresolved ones empties the unresolved view.
        QVERIFY(costing::linkProduct(st(), "prod-XR", lab.id).ok());
        auto nurse = *st().getRecord<store::CostingProduct>("prod-NURSE");
        nurse.activityTypes = {8};
        st().putRecord(nurse);
        screen->reload();
        waitIdle(*screen);
        QCOMPARE(screen->listEmptyText(),
                 QString("No unresolved products in this view. Click \"Show All Products\" to review mapped products."));
        screen->findChild<QPushButton*>("showAllProducts")->click();
        QCOMPARE(model->rowCount(), 4);

        const int xr = model->rowOf("prod-XR");
        // XR now shows LAB's name, the "LAB Centre" default from addFinal.
        QCOMPARE(model->index(xr, ProductListModel::CostCenter).data().toString(), QString("LAB Centre"));
        QCOMPARE(model->index(xr, ProductListModel::Actions).data(ProductListModel::ActionKeysRole).toStringList(),
                 (QStringList{"toggle", "edit", "delete"}));
        // ECG's one specific code is summed up in the Mapping column as "+1 specific codes".
        QCOMPARE(model->index(model->rowOf("prod-ECG"), ProductListModel::Mapping).data().toString(),
                 QString("+1 specific codes"));
    }

    // Enabled/Disabled flips the product; delete removes it.
    void toggleAndDelete() {
        // Toggling sets isActive false in the store, drops the Enabled counter to 0, and the first
        // action label reads "Disabled". Deleting removes the record and the list's empty text
        // comes back.
        createWorkspace();
        addProduct("CBC", "Laboratory", {3});
        auto screen = openScreen();
        screen->toggleProduct("prod-CBC");
        waitIdle(*screen);
        QVERIFY(!st().getRecord<store::CostingProduct>("prod-CBC")->isActive);
        QCOMPARE(screen->counterTexts()[1], QString("Enabled: 0"));
        QCOMPARE(screen->productModel()->index(0, ProductListModel::Actions).data(ProductListModel::ActionLabelsRole)
                     .toStringList()
                     .front(),
                 QString("Disabled"));
        screen->deleteProductNow("prod-CBC");
        waitIdle(*screen);
        QVERIFY(!st().getRecord<store::CostingProduct>("prod-CBC"));
        QCOMPARE(screen->listEmptyText(), QString("No Products Defined"));
    }

    // The template goes out under its default name and comes back; a file that is not a
    // workbook changes nothing and says why in the message line.
    void templateRoundTrip() {
        // The default file name starts with the workspace name. One product goes out and the same
        // file comes back in.
        createWorkspace();
        const auto lab = addFinal("LAB", "Laboratory");
        addProduct("CBC", "Laboratory", {3}, lab.id);
        auto screen = openScreen();
        QVERIFY2(screen->templateFileName().startsWith("Al Noor-products-template-"), qPrintable(screen->templateFileName()));
        const QString file = QString::fromStdString((m_dir->path() / "products.xlsx").string());
        screen->exportTemplateTo(file);
        waitIdle(*screen);
        QCOMPARE(screen->message(), QString("Exported 1 product(s) to products.xlsx."));
        screen->importTemplateFrom(file);
        // Read before waitIdle: the import runs in the background.
        QCOMPARE(screen->findChild<QPushButton*>("importTemplate")->text(), QString("Importing..."));
        waitIdle(*screen);
        QCOMPARE(screen->message(), QString("Imported 1 product(s) from products.xlsx."));

        const auto broken = m_dir->path() / "broken.xlsx";
        {
            QFile f(QString::fromStdString(broken.string()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a workbook");
        }
        // updatedAt taken before the broken import; an unchanged value shows that nothing was
        // written.
        const auto before = st().getRecord<store::CostingProduct>("prod-CBC")->updatedAt;
        screen->importTemplateFrom(QString::fromStdString(broken.string()));
        waitIdle(*screen);
        QVERIFY(screen->messageIsError());
        QVERIFY(!screen->message().isEmpty());
        QCOMPARE(st().getRecord<store::CostingProduct>("prod-CBC")->updatedAt, before);
    }

    // ORVANE_SCREENSHOT_DIR keeps pictures of the screen in both themes for a look by eye.
    void screenshots() {
        // Skipped unless the variable is set. The first pair of pictures shows the empty state in
        // each theme.
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("ORVANE_SCREENSHOT_DIR is not set");
        createWorkspace();
        for (const QString theme : {"light", "dark"}) {
            applyTheme(theme);
            {
                ProductsScreen empty(*m_ctx);
                empty.resize(1280, 1500);
                empty.show();
                waitIdle(empty);
                QCoreApplication::processEvents();
                QVERIFY(empty.grab().save(dir + "/products-empty-" + theme + ".png"));
            }
        }
        const char* buckets[] = {"Ward", "Laboratory", "Imaging", "Physician", "Pharmacy", "OP"};
        std::vector<store::CostCenter> finals;
        // One final centre per bucket, named "<bucket> Services".
        for (const char* b : buckets) finals.push_back(addFinal(std::string("CC-") + b, b, std::string(b) + " Services"));
        const char* categories[] = {"Nursing", "Physician", "Laboratory", "Radiology", "Pharmacy", "Other"};
        // The modulo tests mix the states. For example, i = 0 has no types, is unlinked, has RVU
        // 1.5 and codes, is inactive and has secondary driver RVU.
        for (int i = 0; i < 60; ++i) {
            const auto b = static_cast<std::size_t>(i) % finals.size();
            auto p = addProduct("PRD-" + std::to_string(1000 + i), buckets[b], i % 4 == 0 ? std::vector<std::int64_t>{}
                                                                                          : std::vector<std::int64_t>{3, 8},
                                i % 3 == 0 ? "" : finals[b].id, categories[b]);
            p.name = std::string(buckets[b]) + " product " + std::to_string(i);
            if (i % 5 == 0) p.rvuWeight = 1.5;
            if (i % 7 == 0) p.activityCodes = {"8004*", "80050"};
            if (i % 11 == 0) p.isActive = false;
            if (i % 2 == 0) p.secondaryCostDriver = "RVU";
            st().putRecord(p);
        }
        std::vector<std::pair<std::string, double>> codes;
        // Codes step by 37 and volumes run 1 to 90; i = 1 gives code 80037 with volume 54.
        for (int i = 0; i < 40; ++i) codes.push_back({std::to_string(80000 + i * 37), double((i * 53) % 90 + 1)});
        addIssues(codes);
        addManifest("crm-1", "2024-03-01T00:00:00Z", {{"Ward", "no-applicable-linked-products", 2, 10}});
        for (const QString theme : {"light", "dark"}) {
            applyTheme(theme);
            ProductsScreen busy(*m_ctx);
            busy.resize(1124, 2600);  // the width beside the sidebar in a 1400 px window
            busy.show();
            waitIdle(busy);
            // Selects the first visible issue so the picture shows a selected row.
            busy.issueQueue()->setSelected(busy.issueQueue()->visibleIssueIds().front(), true);
            QCoreApplication::processEvents();
            QVERIFY(busy.grab().save(dir + "/products-busy-" + theme + ".png"));
            ProductEditor editor(*m_ctx, m_ws, costing::finalCostCenters(st(), m_ws), std::nullopt);
            editor.costCenterBox()->setCurrentIndex(0);
            editor.typeBox(3)->setChecked(true);
            editor.nameEdit()->clear();
            // A save with the name cleared fails, so the picture shows the editor's error.
            editor.save();
            editor.resize(780, 900);
            editor.show();
            QCoreApplication::processEvents();
            QVERIFY(editor.grab().save(dir + "/products-editor-" + theme + ".png"));
            LinkDialog link(*m_ctx, busy.data().unlinked.front(), busy.data().finals);
            // link() with no centre chosen puts the error text into the picture.
            link.link();
            link.show();
            QCoreApplication::processEvents();
            QVERIFY(link.grab().save(dir + "/products-link-" + theme + ".png"));
        }

        // Thousands of products and open issues with long names and codes.
        for (int i = 0; i < 2500; ++i) {
            const auto b = static_cast<std::size_t>(i) % finals.size();
            // Every fourth product is unlinked, and two of every three have six activity types.
            auto p = addProduct("LONG-PRODUCT-CODE-" + std::to_string(10000 + i), buckets[b],
                                i % 3 == 0 ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{3, 4, 5, 6, 8, 9},
                                i % 4 == 0 ? "" : finals[b].id, categories[b]);
            p.name = std::string(buckets[b]) + " services for outpatient and inpatient episodes of care " + std::to_string(i);
            p.activityCodes = {"8004*", "80050", "99213"};
            p.rvuWeight = 2.75;
            p.secondaryCostDriver = "Duration";
            st().putRecord(p);
        }
        codes.clear();
        // 3000 open issues with long codes and volumes 1 to 900.
        for (int i = 0; i < 3000; ++i) codes.push_back({"LONGACTIVITYCODE" + std::to_string(100000 + i), double(i % 900 + 1)});
        addIssues(codes);
        for (const QString theme : {"light", "dark"}) {
            applyTheme(theme);
            ProductsScreen large(*m_ctx);
            large.resize(1138, 900);  // what a 1400 x 900 window shows first
            large.show();
            waitIdle(large);
            QTest::qWait(200);  // the rows built after the read are laid out
            QVERIFY(large.grab().save(dir + "/products-large-top-" + theme + ".png"));
            // A taller size shows more of the same screen in the second picture.
            large.resize(1124, 2900);
            QCoreApplication::processEvents();
            QVERIFY(large.grab().save(dir + "/products-large-" + theme + ".png"));
        }
    }
};

QTEST_MAIN(ProductsScreenTest)
#include "test_productsscreen.moc"
