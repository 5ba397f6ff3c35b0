/*
 * Builds the account screen for the /account route and the confirmation dialog behind its Clear
 * All Data button. The screen has three cards: a profile form saved through
 * appState().setUserProfile, theme radio buttons that store, apply and announce the chosen theme,
 * and the clear button. The dialog calls the store's clearAllData only after the exact word DELETE
 * is typed, and it reports the outcome through the context's error and success calls. On success
 * it closes and asks the context for a restart half a second later.
 */
#include "screens/account.h"

#include "app/theme.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// A namespace-scope object that registers, at program start, the factory that builds this screen
// for /account.
const ScreenRegistration reg("/account", [](ShellContext& ctx) -> QWidget* { return new AccountScreen(ctx); });

// The two arrays are index-aligned: the index is both the radio button's id in the group and its
// position in m_themes. The stored theme must equal one of kThemeValues for a button to start
// checked. The loop and the arrays assume exactly three entries.
const char* const kThemeValues[3] = {"system", "light", "dark"};
const char* const kThemeLabels[3] = {"System", "Light", "Dark"};

// Returns a card with a title and hands back its layout through body, so the caller adds rows
// below the title.
QFrame* section(const QString& title, QVBoxLayout*& body, QWidget* parent) {
    auto* card = ui::card("card", parent);
    body = new QVBoxLayout(card);
    body->setContentsMargins(20, 16, 20, 18);
    body->setSpacing(10);
    body->addWidget(ui::label(title, "sectionTitle", card));
    return card;
}

}  // namespace

// ---------------------------------------------------------------- confirmation

ClearAllDataDialog::ClearAllDataDialog(ShellContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setWindowTitle("Clear All Data");
    setObjectName("clearAllDataDialog");
    setModal(true);
    setMinimumWidth(460);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    col->addWidget(ui::label("Clear All Data", "sectionTitle", this));
    auto* warn = ui::card("dangerCard", this);
    auto* wcol = new QVBoxLayout(warn);
    wcol->addWidget(ui::label("This action cannot be undone!", "highlight", warn));
    col->addWidget(warn);
    col->addWidget(ui::label("This will permanently delete:", nullptr, this));
    for (const char* item : {"All workspaces", "All cost centers and products", "All GL accounts",
                             "All encounters and claims", "All allocation runs and configurations"})
        col->addWidget(ui::label(QStringLiteral("\u2022  ") + QString::fromUtf8(item), nullptr, this));
    // The danger colour is read once, when the dialog is built, so the prompt keeps the look that
    // was in force at that moment.
    auto* prompt = ui::label("Type <span style=\"color:" + themeColors().danger.name() +
                                 "; font-weight:700;\">DELETE</span> to confirm:",
                             nullptr, this);
    prompt->setTextFormat(Qt::RichText);
    col->addSpacing(4);
    col->addWidget(prompt);
    m_input = new QLineEdit(this);
    m_input->setPlaceholderText("Type DELETE here");
    prompt->setBuddy(m_input);
    col->addWidget(m_input);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = ui::button("Cancel", nullptr, this);
    m_confirm = ui::button("Clear All Data", "danger", this);
    // Stays disabled until the textChanged handler below sees an exact match.
    m_confirm->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    col->addLayout(buttons);

    // Exactly "DELETE": no trimming, no case folding.
    connect(m_input, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_confirm->setEnabled(text == QLatin1String("DELETE")); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &ClearAllDataDialog::clear);
    m_input->setFocus();
}

void ClearAllDataDialog::clear() {
    // Guards against a call when the text no longer matches.
    if (m_input->text() != QLatin1String("DELETE")) return;
    // Both buttons are locked while clearAllData runs on this thread, so the dialog cannot be
    // cancelled or confirmed a second time meanwhile.
    m_confirm->setEnabled(false);
    m_cancel->setEnabled(false);
    m_confirm->setText("Clearing...");
    QString error;
    try {
        m_ctx.store().clearAllData();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty()) error = "Unknown error";
    } catch (...) {
        error = "Unknown error";
    }
    if (!error.isEmpty()) {
        m_ctx.error("Failed to clear data", error);
        m_confirm->setText("Clear All Data");
        m_cancel->setEnabled(true);
        // Confirm is re-enabled from the current text, so a retry needs DELETE still in the field.
        m_confirm->setEnabled(m_input->text() == QLatin1String("DELETE"));
        return;
    }
    m_ctx.success("Data cleared", "All workspace data has been deleted.");
    accept();
    // The timer captures the context rather than this, because the dialog opened from the screen
    // is set to delete on close. With the context as the timer's receiver, the restart is dropped
    // if the context is destroyed first. The 500 ms delay gives the event loop time to close the
    // dialog before the restart runs.
    ShellContext* ctx = &m_ctx;
    QTimer::singleShot(500, ctx, [ctx] { ctx->requestRestart(); });
}

// ---------------------------------------------------------------- screen

