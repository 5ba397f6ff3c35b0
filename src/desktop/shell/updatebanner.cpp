/*
 * Mirrors UpdateController's state as a banner. Each changed signal calls refresh, which asks
 * host::bannerView for visibility, text, progress and the buttons to show, and applies them.
 * Update Now and Retry both start a download, Later dismisses the update and Restart installs it,
 * so the banner keeps no update state of its own.
 */
#include "shell/updatebanner.h"

#include "shell/ui.h"
#include "shell/updatecontroller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

UpdateBanner::UpdateBanner(UpdateController& controller, QWidget* parent) : QFrame(parent), m_controller(controller) {
    setObjectName("updateBanner");
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(12);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_text = ui::label({}, "bannerTitle", this);
    m_notes = ui::label({}, "muted", this);
    m_failed = ui::wrapped({}, "error", this);
    m_bar = new QProgressBar(this);
    // Progress from bannerView is shown on a 0 to 100 scale.
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(360);
    texts->addWidget(m_text);
    texts->addWidget(m_notes);
    texts->addWidget(m_bar);
    texts->addWidget(m_failed);
    row->addLayout(texts, 1);

    m_updateNow = ui::button("Update Now", "primary", this);
    m_later = ui::button("Later", nullptr, this);
    m_restart = ui::button("Restart to Update", "primary", this);
    m_retry = ui::button("Retry", "primary", this);
    for (auto* b : {m_updateNow, m_later, m_restart, m_retry}) row->addWidget(b, 0, Qt::AlignVCenter);

    connect(m_updateNow, &QPushButton::clicked, &controller, &UpdateController::startDownload);
    connect(m_retry, &QPushButton::clicked, &controller, &UpdateController::startDownload);
    connect(m_later, &QPushButton::clicked, &controller, &UpdateController::dismissUpdate);
    connect(m_restart, &QPushButton::clicked, &controller, &UpdateController::installUpdate);
    connect(&controller, &UpdateController::changed, this, &UpdateBanner::refresh);
    // One refresh here makes the banner match the state before the first changed signal arrives.
    refresh();
}

void UpdateBanner::refresh() {
    const auto& state = m_controller.state();
    const auto v = host::bannerView(state);
    setVisible(v.visible);
    // A hidden banner keeps its old texts; the next visible refresh sets every one of them.
    if (!v.visible) return;
    m_text->setText(QString::fromStdString(v.text));
    m_notes->setText(QString::fromStdString(v.notesLine));
    m_notes->setVisible(!v.notesLine.empty());
    m_bar->setVisible(v.showProgress);
    m_bar->setValue(v.progress);
    // "Download failed", with the reason so that the analyst knows what to do.
    QString failed = QStringLiteral("Download failed");
    // The controller's error is appended unless it only repeats the fixed text. Error "timeout"
    // gives "Download failed: timeout", while error "Download failed" shows the text once.
    if (v.failed && state.error && *state.error != "Download failed")
        failed += QStringLiteral(": ") + QString::fromStdString(*state.error);
    m_failed->setText(failed);
    m_failed->setVisible(v.failed);
    m_updateNow->setVisible(v.updateNow);
    m_later->setVisible(v.later);
    m_restart->setVisible(v.restart);
    m_retry->setVisible(v.retry);
}

}  // namespace orvane::desktop
