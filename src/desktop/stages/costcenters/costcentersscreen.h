#pragma once
// The Cost Centers stage: the register with its figures, search, type filter,
// list and bucket views, the on/off switch, editing, deletion and the DOH
// catalogue dialog.

#include "ledger/costcenters.h"
#include "store/records/ledgerrecords.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;
class QButtonGroup;

namespace orvane::desktop {

class ShellContext;

// "Add Cost Center from DOH Catalog": stays open after each addition.
class CatalogDialog : public QDialog {
    Q_OBJECT
public:
    CatalogDialog(ShellContext& ctx, QWidget* parent = nullptr);
    void setQuery(const QString& query);
    // The codes each tab offers, in order.
    QStringList finalCodes() const { return m_finalCodes; }
    QStringList overheadCodes() const { return m_overheadCodes; }

signals:
    void costCenterAdded();

private:
    void fill();
    ShellContext& m_ctx;
    QLineEdit* m_search;
    QTabWidget* m_tabs;
    QStringList m_finalCodes;
    QStringList m_overheadCodes;
};

class CostCentersScreen : public QWidget {
    Q_OBJECT
public:
    explicit CostCentersScreen(ShellContext& ctx, QWidget* parent = nullptr);
    void reload();
    void setSearch(const QString& text);
    void setTypeFilter(ledger::TypeFilter filter);
    void setGrouped(bool grouped);
    // The codes of the cost centres the list shows, in order.
    QStringList shownCodes() const { return m_shownCodes; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* costCenterCard(const store::CostCenter& cc, bool locked, QWidget* parent);
    void editCostCenter(const store::CostCenter& cc);
    void deleteCostCenter(const store::CostCenter& cc);
    void changed();

    ShellContext& m_ctx;
    std::vector<store::CostCenter> m_centres;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    QString m_search;
    ledger::TypeFilter m_filter = ledger::TypeFilter::All;
    bool m_grouped = false;
    QStringList m_shownCodes;
};

}  // namespace orvane::desktop
