#pragma once
// The explanation panel of a coded finding: a small trigger placed inline
// (an information icon unless the caller gives its own content) that opens,
// on hover or focus, a 360-pixel panel with the code, title, meaning and the
// correction steps. A code without a guidance entry shows nothing at all.

#include <QPointer>
#include <QToolButton>

namespace orvane::desktop {

inline constexpr int kGuidancePanelWidth = 360;

// Left edge of the panel in window coordinates: the trigger's left edge minus
// 8, kept between 8 and (window width - 368).
int guidancePanelLeft(int triggerLeft, int windowWidth);

class GuidanceTrigger : public QToolButton {
    Q_OBJECT
public:
    // `content` replaces the information icon when not empty.
    explicit GuidanceTrigger(const QString& code, const QString& content = {}, QWidget* parent = nullptr);
    // Whether the code has an entry (the trigger hides itself otherwise).
    bool hasEntry() const { return m_hasEntry; }
    QWidget* panel() const { return m_panel.data(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void openPanel();
    void closePanel();

    QString m_code;
    bool m_hasEntry = false;
    QPointer<QWidget> m_panel;
};

}  // namespace orvane::desktop
