/*
 * Builds a row of checkable tool buttons, one per tab, where each tab carries a gate status and an
 * optional lock reason. Trying to open a locked tab is refused, and a floating pop-up explains the
 * lock instead. GatedTabStrip keeps its tabs in insertion order in m_tabs and the open tab's id in
 * m_current. refreshButton derives each button's text, check state, icon, tooltip and style
 * property from those two, so every mutator ends by refreshing. Button and pop-up events reach
 * eventFilter, which shows and delays hiding the pop-up. GatedTabs pairs the strip with a
 * QStackedWidget and switches pages on the strip's signal.
 */
#include "shell/gatedtabstrip.h"

#include "app/theme.h"
#include "shell/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane::desktop {

using workflow::StageStatus;

// Floats over the window below a locked tab.
class TabLockPopup : public QFrame {
public:
    // Parented to the top-level window rather than the strip, so it can extend past the strip's
    // bounds. The action button exists only when actionLabel is non-empty, and clicking it runs
    // the callback supplied by showLockPopup.
    TabLockPopup(QWidget* window, const QString& message, const QString& actionLabel, std::function<void()> action)
        : QFrame(window) {
        setObjectName("tabLockPopup");
        setFrameShape(QFrame::StyledPanel);
        setAttribute(Qt::WA_StyledBackground);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(12, 10, 12, 10);
        auto* title = new QLabel(message, this);
        title->setWordWrap(true);
        title->setObjectName("tabLockMessage");
        col->addWidget(title);
        if (!actionLabel.isEmpty()) {
            auto* button = new QPushButton(actionLabel + QStringLiteral(" \u2192"), this);
            button->setObjectName("tabLockAction");
            button->setCursor(Qt::PointingHandCursor);
            QObject::connect(button, &QPushButton::clicked, this, [action] { action(); });
            col->addWidget(button, 0, Qt::AlignLeft);
        }
        // The width is capped first and adjustSize settles the height for the wrapped message, so
        // that showLockPopup can read the final width() when clamping the position.
        setMaximumWidth(320);
        adjustSize();
    }
};

GatedTabStrip::GatedTabStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("gatedTabStrip");
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    // The trailing stretch keeps the buttons packed to the left; addTab inserts each new button
    // just before it.
    m_layout->addStretch(1);
}

// Linear search by id; with duplicate ids the first match wins. Pointers returned here are
// invalidated when addTab grows the vector, so callers look tabs up afresh instead of keeping
// them.
GatedTabStrip::Tab* GatedTabStrip::find(const QString& id) {
    for (auto& t : m_tabs)
        if (t.id == id) return &t;
    return nullptr;
}
const GatedTabStrip::Tab* GatedTabStrip::find(const QString& id) const {
    for (const auto& t : m_tabs)
        if (t.id == id) return &t;
    return nullptr;
}

void GatedTabStrip::addTab(const QString& id, const QString& label, const QString& badge) {
    Tab tab;
    tab.id = id;
    tab.label = label;
    tab.badge = badge;
    tab.button = new QToolButton(this);
    tab.button->setObjectName(QStringLiteral("tab-") + id);
    tab.button->setProperty("tabId", id);
    tab.button->setCheckable(true);
    tab.button->setAutoRaise(true);
    tab.button->setCursor(Qt::PointingHandCursor);
    tab.button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tab.button->installEventFilter(this);
    // Captures the id and looks the tab up on every click, because the Tab object in m_tabs can
    // move as later tabs are added. A checkable button toggles itself on click, so a locked tab is
    // unchecked again before its pop-up shows.
    connect(tab.button, &QToolButton::clicked, this, [this, id] {
        Tab* t = find(id);
        if (!t) return;
        if (t->status == StageStatus::Locked) {
            t->button->setChecked(false);
            showLockPopup(*t);
            return;
        }
        setCurrentTab(id);
    });
    // count() - 1 is the index of the stretch added in the constructor.
    m_layout->insertWidget(m_layout->count() - 1, tab.button);
    m_tabs.push_back(tab);
    // The first tab added becomes current silently; currentTabChanged is not emitted.
    if (m_current.isEmpty()) m_current = id;
    for (auto& t : m_tabs) refreshButton(t);
}

