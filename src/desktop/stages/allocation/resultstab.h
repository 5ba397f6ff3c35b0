#pragma once
// The Results tab: the shown run's header, approval, cards and checks (the
// invariants and, for reciprocal, the exact solution beside the iterated
// result), the bucket view with its chart or the cost-centre tables, and the
// run history.

#include <QWidget>

class QVBoxLayout;

namespace orvane::desktop {

class AllocationScreen;
class BucketSummaryModel;
class CostCenterResultsModel;
class ExactComparisonModel;

class ResultsTab : public QWidget {
    Q_OBJECT
public:
    explicit ResultsTab(AllocationScreen& screen, QWidget* parent = nullptr);
    void refresh();
    void setByBucket(bool byBucket);
    bool byBucket() const { return m_byBucket; }

    BucketSummaryModel* bucketModel() const { return m_buckets; }
    CostCenterResultsModel* finalModel() const { return m_finals; }
    CostCenterResultsModel* overheadModel() const { return m_overheads; }
    ExactComparisonModel* exactModel() const { return m_exact; }

private:
    void renderHeader(QVBoxLayout* col);
    void renderChecks(QVBoxLayout* col);
    void renderBuckets(QVBoxLayout* col);
    void renderCostCenters(QVBoxLayout* col);
    void renderHistory(QVBoxLayout* col);

    AllocationScreen& m_screen;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    bool m_byBucket = true;
    BucketSummaryModel* m_buckets;
    CostCenterResultsModel* m_finals;
    CostCenterResultsModel* m_overheads;
    ExactComparisonModel* m_exact;
};

}  // namespace orvane::desktop
