#pragma once
// "Reset Encounters Data?": what the reset deletes, and "Reset All Data",
// enabled only while the confirmation field holds exactly "DELETE".

#include "claims/encounterreview.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace orvane::desktop {

class ResetEncountersDialog : public QDialog {
    Q_OBJECT
public:
    ResetEncountersDialog(const claims::ResetCounts& counts, QWidget* parent = nullptr);
    QLineEdit* confirmEdit() const { return m_input; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* cancelButton() const { return m_cancel; }
    QStringList items() const { return m_items; }
    // While the reset runs: "Resetting..." and nothing enabled.
    void setResetting(bool resetting);

signals:
    void resetRequested();

private:
    QLineEdit* m_input;
    QPushButton* m_reset;
    QPushButton* m_cancel;
    QStringList m_items;
    bool m_resetting = false;
};

}  // namespace orvane::desktop
