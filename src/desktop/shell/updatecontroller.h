#pragma once
// The update state of the running application and the work behind it: the
// check at start and every 4 hours, the download and installation with its
// progress, and the restart. Network work runs on a worker thread; the state
// is only touched on the GUI thread, and `changed` tells the banner and the
// blocking dialog to redraw.

#include "host/updateinstall.h"
#include "host/updatestate.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

class QTimer;

namespace orvane::desktop {

struct UpdateControllerOptions {
    std::filesystem::path dataDir;  // where endpoints.json lives
    std::string currentVersion;     // empty: the product version
    std::filesystem::path executable;  // empty: this process's executable
    host::UpdateTimeouts timeouts;
    // Starts the given executable and quits; returns an error text on failure.
    // Empty: a detached process with this run's --data-dir and --theme.
    std::function<QString(const std::filesystem::path& executable)> restart;
    bool schedule = true;  // check at once and every 4 hours
};

class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(UpdateControllerOptions options, QObject* parent = nullptr);
    ~UpdateController() override;

    const host::UpdateState& state() const { return m_state; }
    bool busy() const { return m_busy; }

public slots:
    void checkForUpdate();
    void startDownload();
    void installUpdate();
    void dismissUpdate();

signals:
    void changed();

private:
    void scheduledCheck();
    void applyEvent(const host::DownloadEvent& event);

    UpdateControllerOptions m_options;
    host::UpdateState m_state;
    QTimer* m_timer = nullptr;
    bool m_busy = false;
    // Shared with the worker so that a download stops when the window closes.
    std::shared_ptr<AtomicCancelToken> m_cancel = std::make_shared<AtomicCancelToken>();
};

}  // namespace orvane::desktop
