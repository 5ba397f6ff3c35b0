/*
 * Declares the modal dialog that collects a new workspace's details; its accessors expose the
 * inputs and the Create button, while enabling and creation stay private.
 */
#pragma once
// "Create New Workspace": name, facility name, DOH facility ID and type.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::desktop {

class ShellContext;

class WorkspaceDialog : public QDialog {
    Q_OBJECT
public:
    WorkspaceDialog(ShellContext& ctx, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* facilityNameEdit() const { return m_facilityName; }
    QLineEdit* facilityIdEdit() const { return m_facilityId; }
    QComboBox* facilityTypeBox() const { return m_type; }
    QPushButton* createButton() const { return m_create; }

private:
    void updateEnabled();
    void create();

    // Held by reference, so the context must outlive the dialog.
    ShellContext& m_ctx;
    QLineEdit* m_name;
    QLineEdit* m_facilityName;
    QLineEdit* m_facilityId;
    QComboBox* m_type;
    QLabel* m_error;
    QPushButton* m_create;
    QPushButton* m_cancel;
};

}  // namespace orvane::desktop
