/*
 * Builds a modal dialog that lists what a reset of encounters data deletes, using the counts it is
 * given, and gates the reset behind typing a confirmation word. The dialog deletes nothing itself:
 * it only emits resetRequested, and only while the line edit holds exactly DELETE and no reset is
 * running. The caller calls setResetting(true) while its reset work runs, which disables the input
 * and both buttons, then setResetting(false) when it ends.
 */
#include "stages/encounters/resetencountersdialog.h"

#include "app/theme.h"
#include "common/text.h"
#include "shell/ui.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {
QString grouped(std::int64_t n) { return QString::fromStdString(text::groupDigits(n)); }
}  // namespace

ResetEncountersDialog::ResetEncountersDialog(const claims::ResetCounts& counts, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Reset Encounters Data?");
    setObjectName("resetEncountersDialog");
    setModal(true);
    setMinimumWidth(460);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    col->addWidget(ui::label("Reset Encounters Data?", "sectionTitle", this));
    col->addWidget(ui::label("This will permanently delete:", nullptr, this));
    // The three texts are kept without the bullet prefix, so items() returns them as plain
    // strings; both counts go through groupDigits for digit grouping.
    m_items << QString("%1 imported claims").arg(grouped(counts.claimsDeleted)) << "All clinician specialty mappings"
            << QString("%1 generated encounters").arg(grouped(counts.encountersDeleted));
    for (const auto& item : m_items) col->addWidget(ui::label(QStringLiteral("\u2022  ") + item, nullptr, this));
    auto* warn = ui::card("dangerCard", this);
    auto* wv = new QVBoxLayout(warn);
    wv->addWidget(ui::label("This action cannot be undone.", "highlight", warn));
    col->addWidget(warn);
    auto* prompt = ui::label("Type <span style=\"color:" + themeColors().danger.name() +
                                 "; font-weight:700;\">DELETE</span> to confirm:",
                             nullptr, this);
    prompt->setTextFormat(Qt::RichText);
    col->addWidget(prompt);
    m_input = new QLineEdit(this);
    m_input->setObjectName("resetConfirmText");
    m_input->setPlaceholderText("Type DELETE here");
    col->addWidget(m_input);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = ui::button("Cancel", nullptr, this);
    m_reset = ui::button("Reset All Data", "danger", this);
    m_reset->setObjectName("resetAllData");
    m_reset->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_reset);
    col->addLayout(buttons);
    // Exactly "DELETE": no trimming, no case folding.
    connect(m_input, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_reset->setEnabled(!m_resetting && text == QLatin1String("DELETE")); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Rechecks both the flag and the text instead of relying only on the button's enabled state,
    // so a click can never emit while a reset runs or without the exact word.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (!m_resetting && m_input->text() == QLatin1String("DELETE")) emit resetRequested();
    });
    // Focus starts in the confirmation field, so the user can type the word at once.
    m_input->setFocus();
}

void ResetEncountersDialog::setResetting(bool resetting) {
    m_resetting = resetting;
    m_reset->setText(resetting ? "Resetting..." : "Reset All Data");
    // Derives the enabled state from the text already typed, so ending a reset with DELETE still
    // in the field re-enables the button without another edit.
    m_reset->setEnabled(!resetting && m_input->text() == QLatin1String("DELETE"));
    m_cancel->setEnabled(!resetting);
    m_input->setEnabled(!resetting);
}

}  // namespace orvane::desktop
