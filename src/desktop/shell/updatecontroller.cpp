/*
 * Drives the update check, download and install, keeping progress in m_state and emitting changed
 * after each step so views redraw. Checks and downloads run on the global thread pool through
 * runOnWorker. They use copies of the options and a shared cancel object, and their results come
 * back on the GUI thread, where host functions move m_state on. Order matters: beginCheck and
 * beginDownload set the status that later results and download events are tested against before
 * they are applied. The destructor calls request on the cancel object that running workers share.
 */
#include "shell/updatecontroller.h"

#include "host/endpoints.h"
#include "host/hostcalls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <exception>

namespace orvane::desktop {

namespace {

// Runs `work` on the pool and `done` with its result on the GUI thread, unless
// the receiver is gone by then.
template <class R>
void runOnWorker(QObject* receiver, std::function<R()> work, std::function<void(R)> done) {
    // The QPointer reads null once the receiver is deleted, and it is checked on the GUI thread
    // before done runs.
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() {
        // The result lives in a shared_ptr that the queued lambda holds, and it is moved into done
        // when that lambda runs.
        auto result = std::make_shared<R>(work());
        // Queuing onto the application object runs the lambda in the GUI thread's event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result, done]() {
                if (guard) done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

QString startDetached(const std::filesystem::path& executable, const std::filesystem::path& dataDir) {
    QStringList args;
    if (!dataDir.empty()) args << QStringLiteral("--data-dir") << QString::fromStdString(dataDir.string());
    // An empty return means success. On failure the app keeps running and the text becomes the
    // install error.
    if (!QProcess::startDetached(QString::fromStdString(executable.string()), args))
        return QStringLiteral("The new version could not be started: ") + QString::fromStdString(executable.string());
    // A zero-delay timer quits after the current event returns, not inside this call.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return {};
}

}  // namespace

UpdateController::UpdateController(UpdateControllerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // Empty options are filled in from host. By default, restart starts the new executable
    // detached with the same data directory and then quits.
    if (m_options.currentVersion.empty()) m_options.currentVersion = host::getCurrentVersion();
    if (m_options.executable.empty()) m_options.executable = host::runningExecutable();
    if (!m_options.restart) {
        const auto dataDir = m_options.dataDir;
        m_options.restart = [dataDir](const std::filesystem::path& exe) { return startDetached(exe, dataDir); };
    }
    if (m_options.schedule) {
        m_timer = new QTimer(this);
        m_timer->setInterval(static_cast<int>(host::getUpdateCheckIntervalMs()));
        connect(m_timer, &QTimer::timeout, this, &UpdateController::scheduledCheck);
        m_timer->start();
        // The first check runs on the next event loop turn, and later ones run on each timer
        // interval.
        QTimer::singleShot(0, this, &UpdateController::checkForUpdate);
    }
}

UpdateController::~UpdateController() { m_cancel->request(); }

void UpdateController::scheduledCheck() {
    if (host::scheduledCheckAllowed(m_state)) checkForUpdate();
}

void UpdateController::checkForUpdate() {
    // m_busy drops a check asked for while another is running, whether it was scheduled or manual.
    if (m_busy) return;
    m_busy = true;
    host::beginCheck(m_state);
    emit changed();
    // The worker gets copies of the options and the cancel pointer, so it reads no member of this
    // object.
    const auto options = m_options;
    auto cancel = m_cancel;
    using Outcome = Result<host::UpdateDecision>;
    runOnWorker<Outcome>(
        this,
        [options, cancel]() -> Outcome {
            try {
                auto endpoints = host::loadEndpointSettings(options.dataDir);
                if (!endpoints) return Outcome(endpoints.errorValue());
                return host::checkForUpdate(*endpoints, options.currentVersion, options.timeouts, *cancel);
            } catch (const std::exception& e) {
                return Outcome::failure(e.what(), ErrorKind::Io);
            }
        },
        [this](Outcome outcome) {
            // m_busy is cleared before the status test, so a result that is dropped still lets the
            // next check run.
            m_busy = false;
            // A download started meanwhile owns the state now.
            if (m_state.downloadStatus != host::DownloadStatus::Checking) return;
            if (outcome) host::finishCheck(m_state, std::move(*outcome));
            else host::failCheck(m_state, outcome.error());
            emit changed();
        });
}

void UpdateController::applyEvent(const host::DownloadEvent& event) {
    // Events that arrive after the download has left the Downloading status are dropped.
    if (m_state.downloadStatus != host::DownloadStatus::Downloading) return;
    host::applyDownloadEvent(m_state, event);
    emit changed();
}

void UpdateController::startDownload() {
    // A second start while downloading or installing is ignored. From any other status, including
    // failure, the download begins again, which is what Retry relies on.
    if (m_state.downloadStatus == host::DownloadStatus::Downloading ||
        m_state.downloadStatus == host::DownloadStatus::Installing)
        return;
    host::beginDownload(m_state);
    emit changed();

    // Progress events are summed on the worker and delivered at most one at a time.
    struct Relay {
        std::atomic<std::int64_t> pendingBytes{0};
        std::atomic<bool> posted{false};
    };
    auto relay = std::make_shared<Relay>();
    QPointer<UpdateController> self(this);
    auto post = [self](std::function<void(UpdateController&)> fn) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, fn]() {
                if (self) fn(*self);
            },
            Qt::QueuedConnection);
    };
    host::DownloadEventSink sink = [relay, post](const host::DownloadEvent& e) {
        if (e.kind != host::DownloadEvent::Kind::Progress) {
            // Each non-progress event gets its own post and is never merged.
            post([e](UpdateController& c) { c.applyEvent(e); });
            return;
        }
        relay->pendingBytes += e.chunkLength;
        // For example, chunks of 100, 200 and 300 bytes arriving before the GUI runs make a single
        // post that delivers 600. Clearing posted before taking the bytes means a chunk added in
        // between is either taken now or makes a new post, so no bytes are lost.
        if (relay->posted.exchange(true)) return;
        post([relay](UpdateController& c) {
            relay->posted = false;
            c.applyEvent({host::DownloadEvent::Kind::Progress, 0, relay->pendingBytes.exchange(0)});
        });
    };

