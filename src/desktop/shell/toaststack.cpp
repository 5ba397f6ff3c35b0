/*
 * Shows toasts as cards stacked in a transparent overlay, kept 20 px from the bottom-right corner
 * of its host widget. Cards are added and removed in answer to ShellContext's toastShown and
 * toastDismissed signals. The close button only asks the context to dismiss, and the card goes
 * when the dismissal signal comes back. m_widgets maps an id to its card and m_order keeps the ids
 * oldest first. The overlay hides when the last card goes, and moves on each change and each host
 * resize.
 */
#include "shell/toaststack.h"

#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

const char* typeName(ToastType t) {
    switch (t) {
    case ToastType::Success: return "success";
    case ToastType::Error: return "error";
    case ToastType::Warning: return "warning";
    case ToastType::Info: return "info";
    }
    // This is reached only for a value outside the four enumerators.
    return "info";
}

QString typeIcon(ToastType t) {
    switch (t) {
    case ToastType::Success: return QStringLiteral("\u2714");
    case ToastType::Error: return QStringLiteral("\u2716");
    case ToastType::Warning: return QStringLiteral("\u26A0");
    case ToastType::Info: return QStringLiteral("\u2139");
    }
    return {};
}

constexpr int kToastWidth = 360;

}  // namespace

ToastStack::ToastStack(ShellContext& ctx, QWidget* host) : QWidget(host), m_ctx(ctx), m_host(host) {
    setObjectName("toastStack");
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    host->installEventFilter(this);
    connect(&ctx, &ShellContext::toastShown, this, &ToastStack::add);
    connect(&ctx, &ShellContext::toastDismissed, this, &ToastStack::remove);
    hide();
}

QStringList ToastStack::toastIds() const { return m_order; }

void ToastStack::add(const Toast& toast) {
    auto* frame = ui::card("toast", this);
    // The card's object name is the toast id, so the card can be found by id.
    frame->setObjectName(toast.id);
    frame->setProperty("toastType", QString::fromLatin1(typeName(toast.type)));
    frame->setFixedWidth(kToastWidth);
    frame->setAccessibleName(toast.title);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(typeIcon(toast.type), frame);
    icon->setProperty("role", "toastIcon");
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout();
    col->setSpacing(2);
    auto* title = ui::wrapped(toast.title, "toastTitle", frame);
    col->addWidget(title);
    if (!toast.message.isEmpty()) col->addWidget(ui::wrapped(toast.message, "muted", frame));
    row->addLayout(col, 1);
    auto* close = new QToolButton(frame);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(tr("Dismiss"));
    close->setCursor(Qt::PointingHandCursor);
    const QString id = toast.id;
    // The id is copied because toast is only a reference for the duration of add.
    connect(close, &QToolButton::clicked, this, [this, id] { m_ctx.dismissToast(id); });
    row->addWidget(close, 0, Qt::AlignTop);
    m_layout->addWidget(frame);
    m_widgets.insert(id, frame);
    m_order << id;
    show();
    reposition();
}

void ToastStack::remove(const QString& id) {
    QWidget* w = m_widgets.take(id);
    // An unknown or already removed id is ignored, so a repeated dismissal does nothing.
    if (!w) return;
    m_order.removeAll(id);
    m_layout->removeWidget(w);
    w->deleteLater();
    if (m_order.isEmpty()) hide();
    else reposition();
}

void ToastStack::reposition() {
    adjustSize();
    const QSize s = sizeHint();
    // For example, a 1200×800 host and a 360×150 stack put the stack at (820, 630).
    move(m_host->width() - s.width() - 20, m_host->height() - s.height() - 20);
    resize(s);
    raise();
}

bool ToastStack::eventFilter(QObject* watched, QEvent* event) {
    // An empty, hidden stack is not moved. The base result is returned so the host still gets its
    // resize.
    if (watched == m_host && event->type() == QEvent::Resize && isVisible()) reposition();
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane::desktop
