#pragma once
// The GL Entry stage: the preflight checklist and the three template actions,
// the GL editor with its filters, and the cost-ledger view.

#include "ledger/glentry.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTableView;
class QVBoxLayout;

namespace orvane::desktop {

class GlEditorModel;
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
    const std::vector<ledger::GlEditorRow>& editorRows() const;
    GlEditorModel* editorModel() const { return m_model; }
    void setUnresolvedOnly(bool on);
    void setTypeFilter(ledger::GlTypeFilter filter);
    int visibleRowCount() const;
    // The editor's figures line as shown.
    QString editorFiguresText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reload();
    void render();
    void renderStart(QVBoxLayout* col);
    void addPreflightChecklist(QVBoxLayout* col, const ledger::PreflightResult& pre);
    void addTemplateActions(QVBoxLayout* col, const store::Workspace& ws, bool ready, std::size_t rowCount);
    void renderEditor(QVBoxLayout* col);
    void addEditorTable(QVBoxLayout* col);
    void addReferencePanels(QVBoxLayout* col);
    void renderLedger(QVBoxLayout* col);
    std::vector<ledger::GlEditorRow> freshRows();
    std::vector<ledger::GlEditorRow> freshTemplateRows();
    void updateEditorFigures();
    void applyHeadingSpans();

    ShellContext& m_ctx;
    View m_view = View::Start;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    GlEditorModel* m_model;
    QTableView* m_table = nullptr;
    QLabel* m_editorFigures = nullptr;
    QLabel* m_unresolvedBadge = nullptr;
    QLabel* m_emptyText = nullptr;
    std::optional<std::vector<ledger::GlEditorRow>> m_imported;  // merged file rows not yet saved
    std::string m_scopeKey;  // workspace and period the imported rows belong to
    bool m_importing = false;
};

}  // namespace orvane::desktop