void GatedTabStrip::setTabBadge(const QString& id, const QString& badge) {
    if (Tab* t = find(id)) {
        t->badge = badge;
        refreshButton(*t);
    }
}

void GatedTabStrip::setTabGate(const QString& id, StageStatus status, const std::optional<workflow::LockReason>& lock) {
    Tab* t = find(id);
    if (!t) return;
    // Current is stored as Available because the current state comes only from m_current, in
    // refreshButton and tabStatus, and is never kept per tab.
    t->status = status == StageStatus::Current ? StageStatus::Available : status;
    t->lock = lock;
    refreshButton(*t);
}

void GatedTabStrip::applyWorkflowGating(const workflow::MaybeState& state) {
    // Only tabs with these ids take their status from the workflow state. Every other tab keeps
    // whatever setTabGate last gave it.
    static const QStringList workflowTabs = {"import", "clinicians", "generate", "review",
                                             "stats",  "config",     "preview",  "results"};
    for (auto& t : m_tabs) {
        if (!workflowTabs.contains(t.id)) continue;
        const std::string id = t.id.toStdString();
        // Status without the "current" rule; the strip applies that itself.
        t.status = workflow::getTabStatus(state, id, "");
        t.lock = workflow::getTabLockReason(state, id);
        refreshButton(t);
    }
}

bool GatedTabStrip::setCurrentTab(const QString& id) {
    Tab* t = find(id);
    // A refused call changes nothing, so any pop-up that is already shown stays up.
    if (!t || t->status == StageStatus::Locked) return false;
    hideLockPopup();
    // Reopening the open tab emits nothing. It still refreshes the button, which re-checks it
    // after the click toggled it off.
    if (m_current == id) {
        refreshButton(*t);
        return true;
    }
    m_current = id;
    // All buttons are refreshed so that the previous tab loses its checked state and its Current
    // styling.
    for (auto& tab : m_tabs) refreshButton(tab);
    emit currentTabChanged(id);
    return true;
}

// An unknown id reports Available, and the open tab reports Current whatever gate it stores.
StageStatus GatedTabStrip::tabStatus(const QString& id) const {
    if (id == m_current) return StageStatus::Current;
    const Tab* t = find(id);
    return t ? t->status : StageStatus::Available;
}

QStringList GatedTabStrip::tabIds() const {
    QStringList out;
    for (const auto& t : m_tabs) out << t.id;
    return out;
}

QWidget* GatedTabStrip::lockPopup() const { return m_popup.data(); }

