#pragma once
// "Unlinked / No-Coverage Products": active patient products without a final
// cost centre, the latest costing run's linkage gaps, one-by-one and bulk
// linkage and "Auto-link by bucket". The panel only shows and selects; the
// screen links.

#include "costing/productsstage.h"
#include "stages/products/visibleselection.h"

#include <QFrame>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::desktop {

class UnlinkedPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kVisibleProducts = 12;

    struct Handlers {
        std::function<void(const QString& productId)> linkOne;  // opens the link dialog
        std::function<void(std::vector<std::string> productIds, const QString& costCenterId)> linkSelected;
        std::function<void()> autoLink;
    };

    explicit UnlinkedPanel(QWidget* parent = nullptr);
    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }
    void setProducts(std::vector<store::CostingProduct> unlinked, const std::vector<store::CostCenter>& finals,
                     std::size_t autoLinkable, const std::optional<std::vector<costing::CoverageGap>>& gaps);
    // While linking runs every action is off; the one running shows "Linking..." or "Auto-linking...".
    void setBusy(bool busy);

    // ------------------------------------------------------------ state and actions (also for tests)
    QString countText() const;
    QString gapsText() const;  // empty when hidden
    QStringList visibleProductIds() const { return m_selection.visibleIds(); }
    QPushButton* linkSelectedButton() const { return m_linkSelected; }
    QPushButton* autoLinkButton() const { return m_autoLink; }
    QComboBox* bulkCostCenterBox() const { return m_bulkCentre; }
    const QSet<QString>& selection() const { return m_selection.ids(); }
    void setSelected(const QString& productId, bool on);
    void toggleVisibleSelection();
    void clearSelection();
    void linkSelected();

private:
    void rebuildRows();
    void refresh();

    Handlers m_handlers;
    std::vector<store::CostingProduct> m_unlinked;
    std::size_t m_autoLinkable = 0;
    VisibleSelection m_selection{"unlinkedCheck"};
    bool m_busy = false;
    QString m_running;

    QLabel* m_count;
    QLabel* m_gaps;
    QWidget* m_list;
    QWidget* m_empty;
    QPushButton* m_selectVisible;
    QPushButton* m_clear;
    QLabel* m_selectedLabel;
    QComboBox* m_bulkCentre;
    QPushButton* m_linkSelected;
    QPushButton* m_autoLink;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsHolder;
};

}  // namespace orvane::desktop
