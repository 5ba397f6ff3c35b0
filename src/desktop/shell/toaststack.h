#pragma once
// The stack of toasts in the bottom-right corner of the window, newest at the
// bottom. Each stays until dismissed (by its timer, its close button or Esc).

#include "shell/toast.h"

#include <QFrame>
#include <QMap>
#include <QWidget>

class QVBoxLayout;

namespace orvane::desktop {

class ShellContext;

class ToastStack : public QWidget {
    Q_OBJECT
public:
    ToastStack(ShellContext& ctx, QWidget* host);
    // Ids of the toasts on screen, oldest first (tests).
    QStringList toastIds() const;
    QWidget* toastWidget(const QString& id) const { return m_widgets.value(id); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add(const Toast& toast);
    void remove(const QString& id);
    void reposition();

    ShellContext& m_ctx;
    QWidget* m_host;
    QVBoxLayout* m_layout;
    QMap<QString, QWidget*> m_widgets;
    QStringList m_order;
};

}  // namespace orvane::desktop
