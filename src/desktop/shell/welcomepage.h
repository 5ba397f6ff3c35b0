#pragma once
// The three welcome pages shown until onboarding is completed.

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QFrame;

namespace orvane::desktop {

class WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget* parent = nullptr);
    int currentStep() const { return m_step; }  // 0..2
    QString currentTitle() const;
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }

signals:
    // "Get Started" on the last page.
    void completed();

private:
    void showStep(int step);

    int m_step = 0;
    QStackedWidget* m_pages;
    QLabel* m_title;
    QLabel* m_description;
    QFrame* m_markers[3];
    QPushButton* m_back;
    QPushButton* m_next;
};

}  // namespace orvane::desktop
