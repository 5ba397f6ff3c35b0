/*
 * Shows the active workspace's clinicians grouped by licence prefix, lets the user choose a
 * specialty and optional sub-specialty for each prefix, and applies those choices to the
 * clinicians not yet mapped. reload reads the known clinicians on a long action; render derives
 * the groups, the mapped lookup and default choices from them and rebuilds the whole widget tree;
 * apply writes the chosen mappings on another long action and then reloads. Choices in m_choices,
 * keyed by prefix, outlive each render, while m_stateLabels, m_apply and m_badge point into the
 * current tree and are reset at each render. m_loading and m_applying each keep a second read or
 * write from starting while one runs.
 */
#include "stages/encounters/prefixmappingtab.h"

#include "common/log.h"
#include "reference/vocabulary.h"
#include "shell/longaction.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/listpicker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Converts by explicit length, so the view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QStringList specialtyOptions() {
    QStringList out;
    for (auto s : reference::dohSpecialties()) out << q(s);
    return out;
}

QStringList subSpecialtyOptions(const QString& specialty) {
    QStringList out;
    // No specialty gives no sub-specialties, which leaves the sub-specialty picker disabled.
    if (specialty.isEmpty()) return out;
    for (auto s : reference::subSpecialties(specialty.toStdString())) out << q(s);
    return out;
}

}  // namespace

PrefixMappingTab::PrefixMappingTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent)
    : EncountersTab(screen, ctx, parent) {
    setObjectName("prefixMappingTab");
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 8, 0, 0);
}

void PrefixMappingTab::reload() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    markFresh();
    // Without a workspace the list is emptied and render shows the empty card; no read starts.
    if (!workspaceId) {
        m_clinicians.clear();
        render();
        return;
    }
    // A reload while a read runs is dropped, not queued.
    if (m_loading) return;
    m_loading = true;
    const std::string ws = *workspaceId;
    runLongAction<std::vector<claims::KnownClinician>, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return claims::listKnownClinicians(s, ws);
        },
        {},
        [this](LongActionOutcome<std::vector<claims::KnownClinician>> outcome) {
            m_loading = false;
            // On failure the previous clinician list is kept and rendered again.
            if (outcome.value) m_clinicians = std::move(*outcome.value);
            else log::write("PrefixMapping", "Failed to read clinicians: " + outcome.error.toStdString());
            render();
            emit refreshed();
        });
}

claims::PrefixChoice PrefixMappingTab::choice(const QString& prefix) const {
    const auto it = m_choices.find(prefix.toStdString());
    // An unknown prefix gives a default choice with an empty specialty.
    return it == m_choices.end() ? claims::PrefixChoice{} : it->second;
}

void PrefixMappingTab::setChoice(const QString& prefix, const QString& specialty, const QString& subSpecialty) {
    // operator[] creates the entry for a new prefix.
    auto& c = m_choices[prefix.toStdString()];
    c.specialty = specialty.toStdString();
    if (subSpecialty.isEmpty()) c.subSpecialty.reset();
    else c.subSpecialty = subSpecialty.toStdString();
    // Only that row's badge is redrawn, without a full render.
    if (auto it = m_stateLabels.find(prefix.toStdString()); it != m_stateLabels.end()) showState(it->second, prefix);
}

// "Ready" reads as done, "Set specialty" as a warning, "Mapped" stays quiet.
void PrefixMappingTab::showState(QLabel* label, const QString& prefix) const {
    // A group with nothing unmapped reads "Mapped" whatever its choice.
    const QString state = groupState(prefix);
    label->setText(state);
    ui::setProp(label, "role", state == "Ready" ? "badge" : state == "Set specialty" ? "warningBadge" : "muted");
}

