#pragma once
// The Products stage: costing products created by hand, from the DOH baseline
// or from unmapped activity codes; the queue of mapping issues; linkage to
// final cost centres; the counters; the product list with its filters; and
// the "Product Mapping" template round trip. Reads and bulk writes run on a
// worker thread; single-record edits (toggle, delete, link, editor) use the
// GUI thread's store.

#include "costing/productsstage.h"
#include "store/records/ledgerrecords.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStandardItemModel;
class QTableView;
class QVBoxLayout;

namespace orvane::desktop {

class IssueQueuePanel;
class ProductActionsDelegate;
class ProductListModel;
class ShellContext;
class UnlinkedPanel;

class ProductsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProductsScreen(ShellContext& ctx, QWidget* parent = nullptr);

    // Reads the stage's data on a worker; busy() until it is in.
    void reload();
    bool busy() const { return m_loading || m_working; }
    const costing::ProductsStageData& data() const { return m_data; }

    // ------------------------------------------------------------ header
    void generateBaseline();
    QString templateFileName() const;
    void exportTemplateTo(const QString& path);
    void importTemplateFrom(const QString& path);
    // The stage's message line; empty when hidden.
    QString message() const;
    bool messageIsError() const { return m_messageIsError; }

    // ------------------------------------------------------------ panels
    IssueQueuePanel* issueQueue() const { return m_issues; }
    UnlinkedPanel* unlinkedPanel() const { return m_unlinked; }
    // "Total Products", "Enabled", ... with their figures, in order.
    QStringList counterTexts() const;

    // ------------------------------------------------------------ product list
    ProductListModel* productModel() const { return m_model; }
    QTableView* productTable() const { return m_table; }
    void setCategory(const QString& category);
    void setSearch(const QString& search);
    void setUnresolvedOnly(bool on);
    bool unresolvedOnly() const { return m_unresolvedOnly; }
    // The text the list shows instead of rows ("No Products Defined", ...); empty while it has rows.
    QString listEmptyText() const { return m_listEmptyText; }

    // ------------------------------------------------------------ product actions
    void toggleProduct(const QString& productId);
    void deleteProduct(const QString& productId);  // asks first
    void deleteProductNow(const QString& productId);
    void openLinkDialog(const QString& productId);
    void openEditor(const std::optional<QString>& productId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPage(QVBoxLayout* col);
    QWidget* buildProductList(QWidget* parent);
    void render();
    void renderList();
    void applyFilter();
    void setMessage(const QString& text, bool error);
    // Runs a write on a worker; its text goes to the message line, then the stage reloads.
    void write(const QString& key, std::function<Result<std::string>(store::Store&, const std::string&)> work);
    void setWorking(bool working, const QString& key = {});
    void productsChanged();
    const store::CostingProduct* findProduct(const QString& productId) const;

    ShellContext& m_ctx;
    costing::ProductsStageData m_data;
    bool m_loading = false;
    bool m_reloadPending = false;
    bool m_working = false;
    QString m_workingKey;
    std::optional<bool> m_queueWasOpen;
    bool m_unresolvedOnly = true;
    QString m_category = "All";
    QString m_search;
    QString m_listEmptyText;
    bool m_messageIsError = false;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_noWorkspace;
    QWidget* m_page;
    QPushButton* m_baseline;
    QPushButton* m_export;
    QPushButton* m_import;
    QPushButton* m_add;
    QWidget* m_messageBox;
    QLabel* m_message;
    IssueQueuePanel* m_issues;
    UnlinkedPanel* m_unlinked;
    std::vector<QLabel*> m_counterFigures;
    std::vector<QLabel*> m_counterTitles;
    QWidget* m_listSection;
    QButtonGroup* m_categories;
    QLineEdit* m_searchEdit;
    QCheckBox* m_unresolvedBox;
    QLabel* m_listCount;
    QTableView* m_table;
    ProductListModel* m_model;
    ProductActionsDelegate* m_delegate;
    QStandardItemModel* m_choices;
    QWidget* m_listEmpty = nullptr;
    QVBoxLayout* m_listEmptyHolder;
};

}  // namespace orvane::desktop
