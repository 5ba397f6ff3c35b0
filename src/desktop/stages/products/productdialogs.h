#pragma once
// The Products stage's dialogs: "Link Final Cost Center" and the product
// editor ("Add New Product" / "Edit Product") with its activity type cards.
// Both save through the core on the GUI thread's store (one record each) and
// stay open with the core's message when a save is refused.

#include "costing/producteditor.h"
#include "store/records/ledgerrecords.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::desktop {

class ShellContext;

class LinkDialog : public QDialog {
    Q_OBJECT
public:
    LinkDialog(ShellContext& ctx, store::CostingProduct product, std::vector<store::CostCenter> finals,
               QWidget* parent = nullptr);
    QComboBox* costCenterBox() const { return m_centre; }
    // Links the product to the chosen cost centre; false (with the message shown) when refused.
    bool link();
    QString errorText() const;

private:
    ShellContext& m_ctx;
    store::CostingProduct m_product;
    QComboBox* m_centre;
    QLabel* m_error;
    QPushButton* m_linkButton;
};

class ProductEditor : public QDialog {
    Q_OBJECT
public:
    // Without a product: a new one.
    ProductEditor(ShellContext& ctx, std::string workspaceId, std::vector<store::CostCenter> finals,
                  std::optional<store::CostingProduct> product, QWidget* parent = nullptr);

    bool isNew() const { return !m_product.has_value(); }
    // The fields as they stand (tests read and set them through the widgets).
    costing::ProductDraft draft() const;
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* codeEdit() const { return m_code; }
    QComboBox* costCenterBox() const { return m_centre; }
    QComboBox* bucketBox() const { return m_bucket; }
    QComboBox* driverBox() const { return m_driver; }
    QComboBox* secondaryBox() const { return m_secondary; }
    QLineEdit* baseValueEdit() const { return m_baseValue; }
    QLineEdit* rvuEdit() const { return m_rvu; }
    QLineEdit* codesEdit() const { return m_codes; }
    QCheckBox* typeBox(std::int64_t type) const;
    QString baseValueLabel() const;

    // Checks and saves; false (the editor stays open, the message shown) when refused.
    bool save();
    QString errorText() const;
    // The product saved last.
    const std::optional<store::CostingProduct>& saved() const { return m_saved; }

private:
    void load(const costing::ProductDraft& d);
    void centreChosen();
    void bucketChosen();
    void driverChosen();
    void fillSecondary(const QString& primary, const QString& chosen);
    void showError(const QString& text);

    ShellContext& m_ctx;
    std::string m_workspaceId;
    std::vector<store::CostCenter> m_finals;
    std::optional<store::CostingProduct> m_product;
    std::optional<store::CostingProduct> m_saved;
    bool m_loading = false;

    QLineEdit* m_name;
    QLineEdit* m_code;
    QComboBox* m_centre;
    QComboBox* m_bucket;
    QComboBox* m_driver;
    QComboBox* m_secondary;
    QLabel* m_baseLabel;
    QLineEdit* m_baseValue;
    QLineEdit* m_rvu;
    std::vector<QCheckBox*> m_types;
    QLineEdit* m_codes;
    QLabel* m_error;
};

}  // namespace orvane::desktop
