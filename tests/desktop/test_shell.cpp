// The shell on the offscreen platform: welcome flow, routes, toasts, the
// clear-all confirmation, workspace creation and stage gating.

#include "app/mainwindow.h"
#include "screens/account.h"
#include "screens/dashboard.h"
#include "shell/gatedtabstrip.h"
#include "shell/guidancepanel.h"
#include "shell/mainlayout.h"
#include "shell/nextactionbar.h"
#include "shell/shellcontext.h"
#include "shell/sidebar.h"
#include "shell/stageguard.h"
#include "shell/toaststack.h"
#include "shell/welcomepage.h"
#include "shell/workspacedialog.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace orvane::desktop;

// Qt Test calls each private slot as a test, running init before it and cleanup after it, so every
// test gets its own data directory and window.
class ShellTest : public QObject {
    Q_OBJECT

private:
    // The data directory is created before the window and removed after it, in that order.
    std::unique_ptr<orvane::testing::TempDir> m_dir;
    std::unique_ptr<MainWindow> m_window;

    // When onboarded is true, onboarding is marked complete in the store before the window opens,
    // so the shell skips the welcome pages. The call waits up to ten seconds for ready().
    MainWindow& startWindow(bool onboarded) {
        if (onboarded) {
            // The store handle goes out of scope at the end of this block, before the window opens
            // the same directory.
            auto st = orvane::store::Store::openInDir(m_dir->path());
            orvane::store::AppState(*st).completeOnboarding();
        }
        StartOptions options;
        options.dataDir = m_dir->path();
        m_window = std::make_unique<MainWindow>(options);
        m_window->show();
        m_window->start();
        // qFatal ends the whole test run rather than failing only this test.
        if (!QTest::qWaitFor([&] { return m_window->ready(); }, 10000)) qFatal("window did not start");
        return *m_window;
    }

    // A missing label yields an empty string, so a comparison reports a mismatch instead of
    // dereferencing null.
    static QString findLabelText(QWidget* root, const char* objectName) {
        auto* l = root->findChild<QLabel*>(objectName);
        return l ? l->text() : QString();
    }

private slots:
    void init() { m_dir = std::make_unique<orvane::testing::TempDir>(); }

    void cleanup() {
        // The window is destroyed first, so nothing still uses the directory when it is removed.
        m_window.reset();
        m_dir.reset();
    }

    // Walks the three welcome pages, checking that Back is disabled only on the first page and
    // that Next reads "Get Started" on the last. It then checks that the shell lands on the
    // dashboard with no workspace.
    void welcomeFlowEndsOnDashboardWithoutWorkspace() {
        auto& w = startWindow(false);
        WelcomePage* welcome = w.welcomePage();
        QVERIFY(welcome);
        QCOMPARE(welcome->currentTitle(), QString("Welcome to Orvane Clinical Costing"));
        QVERIFY(!welcome->backButton()->isEnabled());
        QTest::mouseClick(welcome->nextButton(), Qt::LeftButton);
        QCOMPARE(welcome->currentTitle(), QString("Your Data Stays Local"));
        QVERIFY(welcome->backButton()->isEnabled());
        QTest::mouseClick(welcome->nextButton(), Qt::LeftButton);
        QCOMPARE(welcome->currentTitle(), QString("Ready to Start"));
        QCOMPARE(welcome->nextButton()->text(), QString("Get Started"));
        QTest::mouseClick(welcome->nextButton(), Qt::LeftButton);

        // The main layout appears only after the welcome flow finishes, so it is polled for rather
        // than checked once.
        QTRY_VERIFY(w.mainLayout());
        QVERIFY(w.context()->appState().onboardingCompleted());
        QCOMPARE(w.mainLayout()->currentRoute(), QString("/"));
        // The dashboard may be nested inside the route widget or may be the route widget itself,
        // so both are tried.
        auto* dashboard = w.mainLayout()->routeWidget("/")->findChild<DashboardScreen*>();
        if (!dashboard) dashboard = qobject_cast<DashboardScreen*>(w.mainLayout()->routeWidget("/"));
        QVERIFY(dashboard);
        QCOMPARE(dashboard->periodText(),
                 QString("No workspace selected. Create or select a workspace first to set up a new period."));
    }

