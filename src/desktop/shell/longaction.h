#pragma once
// Long actions: a core function runs on a worker thread with its own store
// connection, reports progress through orvane::Progress<Snapshot>, may be
// cancelled through orvane::CancelToken, and its outcome comes back on the GUI
// thread. The screen stays responsive meanwhile.
//
//   auto* handle = runLongAction<ImportSummary, ImportProgress>(
//       ctx, this,
//       [file](store::Store& s, Progress<ImportProgress>& p, const CancelToken& c) { return importClaims(s, file, p, c); },
//       [this](const ImportProgress& p) { m_progress->setValue(p.done); },
//       [this](LongActionOutcome<ImportSummary> outcome) { ... },
//       {.cancellable = true});
//   m_progressPanel->bind(handle);
//
// Exceptions thrown by the work (store failures included) become the outcome's
// error text. Progress reports are coalesced: the GUI sees the latest one.

#include "common/progress.h"
#include "common/result.h"
#include "shell/shellcontext.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::desktop {

struct LongActionOptions {
    bool cancellable = false;
};

template <class R>
struct LongActionOutcome {
    std::optional<R> value;  // set when the work returned
    QString error;           // set when the work threw
    bool cancelled = false;  // cancellation was requested before the work ended
    bool ok() const { return value.has_value(); }
};

// The GUI-thread face of one running action. It lives as a child of the owner
// given to runLongAction; destroying it (with its owner) requests cancellation
// and drops the outcome.
class LongActionHandle : public QObject {
    Q_OBJECT
public:
    explicit LongActionHandle(bool cancellable, QObject* parent);
    ~LongActionHandle() override;

    bool cancellable() const { return m_cancellable; }
    bool isRunning() const { return m_running; }
    bool cancelRequested() const { return m_token->requested(); }
    const CancelToken& token() const { return *m_token; }

    // Internal: called on the GUI thread by runLongAction.
    void emitProgress(const QString& message, qint64 done, qint64 total) { emit progressed(message, done, total); }
    void markFinished();
    std::shared_ptr<AtomicCancelToken> sharedToken() const { return m_token; }

public slots:
    // Only has an effect for cancellable actions.
    void cancel();

signals:
    // A generic view of the snapshot (when it has message, done and total).
    void progressed(const QString& message, qint64 done, qint64 total);
    void finished();

private:
    std::shared_ptr<AtomicCancelToken> m_token = std::make_shared<AtomicCancelToken>();
    bool m_cancellable;
    bool m_running = true;

};

namespace detail {

// Coalesces reports from the worker into at most one pending GUI call.
template <class Snapshot>
class CoalescingProgress final : public Progress<Snapshot> {
public:
    explicit CoalescingProgress(std::function<void()> post) : m_post(std::move(post)) {}
    void report(const Snapshot& snapshot) override {
        bool post = false;
        {
            std::lock_guard lock(m_mutex);
            m_latest = snapshot;
            if (!m_posted) m_posted = post = true;
        }
        if (post) m_post();
    }
    std::optional<Snapshot> take() {
        std::lock_guard lock(m_mutex);
        m_posted = false;
        return std::exchange(m_latest, std::nullopt);
    }

private:
    std::function<void()> m_post;
    std::mutex m_mutex;
    std::optional<Snapshot> m_latest;
    bool m_posted = false;
};

template <class S>
void emitGeneric(LongActionHandle* handle, const S& s) {
    if constexpr (requires { s.message; s.done; s.total; }) {
        handle->emitProgress(QString::fromStdString(s.message), static_cast<qint64>(s.done),
                             static_cast<qint64>(s.total));
    }
}

}  // namespace detail

template <class R, class Snapshot = ProgressSnapshot>
LongActionHandle* runLongAction(ShellContext& ctx, QObject* owner,
                                std::function<R(store::Store&, Progress<Snapshot>&, const CancelToken&)> work,
                                std::function<void(const Snapshot&)> onProgress,
                                std::function<void(LongActionOutcome<R>)> onDone, LongActionOptions options = {}) {
    auto* handle = new LongActionHandle(options.cancellable, owner);
    QPointer<LongActionHandle> guard(handle);
    auto token = handle->sharedToken();
    const auto file = ctx.storeFile();

    struct Shared {
        std::unique_ptr<detail::CoalescingProgress<Snapshot>> progress;
    };
    auto shared = std::make_shared<Shared>();
    // Calls from the worker are posted to the application object; the handle is
    // only looked at on the GUI thread, where it may have gone away.
    shared->progress = std::make_unique<detail::CoalescingProgress<Snapshot>>(
        [guard, shared_weak = std::weak_ptr<Shared>(shared), onProgress]() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, shared_weak, onProgress]() {
                auto s = shared_weak.lock();
                if (!guard || !s) return;
                if (auto snap = s->progress->take()) {
                    if (onProgress) onProgress(*snap);
                    detail::emitGeneric(guard.data(), *snap);
                }
            },
            Qt::QueuedConnection);
    });

    QThreadPool::globalInstance()->start([=]() {
        LongActionOutcome<R> outcome;
        try {
            auto store = store::Store::open(file);
            outcome.value.emplace(work(*store, *shared->progress, *token));
        } catch (const std::exception& e) {
            outcome.error = QString::fromStdString(e.what());
            if (outcome.error.isEmpty()) outcome.error = QStringLiteral("Unknown error");
        } catch (...) {
            outcome.error = QStringLiteral("Unknown error");
        }
        outcome.cancelled = token->requested();
        auto boxed = std::make_shared<LongActionOutcome<R>>(std::move(outcome));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, boxed, onDone, shared]() {
                if (!guard) return;
                if (auto snap = shared->progress->take()) detail::emitGeneric(guard.data(), *snap);
                guard->markFinished();
                if (onDone) onDone(std::move(*boxed));
            },
            Qt::QueuedConnection);
    });
    return handle;
}

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
}  // namespace detail

// Why an action failed, for its notice: the text of what the work threw, or
// the error of the Result it returned, or `fallback` when that text is empty.
// Empty when the action succeeded.
template <class R>
QString failureText(const LongActionOutcome<R>& outcome, const QString& fallback = QStringLiteral("Unknown error occurred")) {
    QString text;
    if (!outcome.value) text = outcome.error;
    else if constexpr (detail::IsResult<R>::value) {
        if (*outcome.value) return {};
        text = QString::fromStdString(outcome.value->error());
    } else {
        return {};
    }
    return text.isEmpty() ? fallback : text;
}

// A compact progress line for a screen: message, bar and (when allowed) Cancel.
// Hidden while no action is bound.
class LongActionPanel : public QWidget {
    Q_OBJECT
public:
    explicit LongActionPanel(QWidget* parent = nullptr);
    void bind(LongActionHandle* handle);

private:
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QPointer<LongActionHandle> m_handle;
};

}  // namespace orvane::desktop
