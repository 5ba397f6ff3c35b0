#pragma once
// The settings screen (route "/account"): user profile, theme, and clearing
// all data.

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane::desktop {

class ShellContext;
class ShellPreferences;

// "Clear All Data" confirmation: the button is enabled only for exactly "DELETE".
class ClearAllDataDialog : public QDialog {
    Q_OBJECT
public:
    ClearAllDataDialog(ShellContext& ctx, QWidget* parent = nullptr);
    QLineEdit* confirmEdit() const { return m_input; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void clear();

    ShellContext& m_ctx;
    QLineEdit* m_input;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

class AccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountScreen(ShellContext& ctx, QWidget* parent = nullptr);
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* saveButton() const { return m_save; }

private:
    void fillProfile();
    void saveProfile();

    ShellContext& m_ctx;
    QLineEdit* m_name;
    QLineEdit* m_email;
    QLineEdit* m_role;
    QPushButton* m_save;
    QRadioButton* m_themes[3];
    QPushButton* m_clear;
};

}  // namespace orvane::desktop
