/*
 * Builds a modal dialog that picks one triage level and an overwrite choice, and keeps its summary
 * and buttons in step with them. The two counts passed to the constructor stay fixed for the
 * dialog's life. changing() picks between them by the overwrite box, and render() uses that count
 * to word the summary and enable the set button. Clicking the set button emits setRequested with
 * the chosen level and overwrite flag. setSetting switches a busy state in which render() disables
 * every control and relabels the set button.
 */
#include "stages/encounters/settriagedialog.h"

#include "claims/encounterdisplay.h"
#include "common/text.h"
#include "shell/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {
// Formats the count with grouped digits through the shared text helper, for the summary sentence.
QString grouped(std::int64_t n) { return QString::fromStdString(text::groupDigits(n)); }
}  // namespace

SetTriageDialog::SetTriageDialog(std::int64_t withoutLevel, std::int64_t emergencies, QWidget* parent)
    : QDialog(parent), m_withoutLevel(withoutLevel), m_emergencies(emergencies) {
    setWindowTitle("Set Triage for Filtered Encounters");
    setObjectName("setTriageDialog");
    setModal(true);
    setMinimumWidth(480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    col->addWidget(ui::label("Set Triage for Filtered Encounters", "sectionTitle", this));
    col->addWidget(ui::wrapped("Sets one ED triage level on the emergency encounters that match the review table's "
                               "current search, type and review filters.",
                               "muted", this));

    auto* levelRow = new QHBoxLayout();
    levelRow->addWidget(ui::label("Triage level", nullptr, this));
    m_level = new QComboBox(this);
    m_level->setObjectName("triageLevelChoice");
    // Levels are numbered from 1 in the order triageLevelTexts gives them, so the first text
    // carries data 1 and the second carries 2; level() returns that number, not the combo index.
    std::int64_t value = 1;
    for (const auto text : claims::triageLevelTexts())
        m_level->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QVariant::fromValue(value++));
    levelRow->addWidget(m_level, 1);
    col->addLayout(levelRow);

    m_overwrite = new QCheckBox("Also replace levels already set", this);
    m_overwrite->setObjectName("triageOverwrite");
    col->addWidget(m_overwrite);

    auto* box = ui::card("softCard", this);
    auto* bv = new QVBoxLayout(box);
    bv->setContentsMargins(14, 10, 14, 10);
    m_summary = ui::wrapped("", "highlight", box);
    m_summary->setObjectName("triageSummary");
    bv->addWidget(m_summary);
    col->addWidget(box);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = ui::button("Cancel", nullptr, this);
    m_set = ui::button("Set Triage", "primary", this);
    m_set->setObjectName("setTriage");
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_set);
    col->addLayout(buttons);

    // A change of level or overwrite re-renders, since the summary's count and level text both
    // depend on them.
    connect(m_level, &QComboBox::currentIndexChanged, this, &SetTriageDialog::render);
    connect(m_overwrite, &QCheckBox::toggled, this, &SetTriageDialog::render);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_set, &QPushButton::clicked, this, [this] {
        // The busy state and the count are checked again here, so a click while setting, or with
        // nothing to change, emits nothing.
        if (!m_setting && changing() > 0) emit setRequested(level(), overwrite());
    });
    // Fills the summary and button states before the dialog is first shown.
    render();
}

std::int64_t SetTriageDialog::level() const { return m_level->currentData().toLongLong(); }
bool SetTriageDialog::overwrite() const { return m_overwrite->isChecked(); }
// With overwrite, every emergency encounter in the filter changes; without it, only those lacking
// a level. For example, 40 emergencies of which 12 have no level give 12, or 40 with overwrite.
std::int64_t SetTriageDialog::changing() const { return overwrite() ? m_emergencies : m_withoutLevel; }
QString SetTriageDialog::summaryText() const { return m_summary->text(); }

void SetTriageDialog::render() {
    // A zero count gets a message saying why nothing would change, worded by the count chosen.
    // Otherwise a count of 1 drops the plural s, and larger counts are shown with grouped digits.
    const std::int64_t n = changing();
    if (n == 0)
        m_summary->setText(overwrite() ? "No emergency encounter matches the current filter."
                                       : "Every emergency encounter in the current filter already has a triage level.");
    else
        m_summary->setText(QString("Triage level %1 will be set on %2 emergency encounter%3.")
                               .arg(m_level->currentText(), grouped(n), n == 1 ? "" : "s"));
    m_set->setText(m_setting ? "Setting..." : "Set Triage");
    m_set->setEnabled(!m_setting && n > 0);
    m_cancel->setEnabled(!m_setting);
    m_level->setEnabled(!m_setting);
    // Overwrite can be toggled only when the filter holds at least one emergency encounter.
    m_overwrite->setEnabled(!m_setting && m_emergencies > 0);
}

void SetTriageDialog::setSetting(bool setting) {
    m_setting = setting;
    render();
}

}  // namespace orvane::desktop