std::int64_t PrefixMappingTab::unmappedIn(const claims::PrefixGroup& group) const {
    std::int64_t n = 0;
    for (const auto& id : group.clinicianIds) {
        const auto it = m_mapped.find(id);
        // A clinician absent from m_mapped counts as unmapped. Example: ids {a, b, c} with mapped
        // {a: true, b: false} gives 2.
        if (it == m_mapped.end() || !it->second) ++n;
    }
    return n;
}

std::int64_t PrefixMappingTab::unmappedTotal() const {
    std::int64_t n = 0;
    for (const auto& g : m_groups) n += unmappedIn(g);
    return n;
}

std::int64_t PrefixMappingTab::groupsNeedingConfiguration() const {
    std::int64_t n = 0;
    for (const auto& g : m_groups)
        if (unmappedIn(g) > 0) ++n;
    return n;
}

QString PrefixMappingTab::groupState(const QString& prefix) const {
    for (const auto& g : m_groups) {
        // Matches on the converted prefix; a prefix not among the groups gives an empty text.
        if (q(g.prefix) != prefix) continue;
        if (unmappedIn(g) == 0) return "Mapped";
        return choice(prefix).specialty.empty() ? "Set specialty" : "Ready";
    }
    return {};
}

void PrefixMappingTab::render() {
    // m_mapped and m_groups are rebuilt from m_clinicians on each render.
    m_mapped.clear();
    std::vector<std::string> ids;
    ids.reserve(m_clinicians.size());
    for (const auto& c : m_clinicians) {
        m_mapped[c.clinicianId] = c.mapped;
        ids.push_back(c.clinicianId);
    }
    m_groups = claims::groupByLicencePrefix(ids);
    for (const auto& g : m_groups)
        if (!m_choices.count(g.prefix)) m_choices[g.prefix] = {claims::defaultSpecialtyForPrefix(g.prefix), std::nullopt};
    m_stateLabels.clear();
    // These pointed into the tree that freshContent replaces; the apply box and groupRow set them
    // again.
    m_apply = nullptr;
    m_badge = nullptr;
    // The tab badge shows the number of groups needing configuration, or nothing when none do.
    m_screen.setTabBadge("prefix", groupsNeedingConfiguration() > 0 ? QString::number(groupsNeedingConfiguration()) : QString());

    auto* col = ui::freshContent(m_content, m_body);
    auto* card = ui::card("card", m_content);
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(18, 14, 18, 14);
    cv->setSpacing(10);
    auto* top = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("License Prefix to Specialty Mapping", "sectionTitle", card));
    titles->addWidget(ui::wrapped(
        "Configure the specialty for each license prefix pattern (e.g., GD \u2192 General Medicine, D \u2192 Dental)",
        "muted", card));
    top->addLayout(titles, 1);
    if (!m_groups.empty()) {
        const auto need = groupsNeedingConfiguration();
        m_badge = ui::label(need == 0 ? QString("All Configured") : QString("%1 Need Configuration").arg(need),
                            need == 0 ? "chip" : "warningBadge", card);
        m_badge->setObjectName("prefixBadge");
        top->addWidget(m_badge, 0, Qt::AlignTop);
    }
    cv->addLayout(top);

    // With no groups, m_apply stays null, so refreshApplyButton does nothing.
    if (m_groups.empty()) {
        auto* empty = ui::card("softCard", card);
        auto* ev = new QVBoxLayout(empty);
        ev->setContentsMargins(16, 24, 16, 24);
        auto* t = ui::label("Import claims to see clinician license prefixes", "muted", empty);
        t->setAlignment(Qt::AlignCenter);
        ev->addWidget(t);
        auto* go = ui::button("Go to Import", nullptr, empty);
        connect(go, &QPushButton::clicked, this, [this] { m_screen.openTab("import"); });
        ev->addWidget(go, 0, Qt::AlignCenter);
        cv->addWidget(empty);
        col->addWidget(card);
        col->addStretch(1);
        return;
    }

    auto* box = ui::card("softCard", card);
    auto* bv = new QHBoxLayout(box);
    bv->setContentsMargins(14, 10, 14, 10);
    auto* bt = new QVBoxLayout();
    bt->addWidget(ui::label("Configure Specialty by License Prefix", "sectionTitle", box));
    bt->addWidget(ui::wrapped("Each prefix pattern will auto-map all matching clinicians to the selected specialty",
                              "muted", box));
    bv->addLayout(bt, 1);
    m_apply = ui::button("", "primary", box);
    m_apply->setObjectName("applyPrefixMappings");
    connect(m_apply, &QPushButton::clicked, this, &PrefixMappingTab::apply);
    bv->addWidget(m_apply, 0, Qt::AlignVCenter);
    cv->addWidget(box);
    // Runs after m_apply exists so its text reflects the current unmapped total.
    refreshApplyButton();

    for (const auto& g : m_groups) cv->addWidget(groupRow(g, card));
    col->addWidget(card);

    auto* samples = ui::card("card", m_content);
    auto* sv = new QVBoxLayout(samples);
    sv->setContentsMargins(18, 14, 18, 14);
    sv->addWidget(ui::label("Sample Clinicians by Prefix", "sectionTitle", samples));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(18);
    // At most 8 groups, four per grid row: group 5 goes to row 1, column 1. Each shows its first
    // three ids; a group of 7 shows three and "+4 more".
    for (std::size_t i = 0; i < m_groups.size() && i < 8; ++i) {
        const auto& g = m_groups[i];
        auto* cell = new QVBoxLayout();
        cell->addWidget(ui::label(QString("<b>%1* (%2)</b>").arg(q(g.prefix).toHtmlEscaped()).arg(g.clinicianIds.size()),
                                  nullptr, samples));
        for (std::size_t k = 0; k < g.clinicianIds.size() && k < 3; ++k)
            cell->addWidget(ui::label(q(g.clinicianIds[k]), "muted", samples));
        if (g.clinicianIds.size() > 3)
            cell->addWidget(ui::label(QString("+%1 more").arg(g.clinicianIds.size() - 3), "muted", samples));
        cell->addStretch(1);
        grid->addLayout(cell, static_cast<int>(i / 4), static_cast<int>(i % 4));
    }
    sv->addLayout(grid);
    col->addWidget(samples);
    col->addStretch(1);
}

