/*
 * Implements a choice box as an editable combo whose list model holds the options plus, when
 * suggestions exist, two non-selectable heading rows, while a separate completer model holds the
 * same options with the suggested ones first and matches typed text anywhere, ignoring case. Every
 * path that settles a value (a completer pick, a list pick, Enter in the text field) goes through
 * choose, and showValue then copies m_value into the current row and the field text with signals
 * blocked. Typed text that matches no option is never kept: Escape, focus loss and each rebuild
 * put the chosen value back.
 */
#include "stages/encounters/listpicker.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStringListModel>

namespace orvane::desktop {

namespace {
// Marks the suggested-label and "All" heading rows so that picks and row lookups skip them.
constexpr int kHeadingRole = Qt::UserRole + 7;
}

ListPicker::ListPicker(const QString& placeholder, QWidget* parent)
    : QComboBox(parent), m_placeholder(placeholder), m_model(new QStandardItemModel(this)) {
    setEditable(true);
    // NoInsert keeps typed text from ever becoming a new row.
    setInsertPolicy(QComboBox::NoInsert);
    setModel(m_model);
    setMaxVisibleItems(14);
    setMinimumContentsLength(18);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lineEdit()->setPlaceholderText(placeholder);
    lineEdit()->installEventFilter(this);
    auto* completer = new QCompleter(this);
    completer->setModel(new QStringListModel(completer));
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setModelSorting(QCompleter::UnsortedModel);
    setCompleter(completer);
    // The check limits the value to the current options even when the completer offers a string.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        if (m_options.contains(text)) choose(text);
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const auto idx = m_model->index(index, 0);
        // A heading row cannot be selected through its flags; if it is activated anyway, the shown
        // value is only restored.
        if (idx.data(kHeadingRole).toBool()) {
            showValue();
            return;
        }
        choose(idx.data(Qt::DisplayRole).toString());
    });
    showValue();
}

void ListPicker::setOptions(const QStringList& options, const QStringList& suggested, const QString& suggestedLabel) {
    // While set, choose ignores every call, so nothing fired during the rebuild can change the
    // value.
    m_updating = true;
    m_options = options;
    m_suggested.clear();
    // Suggestions that are not options are dropped, in the given order. Example: options {A, B, C}
    // and suggested {C, X} give m_suggested {C}, model rows heading, C, All, A, B, C, and
    // completer list C, A, B.
    for (const auto& s : suggested)
        if (options.contains(s)) m_suggested << s;
    m_model->clear();
    if (!m_suggested.isEmpty()) {
        auto* heading = new QStandardItem(suggestedLabel);
        heading->setFlags(Qt::NoItemFlags);
        heading->setData(true, kHeadingRole);
        QFont f = font();
        f.setBold(true);
        heading->setFont(f);
        m_model->appendRow(heading);
        for (const auto& s : m_suggested) m_model->appendRow(new QStandardItem(s));
        auto* all = new QStandardItem(QStringLiteral("All"));
        all->setFlags(Qt::NoItemFlags);
        all->setData(true, kHeadingRole);
        all->setFont(f);
        m_model->appendRow(all);
    }
    for (const auto& o : options) m_model->appendRow(new QStandardItem(o));
    QStringList ordered = m_suggested;
    for (const auto& o : options)
        if (!m_suggested.contains(o)) ordered << o;
    static_cast<QStringListModel*>(completer()->model())->setStringList(ordered);
    // A value that is no longer offered is cleared without emitting valueChosen.
    if (!m_options.contains(m_value)) m_value.clear();
    setEnabled(!options.isEmpty());
    m_updating = false;
    showValue();
}

void ListPicker::setValue(const QString& value) {
    // Text that is not an option clears the value.
    m_value = m_options.contains(value) ? value : QString();
    showValue();
}

QStringList ListPicker::filteredOptions(const QString& typed) const {
    QStringList out;
    // Blank input matches every option. Example: suggested {Cardiology}, options {Dental,
    // Cardiology, Oncology}, typed "olog" gives {Cardiology, Oncology}.
    const QString t = typed.trimmed();
    for (const auto& s : m_suggested)
        if (s.contains(t, Qt::CaseInsensitive)) out << s;
    for (const auto& o : m_options)
        if (!m_suggested.contains(o) && o.contains(t, Qt::CaseInsensitive)) out << o;
    return out;
}

void ListPicker::choose(const QString& value) {
    if (m_updating) return;
    // The signal fires only on a real change; choosing the current value again only redraws.
    const bool changed = value != m_value;
    m_value = value;
    showValue();
    if (changed) emit valueChosen(m_value);
}

void ListPicker::showValue() {
    // setCurrentIndex below would otherwise emit the combo's change signals.
    const QSignalBlocker block(this);
    int index = -1;
    // An empty value skips the loop and leaves row -1. The last matching row wins, so a suggested
    // option resolves to its copy in the full list.
    for (int i = 0; i < m_model->rowCount() && !m_value.isEmpty(); ++i) {
        const auto idx = m_model->index(i, 0);
        if (!idx.data(kHeadingRole).toBool() && idx.data().toString() == m_value) index = i;
    }
    setCurrentIndex(index);
    lineEdit()->setText(m_value);
}

bool ListPicker::eventFilter(QObject* watched, QEvent* e) {
    if (watched != lineEdit() || e->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, e);
    auto* event = static_cast<QKeyEvent*>(e);
    // Enter chooses the exact text, or the single option the text leaves; otherwise nothing is
    // chosen and the text stays. The key is consumed so the combo's own Enter handling does not
    // run.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString typed = lineEdit()->text();
        if (m_options.contains(typed)) {
            choose(typed);
        } else {
            const QStringList left = filteredOptions(typed);
            if (left.size() == 1) choose(left.front());
        }
        completer()->popup()->hide();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        completer()->popup()->hide();
        hidePopup();
        // Escape discards the typed text by showing the chosen value again.
        showValue();
        return true;
    }
    return QComboBox::eventFilter(watched, e);
}

void ListPicker::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // Typed text stays while focus moves to the completer's list; any other focus loss reverts it.
    if (!completer()->popup()->isVisible()) showValue();
}

}  // namespace orvane::desktop
