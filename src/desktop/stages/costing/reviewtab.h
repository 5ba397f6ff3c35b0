#pragma once
// The "Review Results" tab of the latest run: its figures, the approval box
// with its counters and steps, the findings with the guidance of the chosen
// one, the internal QA checks with their acknowledgement, the cost by
// product and by DOH bucket, and the cost lineage of one encounter.

#include "stages/costing/costingmodels.h"

#include <QWidget>

#include <string>

class QChartView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace orvane::desktop {

class CostingScreen;

class ReviewTab : public QWidget {
    Q_OBJECT
public:
    explicit ReviewTab(CostingScreen& screen, QWidget* parent = nullptr);
    void refresh();

    FindingsModel* findingsModel() const { return m_findings; }
    QaChecksModel* qaModel() const { return m_qa; }
    ProductCostModel* productModel() const { return m_products; }
    BucketCostModel* bucketModel() const { return m_buckets; }
    LineageModel* lineageModel() const { return m_lineage; }
    QTableView* findingsView() const { return m_findingsView; }
    QTableView* qaView() const { return m_qaView; }
    // The approval box's title and its four counters in order.
    QString boxTitle() const;
    QStringList counterTexts() const;
    QString unresolvedText() const;
    QString findingsEmptyText() const;
    QString guidanceText() const;

    // ------------------------------------------------------------ actions (also the buttons')
    void setShowAll(bool all);
    void setFilter(FindingFilter filter);
    void selectQaCheck(const QString& checkId);
    void setAcknowledgementReason(const QString& reason);
    void acknowledgeSelected();
    void explain(const QString& claimId);

private:
    QWidget* buildFindingsCard();
    QWidget* buildQaCard();
    QWidget* buildProductsCard();
    QWidget* buildBucketsCard();
    QWidget* buildLineageCard();
    void renderSummary(QVBoxLayout* col);
    void refreshFindings();
    void refreshGuidance();
    void refreshQa();
    void refreshAcknowledgeBox();
    void refreshCosts();
    void refreshLineage();

    CostingScreen& m_screen;
    QVBoxLayout* m_summaryBody = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_noRun = nullptr;
    QWidget* m_resultCards = nullptr;

    FindingsModel* m_findings;
    QaChecksModel* m_qa;
    ProductCostModel* m_products;
    BucketCostModel* m_buckets;
    LineageModel* m_lineage;

    QLabel* m_unresolved = nullptr;
    QPushButton* m_toggle = nullptr;
    QList<QPushButton*> m_filterButtons;
    QTableView* m_findingsView = nullptr;
    QLabel* m_findingsEmpty = nullptr;
    QWidget* m_guidance = nullptr;
    QLabel* m_guidanceText = nullptr;
    QPushButton* m_fixNow = nullptr;

    QLabel* m_qaSummary = nullptr;
    QTableView* m_qaView = nullptr;
    QLabel* m_qaEmpty = nullptr;
    QWidget* m_ackBox = nullptr;
    QLabel* m_ackTitle = nullptr;
    QLineEdit* m_ackReason = nullptr;
    QPushButton* m_ackButton = nullptr;
    QString m_selectedCheck;

    QTableView* m_productsView = nullptr;
    QLabel* m_moreProducts = nullptr;
    QPushButton* m_export = nullptr;
    QTableView* m_bucketsView = nullptr;
    QVBoxLayout* m_chartSlot = nullptr;
    QChartView* m_chart = nullptr;
    std::string m_shownSummaryRun;

    QLineEdit* m_claimEdit = nullptr;
    QPushButton* m_explainButton = nullptr;
    QLabel* m_lineageHead = nullptr;
    QLabel* m_lineageError = nullptr;
    QTableView* m_lineageView = nullptr;
};

}  // namespace orvane::desktop