    const auto options = m_options;
    // The pending update is copied at the start, so later state changes do not reach the running
    // download.
    auto pending = m_state.pendingUpdate;
    auto cancel = m_cancel;
    runOnWorker<Status>(
        this,
        [options, pending, cancel, sink]() -> Status {
            try {
                auto endpoints = host::loadEndpointSettings(options.dataDir);
                if (!endpoints) return Status(endpoints.errorValue());
                auto layout = host::detectInstallLayout(options.executable);
                if (!layout) return Status(layout.errorValue());
                return host::downloadAndInstall(*endpoints, pending, *layout, options.currentVersion, sink,
                                                options.timeouts, *cancel);
            } catch (const std::exception& e) {
                return Status::failure(e.what(), ErrorKind::Io);
            }
        },
        [this](Status outcome) {
            host::finishDownload(m_state, outcome);
            emit changed();
        });
}

void UpdateController::installUpdate() {
    // beginInstall says whether a restart is needed; when it returns false, the state change is
    // all that happens.
    const bool restart = host::beginInstall(m_state);
    emit changed();
    if (!restart) return;
    auto layout = host::detectInstallLayout(m_options.executable);
    // The error is either the restart error or the layout error. An empty error means the new
    // process started and a quit is queued.
    const QString error = layout ? m_options.restart(host::restartExecutable(*layout))
                                 : QString::fromStdString(layout.error());
    if (!error.isEmpty()) {
        host::failInstall(m_state, error.toStdString());
        emit changed();
    }
}

void UpdateController::dismissUpdate() {
    host::dismissUpdate(m_state);
    emit changed();
}

}  // namespace orvane::desktop