    // There is one row per workflow stage, named by its id, and only the "setup" stage is expected
    // to be open.
    void freshInstallationLocksEveryStageButSetup_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("open");
        for (const auto& s : orvane::workflow::stages())
            QTest::newRow(s.id) << QString::fromUtf8(s.id) << (std::string_view(s.id) == "setup");
    }

    // Each row starts its own onboarded window, because init and cleanup run around every data
    // row.
    void freshInstallationLocksEveryStageButSetup() {
        QFETCH(QString, stage);
        QFETCH(bool, open);
        auto& w = startWindow(true);
        // The workflow state is computed after start, so the test waits until it has a value.
        QTRY_VERIFY(w.context()->workflowState().has_value());
        QCOMPARE(orvane::workflow::isStageAccessible(w.context()->workflowState(), stage.toStdString()), open);
    }

    void unknownRouteShowsDashboard() {
        auto& w = startWindow(true);
        QTRY_VERIFY(w.mainLayout());
        // A known route is shown first, so the fallback is seen to replace a real route and not
        // just keep the default.
        w.mainLayout()->showRoute("/account");
        QCOMPARE(w.context()->currentRoute(), QString("/account"));
        // An unknown path falls back to "/", and both the layout and the context must agree on it.
        w.context()->navigate("/no-such-place");
        QCOMPARE(w.mainLayout()->currentRoute(), QString("/"));
        QCOMPARE(w.context()->currentRoute(), QString("/"));
    }

    void toastWithDurationZeroStaysUntilDismissed() {
        auto& w = startWindow(true);
        QTRY_VERIFY(w.mainLayout());
        ShellContext& ctx = *w.context();
        ToastStack* stack = w.mainLayout()->toastStack();
        // The last field is the duration: 0 for the sticky toast and 50 for the brief one. Each
        // call returns a fresh id prefixed "toast-".
        const QString sticky = ctx.showToast({{}, ToastType::Info, "Sticky", "stays", 0});
        const QString brief = ctx.showToast({{}, ToastType::Success, "Brief", {}, 50});
        QVERIFY(sticky.startsWith("toast-"));
        QVERIFY(sticky != brief);
        // The stack lists toasts in the order they were shown.
        QCOMPARE(stack->toastIds(), (QStringList{sticky, brief}));
        // The brief one goes by its own timer; the sticky one has none.
        QTRY_COMPARE_WITH_TIMEOUT(stack->toastIds(), QStringList{sticky}, 2000);
        // Dismissal is checked without waiting, so removing a toast must take effect at once.
        ctx.dismissToast(sticky);
        QVERIFY(stack->toastIds().isEmpty());
    }

    // Only the exact text "DELETE" enables the button: no case folding and no trimming of blanks.
    void clearAllConfirmationNeedsExactlyDelete_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing typed") << "" << false;
        QTest::newRow("lower case") << "delete" << false;
        QTest::newRow("trailing blank") << "DELETE " << false;
        QTest::newRow("leading blank") << " DELETE" << false;
        QTest::newRow("short") << "DELET" << false;
        QTest::newRow("exact") << "DELETE" << true;
    }

    void clearAllConfirmationNeedsExactlyDelete() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        auto& w = startWindow(true);
        QTRY_VERIFY(w.mainLayout());
        // Each row builds its own dialog on the running context. setText is used because only the
        // button's response to the text is under test.
        ClearAllDataDialog dialog(*w.context());
        dialog.confirmEdit()->setText(typed);
        QCOMPARE(dialog.confirmButton()->isEnabled(), enabled);
    }

    void clearAllDataRestartsWithEmptyStore() {
        auto& w = startWindow(true);
        QTRY_VERIFY(w.mainLayout());
        // A workspace is created first, so an empty list after the restart shows that the data was
        // cleared.
        QVERIFY(w.context()->appState().createWorkspace("W", "", "DOH-1", "hospital").ok());
        ClearAllDataDialog dialog(*w.context());
        dialog.confirmEdit()->setText("DELETE");
        QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
        // The restart replaces the context; the new one sees no workspace.
        QTRY_VERIFY_WITH_TIMEOUT(w.context() && w.ready() && w.mainLayout() &&
                                     w.context()->appState().workspaces().empty(),
                                 5000);
        // The onboarding flag survives the clear, so the restarted window does not show the
        // welcome pages again.
        QVERIFY(w.context()->appState().onboardingCompleted());
    }

    // Both fields are required, and a facility id made only of blanks counts as empty.
    void workspaceDialogNeedsNameAndFacilityId_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("facilityId");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("name only") << "Al Ain Hospital 2024" << "" << false;
        QTest::newRow("blank facility id") << "Al Ain Hospital 2024" << "   " << false;
        QTest::newRow("facility id only") << "" << "DOH-12345" << false;
        QTest::newRow("both") << "Al Ain Hospital 2024" << "DOH-12345" << true;
    }

    void workspaceDialogNeedsNameAndFacilityId() {
        QFETCH(QString, name);
        QFETCH(QString, facilityId);
        QFETCH(bool, enabled);
        auto& w = startWindow(true);
        QTRY_VERIFY(w.mainLayout());
        WorkspaceDialog dialog(*w.context());
        // The facility type box starts on "hospital" and offers ten choices.
        QCOMPARE(dialog.facilityTypeBox()->currentData().toString(), QString("hospital"));
        QCOMPARE(dialog.facilityTypeBox()->count(), 10);
        // keyClicks types the text key by key, so the button state follows real edits.
        QTest::keyClicks(dialog.nameEdit(), name);
        QTest::keyClicks(dialog.facilityIdEdit(), facilityId);
        QCOMPARE(dialog.createButton()->isEnabled(), enabled);
    }

    // Creating a workspace through the dialog makes it active and saves it in the settings,
    // without yet giving it a period. Adding a 2024 period then opens Cost Centers but leaves GL
    // Entry locked, with a page pointing back to Cost Centers.
    void workspaceCreationThroughDialogUnlocksStages() {
        auto& w = startWindow(true);
        QTRY_VERIFY(w.mainLayout());
        ShellContext& ctx = *w.context();
        WorkspaceDialog dialog(ctx);
        QTest::keyClicks(dialog.nameEdit(), "Al Ain Hospital 2024");
        QTest::keyClicks(dialog.facilityIdEdit(), "DOH-12345");
        QTest::mouseClick(dialog.createButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const auto& active = ctx.appState().activeWorkspace();
        QVERIFY(active.has_value());
        QCOMPARE(QString::fromStdString(active->name), QString("Al Ain Hospital 2024"));
        QCOMPARE(QString::fromStdString(active->facilityId), QString("DOH-12345"));
        // value_or("") turns a missing saved id into a mismatch instead of a crash.
        QCOMPARE(orvane::store::getSettings(ctx.store()).activeWorkspaceId.value_or(""), active->id);
        QVERIFY(!ctx.appState().stagePeriod().has_value());

        // With a period, Cost Centers opens and GL Entry shows its locked page.
        const auto period = orvane::store::findOrCreatePeriod(ctx.store(), active->id, 2024);
        ctx.appState().setActivePeriod(period);
        // Notifying the change starts a recompute, so stages are checked only once the state is
        // settled and no computation is running.
        ctx.notifyWorkspaceChanged();
        QTRY_VERIFY(ctx.workflowSettled() && !ctx.workflowComputing());
        QVERIFY(orvane::workflow::isStageAccessible(ctx.workflowState(), "cost-centers"));
        QVERIFY(!orvane::workflow::isStageAccessible(ctx.workflowState(), "gl"));

        // The GL route is wrapped in a StageGuard, whose mode is polled because it follows the
        // recomputed state.
        w.mainLayout()->showRoute("/gl-accounts");
        auto* guard = qobject_cast<StageGuard*>(w.mainLayout()->routeWidget("/gl-accounts"));
        QVERIFY(guard);
        QTRY_COMPARE(guard->mode(), StageGuard::Mode::Locked);
        QCOMPARE(findLabelText(guard, "lockedHeading"), QString("GL Entry Locked"));
        QCOMPARE(findLabelText(guard, "lockedMessage"), QString("Create cost centers first"));
        QStringList texts;
        // All label texts are gathered because the stage title and bucket labels are looked up by
        // text rather than by object name.
        for (const auto* l : guard->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains("GL Entry  (Stage i)"));
        QVERIFY(texts.contains("Costing"));  // no DoH stage applies
        QCOMPARE(findLabelText(guard, "blockerMark"), QString("Complete this first"));
        auto* action = guard->findChild<QPushButton*>("lockedAction");
        QVERIFY(action);
        QCOMPARE(action->text(), QString("Go to Cost Centers"));
        // The locked page's action navigates to the stage that blocks it.
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(w.mainLayout()->currentRoute(), QString("/cost-centers"));
    }

    // Cases for nextActionView. The bar is hidden with no workspace and on /setup. On the action's
    // own path or below it, the bar keeps the general message and drops the button. With no action
    // and 100% progress, it shows the completion message.
    void nextActionBarOnStageRoutes_data() {
        QTest::addColumn<bool>("hasWorkspace");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("actionPath");  // empty: no next action
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("button");
        const QString next = "Run cost allocation";
        const QString carryOn = "Continue through the workflow stages to complete your costing submission.";
        QTest::newRow("no workspace") << false << "/gl-accounts" << "/allocation" << 50 << false << "" << false;
        QTest::newRow("setup has no bar") << true << "/setup" << "/allocation" << 50 << false << "" << false;
        QTest::newRow("stage route") << true << "/gl-accounts" << "/allocation" << 50 << true << next << true;
        QTest::newRow("already there") << true << "/allocation" << "/allocation" << 50 << true << carryOn << false;
        QTest::newRow("below the route") << true << "/allocation/results" << "/allocation" << 50 << true << carryOn
                                         << false;
        QTest::newRow("all done") << true << "/submission" << "" << 100 << true
                                  << "Workflow complete! Your submission is ready." << false;
    }

    void nextActionBarOnStageRoutes() {
        QFETCH(bool, hasWorkspace);
        QFETCH(QString, route);
        QFETCH(QString, actionPath);
        QFETCH(int, progress);
        QFETCH(bool, visible);
        QFETCH(QString, message);
        QFETCH(bool, button);
        std::optional<orvane::workflow::NextAction> action;
        // A Blocking action to actionPath is built only when the row names one; otherwise the view
        // gets no action at all.
        if (!actionPath.isEmpty())
            action = orvane::workflow::NextAction{"Run cost allocation", "Go to Allocation", actionPath.toStdString(),
                                                  std::nullopt, orvane::workflow::Severity::Blocking};
        const auto view = nextActionView(hasWorkspace, route, action, progress);
        QCOMPARE(view.visible, visible);
        QCOMPARE(view.message, message);
        QCOMPARE(view.action.has_value(), button);
    }

    void guidancePanelPlacementAndUnknownCode() {
        // For a 1000-wide window, an anchor near the right edge is pulled in to 632, one at 0 is
        // held at 8, and one at 100 sits 8 to its left.
        QCOMPARE(guidancePanelLeft(980, 1000), 632);
        QCOMPARE(guidancePanelLeft(0, 1000), 8);
        QCOMPARE(guidancePanelLeft(100, 1000), 92);

        QWidget window;
        window.resize(1000, 600);
        // An unrecognised code gives a trigger with no entry that stays hidden. The known code is
        // given with blanks and in lower case to show it is trimmed and upper-cased.
        auto* unknown = new GuidanceTrigger("NOT_A_CODE", {}, &window);
        auto* known = new GuidanceTrigger("  gl_preflight_period ", {}, &window);
        // Placing the trigger near the right edge makes the panel land on the clamped 632
        // position.
        known->move(960, 20);
        window.show();
        QVERIFY(!unknown->hasEntry());
        QVERIFY(!unknown->isVisible());
        QVERIFY(known->isVisible());
        QCOMPARE(known->accessibleName(), QString("Explain GL_PREFLIGHT_PERIOD"));
        known->setFocus();
        // Focusing the trigger opens the panel, which is created afterwards and so is polled for.
        // The panel then sits 8 pixels below the trigger.
        QTRY_VERIFY(known->panel());
        QCOMPARE(known->panel()->width(), kGuidancePanelWidth);
        QCOMPARE(known->panel()->x(), 632);
        QCOMPARE(known->panel()->y(), 20 + known->height() + 8);
    }

    void lockedTabDoesNotOpen() {
        GatedTabStrip strip;
        strip.resize(600, 40);
        strip.show();
        // Each tab uses its id as its label, and the first tab added, import, is current.
        for (const char* id : {"import", "clinicians", "generate", "review"}) strip.addTab(id, id);
        orvane::workflow::WorkflowState s;
        // Claims are imported but both clinicians are unmapped. That puts clinicians in Warning
        // and locks generate.
        s.hasWorkspace = s.hasCostingPeriod = true;
        s.hasClaimsImported = true;
        s.clinicianCount = 2;
        s.unmappedClinicianCount = 2;
        strip.applyWorkflowGating(s);
        QCOMPARE(strip.tabStatus("generate"), orvane::workflow::StageStatus::Locked);
        QCOMPARE(strip.tabStatus("clinicians"), orvane::workflow::StageStatus::Warning);
        // Selecting a locked tab is refused with false and leaves the current tab unchanged.
        QVERIFY(!strip.setCurrentTab("generate"));
        QCOMPARE(strip.currentTab(), QString("import"));

        auto* generate = strip.findChild<QToolButton*>("tab-generate");
        // Clicking a locked tab also keeps the current tab, but opens a popup whose button goes to
        // the blocking tab.
        QTest::mouseClick(generate, Qt::LeftButton);
        QCOMPARE(strip.currentTab(), QString("import"));
        QVERIFY(strip.lockPopup());
        auto* go = strip.lockPopup()->findChild<QPushButton*>("tabLockAction");
        QVERIFY(go);
        QCOMPARE(go->text(), QString("Go to Clinician Mapping \u2192"));
        QTest::mouseClick(go, Qt::LeftButton);
        QCOMPARE(strip.currentTab(), QString("clinicians"));
    }
};

QTEST_MAIN(ShellTest)
#include "test_shell.moc"