AccountScreen::AccountScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("accountScreen");
    auto* col = ui::scrollingPage(this);
    // body is the widget the returned layout is installed on; cards and titles are created with it
    // as their parent.
    QWidget* body = col->parentWidget();
    col->setSpacing(16);
    col->addWidget(ui::label("Account", "pageTitle", body));

    // Profile.
    QVBoxLayout* p = nullptr;
    auto* profile = section("User Profile", p, body);
    p->addWidget(
        ui::wrapped("Your name will be used for audit trails (e.g., approving allocation runs).", "muted", profile));
    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    m_name = new QLineEdit(profile);
    m_name->setPlaceholderText("Enter your name");
    auto* nameLabel = ui::label("Display Name <span style=\"color:" + themeColors().danger.name() + ";\">*</span>",
                                nullptr, profile);
    nameLabel->setTextFormat(Qt::RichText);
    form->addRow(nameLabel, m_name);
    m_email = new QLineEdit(profile);
    m_email->setPlaceholderText("you@example.com");
    form->addRow("Email (optional)", m_email);
    m_role = new QLineEdit(profile);
    m_role->setPlaceholderText("e.g., Finance Manager, Cost Accountant");
    form->addRow("Role (optional)", m_role);
    p->addLayout(form);
    m_save = ui::button("Save Profile", "primary", profile);
    p->addWidget(m_save, 0, Qt::AlignLeft);
    profile->setMaximumWidth(720);
    col->addWidget(profile);

    // Appearance.
    QVBoxLayout* a = nullptr;
    auto* appearance = section("Appearance", a, body);
    a->addWidget(ui::label("Theme", nullptr, appearance));
    auto* trow = new QHBoxLayout();
    auto* group = new QButtonGroup(appearance);
    for (int i = 0; i < 3; ++i) {
        m_themes[i] = new QRadioButton(kThemeLabels[i], appearance);
        group->addButton(m_themes[i], i);
        trow->addWidget(m_themes[i]);
        // A stored theme outside kThemeValues leaves no button checked.
        if (ctx.appState().theme() == kThemeValues[i]) m_themes[i]->setChecked(true);
    }
    trow->addStretch(1);
    a->addLayout(trow);
    appearance->setMaximumWidth(720);
    col->addWidget(appearance);
    // The choice is stored before it is applied, and then other views are told that the
    // preferences changed.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        m_ctx.appState().setTheme(kThemeValues[id]);
        applyTheme(QString::fromLatin1(kThemeValues[id]));
        m_ctx.notifyPreferencesChanged();
        // Stage marks are painted in theme colours; have them drawn again.
        emit m_ctx.workflowStateChanged();
    });

    // Data management.
    QVBoxLayout* d = nullptr;
    auto* data = section("Data Management", d, body);
    d->addWidget(ui::label("All data is stored locally on your device.", "muted", data));
    m_clear = ui::button("Clear All Data", "danger", data);
    m_clear->setObjectName("clearAllDataButton");
    d->addWidget(m_clear, 0, Qt::AlignLeft);
    data->setMaximumWidth(720);
    col->addWidget(data);
    col->addStretch(1);

    // Save is enabled only for a name that is not blank after trimming; fillProfile and the
    // post-save timer apply the same rule.
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_save->setEnabled(!t.trimmed().isEmpty()); });
    connect(m_save, &QPushButton::clicked, this, &AccountScreen::saveProfile);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        auto* dialog = new ClearAllDataDialog(m_ctx, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    // Runs after the connections, so its setText calls already pass through the textChanged
    // handler.
    fillProfile();
}

// With no stored profile every field is emptied; a missing email or role shows as empty text.
void AccountScreen::fillProfile() {
    const auto& profile = m_ctx.appState().userProfile();
    m_name->setText(profile ? QString::fromStdString(profile->userName) : QString());
    m_email->setText(profile ? QString::fromStdString(profile->userEmail.value_or("")) : QString());
    m_role->setText(profile ? QString::fromStdString(profile->userRole.value_or("")) : QString());
    m_save->setEnabled(!m_name->text().trimmed().isEmpty());
}

void AccountScreen::saveProfile() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) return;
    m_save->setEnabled(false);
    m_save->setText("Saving...");
    // All three values are trimmed, and blank optional fields stay unset instead of being stored
    // as empty strings.
    store::UserProfile profile;
    profile.userName = name.toStdString();
    if (const QString e = m_email->text().trimmed(); !e.isEmpty()) profile.userEmail = e.toStdString();
    if (const QString r = m_role->text().trimmed(); !r.isEmpty()) profile.userRole = r.toStdString();
    try {
        m_ctx.appState().setUserProfile(profile);
    } catch (const std::exception& ex) {
        m_ctx.error("Failed to save profile", QString::fromUtf8(ex.what()));
        m_save->setText("Save Profile");
        m_save->setEnabled(true);
        return;
    }
    // Reloading shows the stored, trimmed values and sets the button's enabled state from the
    // name.
    fillProfile();
    m_ctx.notifyPreferencesChanged();
    m_save->setText("Saved");
    // Two seconds later the label goes back to Save Profile. The timer is bound to this screen, so
    // it is dropped if the screen is destroyed first.
    QTimer::singleShot(2000, this, [this] {
        m_save->setText("Save Profile");
        m_save->setEnabled(!m_name->text().trimmed().isEmpty());
    });
}

}  // namespace orvane::desktop
