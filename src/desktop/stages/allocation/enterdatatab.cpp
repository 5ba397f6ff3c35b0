/*
 * Builds the Enter Data tab from two cards. The first lists the per-overhead statistic choices and
 * is rebuilt on every refresh. The second holds the driver grid, whose DriverGridModel keeps the
 * unsaved cell edits. Choice clicks, auto-fill, import and export all go to the AllocationScreen,
 * which owns the state; the tab reads that state back on refresh. The grid is rebuilt only when
 * the screen's stateVersion differs from the version it was built at, and each rebuild carries
 * unsaved edits across by cost centre and statistic. Saving writes the edits to the store through
 * the context, then asks the screen to reload.
 */
#include "stages/allocation/enterdatatab.h"

#include "allocation/drivergrid.h"
#include "allocation/drivertemplate.h"
#include "allocation/statisticchoice.h"
#include "app/theme.h"
#include "reference/vocabulary.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/allocation/allocationscreen.h"
#include "stages/allocation/allocationui.h"
#include "stages/allocation/drivergridmodel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <map>

namespace orvane::desktop {

using allocationui::qs;

namespace {

// Uses the same alpha steps as the grid model's cell tints, so each legend swatch matches the cell
// colour it explains. The swatch is four non-breaking spaces on that background.
QString swatch(const QColor& colour, const QString& label, bool strong = false) {
    QColor c = colour;
    c.setAlpha(strong ? (themeColors().dark ? 150 : 110) : (themeColors().dark ? 70 : 40));
    return QStringLiteral("<span style='background:rgba(%1,%2,%3,%4)'>&nbsp;&nbsp;&nbsp;&nbsp;</span> %5")
        .arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).arg(label);
}

}  // namespace

// The choices holder stays in place while renderChoices refills it on each refresh; the grid card
// is built only once, here.
EnterDataTab::EnterDataTab(AllocationScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(14);
    auto* choicesHolder = new QWidget(this);
    m_choicesBody = new QVBoxLayout(choicesHolder);
    m_choicesBody->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(choicesHolder);
    buildGridCard(layout);
    layout->addStretch(1);
}

void EnterDataTab::buildGridCard(QVBoxLayout* layout) {
    m_gridCard = ui::card("card", this);
    auto* v = new QVBoxLayout(m_gridCard);
    v->setContentsMargins(18, 14, 18, 14);
    v->addWidget(ui::label("Driver Values by Receiving Cost Center", "sectionTitle", m_gridCard));
    m_gridSubtitle = ui::wrapped("", "muted", m_gridCard);
    v->addWidget(m_gridSubtitle);

    auto* tools = new QHBoxLayout();
    m_search = new QLineEdit(m_gridCard);
    m_search->setPlaceholderText("Search cost centers...");
    m_search->setClearButtonEnabled(true);
    // Search filters on each keystroke. The chrome is updated as well, because the counters, empty
    // text and view visibility depend on the shown rows.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_model->setSearch(t);
        updateGridChrome();
    });
    tools->addWidget(m_search, 1);
    m_toggle = ui::button("Show all rows", nullptr, m_gridCard);
    m_toggle->setObjectName("toggleUnresolved");
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        // Flips the grid's current filter; updateGridChrome then relabels the button with the
        // other option.
        m_model->setUnresolvedOnly(!m_model->grid().unresolvedOnly());
        updateGridChrome();
    });
    tools->addWidget(m_toggle);
    m_autoFill = ui::button("Auto-fill", nullptr, m_gridCard);
    m_autoFill->setToolTip("Auto-fill derived statistics from GL + encounters");
    connect(m_autoFill, &QPushButton::clicked, this, [this] { m_screen.autoFill(); });
    tools->addWidget(m_autoFill);
    m_export = ui::button("Export Template", nullptr, m_gridCard);
    connect(m_export, &QPushButton::clicked, this, [this] {
        const auto& ws = m_screen.context().appState().activeWorkspace();
        const auto period = m_screen.context().appState().stagePeriod();
        // Without an active workspace and stage period there is no template file name to offer, so
        // the click does nothing.
        if (!ws || !period) return;
        const QString name = qs(allocation::driverTemplateFileName(ws->name, period->year));
        const QString path = QFileDialog::getSaveFileName(this, "Export Template", name, "Excel Files (*.xlsx);;All Files (*)");
        // A cancelled dialog returns an empty path, and nothing is exported.
        if (!path.isEmpty()) m_screen.exportDriverTemplate(path);
    });
    tools->addWidget(m_export);
    m_import = ui::button("Import Template", nullptr, m_gridCard);
    connect(m_import, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Import Allocation Driver Template", {},
                                                          "Excel Files (*.xlsx *.xls);;CSV Files (*.csv);;All Files (*)");
        if (!path.isEmpty()) m_screen.importDriverTemplate(path);
    });
    tools->addWidget(m_import);
    m_save = ui::button("Save", "primary", m_gridCard);
    m_save->setObjectName("saveDrivers");
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    tools->addWidget(m_save);
    v->addLayout(tools);

    auto* status = new QHBoxLayout();
    m_counters = ui::label("", "muted", m_gridCard);
    m_counters->setObjectName("gridCounters");
    status->addWidget(m_counters);
    m_unsaved = ui::label("", "highlight", m_gridCard);
    status->addWidget(m_unsaved);
    status->addStretch(1);
    m_notice = ui::label("", "muted", m_gridCard);
    m_notice->setObjectName("gridNotice");
    status->addWidget(m_notice);
    v->addLayout(status);

    m_model = new DriverGridModel(this);
    // Cell edits and discards made through the model update the unsaved count and the Save button.
    connect(m_model, &DriverGridModel::editsChanged, this, [this] { updateGridChrome(); });
    m_view = new QTableView(m_gridCard);
    m_view->setObjectName("driverGrid");
    m_view->setModel(m_model);
    m_view->setAlternatingRowColors(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(28);
    m_view->horizontalHeader()->setDefaultSectionSize(170);
    m_view->horizontalHeader()->setMinimumHeight(48);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // AnyKeyPressed lets typing over a selected cell start editing at once.
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_view->setMinimumHeight(520);
    m_view->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    v->addWidget(m_view, 1);
    m_emptyText = ui::wrapped("", "muted", m_gridCard);
    v->addWidget(m_emptyText);

    // The legend's order and colours mirror the background colours in DriverGridModel::cellData.
    auto* legend = ui::label(QStringLiteral("%1 &nbsp;&nbsp; %2 &nbsp;&nbsp; %3 &nbsp;&nbsp; %4 &nbsp;&nbsp; %5")
                                 .arg(swatch(themeColors().info, "Imported"), swatch(themeColors().success, "Derived"),
                                      swatch(themeColors().warning, "Manual entry"),
                                      swatch(themeColors().danger, "No value"), swatch(themeColors().primary, "<b>Unsaved</b>", true)),
                             "muted", m_gridCard);
    legend->setObjectName("gridLegend");
    legend->setTextFormat(Qt::RichText);
    v->addWidget(legend);
    v->addWidget(ui::label("Overhead CC \u2192 Driver Statistic Mapping", "sectionTitle", m_gridCard));
    m_mapping = ui::wrapped("", "muted", m_gridCard);
    m_mapping->setTextFormat(Qt::RichText);
    v->addWidget(m_mapping);
    layout->addWidget(m_gridCard, 1);
}