QWidget* PrefixMappingTab::groupRow(const claims::PrefixGroup& group, QWidget* parent) {
    const QString prefix = q(group.prefix);
    const auto unmapped = unmappedIn(group);
    const auto n = static_cast<std::int64_t>(group.clinicianIds.size());
    auto* row = ui::card("softCard", parent);
    row->setObjectName("prefixRow_" + prefix);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 12, 8);
    auto* names = new QVBoxLayout();
    names->addWidget(ui::label(QString("<b>%1*</b>").arg(prefix.toHtmlEscaped()), nullptr, row));
    names->addWidget(ui::label(QString("%1 clinician%2").arg(n).arg(n == 1 ? "" : "s"), "muted", row));
    h->addLayout(names);
    h->addWidget(ui::label(unmapped > 0 ? QString("%1 unmapped").arg(unmapped) : QString("All mapped"),
                           unmapped > 0 ? "highlight" : "muted", row));
    h->addStretch(1);

    const auto current = choice(prefix);
    auto* specCol = new QVBoxLayout();
    specCol->addWidget(ui::label("Specialty", "muted", row));
    auto* specialtyPicker = new ListPicker("Select Specialty...", row);
    specialtyPicker->setObjectName("prefixSpecialty_" + prefix);
    specialtyPicker->setOptions(specialtyOptions());
    specialtyPicker->setValue(q(current.specialty));
    specialtyPicker->setMinimumWidth(240);
    specCol->addWidget(specialtyPicker);
    h->addLayout(specCol);

    auto* subCol = new QVBoxLayout();
    subCol->addWidget(ui::label("SubSpecialty (optional)", "muted", row));
    auto* sub = new ListPicker("Select SubSpecialty...", row);
    sub->setObjectName("prefixSubSpecialty_" + prefix);
    // The sub-specialty list follows the picker's value, which setValue kept only if the stored
    // specialty is an offered option.
    sub->setOptions(subSpecialtyOptions(specialtyPicker->value()));
    sub->setValue(current.subSpecialty ? q(*current.subSpecialty) : QString());
    sub->setMinimumWidth(200);
    subCol->addWidget(sub);
    h->addLayout(subCol);

    auto* state = ui::label({}, nullptr, row);
    showState(state, prefix);
    state->setAlignment(Qt::AlignCenter);
    state->setMinimumWidth(90);
    // Registered so that setChoice can redraw this row's badge.
    m_stateLabels[group.prefix] = state;
    h->addWidget(state, 0, Qt::AlignVCenter);

    connect(specialtyPicker, &ListPicker::valueChosen, this, [this, prefix, sub](const QString& value) {
        setChoice(prefix, value);  // a new specialty clears the sub-specialty
        sub->setOptions(subSpecialtyOptions(value));
        // The sub-specialty picker is reset to the new specialty's list with no value.
        sub->setValue({});
        refreshApplyButton();
    });
    connect(sub, &ListPicker::valueChosen, this, [this, prefix](const QString& value) {
        // The stored specialty is kept; only the sub-specialty changes.
        setChoice(prefix, q(choice(prefix).specialty), value);
    });
    // Once the screen is submitted, both pickers are read-only.
    const bool locked = m_screen.submitted();
    specialtyPicker->setEnabled(!locked);
    sub->setEnabled(!locked && !sub->options().isEmpty());
    return row;
}

