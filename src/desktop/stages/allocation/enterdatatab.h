#pragma once
// The Enter Data tab: the method, the statistic choice of every overhead cost
// centre (ranked DoH candidates, or a drop-down where it has none), and the
// driver grid with its search, filter, counters, unsaved edits, template
// round trip and legend.

#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace orvane::desktop {

class AllocationScreen;
class DriverGridModel;

class EnterDataTab : public QWidget {
    Q_OBJECT
public:
    explicit EnterDataTab(AllocationScreen& screen, QWidget* parent = nullptr);
    void refresh();

    DriverGridModel* gridModel() const { return m_model; }
    QTableView* gridView() const { return m_view; }
    QString countersText() const;
    QString notice() const;
    void setNotice(const QString& text);
    // Saves the unsaved cells as manual values; false (with the banner) on failure.
    bool save();
    void discardEdits();

private:
    void buildGridCard(QVBoxLayout* layout);
    void renderChoices();
    void rebuildGrid();
    void updateGridChrome();

    AllocationScreen& m_screen;
    QVBoxLayout* m_choicesBody = nullptr;
    QWidget* m_choices = nullptr;
    QWidget* m_gridCard = nullptr;
    QLabel* m_gridSubtitle = nullptr;
    QLabel* m_counters = nullptr;
    QLabel* m_unsaved = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_mapping = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_toggle = nullptr;
    QPushButton* m_autoFill = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_save = nullptr;
    QTableView* m_view = nullptr;
    DriverGridModel* m_model = nullptr;
    std::uint64_t m_gridVersion = ~std::uint64_t(0);
};

}  // namespace orvane::desktop
