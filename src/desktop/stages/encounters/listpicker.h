#pragma once
// A choice from a long list (DoH specialties, sub-specialties): typing filters
// the options to those containing the text, without regard to case, with the
// suggested options first under their own heading; Enter picks the option when
// exactly one remains; Escape closes the list and clears the typed text.

#include <QComboBox>
#include <QStringList>

class QSortFilterProxyModel;
class QStandardItemModel;

namespace orvane::desktop {

class ListPicker : public QComboBox {
    Q_OBJECT
public:
    explicit ListPicker(const QString& placeholder, QWidget* parent = nullptr);

    // Replaces the options; `suggested` come first under `suggestedLabel`
    // (and again in the full list). Keeps the chosen value when it is still offered.
    void setOptions(const QStringList& options, const QStringList& suggested = {},
                    const QString& suggestedLabel = QStringLiteral("Suggested for this License"));
    // The chosen option, empty when none.
    QString value() const { return m_value; }
    // Chooses an offered option (or none with an empty text); no signal.
    void setValue(const QString& value);
    QStringList options() const { return m_options; }
    // The options the typed text leaves (tests).
    QStringList filteredOptions(const QString& typed) const;

signals:
    void valueChosen(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose(const QString& value);
    void showValue();

    QString m_placeholder;
    QStringList m_options;
    QStringList m_suggested;
    QString m_value;
    QStandardItemModel* m_model;
    bool m_updating = false;
};

}  // namespace orvane::desktop
