/*
 * Provides an inline trigger button that, on hover or keyboard focus, builds a panel for a
 * guidance entry looked up by code and places it under the trigger. The panel is a child of the
 * top-level window, created fresh on each open and deleted on close, and the trigger tracks it
 * through a QPointer. It stays open while either the pointer or the focus remains on the trigger.
 */
#include "shell/guidancepanel.h"

#include "reference/guidance.h"
#include "shell/ui.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::desktop {

// Example: a trigger at x 500 in a 700-pixel window gives wanted 492 and maxLeft 332, so the panel
// sits at 332. A trigger at x 4 gives 8.
int guidancePanelLeft(int triggerLeft, int windowWidth) {
    const int wanted = triggerLeft - 8;
    const int maxLeft = windowWidth - (kGuidancePanelWidth + 8);
    // A window narrower than the panel keeps the 8-pixel margin on the left.
    return std::max(8, std::min(wanted, maxLeft));
}

GuidanceTrigger::GuidanceTrigger(const QString& code, const QString& content, QWidget* parent)
    : QToolButton(parent), m_code(code) {
    // When an entry exists, the stored code becomes the entry's own code, so the accessible name
    // and later lookups use that spelling.
    const auto entry = reference::lookupGuidance(code.toStdString());
    m_hasEntry = entry.has_value();
    if (m_hasEntry) m_code = QString::fromStdString(entry->code);
    setObjectName("guidanceTrigger");
    setText(content.isEmpty() ? QStringLiteral("\u24D8") : content);
    setAutoRaise(true);
    setCursor(Qt::WhatsThisCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Explain ") + m_code);
    setToolTip({});
    // Without an entry the trigger stays hidden and openPanel does nothing.
    setVisible(m_hasEntry);
}

void GuidanceTrigger::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    openPanel();
}
void GuidanceTrigger::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    // Focus keeps the panel open after the pointer leaves; likewise the pointer keeps it open
    // after focus leaves.
    if (!hasFocus()) closePanel();
}
void GuidanceTrigger::focusInEvent(QFocusEvent* event) {
    QToolButton::focusInEvent(event);
    openPanel();
}
void GuidanceTrigger::focusOutEvent(QFocusEvent* event) {
    QToolButton::focusOutEvent(event);
    if (!underMouse()) closePanel();
}

void GuidanceTrigger::openPanel() {
    // Returns early while a panel exists, so repeated enter and focus events never stack panels.
    if (!m_hasEntry || m_panel) return;
    const auto entry = reference::lookupGuidance(m_code.toStdString());
    if (!entry) return;
    QWidget* host = window();
    auto* panel = new QFrame(host);
    panel->setObjectName("guidancePanel");
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(kGuidancePanelWidth);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(6);
    auto* code = ui::label(QString::fromStdString(entry->code).toUpper(), "muted", panel);
    QFont small = code->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    code->setFont(small);
    col->addWidget(code);
    col->addWidget(ui::wrapped(QString::fromStdString(entry->title), "sectionTitle", panel));
    // The meaning is HTML-escaped because this label renders rich text for its bold prefix.
    auto* meaning = ui::wrapped(QStringLiteral("<b>Meaning:</b> ") + QString::fromStdString(entry->meaning).toHtmlEscaped(),
                                nullptr, panel);
    meaning->setTextFormat(Qt::RichText);
    col->addWidget(meaning);
    col->addWidget(ui::label("How to fix:", nullptr, panel));
    for (const auto& step : entry->correctionSteps)
        col->addWidget(ui::wrapped(QStringLiteral("\u2022  ") + QString::fromStdString(step), nullptr, panel));
    panel->adjustSize();
    const QPoint origin = mapTo(host, QPoint(0, 0));
    panel->move(guidancePanelLeft(origin.x(), host->width()), origin.y() + height() + 8);
    panel->show();
    panel->raise();
    m_panel = panel;
}

void GuidanceTrigger::closePanel() {
    if (m_panel) m_panel->deleteLater();
    m_panel = nullptr;
}

}  // namespace orvane::desktop
