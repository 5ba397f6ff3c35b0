// The Setup screen on the offscreen platform: wizard to summary and back.

#include "shell/shellcontext.h"
#include "stages/setup/setupscreen.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

class SetupScreenTest : public QObject {
    Q_OBJECT
private slots:
    void wizardCompletesAndSummaryManagesPeriods() {
        testing::TempDir dir;
        ShellContext ctx(store::Store::openInDir(dir.path()));
        ctx.appState().initialize();
        ctx.appState().loadWorkspaces();
        SetupScreen screen(ctx);
        QCOMPARE(screen.mode(), QString("no-workspace"));

        QVERIFY(ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital").ok());
        screen.reload();
        QCOMPARE(screen.mode(), QString("wizard"));
        QCOMPARE(screen.wizard().costingYear, QDate::currentDate().year() - 1);

        // An invalid custom year shows the message and keeps the year.
        auto* custom = screen.findChild<QLineEdit*>("customYear");
        QVERIFY(custom);
        custom->setText("1999");
        QMetaObject::invokeMethod(custom, "returnPressed");
        auto* error = screen.findChild<QLabel*>("customYearError");
        QCOMPARE(error->text(), QString("Year must be between 2000 and 2100."));
        QCOMPARE(screen.wizard().costingYear, QDate::currentDate().year() - 1);
        custom->setText("2024");
        QMetaObject::invokeMethod(custom, "returnPressed");
        QCOMPARE(screen.wizard().costingYear, 2024);

        screen.goToStep(4);
        QCOMPARE(screen.wizard().suggestedFinal.size(), std::size_t(12));
        screen.saveAndComplete();
        QCOMPARE(screen.mode(), QString("summary"));
        QCOMPARE(screen.findChild<QLabel*>("figureCostCenters")->text(), QString("38"));
        QCOMPARE(screen.findChild<QLabel*>("figureActivePeriod")->text(), QString("2024"));

        auto* year = screen.findChild<QLineEdit*>("newYear");
        year->setText("2023");
        QTest::mouseClick(screen.findChild<QPushButton*>("createActivate"), Qt::LeftButton);
        QTRY_COMPARE(screen.findChild<QLabel*>("figureActivePeriod")->text(), QString("2023"));
        QCOMPARE(store::listPeriods(ctx.store(), ctx.appState().activeWorkspace()->id).size(), std::size_t(2));

        QTest::mouseClick(screen.findChild<QPushButton*>("rerunSetup"), Qt::LeftButton);
        QCOMPARE(screen.mode(), QString("wizard"));
        QCOMPARE(ctx.store().countAll<store::CostCenter>(), 0);
    }
};

QTEST_MAIN(SetupScreenTest)
#include "test_setupscreen.moc"
