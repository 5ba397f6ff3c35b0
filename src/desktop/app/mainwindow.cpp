/*
 * Hosts every top-level page in one stacked widget: a start-up spinner, a start-error page, the
 * onboarding welcome page and the main layout. start tears down any earlier context and pages,
 * shows the spinner and defers initialize to the event loop. initialize opens the store, builds
 * preferences and the shell context, then shows either the welcome page or the main layout. Every
 * finishing path sets m_ready and emits started, including the error page. The update controller
 * and dialog are created once in the constructor and survive restarts.
 */
#include "app/mainwindow.h"

#include "app/theme.h"
#include "common/log.h"
#include "shell/mainlayout.h"
#include "shell/preferences.h"
#include "shell/shellcontext.h"
#include "shell/spinner.h"
#include "shell/ui.h"
#include "shell/updatebanner.h"
#include "shell/updatecontroller.h"
#include "shell/updatedialog.h"
#include "shell/welcomepage.h"
#include "store/store.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::desktop {

// The spinner is the first page added and is never deleted by teardown. Without checkForUpdates,
// m_updates stays null, and showMain checks for that.
MainWindow::MainWindow(StartOptions options, QWidget* parent) : QMainWindow(parent), m_options(std::move(options)) {
    setWindowTitle("Orvane Costing");
    resize(1400, 900);
    setMinimumSize(1024, 768);
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);
    m_spinner = new Spinner("Loading Orvane Clinical Costing...", m_stack);
    m_stack->addWidget(m_spinner);
    if (m_options.checkForUpdates) {
        // The update state outlives a restart of the start-up: it belongs to the process.
        UpdateControllerOptions updates;
        updates.dataDir = m_options.dataDir;
        m_updates = new UpdateController(std::move(updates), this);
        m_updateDialog = new UpdateDialog(*m_updates, this);
    }
}

MainWindow::~MainWindow() { teardown(); }

// m_prefs is not reset here; initialize replaces it. m_ready goes false until the next started
// signal.
void MainWindow::teardown() {
    // Screens hold references to the context: they go first.
    if (m_layout) delete m_layout.data();
    if (m_welcome) delete m_welcome.data();
    if (m_errorPage) delete m_errorPage.data();
    m_ctx.reset();
    m_ready = false;
}

void MainWindow::start() {
    teardown();
    m_stack->setCurrentWidget(m_spinner);
    // Let the spinner paint before the store is opened.
    QTimer::singleShot(0, this, &MainWindow::initialize);
}

// A failed start still counts as started: m_ready is set and started is emitted, so anything
// waiting for start-up goes on, and the message stays in m_startError.
void MainWindow::showStartError(const QString& message) {
    m_startError = message;
    auto* page = new QWidget(m_stack);
    auto* col = new QVBoxLayout(page);
    col->addStretch(1);
    auto* title = ui::label("Orvane Clinical Costing could not start", "pageTitle", page);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* text = ui::wrapped(message, "error", page);
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    col->addStretch(1);
    m_errorPage = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_ready = true;
    emit started();
}

// A failure to create the data directory or to open the store lands in the same catch, and then no
// context or preferences are built.
void MainWindow::initialize() {
    std::unique_ptr<store::Store> st;
    try {
        std::filesystem::create_directories(m_options.dataDir);
        st = store::Store::openInDir(m_options.dataDir);
    } catch (const std::exception& e) {
        log::write("Shell", std::string("Failed to open the record store: ") + e.what());
        showStartError(QStringLiteral("The local data store could not be opened: ") + QString::fromUtf8(e.what()));
        return;
    }
    m_prefs = std::make_unique<ShellPreferences>(m_options.dataDir);
    m_ctx = std::make_unique<ShellContext>(std::move(st));
    m_ctx->setWindow(this);
    // The restart is deferred because start resets m_ctx, which would destroy the context inside
    // its own signal.
    connect(m_ctx.get(), &ShellContext::restartRequested, this, [this] {
        QTimer::singleShot(0, this, &MainWindow::start);
    });

    auto& app = m_ctx->appState();
    app.initialize();
    // A non-empty command-line theme takes precedence over the stored app theme.
    const QString theme =
        m_options.themeOverride.isEmpty() ? QString::fromStdString(app.theme()) : m_options.themeOverride;
    applyTheme(theme);
    // Copies the stored theme and the profile into the shell preferences, passing a missing email
    // or role as empty text. It runs now and again on each preferencesChanged.
    auto mirror = [this] {
        const auto& state = m_ctx->appState();
        m_prefs->mirrorTheme(QString::fromStdString(state.theme()));
        if (const auto& profile = state.userProfile())
            m_prefs->mirrorProfile(QString::fromStdString(profile->userName),
                                   QString::fromStdString(profile->userEmail.value_or("")),
                                   QString::fromStdString(profile->userRole.value_or("")));
    };
    mirror();
    connect(m_ctx.get(), &ShellContext::preferencesChanged, this, mirror);

    // The main layout is built only after the welcome page completes, but started is emitted while
    // the welcome page is showing.
    if (!app.onboardingCompleted()) {
        m_welcome = new WelcomePage(m_stack);
        m_stack->addWidget(m_welcome);
        m_stack->setCurrentWidget(m_welcome);
        connect(m_welcome, &WelcomePage::completed, this, [this] {
            m_ctx->appState().completeOnboarding();
            // deleteLater, because this runs inside the welcome page's own completed signal.
            m_welcome->deleteLater();
            m_welcome = nullptr;
            showMain();
        });
        m_ready = true;
        emit started();
        return;
    }
    showMain();
}

void MainWindow::showMain() {
    m_layout = new MainLayout(*m_ctx, *m_prefs, m_stack);
    if (m_updates) m_layout->setUpdateBanner(new UpdateBanner(*m_updates));
    m_stack->addWidget(m_layout);
    m_stack->setCurrentWidget(m_layout);
    // "/allocation#results" opens a stage on one of its tabs.
    const QStringList routeAndTab = m_options.initialRoute.split('#');
    m_layout->showRoute(routeAndTab.front(), routeAndTab.size() > 1 ? routeAndTab.at(1) : QString());
    // Only the first start honours the route asked for on the command line.
    m_options.initialRoute = "/";
    m_ctx->notifyWorkspaceChanged();
    m_ready = true;
    emit started();
}

}  // namespace orvane::desktop
