/*
 * Implements the GUI-thread side of long actions: a handle holding the shared cancel token and a
 * running flag, and a panel that follows one handle at a time. The panel listens to the handle's
 * signals. markFinished clears the running flag before announcing the end.
 */
#include "shell/longaction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orvane::desktop {

LongActionHandle::LongActionHandle(bool cancellable, QObject* parent)
    : QObject(parent), m_cancellable(cancellable) {}

LongActionHandle::~LongActionHandle() {
    // The owner is going away: a running action has no one to report to.
    if (m_running) m_token->request();
}

void LongActionHandle::cancel() {
    // This only sets the shared token; stopping is left to the work that reads it.
    if (m_cancellable && m_running) m_token->request();
}

void LongActionHandle::markFinished() {
    m_running = false;
    emit finished();
}

LongActionPanel::LongActionPanel(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    m_label = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(true);
    m_bar->setMinimumWidth(220);
    m_cancel = new QPushButton(tr("Cancel"), this);
    row->addWidget(m_label, 1);
    row->addWidget(m_bar);
    row->addWidget(m_cancel);
    hide();
}

void LongActionPanel::bind(LongActionHandle* handle) {
    // Drops the connections to the previous handle and to the Cancel button before rebinding, so
    // an earlier action can no longer update this panel or be cancelled from it.
    if (m_handle) disconnect(m_handle, nullptr, this, nullptr);
    disconnect(m_cancel, &QPushButton::clicked, nullptr, nullptr);
    m_handle = handle;
    if (!handle) {
        hide();
        return;
    }
    m_label->clear();
    m_bar->setRange(0, 0);  // busy until the first report with a total
    m_cancel->setVisible(handle->cancellable());
    m_cancel->setEnabled(true);
    // The handle is the connection's context, so the connection ends when the handle is destroyed.
    connect(m_cancel, &QPushButton::clicked, handle, [this, handle] {
        handle->cancel();
        m_cancel->setEnabled(false);
        m_label->setText(tr("Cancelling..."));
    });
    connect(handle, &LongActionHandle::progressed, this, [this](const QString& message, qint64 done, qint64 total) {
        if (!message.isEmpty()) m_label->setText(message);
        if (total > 0) {
            // QProgressBar holds ints; scale large totals down to a per-mille bar.
            m_bar->setRange(0, 1000);
            // Example: done 3,000,000 of 4,000,000 gives 750. The product done * 1000 stays in 64
            // bits before the cast.
            m_bar->setValue(static_cast<int>(std::min<qint64>(1000, done * 1000 / total)));
        } else {
            m_bar->setRange(0, 0);
        }
    });
    connect(handle, &LongActionHandle::finished, this, [this] {
        disconnect(m_cancel, nullptr, nullptr, nullptr);
        hide();
    });
    show();
}

}  // namespace orvane::desktop
