#pragma once
// "Resolve New / Unmapped Activity Codes": the open mapping issues of the
// workspace with the bulk selections (suggested, high-volume, top K), the
// first issues listed with their own Map and Create Product, and a selection
// mapped in bulk to one product. The panel only shows and selects; the screen
// runs the mapping.

#include "costing/mappingissues.h"
#include "stages/products/visibleselection.h"

#include <QFrame>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractItemModel;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace orvane::desktop {

class IssueQueuePanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kVisibleIssues = 12;
    enum class AutoMap { Suggested, HighVolume, TopK };

    struct Handlers {
        std::function<void(AutoMap kind, double minVolume, int topK)> autoMap;
        std::function<void(std::vector<costing::IssueMapping> mappings)> map;
        std::function<void(const QString& issueId)> create;
        std::function<void()> reviewAll;
        std::function<void()> backToCosting;
    };

    explicit IssueQueuePanel(QWidget* parent = nullptr);
    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }
    // The product drop-downs share this model (item data: product id).
    void setProductChoices(QAbstractItemModel* model) { m_choices = model; }
    void setIssues(std::vector<store::ProductMappingIssue> openIssues, std::vector<costing::IssueMapping> suggested,
                   QHash<QString, QString> productNames, QHash<QString, int> choiceRowOf);
    // While a mapping runs every action is off; the one running shows "Mapping...".
    void setBusy(bool busy);

    // ------------------------------------------------------------ state and actions (also for tests)
    QString countText() const;
    QString showingText() const;
    QStringList visibleIssueIds() const { return m_selection.visibleIds(); }
    QPushButton* suggestedButton() const { return m_suggested; }
    QPushButton* highVolumeButton() const { return m_highVolume; }
    QPushButton* topKButton() const { return m_topK; }
    QPushButton* mapSelectedButton() const { return m_mapSelected; }
    QSpinBox* minVolumeBox() const { return m_minVolume; }
    QSpinBox* topKBox() const { return m_topKBox; }
    QComboBox* bulkProductBox() const { return m_bulkProduct; }
    QComboBox* issueProductBox(const QString& issueId) const { return m_rowBoxes.value(issueId); }
    const QSet<QString>& selection() const { return m_selection.ids(); }
    void setSelected(const QString& issueId, bool on);
    void toggleVisibleSelection();
    void clearSelection();
    void mapOne(const QString& issueId);
    void mapSelected();

private:
    void refreshCounts();
    void rebuildRows();
    void refreshSelection();

    Handlers m_handlers;
    QAbstractItemModel* m_choices = nullptr;
    std::vector<store::ProductMappingIssue> m_issues;
    std::vector<costing::IssueMapping> m_suggestedMappings;
    QHash<QString, QString> m_suggestionOf;  // issue id -> product id
    QHash<QString, QString> m_productNames;  // product id -> name
    QHash<QString, int> m_choiceRowOf;       // product id -> row of the choices model
    VisibleSelection m_selection{"issueCheck"};
    QHash<QString, QComboBox*> m_rowBoxes;
    bool m_busy = false;
    QString m_running;  // the button whose action runs

    QLabel* m_count;
    QWidget* m_queue;
    QWidget* m_empty;
    QPushButton* m_suggested;
    QPushButton* m_highVolume;
    QPushButton* m_topK;
    QSpinBox* m_minVolume;
    QSpinBox* m_topKBox;
    QPushButton* m_selectVisible;
    QPushButton* m_clear;
    QLabel* m_selectedLabel;
    QComboBox* m_bulkProduct;
    QPushButton* m_mapSelected;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsHolder;
    QLabel* m_showing;
};

}  // namespace orvane::desktop
