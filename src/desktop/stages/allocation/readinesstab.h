#pragma once
// The Readiness tab: per overhead cost centre the statistic it needs and its
// coverage, the completeness figures, the method and "Generate Preview", the
// Auto-fill panel, the pre-allocation checklist, the ready and missing lists,
// and the optional minutes feed.

#include "allocation/readinesstable.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvane::desktop {

class AllocationScreen;

class ReadinessTab : public QWidget {
    Q_OBJECT
public:
    explicit ReadinessTab(AllocationScreen& screen, QWidget* parent = nullptr);
    void refresh();
    // The minutes panel's last result.
    void setMinutesResult(const QString& text, bool error);
    const allocation::ReadinessTable& table() const { return m_table; }

private:
    void renderSummary(QVBoxLayout* col);
    void renderLists(QVBoxLayout* col);
    QWidget* minutesPanel();

    AllocationScreen& m_screen;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    allocation::ReadinessTable m_table;
    QString m_minutesResult;
    bool m_minutesError = false;
};

}  // namespace orvane::desktop
