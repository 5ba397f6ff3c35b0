#pragma once
// The GL Entry stage: the preflight checklist and the three template actions,
// the GL editor with its filters, and the cost-ledger view.

#include "ledger/glentry.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace orvane::desktop {

class ShellContext;

class GlEntryScreen : public QWidget {
    Q_OBJECT
public:
    explicit GlEntryScreen(ShellContext& ctx, QWidget* parent = nullptr);

    enum class View { Start, Editor, Ledger };
    View view() const { return m_view; }
    void showView(View view);
    // Reads a template file into the editor (the upload without its dialog).
    bool uploadFile(const QString& path);
    bool downloadTo(const QString& path);
    bool save();
    std::vector<ledger::GlEditorRow>& editorRows() { return m_rows; }
    void setUnresolvedOnly(bool on);
    int visibleRowCount() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reload();
    void render();
    void renderStart(QVBoxLayout* col);
    void renderEditor(QVBoxLayout* col);
    void renderLedger(QVBoxLayout* col);
    std::vector<ledger::GlEditorRow> freshRows();
    void fillTable();

    ShellContext& m_ctx;
    View m_view = View::Start;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_editorFigures = nullptr;
    std::vector<ledger::GlEditorRow> m_rows;
    std::optional<std::vector<ledger::GlEditorRow>> m_imported;  // merged file rows not yet saved
    std::string m_scopeKey;  // workspace and period the imported rows belong to
    QString m_typeFilter = "all";
    bool m_unresolvedOnly = true;
    bool m_importing = false;
};

}  // namespace orvane::desktop
