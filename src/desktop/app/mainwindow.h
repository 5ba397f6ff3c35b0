#pragma once
// The main window and the application-layer start-up: open the store, show
// the spinner while initialising, apply the theme, then the welcome pages or
// the main layout. A restart (after clearing all data) runs it all again.

#include "shell/mainlayout.h"
#include "shell/welcomepage.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>

class QStackedWidget;

namespace orvane::desktop {

class MainLayout;
class ShellContext;
class ShellPreferences;
class Spinner;
class UpdateController;
class UpdateDialog;
class WelcomePage;

struct StartOptions {
    std::filesystem::path dataDir;
    QString initialRoute = QStringLiteral("/");
    QString themeOverride;  // "light" or "dark" forces the look for this run only
    bool checkForUpdates = false;  // at start and every 4 hours (the application turns it on)
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(StartOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the start-up from the beginning (also after a restart request).
    void start();

    ShellContext* context() const { return m_ctx.get(); }
    MainLayout* mainLayout() const { return m_layout; }
    WelcomePage* welcomePage() const { return m_welcome; }
    ShellPreferences* preferences() const { return m_prefs.get(); }
    UpdateController* updateController() const { return m_updates; }
    // True once the welcome pages or the main layout are up.
    bool ready() const { return m_ready; }
    QString startError() const { return m_startError; }

signals:
    void started();

private:
    void initialize();
    void showMain();
    void teardown();
    void showStartError(const QString& message);

    StartOptions m_options;
    QStackedWidget* m_stack;
    Spinner* m_spinner;
    std::unique_ptr<ShellPreferences> m_prefs;
    std::unique_ptr<ShellContext> m_ctx;
    QPointer<MainLayout> m_layout;
    QPointer<WelcomePage> m_welcome;
    QPointer<QWidget> m_errorPage;
    UpdateController* m_updates = nullptr;
    UpdateDialog* m_updateDialog = nullptr;
    bool m_ready = false;
    QString m_startError;
};

}  // namespace orvane::desktop
