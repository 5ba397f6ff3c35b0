#pragma once
// A selection of ids over a long list of which only the first rows are shown,
// each with a check box. "Select visible" selects the shown rows (or clears
// them when all are selected); the shown boxes follow the selection however it
// changes.

#include <QSet>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QWidget;

namespace orvane::desktop {

class VisibleSelection {
public:
    // The shown rows' check boxes are the children of the rows widget named `checkName`, in row order.
    explicit VisibleSelection(QString checkName) : m_checkName(std::move(checkName)) {}

    // After the rows were rebuilt: the widget holding them and the ids they show, in order.
    void setRows(QWidget* rows, QStringList visibleIds);
    // Drops the ids that are no longer listed.
    void keepOnly(const QSet<QString>& listed) { m_ids.intersect(listed); }

    const QSet<QString>& ids() const { return m_ids; }
    const QStringList& visibleIds() const { return m_visible; }
    bool contains(const QString& id) const { return m_ids.contains(id); }
    bool allVisibleSelected() const;

    void set(const QString& id, bool on);
    void toggleVisible();
    void clear();

    // "Select visible"/"Deselect visible", "Clear selection" and "Selected: {n}" as they stand.
    void show(QPushButton* selectVisible, QPushButton* clear, QLabel* selected, bool busy) const;

private:
    QString m_checkName;
    QSet<QString> m_ids;
    QStringList m_visible;
    QWidget* m_rows = nullptr;
};

}  // namespace orvane::desktop
