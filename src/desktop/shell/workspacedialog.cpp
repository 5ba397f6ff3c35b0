/*
 * Modal form for a new workspace. The Create button is enabled only while the name and facility ID
 * hold non-blank text. create passes all four values to the app state's createWorkspace in one
 * synchronous call. On failure the dialog stays open and shows the error text; on success it
 * notifies the shell context of the workspace change and closes with accept.
 */
#include "shell/workspacedialog.h"

#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "store/workspaces.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvane::desktop {

WorkspaceDialog::WorkspaceDialog(ShellContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setWindowTitle("Create New Workspace");
    setObjectName("workspaceDialog");
    setModal(true);
    setMinimumWidth(480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    col->addWidget(ui::label("Create New Workspace", "sectionTitle", this));
    col->addWidget(
        ui::wrapped("Create a workspace for a healthcare facility. Each workspace has isolated data.", "muted", this));

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignLeft);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(6);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText("e.g., Al Ain Hospital 2024");
    form->addRow("Workspace Name *", m_name);
    m_facilityName = new QLineEdit(this);
    m_facilityName->setPlaceholderText("e.g., Al Ain Hospital");
    form->addRow("Facility Name", m_facilityName);
    m_facilityId = new QLineEdit(this);
    m_facilityId->setPlaceholderText("e.g., DOH-12345");
    auto* idBox = new QWidget(this);
    auto* idCol = new QVBoxLayout(idBox);
    idCol->setContentsMargins(0, 0, 0, 0);
    idCol->setSpacing(3);
    idCol->addWidget(m_facilityId);
    idCol->addWidget(ui::wrapped("Required for XML generation and Shafafiya submission.", "muted", idBox));
    form->addRow("DOH Facility ID *", idBox);
    m_type = new QComboBox(this);
    // Each item shows the type's label and stores its key as item data, and create sends the key
    // rather than the label.
    for (const auto& t : store::facilityTypes()) m_type->addItem(QString::fromUtf8(t.label), QString::fromUtf8(t.key));
    // Preselects the "hospital" key. If no type has that key, findData gives -1, no item is
    // selected, and currentData then yields an empty string.
    m_type->setCurrentIndex(m_type->findData(QStringLiteral("hospital")));
    form->addRow("Facility Type", m_type);
    col->addLayout(form);

    m_error = ui::wrapped({}, "error", this);
    m_error->hide();
    col->addWidget(m_error);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = ui::button("Cancel", nullptr, this);
    m_create = ui::button("Create Workspace", "primary", this);
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    col->addLayout(buttons);

    // Only the two required fields affect whether Create is enabled.
    connect(m_name, &QLineEdit::textChanged, this, &WorkspaceDialog::updateEnabled);
    connect(m_facilityId, &QLineEdit::textChanged, this, &WorkspaceDialog::updateEnabled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &WorkspaceDialog::create);
    // Starts disabled, since both required fields begin empty.
    updateEnabled();
    m_name->setFocus();
}

void WorkspaceDialog::updateEnabled() {
    // trimmed() means whitespace alone does not count; a name of "   " keeps Create disabled.
    // create still sends the untrimmed text.
    m_create->setEnabled(!m_name->text().trimmed().isEmpty() && !m_facilityId->text().trimmed().isEmpty());
}

void WorkspaceDialog::create() {
    // Returns at once when Create is disabled, so blank required fields never reach
    // createWorkspace.
    if (!m_create->isEnabled()) return;
    // Both buttons are locked and the label changed for the length of the call. They are restored
    // afterwards whatever the result.
    m_create->setEnabled(false);
    m_cancel->setEnabled(false);
    m_create->setText("Creating...");
    m_error->hide();
    auto result = m_ctx.appState().createWorkspace(m_name->text().toStdString(), m_facilityName->text().toStdString(),
                                                   m_facilityId->text().toStdString(),
                                                   m_type->currentData().toString().toStdString());
    m_create->setText("Create Workspace");
    m_cancel->setEnabled(true);
    // Create is re-enabled according to the field contents, not unconditionally.
    updateEnabled();
    if (!result.ok()) {
        m_error->setText(QString::fromStdString(result.error()));
        m_error->show();
        return;
    }
    // Runs only on success, so listeners learn of the new workspace before the dialog closes.
    m_ctx.notifyWorkspaceChanged();
    accept();
}

}  // namespace orvane::desktop