void EnterDataTab::refresh() {
    renderChoices();
    // Choices are re-rendered every time, but the grid is rebuilt only on a new state version, so
    // a refresh with unchanged data does not reset the model.
    if (m_gridVersion != m_screen.stateVersion()) rebuildGrid();
    updateGridChrome();
}

void EnterDataTab::renderChoices() {
    auto* col = ui::freshContent(m_choices, m_choicesBody);
    auto* card = ui::card("card", m_choices);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 14);
    v->addWidget(ui::label("Overhead Allocation Configuration", "sectionTitle", card));
    v->addWidget(ui::wrapped("Configure the allocation method and driver statistics for each overhead cost center.", "muted", card));
    col->addWidget(card);
    const auto choices = allocation::overheadChoices(m_screen.data(), m_screen.config().overrides);
    // With no overheads, the method selector, the note and the choice lists are skipped entirely.
    if (choices.empty()) {
        v->addWidget(ui::wrapped("No overhead cost centers found. Configure cost center types in the Cost Centers page.", nullptr, card));
        return;
    }
    v->addWidget(allocationui::methodSelector(m_screen, true, card));
    auto* note = ui::card("softCard", card);
    auto* nv = new QVBoxLayout(note);
    nv->addWidget(ui::label("<b>DOH Clinical Costing Standards - Appendix 3</b>", nullptr, note));
    nv->addWidget(ui::wrapped("Each overhead type has 3 recommended allocation statistics in priority order. The primary "
                              "(1st) statistic is pre-selected. Select an alternative if needed.",
                              "muted", note));
    v->addWidget(note);

    // Two passes: DOH-mapped overheads first, then unmapped ones. A group with no members gets no
    // heading.
    for (const bool mapped : {true, false}) {
        std::vector<const allocation::OverheadChoice*> group;
        for (const auto& c : choices)
            if (c.dohMapped == mapped) group.push_back(&c);
        if (group.empty()) continue;
        v->addWidget(ui::label(QStringLiteral("%1 Overhead Cost Centers (%2)").arg(mapped ? "DOH-Mapped" : "Unmapped").arg(group.size()),
                               "sectionTitle", card));
        if (!mapped)
            v->addWidget(ui::wrapped("These cost centers don't have a DOH overhead type assigned. Map them in Cost Centers to "
                                     "get DOH-recommended statistics.",
                                     "muted", card));
        for (const auto* c : group) {
            auto* entry = ui::card("softCard", card);
            auto* ev = new QVBoxLayout(entry);
            ev->setContentsMargins(12, 8, 12, 8);
            auto* top = new QHBoxLayout();
            top->addWidget(ui::label(QStringLiteral("<b>%1</b> &nbsp;<span style='font-size:9pt'>%2 \u2022 %3</span>")
                                         .arg(qs(c->name).toHtmlEscaped(), qs(c->code).toHtmlEscaped(),
                                              mapped ? qs(c->category).toHtmlEscaped() : QStringLiteral("No DOH type")),
                                     nullptr, entry),
                           1);
            // "Data OK" needs a chosen statistic that also has data. An overhead with no statistic
            // chosen gets no badge.
            const bool ok = c->current && allocation::statisticHasData(m_screen.data(), *c->current);
            if (c->current) top->addWidget(ui::label(ok ? "Data OK" : "No data", ok ? "muted" : "highlight", entry));
            ev->addLayout(top);
            auto* options = new QHBoxLayout();
            // An overhead with ranked candidates gets one button per candidate, with the current
            // one styled primary. An overhead without candidates gets a grouped combo of all
            // statistic choice groups.
            if (!c->candidates.empty()) {
                for (std::size_t k = 0; k < c->candidates.size(); ++k) {
                    const auto& statistic = c->candidates[k];
                    const bool data = allocation::statisticHasData(m_screen.data(), statistic);
                    // "&" would mark a shortcut key in a button's text.
                    const QString label = qs(reference::statisticLabel(statistic)).replace('&', "&&");
                    // The button text is the rank label, the statistic label, and a check mark
                    // when the data already has values for that statistic.
                    auto* b = ui::button(QStringLiteral("%1 %2%3").arg(qs(allocation::rankLabel(k)), label,
                                                                      data ? QStringLiteral(" \u2713") : QString()),
                                         c->current == statistic ? "primary" : nullptr, entry);
                    // Choice buttons are disabled while the screen is busy with an action.
                    b->setEnabled(!m_screen.busy());
                    connect(b, &QPushButton::clicked, this, [this, id = c->costCenterId, statistic] {
                        m_screen.setOverride(id, statistic);
                    });
                    options->addWidget(b);
                }
            } else {
                auto* combo = new QComboBox(entry);
                // The placeholder and the group headings carry empty data, so choosing the
                // placeholder passes nullopt, which removes the override.
                combo->addItem("Select a statistic...", QString());
                for (const auto& g : allocation::statisticChoiceGroups()) {
                    combo->addItem(qs(g.label), QString());
                    const int header = combo->count() - 1;
                    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
                        model->item(header)->setEnabled(false);  // a group heading cannot be chosen
                    for (auto s : g.statistics) combo->addItem(QStringLiteral("   ") + qs(reference::statisticLabel(s)), qs(s));
                }
                // QComboBox::activated fires only on a user choice, not on programmatic changes,
                // so filling the combo sets nothing.
                connect(combo, &QComboBox::activated, this, [this, combo, id = c->costCenterId](int index) {
                    const QString s = combo->itemData(index).toString();
                    m_screen.setOverride(id, s.isEmpty() ? std::nullopt : std::optional<std::string>(s.toStdString()));
                });
                options->addWidget(combo);
            }
            options->addStretch(1);
            ev->addLayout(options);
            v->addWidget(entry);
        }
    }
}

