// orvane-costing [--data-dir DIR] [--route ROUTE] [--theme light|dark] [--screenshot FILE]
//
// --screenshot renders the window once it has settled on the route and exits;
// with QT_QPA_PLATFORM=offscreen it needs no display.

#include "app/mainwindow.h"
#include "host/version.h"
#include "shell/mainlayout.h"
#include "shell/shellcontext.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <memory>

using orvane::desktop::MainWindow;

namespace {

std::filesystem::path defaultDataDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.orvane-costing";
    return std::filesystem::path(base.toStdString());
}

// Waits until the window is up, the workflow state has settled and the
// screens' reads on worker threads have come in, then grabs it.
void scheduleScreenshot(MainWindow& window, const QString& file) {
    auto* timer = new QTimer(&window);
    auto* clock = new QElapsedTimer();
    clock->start();
    auto quietTicks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, file, timer, clock, quietTicks] {
        auto* ctx = window.context();
        const bool settled = window.ready() && (!ctx || !window.mainLayout() ||
                                                (ctx->workflowSettled() && !ctx->workflowComputing()));
        // A read that finishes may start the next one: wait for a few quiet ticks in a row.
        const bool quiet = settled && QThreadPool::globalInstance()->activeThreadCount() == 0;
        *quietTicks = quiet ? *quietTicks + 1 : 0;
        if (*quietTicks < 4 && clock->elapsed() < 60000) return;
        timer->stop();
        // One more turn of the event loop so that late layouts are applied.
        QTimer::singleShot(150, &window, [&window, file, clock] {
            delete clock;
            const bool ok = window.grab().save(file);
            std::fprintf(ok ? stdout : stderr, ok ? "screenshot written: %s\n" : "error: cannot write %s\n",
                         file.toLocal8Bit().constData());
            QApplication::exit(ok ? 0 : 1);
        });
    });
    timer->start(50);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane Costing");
    QApplication::setOrganizationName("Orvane");
    QApplication::setOrganizationDomain("ae.orvane.costing");
    QApplication::setApplicationVersion(orvane::host::kProductVersion);

    QCommandLineParser parser;
    parser.setApplicationDescription("Orvane Clinical Costing");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption dataDir("data-dir", "Folder of the local data store (default: ORVANE_DATA_DIR or the per-user data folder).", "DIR");
    QCommandLineOption route("route", "Route to open first, such as /gl-accounts.", "ROUTE", "/");
    QCommandLineOption theme("theme", "Force the light or dark look for this run.", "light|dark");
    QCommandLineOption screenshot("screenshot", "Render the window to a PNG file and exit.", "FILE");
    parser.addOptions({dataDir, route, theme, screenshot});
    parser.process(app);

    orvane::desktop::StartOptions options;
    if (parser.isSet(dataDir)) options.dataDir = parser.value(dataDir).toStdString();
    else if (const QByteArray env = qgetenv("ORVANE_DATA_DIR"); !env.isEmpty()) options.dataDir = env.toStdString();
    else options.dataDir = defaultDataDir();
    options.initialRoute = parser.value(route);
    // A screenshot run stays off the network (and does not wait for its answer).
    options.checkForUpdates = !parser.isSet(screenshot);
    if (parser.isSet(theme)) {
        const QString t = parser.value(theme);
        if (t != "light" && t != "dark") {
            std::fprintf(stderr, "error: --theme must be light or dark\n");
            return 1;
        }
        options.themeOverride = t;
    }

    MainWindow window(options);
    window.show();
    window.start();
    if (parser.isSet(screenshot)) scheduleScreenshot(window, parser.value(screenshot));
    const int rc = app.exec();
    if (rc != 0 && !parser.isSet(screenshot)) std::fprintf(stderr, "error while running Orvane Costing\n");
    return rc;
}
