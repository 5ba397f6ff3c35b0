#pragma once
// The "Approve" tab: the approved run's date with the way on to
// reconciliation, or the latest run's figures, its blocking notice and the
// approval button.

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace orvane::desktop {

class CostingScreen;

class ApproveTab : public QWidget {
    Q_OBJECT
public:
    explicit ApproveTab(CostingScreen& screen, QWidget* parent = nullptr);
    void refresh();
    // The approval button (null while the run is approved or absent).
    QPushButton* approveButton() const { return m_approve; }
    QString noticeText() const;

private:
    CostingScreen& m_screen;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_approve = nullptr;
};

}  // namespace orvane::desktop