void GatedTabStrip::refreshButton(Tab& tab) {
    // The open tab is drawn as Current whatever status it stores; every other tab shows its stored
    // gate.
    const StageStatus status = tab.id == m_current ? StageStatus::Current : tab.status;
    QString badge;
    switch (status) {
    case StageStatus::Complete: badge = QStringLiteral("\u2713"); break;
    // A Warning tab shows its own badge when it has one, otherwise a generic mark.
    case StageStatus::Warning: badge = tab.badge.isEmpty() ? QStringLiteral("!") : tab.badge; break;
    case StageStatus::Locked: break;  // drawn as the icon
    case StageStatus::Optional: badge = QStringLiteral("opt"); break;
    case StageStatus::Available:
    case StageStatus::Current: badge = tab.badge; break;
    }
    tab.button->setText(badge.isEmpty() ? tab.label : tab.label + QStringLiteral("  ") + badge);
    tab.button->setChecked(status == StageStatus::Current);
    // Only a Locked tab carries an icon, and the button style switches with it so the icon sits
    // beside the label.
    tab.button->setIcon(status == StageStatus::Locked ? QIcon(icons::lock(14, themeColors().mutedText)) : QIcon());
    tab.button->setToolButtonStyle(status == StageStatus::Locked ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
    tab.button->setAccessibleName(tab.label);
    // The status name is set as a dynamic property so stylesheet selectors can match on it.
    tab.button->setProperty("status", QString::fromLatin1(workflow::statusName(status)));
    // The tooltip holds the lock message only for a locked tab that has a reason; otherwise it is
    // cleared.
    tab.button->setToolTip(status == StageStatus::Locked && tab.lock ? QString::fromStdString(tab.lock->message)
                                                                : QString());
    // Re-polish so that the stylesheet picks up the status property.
    tab.button->style()->unpolish(tab.button);
    tab.button->style()->polish(tab.button);
}

// Removes any earlier pop-up first, so at most one exists. An action is offered only when the lock
// has an action label and at least one blocking tab id, and it opens the first of those through
// setCurrentTab, which still refuses a locked target.
void GatedTabStrip::showLockPopup(Tab& tab) {
    hideLockPopup();
    QWidget* host = window();
    const QString message = tab.lock ? QString::fromStdString(tab.lock->message) : tr("This tab is locked");
    QString actionLabel;
    QString target;
    if (tab.lock && tab.lock->actionLabel && !tab.lock->blockedBy.empty()) {
        actionLabel = QString::fromStdString(*tab.lock->actionLabel);
        target = QString::fromStdString(tab.lock->blockedBy.front());
    }
    m_popup = new TabLockPopup(host, message, actionLabel, [this, target] {
        hideLockPopup();
        setCurrentTab(target);
    });
    // The strip filters the pop-up's events too, so leaving the pop-up starts the same delayed
    // hide as leaving a tab.
    m_popup->installEventFilter(this);
    const QPoint below = tab.button->mapTo(host, QPoint(0, tab.button->height() + 4));
    QPoint pos = below;
    // Keeps the pop-up 8 pixels inside the host. For example, a host 800 wide, a pop-up 320 wide
    // and a tab at x 600 give min(600, 472) = 472. A host narrower than the pop-up pins it at 8.
    pos.setX(std::max(8, std::min(pos.x(), host->width() - m_popup->width() - 8)));
    m_popup->move(pos);
    m_popup->show();
    m_popup->raise();
}

void GatedTabStrip::hideLockPopup() {
    // deleteLater defers destruction until control returns to the event loop, which matters when
    // this runs from the pop-up's own button handler. Nulling the QPointer makes the pop-up read
    // as gone at once.
    if (m_popup) m_popup->deleteLater();
    m_popup = nullptr;
}

bool GatedTabStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) {
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            // Only tab buttons carry the tabId property. The pop-up is not a QToolButton, so its
            // Enter events are ignored here.
            Tab* t = find(button->property("tabId").toString());
            if (t && t->status == StageStatus::Locked) showLockPopup(*t);
        }
    } else if (event->type() == QEvent::Leave) {
        // Leave a moment to move the pointer from the tab onto the pop-up's button.
        QTimer::singleShot(300, this, [this] {
            // The hide is skipped while the pointer is over the pop-up or over any locked tab, so
            // moving between a locked tab and its pop-up keeps the pop-up open.
            if (!m_popup || m_popup->underMouse()) return;
            for (const auto& t : m_tabs)
                if (t.button->underMouse() && t.status == StageStatus::Locked) return;
            hideLockPopup();
        });
    }
    // The filter only observes; it never consumes an event.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- GatedTabs

GatedTabs::GatedTabs(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_strip = new GatedTabStrip(this);
    m_stack = new QStackedWidget(this);
    col->addWidget(m_strip);
    col->addWidget(m_stack, 1);
    // The page is switched before the signal is re-emitted, so listeners already see the new page
    // shown.
    connect(m_strip, &GatedTabStrip::currentTabChanged, this, [this](const QString& id) {
        if (QWidget* p = page(id)) m_stack->setCurrentWidget(p);
        emit currentTabChanged(id);
    });
}

void GatedTabs::addTab(const QString& id, const QString& label, QWidget* page, const QString& badge) {
    // QStackedWidget takes ownership of the page once it is added.
    m_pages.emplace_back(id, page);
    m_stack->addWidget(page);
    m_strip->addTab(id, label, badge);
    // The strip makes its first tab current without emitting currentTabChanged, so the stack is
    // switched here directly.
    if (m_strip->currentTab() == id) m_stack->setCurrentWidget(page);
}

// Returns the first page registered under the id, or null for an unknown id.
QWidget* GatedTabs::page(const QString& id) const {
    for (const auto& [pid, w] : m_pages)
        if (pid == id) return w;
    return nullptr;
}

}  // namespace orvane::desktop
