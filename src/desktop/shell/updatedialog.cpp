/*
 * Builds a full-window overlay that mirrors the controller's update state. Each `changed` signal
 * runs refresh, which asks host::dialogView what to show and then toggles every row and button to
 * match. While the overlay is visible it follows the window's size through an event filter,
 * swallows key presses, and disables a main window's central widget. The Download, Retry and
 * Restart buttons only call controller slots, and the controller's next state change drives the
 * redraw.
 */
#include "shell/updatedialog.h"

#include "shell/spinner.h"
#include "shell/ui.h"
#include "shell/updatecontroller.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

UpdateDialog::UpdateDialog(UpdateController& controller, QWidget* window)
    : QWidget(window), m_controller(controller), m_window(window) {
    setObjectName("updateOverlay");
    // WA_StyledBackground lets a stylesheet rule for the object name paint this plain QWidget
    // subclass's background across the whole overlay.
    setAttribute(Qt::WA_StyledBackground);
    // StrongFocus lets refresh give the overlay keyboard focus, so keyPressEvent receives the
    // keys.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    // The overlay spans the window, and this layout centres the fixed-width card inside it.
    outer->setAlignment(Qt::AlignCenter);

    auto* card = ui::card("card", this);
    card->setObjectName("updateDialog");
    card->setFixedWidth(520);
    outer->addWidget(card, 0, Qt::AlignCenter);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(28, 24, 28, 24);
    col->setSpacing(12);

    m_title = ui::label({}, "sectionTitle", card);
    m_message = ui::wrapped({}, nullptr, card);
    col->addWidget(m_title);
    col->addWidget(m_message);

    auto* versions = ui::card("softCard", card);
    auto* grid = new QGridLayout(versions);
    grid->setContentsMargins(14, 10, 14, 10);
    m_current = ui::label({}, nullptr, versions);
    m_required = ui::label({}, "bannerTitle", versions);
    m_latest = ui::label({}, nullptr, versions);
    // Each pair puts a muted caption in column 0 and its right-aligned value in column 1, and r
    // advances once per pair, so the three pairs fill rows 0, 1 and 2.
    const std::pair<const char*, QLabel*> rows[] = {
        {"Current version:", m_current}, {"Required version:", m_required}, {"Latest version:", m_latest}};
    int r = 0;
    for (const auto& [text, value] : rows) {
        grid->addWidget(ui::label(text, "muted", versions), r, 0);
        grid->addWidget(value, r++, 1, Qt::AlignRight);
    }
    col->addWidget(versions);

    m_progressRow = new QWidget(card);
    auto* progress = new QGridLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(ui::label("Downloading update...", nullptr, m_progressRow), 0, 0);
    m_percent = ui::label({}, "muted", m_progressRow);
    progress->addWidget(m_percent, 0, 1, Qt::AlignRight);
    m_bar = new QProgressBar(m_progressRow);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    progress->addWidget(m_bar, 1, 0, 1, 2);
    col->addWidget(m_progressRow);

    m_installingRow = new QWidget(card);
    auto* installing = new QHBoxLayout(m_installingRow);
    installing->setContentsMargins(0, 0, 0, 0);
    installing->addWidget(new SpinnerArc(m_installingRow));
    installing->addWidget(ui::label("Installing update...", nullptr, m_installingRow), 1);
    col->addWidget(m_installingRow);

    m_error = ui::wrapped({}, "error", card);
    col->addWidget(m_error);

    m_notesToggle = ui::button("View release notes", "link", card);
    m_notes = ui::wrapped({}, "muted", card);
    col->addWidget(m_notesToggle, 0, Qt::AlignLeft);
    col->addWidget(m_notes);
    // The user toggles the notes freely, and refresh hides them again whenever the view offers no
    // release notes.
    connect(m_notesToggle, &QPushButton::clicked, this, [this] { m_notes->setVisible(!m_notes->isVisible()); });

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_download = ui::button("Download Update", "primary", card);
    m_restart = ui::button("Restart to Update", "primary", card);
    // This disabled button stands in place of Download while a download runs; it only shows state.
    m_downloading = ui::button("Downloading...", "primary", card);
    m_downloading->setEnabled(false);
    m_retry = ui::button("Retry Download", "primary", card);
    for (auto* b : {m_download, m_restart, m_downloading, m_retry}) buttons->addWidget(b);
    col->addLayout(buttons);

    connect(m_download, &QPushButton::clicked, &controller, &UpdateController::startDownload);
    connect(m_retry, &QPushButton::clicked, &controller, &UpdateController::startDownload);
    connect(m_restart, &QPushButton::clicked, &controller, &UpdateController::installUpdate);
    // Every controller state change redraws the overlay.
    connect(&controller, &UpdateController::changed, this, &UpdateDialog::refresh);
    // Watching the window's own events lets the overlay re-cover the window after it resizes or
    // gains children.
    m_window->installEventFilter(this);
    m_notes->hide();
    // The first refresh shows or hides the overlay according to the state the controller already
    // holds.
    refresh();
}

void UpdateDialog::cover() {
    // Matches the window's full rect and raises the overlay above its sibling widgets.
    setGeometry(m_window->rect());
    raise();
}

bool UpdateDialog::eventFilter(QObject* watched, QEvent* event) {
    // ChildAdded matters because a child added later could stack above the overlay, so it is
    // raised again. Resize keeps the overlay's size equal to the window's. Neither matters while
    // the overlay is hidden.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded) &&
        isVisible())
        cover();
    // The event is never consumed, so the window still handles its own resize and child events.
    return QWidget::eventFilter(watched, event);
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
    // Escape and everything else stay here: the dialog cannot be closed.
    event->accept();
}

void UpdateDialog::refresh() {
    const auto v = host::dialogView(m_controller.state());
    // Only a QMainWindow with a central widget is disabled. The flag follows visibility, so hiding
    // the dialog re-enables the central widget.
    if (auto* main = qobject_cast<QMainWindow*>(m_window); main && main->centralWidget())
        main->centralWidget()->setEnabled(!v.visible);
    setVisible(v.visible);
    // A hidden overlay keeps its old texts, and all of them are rewritten on the next visible
    // refresh.
    if (!v.visible) return;
    cover();
    m_title->setText(QString::fromStdString(v.title));
    m_message->setText(QString::fromStdString(v.message));
    m_current->setText(QString::fromStdString(v.currentVersion));
    m_required->setText(QString::fromStdString(v.requiredVersion));
    m_latest->setText(QString::fromStdString(v.latestVersion));
    m_progressRow->setVisible(v.downloading);
    // The progress value both labels and fills the bar within its 0..100 range; for example, 42
    // shows "42%" and fills the bar to 42.
    m_percent->setText(QString::number(v.progress) + "%");
    m_bar->setValue(v.progress);
    m_installingRow->setVisible(v.installing);
    m_error->setText(QString::fromStdString(v.error));
    m_error->setVisible(!v.error.empty());
    m_download->setVisible(v.download);
    m_restart->setVisible(v.restart);
    m_downloading->setVisible(v.downloadingButton);
    m_retry->setVisible(v.retry);
    m_notesToggle->setVisible(v.releaseNotes);
    m_notes->setText(QString::fromStdString(v.notes));
    // The notes are hidden when the view has none; otherwise the user's last toggle is kept.
    if (!v.releaseNotes) m_notes->hide();
    // Focus keeps key presses on the overlay, where keyPressEvent accepts and drops them.
    if (isVisible()) setFocus();
}

}  // namespace orvane::desktop
