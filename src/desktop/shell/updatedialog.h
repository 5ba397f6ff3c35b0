#pragma once
// The blocking update dialog: it covers the whole window while the running
// version is no longer supported, and cannot be closed. The window beneath is
// disabled meanwhile, so that neither clicks nor shortcuts reach it.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::desktop {

class SpinnerArc;
class UpdateController;

class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    // `window` is covered; its central widget is disabled while the dialog shows.
    UpdateDialog(UpdateController& controller, QWidget* window);

    QLabel* messageLabel() const { return m_message; }
    QLabel* requiredLabel() const { return m_required; }
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* restartButton() const { return m_restart; }
    QPushButton* downloadingButton() const { return m_downloading; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* notesButton() const { return m_notesToggle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void cover();

    UpdateController& m_controller;
    QWidget* m_window;
    QLabel* m_title;
    QLabel* m_message;
    QLabel* m_current;
    QLabel* m_required;
    QLabel* m_latest;
    QWidget* m_progressRow;
    QLabel* m_percent;
    QProgressBar* m_bar;
    QWidget* m_installingRow;
    QLabel* m_error;
    QPushButton* m_download;
    QPushButton* m_restart;
    QPushButton* m_downloading;
    QPushButton* m_retry;
    QPushButton* m_notesToggle;
    QLabel* m_notes;
};

}  // namespace orvane::desktop