void PrefixMappingTab::refreshApplyButton() {
    if (!m_apply) return;
    const auto unmapped = unmappedTotal();
    if (m_applying) m_apply->setText("Applying...");
    else if (unmapped == 0) m_apply->setText("All Mapped - Continue");
    else m_apply->setText(QString("Apply && Continue (%1)").arg(unmapped));  // "&&" shows one ampersand
    // Enabled only while no apply runs, something is unmapped and the screen is not submitted.
    m_apply->setEnabled(!m_applying && unmapped > 0 && !m_screen.submitted());
}

void PrefixMappingTab::apply() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_applying || unmappedTotal() == 0) return;
    std::map<std::string, claims::PrefixChoice> chosen;
    // Only groups with a specialty and unmapped clinicians are sent; groups still showing "Set
    // specialty" are skipped. The map is copied into the worker lambda.
    for (const auto& g : m_groups) {
        const auto c = choice(q(g.prefix));
        if (!c.specialty.empty() && unmappedIn(g) > 0) chosen[g.prefix] = c;
    }
    m_applying = true;
    refreshApplyButton();
    const std::string ws = *workspaceId;
    runLongAction<Result<std::int64_t>, ProgressSnapshot>(
        m_ctx, this,
        [ws, chosen](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return claims::applyPrefixMappings(s, ws, chosen);
        },
        {},
        [this](LongActionOutcome<Result<std::int64_t>> outcome) {
            m_applying = false;
            const QString failure = failureText(outcome);
            // A non-empty failure text means the write failed: the error is shown and the button
            // is re-enabled without a reload.
            if (!failure.isEmpty()) {
                log::write("PrefixMapping", "Failed to apply prefix mappings: " + failure.toStdString());
                m_ctx.error("Prefix Mapping Failed", failure);
                refreshApplyButton();
                emit refreshed();
                return;
            }
            // outcome.value holds the Result whose count of mapped clinicians is emitted before
            // the reload starts.
            emit mappingsApplied(**outcome.value);
            reload();  // the screen's refresh reaches a hidden tab only when it is shown
        });
}

}  // namespace orvane::desktop