void EnterDataTab::rebuildGrid() {
    // The version is recorded first so the check in refresh matches this build.
    m_gridVersion = m_screen.stateVersion();
    // Unsaved cells survive a rebuild where their cost centre and statistic still have a cell.
    std::map<std::pair<std::string, std::string>, double> carried;
    // Edits are keyed by cost-centre id and statistic rather than by row and column indices,
    // because those can shift when the data or the chosen statistics change. An edit whose
    // statistic is no longer a column is dropped.
    for (const auto& e : m_model->grid().editEntries()) carried[{e.costCenterId, e.statistic}] = e.value;
    allocation::DriverGrid grid(m_screen.data(), m_screen.config().overrides);
    // The unresolved filter and the search text are carried over, so a rebuild does not change
    // what the user sees filtered.
    grid.setUnresolvedOnly(m_model->grid().unresolvedOnly());
    for (std::size_t r = 0; r < grid.rowCount(); ++r)
        for (std::size_t c = 0; c < grid.columns().size(); ++c)
            if (const auto it = carried.find({grid.costCenter(r).id, grid.columns()[c].statistic}); it != carried.end())
                grid.setEdit(r, c, it->second);
    grid.setSearch(m_search->text().toStdString());
    // The three descriptive columns are sized after setGrid, so the widths apply once the new grid
    // is in the model; statistic columns keep the default width of 170.
    m_model->setGrid(std::move(grid));
    m_view->horizontalHeader()->resizeSection(DriverGridModel::CostCenter, 260);
    m_view->horizontalHeader()->resizeSection(DriverGridModel::Type, 80);
    m_view->horizontalHeader()->resizeSection(DriverGridModel::Bucket, 90);
}

