/*
 * Builds the Products stage's two dialogs: one that links an existing product to a single final
 * cost centre, and the product editor that adds a new product or edits an existing one. The
 * editor's load() writes a costing::ProductDraft into the widgets with m_loading set, which makes
 * the centre, bucket and driver handlers return early while fields are filled. Outside loading
 * those handlers cascade: a chosen bucket selects its default driver, and a driver refills the
 * secondary list and resets the base value. draft() reads the widgets back. save() runs
 * checkProductDraft before addProduct or editProduct and leaves the dialog open with the message
 * if either refuses.
 */
#include "stages/products/productdialogs.h"

#include "costing/costingproducts.h"
#include "costing/productsstage.h"
#include "reference/vocabulary.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/products/activitytypecards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace orvane::desktop {

namespace {

// Converts using the view's explicit size, so the view does not need to end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// 'g' with 10 significant digits shows 1 as "1" and 0.25 as "0.25", without trailing zeros.
QString number(double v) { return QString::number(v, 'g', 10); }

// A typed number; anything else reads as not a number, which the checks refuse.
double readNumber(const QLineEdit* edit) {
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok);
    return ok ? v : std::numeric_limits<double>::quiet_NaN();
}

// Long option texts must not widen the dialog.
void fixWidth(QComboBox* box) {
    // The box sizes from the 24-character minimum rather than from its longest item. Long labels
    // are elided instead.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(24);
}

// Each item reads "Name (Code)", followed by " • bucket" only when the centre has a non-empty
// bucket. The item data is the centre id that link() and draft() read back.
void fillFinals(QComboBox* box, const std::vector<store::CostCenter>& finals) {
    fixWidth(box);
    box->setPlaceholderText("Select final cost center");
    for (const auto& cc : finals) {
        QString label = q(cc.name) + " (" + q(cc.code) + ")";
        if (cc.bucket && !cc.bucket->empty()) label += " \u2022 " + q(*cc.bucket);
        box->addItem(label, q(cc.id));
    }
    // No centre starts selected, so the placeholder shows. Index -1 is the "nothing chosen" state
    // that link() refuses and draft() treats specially.
    box->setCurrentIndex(-1);
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = ui::label(text, nullptr, parent);
    l->setStyleSheet("font-weight: 600;");
    return l;
}

}  // namespace

// ---------------------------------------------------------------- link dialog

