#pragma once
// The Preview tab: the preview's cards, its errors and warnings, and each
// overhead's direct distribution (first five recipients), with "Run Allocation".

#include <QWidget>

class QVBoxLayout;

namespace orvane::desktop {

class AllocationScreen;

class PreviewTab : public QWidget {
    Q_OBJECT
public:
    explicit PreviewTab(AllocationScreen& screen, QWidget* parent = nullptr);
    void refresh();

private:
    void renderEmpty(QVBoxLayout* col);
    void renderDistributions(QVBoxLayout* col);

    AllocationScreen& m_screen;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
};

}  // namespace orvane::desktop