void EnterDataTab::updateGridChrome() {
    const auto& grid = m_model->grid();
    const bool busy = m_screen.busy();
    m_gridSubtitle->setText(QStringLiteral("Enter the value of each driver statistic for receiving cost centers. %1 statistics "
                                           "selected across %2 overhead CCs.")
                                .arg(grid.columns().size())
                                .arg(m_screen.data().overheads().size()));
    m_toggle->setText(grid.unresolvedOnly() ? "Show all rows" : "Show unresolved only");
    m_counters->setText(qs(grid.countersText()));
    m_unsaved->setText(grid.hasEdits() ? QStringLiteral("Unsaved (%1)").arg(grid.editCount()) : QString());
    m_autoFill->setEnabled(!busy);
    m_import->setEnabled(!busy);
    // The button reads "Importing..." while any action runs, not only an import.
    m_import->setText(busy ? "Importing..." : "Import Template");
    // Export needs at least one statistic column, and Save needs at least one unsaved edit.
    m_export->setEnabled(!busy && !grid.columns().empty());
    m_save->setEnabled(!busy && grid.hasEdits());

    QString empty;
    // Empty messages go in priority order: no statistics, no receiving rows, then nothing left
    // under the unresolved filter. A search that matches nothing shows no message and just hides
    // the view.
    if (grid.columns().empty()) empty = "No allocation statistics selected. Configure driver statistics in the previous tab.";
    else if (grid.rowCount() == 0) empty = "No receiving cost centers found. Import cost centers first.";
    else if (grid.shownRows().empty() && grid.unresolvedOnly())
        empty = "No unresolved rows. Toggle \"Show all rows\" to review the full template.";
    m_emptyText->setText(empty);
    m_emptyText->setVisible(!empty.isEmpty());
    m_view->setVisible(!grid.columns().empty() && !grid.shownRows().empty());

    // Two columns of "overhead -> statistic".
    const auto choices = allocation::overheadChoices(m_screen.data(), m_screen.config().overrides);
    QString mapping = QStringLiteral("<table width='100%'>");
    // Half is rounded up. For example, 5 choices give half = 3, so the rows pair choices 0 with 3
    // and 1 with 4, and choice 2 sits beside an empty cell.
    const std::size_t half = (choices.size() + 1) / 2;
    auto cell = [&](std::size_t i) {
        if (i >= choices.size()) return QStringLiteral("<td></td>");
        const auto& c = choices[i];
        return QStringLiteral("<td width='50%'>%1 \u2192 %2</td>")
            .arg(qs(c.name).toHtmlEscaped(),
                 c.current ? qs(reference::statisticLabel(*c.current)).toHtmlEscaped() : QStringLiteral("-"));
    };
    for (std::size_t i = 0; i < half; ++i) mapping += "<tr>" + cell(i) + cell(i + half) + "</tr>";
    m_mapping->setText(mapping + "</table>");
}

QString EnterDataTab::countersText() const { return m_counters->text(); }
QString EnterDataTab::notice() const { return m_notice->text(); }
void EnterDataTab::setNotice(const QString& text) { m_notice->setText(text); }

void EnterDataTab::discardEdits() {
    m_model->discardEdits();
    updateGridChrome();
}

bool EnterDataTab::save() {
    // Without a workspace, a period or any edits there is nothing to write, and false is returned.
    const auto ws = m_screen.context().activeWorkspaceId();
    const auto period = m_screen.context().activePeriodId();
    if (!ws || !period || !m_model->grid().hasEdits()) return false;
    // A failure reports the error and leaves the edits in the grid, so the user can try to save
    // again.
    const auto saved = allocation::saveDriverValues(m_screen.context().store(), *ws, *period, m_model->grid().editEntries());
    if (!saved) {
        m_screen.context().error("Failed to save statistics", qs(saved.error()));
        return false;
    }
    // Edits are dropped before the reload, so the rebuilt grid does not carry them over the values
    // now stored.
    m_model->discardEdits();
    setNotice(QStringLiteral("%1 values saved.").arg(*saved));
    // The workflow state is refreshed before the screen re-reads the store and redraws its tabs.
    m_screen.context().refreshWorkflowState();
    m_screen.reload();
    return true;
}

}  // namespace orvane::desktop
