#pragma once
// What the Encounters tabs after the import share: they show data of the
// store, read on a worker thread, and read it again when the stage's data
// changed. A hidden tab only remembers that it is out of date and reads when
// it is shown.

#include <QWidget>

namespace orvane::desktop {

class EncountersScreen;
class ShellContext;

class EncountersTab : public QWidget {
    Q_OBJECT
public:
    EncountersTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent = nullptr)
        : QWidget(parent), m_screen(screen), m_ctx(ctx) {}

    // The stage's data changed: read again now when shown, else when next shown.
    void invalidate() {
        m_stale = true;
        if (isVisible()) reload();
    }
    // Reads the tab's data (on a worker) and redraws when it arrives.
    virtual void reload() = 0;
    // True while a read or an action of the tab runs (tests wait on this).
    virtual bool busy() const = 0;

signals:
    // A read or an action finished and the tab has been redrawn.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (m_stale) reload();
    }
    void markFresh() { m_stale = false; }

    EncountersScreen& m_screen;
    ShellContext& m_ctx;

private:
    bool m_stale = true;
};

}  // namespace orvane::desktop
