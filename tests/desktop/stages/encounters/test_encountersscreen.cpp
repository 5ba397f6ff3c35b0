// The Encounters stage and its Import Claims tab on the offscreen platform.

#include "shell/gatedtabstrip.h"
#include "shell/shellcontext.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/importclaimstab.h"
#include "store/records/claimrecords.h"
#include "store/workspaces.h"
#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <QFile>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

namespace {

QString writeFile(const testing::TempDir& dir, const QString& name, const std::string& content) {
    const QString path = QString::fromStdString((dir.path() / name.toStdString()).string());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content.data(), static_cast<qint64>(content.size()));
    return path;
}

struct Fixture {
    testing::TempDir dir;
    ShellContext ctx{store::Store::openInDir(dir.path())};
    Fixture() {
        ctx.appState().initialize();
        auto ws = ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        ctx.appState().loadWorkspaces();
    }
};

}  // namespace

class EncountersScreenTest : public QObject {
    Q_OBJECT
private slots:
    void frameAndTabs() {
        Fixture f;
        EncountersScreen screen(f.ctx);
        QCOMPARE(screen.tabs()->strip()->tabIds(),
                 QStringList({"import", "prefix", "clinicians", "generate", "review"}));
        QCOMPARE(screen.tabs()->currentTab(), QString("import"));
        QVERIFY(screen.headerText().isEmpty());
    }

    void importRunsOnAWorkerAndShowsTheResult() {
        Fixture f;
        EncountersScreen screen(f.ctx);
        screen.show();
        auto* tab = screen.importTab();
        tab->setSelectedFiles({writeFile(f.dir, "claims.xml", testing::submissionOf(3))});
        tab->startImport();
        QVERIFY(tab->running());
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 20000);
        QCOMPARE(tab->resultTitle(), QString("Import Successful"));
        QCOMPARE(tab->resultLines().mid(0, 2), QStringList({"3", "1"}));
        QCOMPARE(screen.tabs()->currentTab(), QString("prefix"));  // clinicians were found
        QCOMPARE(f.ctx.store().countAll<store::Claim>(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(screen.headerText(), QString("3 claims in database"), 20000);
        QCOMPARE(screen.totalNetText(), QString("AED 421.50"));

        // ORVANE_SCREENSHOT_DIR keeps pictures of the result for a look by eye.
        if (qEnvironmentVariableIsSet("ORVANE_SCREENSHOT_DIR")) {
            screen.tabs()->setCurrentTab("import");
            screen.resize(1100, 820);
            tab->setSelectedFiles({writeFile(f.dir, "more.xml.gz", "x"), writeFile(f.dir, "other.zip", "x")});
            screen.grab().save(qEnvironmentVariable("ORVANE_SCREENSHOT_DIR") + "/encounters-import.png");
        }
    }
};

QTEST_MAIN(EncountersScreenTest)
#include "test_encountersscreen.moc"