LinkDialog::LinkDialog(ShellContext& ctx, store::CostingProduct product, std::vector<store::CostCenter> finals,
                       QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_product(std::move(product)) {
    setObjectName("linkDialog");
    setWindowTitle("Link Final Cost Center");
    setMinimumWidth(480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(10);
    col->addWidget(ui::label("Link Final Cost Center", "sectionTitle", this));
    col->addWidget(ui::wrapped("Select the final cost center used for costing allocation linkage.", "muted", this));
    col->addWidget(ui::label(QStringLiteral("%1 \u2022 %2").arg(q(m_product.code), q(m_product.name)), nullptr, this));
    col->addWidget(fieldLabel("Final Cost Center *", this));
    m_centre = new QComboBox(this);
    m_centre->setObjectName("linkCostCenter");
    fillFinals(m_centre, finals);
    col->addWidget(m_centre);
    m_error = ui::label("", "error", this);
    m_error->setObjectName("linkError");
    m_error->hide();
    col->addWidget(m_error);
    // Any new pick hides a message left over from an earlier failed link.
    connect(m_centre, QOverload<int>::of(&QComboBox::currentIndexChanged), m_error, [this] { m_error->hide(); });

    auto* buttons = new QDialogButtonBox(this);
    m_linkButton = buttons->addButton("Link Cost Center", QDialogButtonBox::AcceptRole);
    ui::setProp(m_linkButton, "role", "primary");
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    // The dialog closes only when link() succeeds. On a refusal it stays open with the message
    // shown.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (link()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    col->addWidget(buttons);
}

bool LinkDialog::link() {
    // With nothing selected the id is empty, and the choice is refused before the store is
    // touched.
    const QString centre = m_centre->currentIndex() >= 0 ? m_centre->currentData().toString() : QString();
    if (centre.isEmpty()) {
        m_error->setText("Select a valid final cost center");
        m_error->show();
        return false;
    }
    // The button is disabled around the linkProduct call. It is restored right after, whether the
    // link succeeded or not.
    m_linkButton->setText("Linking...");
    m_linkButton->setEnabled(false);
    auto linked = costing::linkProduct(m_ctx.store(), m_product.id, centre.toStdString());
    m_linkButton->setText("Link Cost Center");
    m_linkButton->setEnabled(true);
    if (!linked) {
        m_error->setText(q(linked.error()));
        m_error->show();
        return false;
    }
    return true;
}

// Returns empty while the label is hidden, so text left in a hidden label never counts as an
// error.
QString LinkDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// ---------------------------------------------------------------- product editor

ProductEditor::ProductEditor(ShellContext& ctx, std::string workspaceId, std::vector<store::CostCenter> finals,
                             std::optional<store::CostingProduct> product, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_workspaceId(std::move(workspaceId)), m_finals(std::move(finals)),
      m_product(std::move(product)) {
    setObjectName("productEditor");
    setWindowTitle(isNew() ? "Add New Product" : "Edit Product");
    resize(760, 820);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Only the body scrolls, and only vertically. The footer added below stays outside the scroll
    // area.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    auto* body = new QWidget();
    scroll->setWidget(body);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(22, 18, 22, 12);
    col->setSpacing(10);
    col->addWidget(ui::label(isNew() ? "Add New Product" : "Edit Product", "pageTitle", body));

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    // Each field takes two grid rows: its label at row*2 and the field at row*2+1. Logical row 1
    // therefore uses grid rows 2–3, and the rows added by hand from 4 onward continue that
    // numbering.
    auto place = [&](int row, int column, const QString& title, QWidget* field) {
        grid->addWidget(fieldLabel(title, body), row * 2, column);
        grid->addWidget(field, row * 2 + 1, column);
    };
    m_name = new QLineEdit(body);
    m_name->setObjectName("productName");
    m_name->setPlaceholderText("e.g., ICU Bed Day");
    place(0, 0, "Product Name *", m_name);
    m_code = new QLineEdit(body);
    m_code->setObjectName("productCode");
    m_code->setPlaceholderText("e.g., ICU-BED-DAY");
    // textEdited fires only on user edits, not on setText, so uppercasing does not retrigger
    // itself. setText moves the cursor to the end, so the cursor is restored: typing "b" in the
    // middle of "ICU-ED" leaves the cursor right after the new "B".
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int at = m_code->cursorPosition();
        m_code->setText(text.toUpper());
        m_code->setCursorPosition(at);
    });
    place(0, 1, "Product Code *", m_code);

    m_centre = new QComboBox(body);
    m_centre->setObjectName("productCostCenter");
    fillFinals(m_centre, m_finals);
    place(1, 0, "Final Cost Center *", m_centre);
    m_bucket = new QComboBox(body);
    m_bucket->setObjectName("productBucket");
    fixWidth(m_bucket);
    for (const auto& b : reference::costBuckets()) m_bucket->addItem(q(b.key) + " - " + q(b.description), q(b.key));
    place(1, 1, "DOH Cost Bucket *", m_bucket);
    // Grid row 4, column 1 puts the note directly under the bucket field.
    grid->addWidget(ui::wrapped("DOH requires costs to be grouped into 15 buckets for submission", "muted", body), 4, 1);

    m_driver = new QComboBox(body);
    m_driver->setObjectName("productDriver");
    fixWidth(m_driver);
    for (const auto& d : reference::costDrivers()) m_driver->addItem(q(d.key) + " - " + q(d.description), q(d.key));
    grid->addWidget(fieldLabel("Primary Driver *", body), 5, 0);
    grid->addWidget(m_driver, 6, 0);
    // Left empty here. fillSecondary fills it once load() knows the primary driver.
    m_secondary = new QComboBox(body);
    m_secondary->setObjectName("productSecondary");
    fixWidth(m_secondary);
    grid->addWidget(fieldLabel("Secondary Driver (RVU)", body), 5, 1);
    grid->addWidget(m_secondary, 6, 1);

    m_baseLabel = fieldLabel("Base Value", body);
    // These starting texts are overwritten by load() before the dialog is shown.
    m_baseValue = new QLineEdit("1", body);
    m_baseValue->setObjectName("productBaseValue");
    grid->addWidget(m_baseLabel, 7, 0);
    grid->addWidget(m_baseValue, 8, 0);
    m_rvu = new QLineEdit("1", body);
    m_rvu->setObjectName("productRvu");
    grid->addWidget(fieldLabel("RVU Weight *", body), 7, 1);
    grid->addWidget(m_rvu, 8, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);

    auto* formula = ui::card("softCard", body);
    auto* fl = new QVBoxLayout(formula);
    fl->setContentsMargins(12, 8, 12, 8);
    auto* formulaText = ui::wrapped("<b>DOH Formula:</b> Product Cost = (Volume × RVU) / Total Weighted Volume × CC Cost",
                                    nullptr, formula);
    formulaText->setTextFormat(Qt::RichText);
    fl->addWidget(formulaText);
    col->addWidget(formula);

    col->addWidget(ui::label("Activity Types", "sectionTitle", body));
    col->addWidget(ui::wrapped("All activities of selected types will automatically route to this product.", "muted", body));
    auto* cards = new QGridLayout();
    cards->setSpacing(8);
    int i = 0;
    for (const auto& c : kActivityTypeCards) {
        auto* card = ui::card("softCard", body);
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(10, 8, 10, 8);
        cl->setSpacing(2);
        auto* box = new QCheckBox(q(c.title).replace('&', "&&"), card);  // an ampersand shown, not a shortcut
        // The type number goes into both the object name and the "activityType" property. load(),
        // draft() and typeBox() match cards by that property.
        box->setObjectName(QStringLiteral("activityType%1").arg(c.type));
        box->setProperty("activityType", QVariant::fromValue<qlonglong>(c.type));
        box->setStyleSheet("font-weight: 600;");
        cl->addWidget(box);
        cl->addWidget(ui::wrapped(q(c.description), "muted", card));
        cl->addWidget(ui::wrapped("e.g. " + q(c.examples), "muted", card));
        // Cards fill two columns: card i goes to row i/2, column i%2, so the fourth card (i = 3)
        // lands at row 1, column 1.
        cards->addWidget(card, i / 2, i % 2);
        m_types.push_back(box);
        ++i;
    }
    col->addLayout(cards);

    col->addWidget(fieldLabel("Advanced: Specific Activity Codes", body));
    m_codes = new QLineEdit(body);
    m_codes->setObjectName("productCodes");
    m_codes->setPlaceholderText("e.g., 99213, 992*, 70000-79999 (comma-separated patterns)");
    col->addWidget(m_codes);
    col->addStretch(1);

    // Keeping the error and buttons in a footer outside the scroll area keeps them visible while
    // the long form scrolls.
    auto* footer = new QWidget(this);
    auto* fv = new QVBoxLayout(footer);
    fv->setContentsMargins(22, 6, 22, 14);
    m_error = ui::wrapped("", "error", footer);
    m_error->setObjectName("productError");
    m_error->hide();
    fv->addWidget(m_error);
    auto* buttons = new QDialogButtonBox(footer);
    auto* saveButton = buttons->addButton(isNew() ? "Add Product" : "Save Changes", QDialogButtonBox::AcceptRole);
    ui::setProp(saveButton, "role", "primary");
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    // The editor closes only when save() succeeds.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    fv->addWidget(buttons);
    outer->addWidget(footer);

    // These handlers are connected before load() runs. load() sets m_loading, so the handlers skip
    // the changes it makes itself.
    connect(m_centre, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { centreChosen(); });
    connect(m_bucket, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { bucketChosen(); });
    connect(m_driver, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { driverChosen(); });

    // Editing starts from the stored product. A new product starts from bucket Other, that
    // bucket's default driver and that driver's default base value. Its empty centre id matches no
    // item, so no centre is selected.
    if (m_product) {
        load(costing::draftOf(*m_product));
    } else {
        costing::ProductDraft fresh;
        fresh.bucket = std::string(reference::bucket::Other);
        fresh.primaryDriver = std::string(reference::defaultDriverForBucket(fresh.bucket));
        fresh.baseUnitValue = reference::driverDefaultBaseValue(fresh.primaryDriver);
        load(fresh);
    }
}

void ProductEditor::load(const costing::ProductDraft& d) {
    m_loading = true;
    m_name->setText(q(d.name));
    m_code->setText(q(d.code));
    m_centre->setCurrentIndex(m_centre->findData(q(d.costCenterId)));
    // An id the box does not hold makes findData return -1. The centre then stays unselected,
    // while the bucket and driver fall back to their first item.
    m_bucket->setCurrentIndex(std::max(0, m_bucket->findData(q(d.bucket))));
    m_driver->setCurrentIndex(std::max(0, m_driver->findData(q(d.primaryDriver))));
    // The secondary list is built from the driver actually selected, so a fallback driver is also
    // left out of the secondary choices.
    fillSecondary(m_driver->currentData().toString(), d.secondaryDriver ? q(*d.secondaryDriver) : QString());
    m_baseLabel->setText(baseValueLabel());
    m_baseValue->setText(number(d.baseUnitValue));
    m_rvu->setText(number(d.rvuWeight));
    for (auto* box : m_types) {
        const auto type = box->property("activityType").toLongLong();
        box->setChecked(std::find(d.activityTypes.begin(), d.activityTypes.end(), type) != d.activityTypes.end());
    }
    QStringList codes;
    for (const auto& c : d.activityCodes) codes << q(c);
    // Joined with ", " so that draft() can split on commas and trim each part to get the same list
    // back.
    m_codes->setText(codes.join(", "));
    m_loading = false;
}

QString ProductEditor::baseValueLabel() const {
    // The label names the unit of whichever primary driver is currently selected.
    return QStringLiteral("Base Value (%1)").arg(q(reference::driverUnitLabel(m_driver->currentData().toString().toStdString())));
}

void ProductEditor::fillSecondary(const QString& primary, const QString& chosen) {
    // Saves the caller's flag and restores it, so the flag stays set when called from load() and
    // returns to clear when called from driverChosen().
    const bool was = m_loading;
    m_loading = true;
    m_secondary->clear();
    m_secondary->addItem("None (primary only)", QString());
    for (const auto& d : reference::costDrivers())
        if (q(d.key) != primary) m_secondary->addItem(q(d.key) + " - " + q(d.description), q(d.key));
    // The earlier choice is kept if it is still listed. If it is gone, for example because it is
    // now the primary driver, the box falls back to index 0, "None".
    m_secondary->setCurrentIndex(std::max(0, m_secondary->findData(chosen)));
    m_loading = was;
}

void ProductEditor::centreChosen() {
    // Centre defaults apply only to new products, only on user picks (not during load), and only
    // when a centre is actually selected.
    if (m_loading || !isNew() || m_centre->currentIndex() < 0) return;
    const QString id = m_centre->currentData().toString();
    const auto cc = std::find_if(m_finals.begin(), m_finals.end(), [&](const auto& c) { return q(c.id) == id; });
    if (cc == m_finals.end()) return;
    // The current fields go through draft(), get the centre's defaults applied, then load() again.
    // Typed values are kept except where the defaults overwrite them.
    auto d = draft();
    costing::applyCostCenterDefaults(d, *cc);
    load(d);
}

void ProductEditor::bucketChosen() {
    if (m_loading) return;
    // If this changes the index, the signal already runs driverChosen. The explicit call then
    // repeats it and produces the same fields.
    m_driver->setCurrentIndex(std::max(0, m_driver->findData(
                                              q(reference::defaultDriverForBucket(m_bucket->currentData().toString().toStdString())))));
    driverChosen();  // also when the bucket's driver was already chosen
}

void ProductEditor::driverChosen() {
    if (m_loading) return;
    const QString driver = m_driver->currentData().toString();
    // The current secondary choice is kept unless the new primary driver removes it from the list.
    fillSecondary(driver, m_secondary->currentData().toString());
    m_baseLabel->setText(baseValueLabel());
    // Picking a driver replaces any typed base value with that driver's default.
    m_baseValue->setText(number(reference::driverDefaultBaseValue(driver.toStdString())));
}

QCheckBox* ProductEditor::typeBox(std::int64_t type) const {
    for (auto* box : m_types)
        if (box->property("activityType").toLongLong() == type) return box;
    return nullptr;
}

costing::ProductDraft ProductEditor::draft() const {
    costing::ProductDraft d;
    d.name = m_name->text().toStdString();
    d.code = m_code->text().toStdString();
    if (m_centre->currentIndex() >= 0) d.costCenterId = m_centre->currentData().toString().toStdString();
    else if (m_product) d.costCenterId = costing::draftOf(*m_product).costCenterId;  // kept until another is chosen
    d.bucket = m_bucket->currentData().toString().toStdString();
    d.primaryDriver = m_driver->currentData().toString().toStdString();
    // "None" carries empty data, so secondaryDriver stays unset.
    if (const QString s = m_secondary->currentData().toString(); !s.isEmpty()) d.secondaryDriver = s.toStdString();
    // Unreadable text becomes NaN here, which checkProductDraft refuses.
    d.baseUnitValue = readNumber(m_baseValue);
    d.rvuWeight = readNumber(m_rvu);
    for (auto* box : m_types)
        if (box->isChecked()) d.activityTypes.push_back(box->property("activityType").toLongLong());
    for (const auto& part : m_codes->text().split(',', Qt::SkipEmptyParts))
        if (const QString code = part.trimmed(); !code.isEmpty()) d.activityCodes.push_back(code.toStdString());
    return d;
}

void ProductEditor::showError(const QString& text) {
    m_error->setText(text);
    // Empty text hides the label, so errorText() then reports no error.
    m_error->setVisible(!text.isEmpty());
}

bool ProductEditor::save() {
    const auto d = draft();
    // Checked against the same finals the centre box offers before anything is written.
    if (auto problem = costing::checkProductDraft(d, m_finals)) {
        showError(q(*problem));
        return false;
    }
    auto saved = isNew() ? costing::addProduct(m_ctx.store(), m_workspaceId, d)
                         : costing::editProduct(m_ctx.store(), m_product->id, d);
    if (!saved) {
        showError(q(saved.error()));
        return false;
    }
    showError({});
    // The stored product as returned by the core, readable through saved() after the dialog
    // closes.
    m_saved = *saved;
    return true;
}

QString ProductEditor::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

}  // namespace orvane::desktop
