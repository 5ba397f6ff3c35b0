// The Setup screen on the offscreen platform: the wizard's steps, completing
// into the summary, a failed save, the period controls and the workflow links.

#include "ledger/costcenters.h"
#include "shell/shellcontext.h"
#include "stages/setup/setupscreen.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace orvane;
using namespace orvane::desktop;
using ledger::SetupPage;

class SetupScreenTest : public QObject {
    Q_OBJECT

private:
    // Each test gets its own temporary directory, so the store opened in it starts empty and no
    // data carries over between tests.
    std::unique_ptr<testing::TempDir> m_dir;
    std::unique_ptr<ShellContext> m_ctx;
    // The screen is built on a reference to the context. It must be reset before the context, as
    // cleanup does.
    std::unique_ptr<SetupScreen> m_screen;
    // Collects every toast the context emits during one test. The list is cleared in init.
    QList<Toast> m_toasts;

    // Creating a workspace alone does not change the screen. The app state has to reload its
    // workspaces and the screen has to reload before it leaves the NoWorkspace page.
    void addWorkspace() {
        QVERIFY(m_ctx->appState().createWorkspace("Al Noor", "", "MF1", "hospital").ok());
        m_ctx->appState().loadWorkspaces();
        m_screen->reload();
    }
    // Rebuilt parts of the page are deleted later; drop them first so that only the shown ones are found.
    template <class T>
    T* child(const char* name) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_screen->findChild<T*>(name);
    }
    QString text(const char* labelName) const {
        auto* l = child<QLabel>(labelName);
        return l ? l->text() : QString();
    }
    // Fails the test with the button's name when no shown button matches, instead of clicking a
    // null pointer.
    void click(const char* buttonName) {
        auto* b = child<QPushButton>(buttonName);
        QVERIFY2(b, buttonName);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Requires addWorkspace first. It jumps straight to step 4 and saves, and the test stops here
    // unless the screen has moved to the Summary page.
    void complete() {
        m_screen->goToStep(4);
        m_screen->saveAndComplete();
        QCOMPARE(m_screen->page(), SetupPage::Summary);
    }

private slots:
    void init() {
        m_dir = std::make_unique<testing::TempDir>();
        m_ctx = std::make_unique<ShellContext>(store::Store::openInDir(m_dir->path()));
        m_ctx->appState().initialize();
        m_ctx->appState().loadWorkspaces();
        m_toasts.clear();
        // Toasts are captured through the signal, so tests can check their type, title and message
        // after the fact.
        connect(m_ctx.get(), &ShellContext::toastShown, this, [this](const Toast& t) { m_toasts << t; });
        m_screen = std::make_unique<SetupScreen>(*m_ctx);
    }

    void cleanup() {
        // Resets in reverse order of construction, so nothing outlives what it refers to.
        m_screen.reset();
        m_ctx.reset();
        m_dir.reset();
    }

    void withoutWorkspaceAsksForOne() {
        QCOMPARE(m_screen->page(), SetupPage::NoWorkspace);
        addWorkspace();
        QCOMPARE(m_screen->page(), SetupPage::Wizard);
        // A new wizard defaults to the previous calendar year; for example, in 2025 it starts at
        // 2024.
        QCOMPARE(m_screen->wizard().costingYear, QDate::currentDate().year() - 1);
    }

    void customYear_data() {
        QTest::addColumn<QString>("typed");
        // A year of 0 marks rows where the typed text is rejected and the wizard keeps the year it
        // had before.
        QTest::addColumn<int>("year");  // 0: the previous year stays
        QTest::addColumn<QString>("error");
        QTest::newRow("before 2000") << "1999" << 0 << "Year must be between 2000 and 2100.";
        QTest::newRow("not a whole year") << "2024.5" << 0 << "Enter a valid year (e.g., 2024).";
        QTest::newRow("valid") << "2024" << 2024 << "";
    }

    void customYear() {
        QFETCH(QString, typed);
        QFETCH(int, year);
        QFETCH(QString, error);
        addWorkspace();
        const int before = m_screen->wizard().costingYear;
        auto* field = child<QLineEdit>("customYear");
        QVERIFY(field);
        field->setText(typed);
        // Emits the line edit's signal directly, which reaches the screen's handler the same way
        // pressing Enter would.
        QMetaObject::invokeMethod(field, "returnPressed");
        QCOMPARE(m_screen->wizard().costingYear, year ? year : before);
        auto* errorLine = child<QLabel>("customYearError");
        // In the valid case the error label may not exist at all or may just be hidden; both count
        // as no error shown.
        if (error.isEmpty()) QVERIFY(!errorLine || errorLine->isHidden());
        else QCOMPARE(errorLine->text(), error);
    }

    void removedSuggestionComesBackWithFreshSuggestions() {
        addWorkspace();
        m_screen->goToStep(3);
        QVERIFY(child<QPushButton>("remove-Genmed"));
        click("remove-Genmed");
        QVERIFY(!child<QPushButton>("remove-Genmed"));
        // Removing Genmed drops the suggested final list from 12 to 11.
        QCOMPARE(m_screen->wizard().suggestedFinal.size(), std::size_t(11));
        m_screen->goToStep(4);
        // Leaving step 3 and coming back regenerates the suggestions, so the removed entry returns
        // and the count is back to 12.
        m_screen->goToStep(3);
        QVERIFY(child<QPushButton>("remove-Genmed"));
        QCOMPARE(m_screen->wizard().suggestedFinal.size(), std::size_t(12));
    }

    void catalogBrowserAddsEntriesTheListsLack() {
        addWorkspace();
        m_screen->goToStep(3);
        click("remove-OH-FIN");
        click("browseCatalog");
        auto* tabs = child<QTabWidget>("catalogTabs");
        QVERIFY(tabs);
        // The second tab counts catalog entries missing from the overhead list; after removing
        // OH-FIN that is exactly 1.
        QCOMPARE(tabs->tabText(1), QString("Overhead Cost Centers (1)"));
        QCOMPARE(text("catalogFooter"), QString("12 final + 25 overhead selected"));
        click("add-OH-FIN");
        QCOMPARE(child<QTabWidget>("catalogTabs")->tabText(1), QString("Overhead Cost Centers (0)"));
        QCOMPARE(text("catalogFooter"), QString("12 final + 26 overhead selected"));
        // An entry added from the browser is appended at the end of the overhead list and tagged
        // as coming from the catalog.
        QCOMPARE(m_screen->wizard().suggestedOverhead.back().source, ledger::SuggestionSource::Catalog);
    }

    void completingShowsTheSummary() {
        addWorkspace();
        m_screen->wizard().costingYear = 2024;
        complete();
        // 38 is the 12 final plus 26 overhead suggestions written by the save, and the store count
        // on the next line must agree with the shown figure.
        QCOMPARE(text("figureCostCenters"), QString("38"));
        QCOMPARE(text("figureActivePeriod"), QString("2024"));
        QCOMPARE(ledger::countCostCenters(m_ctx->store(), m_ctx->appState().activeWorkspace()->id), 38);
    }

    void failedSaveIsShownAndKeepsTheWizard() {
        addWorkspace();
        const auto id = m_ctx->appState().activeWorkspace()->id;
        m_screen->goToStep(4);
        // Submitted elsewhere while the wizard was open.
        QVERIFY(m_ctx->appState().updateWorkspace(id, store::Json{{"status", "submitted"}}).ok());
        m_screen->saveAndComplete();
        QCOMPARE(m_screen->page(), SetupPage::Wizard);
        QCOMPARE(m_screen->wizard().step, 4);
        // The failure appears twice, as one error toast and in the page's saveError label, and the
        // wizard stays on step 4.
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts[0].type, ToastType::Error);
        QCOMPARE(m_toasts[0].title, QString("Setup not saved"));
        QCOMPARE(m_toasts[0].message, QString("Workspace is locked"));
        QCOMPARE(text("saveError"), QString("Workspace is locked"));
        // A failed save writes no cost centers at all.
        QCOMPARE(ledger::countCostCenters(m_ctx->store(), id), 0);
    }

    void createActivateSwitchesThePeriod() {
        addWorkspace();
        m_screen->wizard().costingYear = 2024;
        complete();
        // This field exists only on the Summary page, which is why complete() runs first.
        child<QLineEdit>("newYear")->setText("2023");
        click("createActivate");
        // Polls until the figure shows the new year, in case the update is handled after queued
        // events. Two periods then exist: 2024 from setup and the new 2023.
        QTRY_COMPARE(text("figureActivePeriod"), QString("2023"));
        QCOMPARE(store::listPeriods(m_ctx->store(), m_ctx->appState().activeWorkspace()->id).size(), std::size_t(2));
        QCOMPARE(m_toasts.last().title, QString("Active period set"));
        QCOMPARE(m_toasts.last().message, QString("Now working on 2023."));
    }

    void rerunEmptiesTheRegisterAndReturnsToTheWizard() {
        addWorkspace();
        complete();
        click("rerunSetup");
        QCOMPARE(m_screen->page(), SetupPage::Wizard);
        QCOMPARE(m_screen->wizard().step, 1);
        // Counts cost centers across the whole store, not just this workspace, so rerunning setup
        // must leave none behind.
        QCOMPARE(m_ctx->store().countAll<store::CostCenter>(), 0);
    }

    void workflowSteps_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("text");
        QTest::newRow("setup") << "workflowStep-setup" << "/setup" << "Configure cost centers";
        QTest::newRow("gl") << "workflowStep-gl" << "/gl-accounts" << "Stage i: Identify expenses";
        QTest::newRow("allocation") << "workflowStep-allocation" << "/allocation" << "Stage iii: Allocate overheads";
        QTest::newRow("products") << "workflowStep-products" << "/products" << "Stage iv: Define products & RVUs";
        QTest::newRow("encounters") << "workflowStep-encounters" << "/encounters" << "Stage v: Allocate to patients";
        QTest::newRow("reconciliation") << "workflowStep-reconciliation" << "/reconciliation"
                                        << "Stage vi: Review & reconcile";
        QTest::newRow("submission") << "workflowStep-submission" << "/submission" << "Submit to DOH Shafafiya";
    }

    void workflowSteps() {
        QFETCH(QString, button);
        QFETCH(QString, route);
        QFETCH(QString, text);
        addWorkspace();
        complete();
        // The workflow buttons belong to the Summary page, which complete() has just built.
        auto* b = m_screen->findChild<QPushButton*>(button);
        QVERIFY(b);
        // The step's text lives in a label inside the button. The check uses contains, so the
        // label may hold more than the expected phrase.
        const auto* label = b->findChild<QLabel*>();
        QVERIFY(label);
        QVERIFY2(label->text().contains(text), qPrintable(label->text()));
        QSignalSpy spy(m_ctx.get(), &ShellContext::navigationRequested);
        QTest::mouseClick(b, Qt::LeftButton);
        // A click must request navigation exactly once, and the request's first argument must be
        // the step's route.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), route);
    }
};

QTEST_MAIN(SetupScreenTest)
#include "test_setupscreen.moc"
