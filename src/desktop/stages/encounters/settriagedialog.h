#pragma once
// "Set Triage for Filtered": one ED triage level for the emergency encounters
// of the review table's current filter, those without a level or, with the
// overwrite choice, all of them. The dialog states how many change before
// anything is written.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orvane::desktop {

class SetTriageDialog : public QDialog {
    Q_OBJECT
public:
    // The numbers of emergency encounters in the filter without a level, and in all.
    SetTriageDialog(std::int64_t withoutLevel, std::int64_t emergencies, QWidget* parent = nullptr);

    QComboBox* levelChoice() const { return m_level; }
    QCheckBox* overwriteChoice() const { return m_overwrite; }
    QPushButton* setButton() const { return m_set; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString summaryText() const;
    std::int64_t level() const;
    bool overwrite() const;
    // The encounters the current choices change.
    std::int64_t changing() const;
    // While the levels are written: "Setting..." and nothing enabled.
    void setSetting(bool setting);

signals:
    void setRequested(std::int64_t level, bool overwrite);

private:
    void render();

    std::int64_t m_withoutLevel;
    std::int64_t m_emergencies;
    bool m_setting = false;
    QComboBox* m_level;
    QCheckBox* m_overwrite;
    QLabel* m_summary;
    QPushButton* m_set;
    QPushButton* m_cancel;
};

}  // namespace orvane::desktop
