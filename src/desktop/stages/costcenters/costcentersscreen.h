#pragma once
// The Cost Centers stage: the register with its figures, search, type filter,
// list and bucket views, the on/off switch, editing, deletion and the DOH
// catalogue dialog.

#include "store/records/ledgerrecords.h"

#include <QDialog>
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
    int finalCount() const { return m_finalCount; }
    int overheadCount() const { return m_overheadCount; }

signals:
    void costCenterAdded();

private:
    void fill();
    ShellContext& m_ctx;
    QLineEdit* m_search;
    QTabWidget* m_tabs;
    int m_finalCount = 0;
    int m_overheadCount = 0;
};

class CostCentersScreen : public QWidget {
    Q_OBJECT
public:
    explicit CostCentersScreen(ShellContext& ctx, QWidget* parent = nullptr);
    void reload();
    void setSearch(const QString& text);
    void setTypeFilter(const QString& filter);  // "all", "final", "overhead"
    void setGrouped(bool grouped);
    int shownCount() const { return m_shown; }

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
    QString m_filter = "all";
    bool m_grouped = false;
    int m_shown = 0;
};

}  // namespace orvane::desktop
