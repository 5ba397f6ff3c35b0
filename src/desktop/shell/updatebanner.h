#pragma once
// The update banner above the routes: an offered update, its download
// progress, "Update Now", "Later", "Restart to Update" and "Retry".

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::desktop {

class UpdateController;

class UpdateBanner : public QFrame {
    Q_OBJECT
public:
    explicit UpdateBanner(UpdateController& controller, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }
    QPushButton* updateNowButton() const { return m_updateNow; }
    QPushButton* laterButton() const { return m_later; }
    QPushButton* restartButton() const { return m_restart; }
    QPushButton* retryButton() const { return m_retry; }

private:
    void refresh();

    UpdateController& m_controller;
    QLabel* m_text;
    QLabel* m_notes;
    QLabel* m_failed;
    QProgressBar* m_bar;
    QPushButton* m_updateNow;
    QPushButton* m_later;
    QPushButton* m_restart;
    QPushButton* m_retry;
};

}  // namespace orvane::desktop
