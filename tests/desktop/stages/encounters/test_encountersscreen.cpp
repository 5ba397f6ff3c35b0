// The Encounters stage and its Import Claims tab on the offscreen platform.

#include "claims/clinicianmappings.h"
#include "claims/encounterminutes.h"
#include "shell/gatedtabstrip.h"
#include "shell/shellcontext.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/generateencounterstab.h"
#include "stages/encounters/importclaimstab.h"
#include "stages/encounters/resetencountersdialog.h"
#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/workspaces.h"
#include "support/claimfiles.h"
#include "support/encounterworkspace.h"
#include "support/tempdir.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// Drives the Encounters stage screen: its tab strip and the gating of tabs, the header counts,
// claims import on a worker, and the reset dialog. Fixture opens a store in a temporary directory
// and creates one active workspace. The later tests use EncounterWorkspace instead; its settle()
// lets workflow state recompute before tab statuses are read. Results are awaited with QTRY macros
// or a signal spy because the screen loads and writes in the background. writeFile writes raw
// bytes into the temporary directory and returns the path as the QString the import tab takes.
QString writeFile(const testing::TempDir& dir, const QString& name, const std::string& content) {
    const QString path = QString::fromStdString((dir.path() / name.toStdString()).string());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content.data(), static_cast<qint64>(content.size()));
    return path;
}

// Members initialise in declaration order, so dir exists before ctx opens the store inside it.
struct Fixture {
    testing::TempDir dir;
    ShellContext ctx{store::Store::openInDir(dir.path())};
    Fixture() {
        ctx.appState().initialize();
        auto ws = ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        // Reloading after creation makes the new workspace the active one that activeWorkspace()
        // returns below.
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
        // The five tab IDs come in strip order; import starts selected, and the header is empty
        // because no claims are stored yet.
        QCOMPARE(screen.tabs()->strip()->tabIds(),
                 QStringList({"import", "prefix", "clinicians", "generate", "review"}));
        QCOMPARE(screen.tabs()->currentTab(), QString("import"));
        QVERIFY(screen.headerText().isEmpty());
    }

    // A clinician added by hand has a mapping row without a specialty and is not counted as mapped.
    void headerCountsOnlyCliniciansWithASpecialty() {
        Fixture f;
        const auto ws = f.ctx.appState().activeWorkspace()->id;
        store::Claim claim;
        // A net of 1234.5 is expected to show as "AED 1,234.50", with a thousands separator and
        // two decimals.
        claim.id = ws + "-cimp-1-C1";
        claim.workspaceId = ws;
        claim.importId = "cimp-1";
        claim.claimId = "C1";
        claim.net = 1234.5;
        f.ctx.store().putRecord(claim);
        store::ClinicianMapping mapped;
        mapped.id = "cmap-1";
        mapped.workspaceId = ws;
        mapped.clinicianId = "D1";
        mapped.specialty = "General Medicine";
        // The copy keeps the workspace but gets its own ID and an empty specialty, like a
        // clinician added by hand.
        store::ClinicianMapping byHand = mapped;
        byHand.id = "cmap-2";
        byHand.clinicianId = "D2";
        byHand.specialty = "";
        f.ctx.store().putRecords(std::vector<store::ClinicianMapping>{mapped, byHand});
        EncountersScreen screen(f.ctx);
        // reloadHeader loads in the background, so the header text is polled rather than read at
        // once.
        screen.reloadHeader();
        QTRY_COMPARE_WITH_TIMEOUT(screen.headerText(), QString("1 claims in database"), 20000);
        QCOMPARE(screen.mappedCliniciansText(), QString("1"));
        QCOMPARE(screen.totalNetText(), QString("AED 1,234.50"));
    }

    void importRunsOnAWorkerAndShowsTheResult() {
        Fixture f;
        EncountersScreen screen(f.ctx);
        screen.show();
        auto* tab = screen.importTab();
        tab->setSelectedFiles({writeFile(f.dir, "claims.xml", testing::submissionOf(3))});
        // running() is still true right after startImport returns, which shows the import did not
        // finish on the GUI thread.
        tab->startImport();
        QVERIFY(tab->running());
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 20000);
        QCOMPARE(tab->resultTitle(), QString("Import Successful"));
        // The first result line, 3, matches the three claims from submissionOf(3) and the store
        // count checked below.
        QCOMPARE(tab->resultLines().mid(0, 2), QStringList({"3", "1"}));
        QCOMPARE(screen.tabs()->currentTab(), QString("prefix"));  // clinicians were found
        QCOMPARE(f.ctx.store().countAll<store::Claim>(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(screen.headerText(), QString("3 claims in database"), 20000);
        // 421.50 is the summed net of the three generated claims.
        QCOMPARE(screen.totalNetText(), QString("AED 421.50"));

        // ORVANE_SCREENSHOT_DIR keeps pictures of the result for a look by eye.
        if (qEnvironmentVariableIsSet("ORVANE_SCREENSHOT_DIR")) {
            // The tab is switched back and two more files are selected so the picture shows the
            // import tab's file list; those files are only listed, never imported.
            screen.tabs()->setCurrentTab("import");
            screen.resize(1100, 820);
            tab->setSelectedFiles({writeFile(f.dir, "more.xml.gz", "x"), writeFile(f.dir, "other.zip", "x")});
            screen.grab().save(qEnvironmentVariable("ORVANE_SCREENSHOT_DIR") + "/encounters-import.png");
        }
    }

    // Tabs 3 to 5 open as the stage's data arrives: claims, then a mapping row
    // for every imported clinician, then encounters.
    void tabsOpenAsTheDataArrives() {
        testing::EncounterWorkspace w;
        EncountersScreen screen(w.ctx);
        auto* strip = screen.tabs()->strip();
        const auto status = [&](const char* id) { return strip->tabStatus(id); };
        // Statuses are read only after settle, once workflow state has been recomputed for the
        // current data.
        w.settle();
        QCOMPARE(status("clinicians"), workflow::StageStatus::Locked);
        QCOMPARE(status("generate"), workflow::StageStatus::Locked);
        // setCurrentTab returns false for a locked tab, leaving the selection unchanged.
        QVERIFY(!screen.tabs()->setCurrentTab("review"));

        w.importClaims({{.id = "C1", .clinician = "GD1001"}, {.id = "C2", .clinician = "D3003"}});
        // With claims and a final cost centre present, the lock reason for generate counts the two
        // unmapped clinicians.
        w.addFinalCostCenter("OP1", "Outpatient Clinic", "OP");
        w.settle();
        QCOMPARE(status("clinicians"), workflow::StageStatus::Warning);
        QCOMPARE(status("generate"), workflow::StageStatus::Locked);
        QCOMPARE(QString::fromStdString(workflow::getTabLockReason(w.ctx.workflowState(), "generate")->message),
                 QString("2 clinicians need mapping"));

        // Mapping both clinicians clears that count, so generate opens while review stays locked
        // until encounters exist.
        for (const char* id : {"GD1001", "D3003"}) {
            auto r = claims::mapClinicianManually(w.ctx.store(), w.ws, id, "General Medicine", std::nullopt);
            QVERIFY(r.ok());
        }
        w.settle();
        QVERIFY(screen.tabs()->setCurrentTab("generate"));
        QCOMPARE(status("review"), workflow::StageStatus::Locked);

        auto* generate = screen.generateTab();
        // The generate tab's own load is waited on first, then the run, then the workflow
        // recompute; only after all three may review be selected.
        QTRY_VERIFY_WITH_TIMEOUT(!generate->busy(), 20000);
        generate->generate();
        QTRY_VERIFY_WITH_TIMEOUT(!generate->busy(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.ctx.workflowComputing(), 20000);
        QCOMPARE(generate->lastResult()->encountersCreated, 2);
        QVERIFY(screen.tabs()->setCurrentTab("review"));
    }

    // The reset asks for exactly "DELETE", clears claims, mappings and
    // encounters, and leaves the minutes records.
    void resetNeedsDeleteAndKeepsMinutes() {
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1001"}, {.id = "C2", .clinician = "GD1002"}});
        QVERIFY(claims::mapClinicianManually(w.ctx.store(), w.ws, "GD1001", "General Medicine", std::nullopt).ok());
        store::EncounterMinutes minutes;
        minutes.claimId = "C1";
        minutes.icuMinutes = 90;
        // saveEncounterMinutes returns how many records it saved, here 1.
        QCOMPARE(claims::saveEncounterMinutes(w.ctx.store(), w.ws, {minutes}), 1);
        w.settle();
        EncountersScreen screen(w.ctx);
        screen.reloadHeader();
        QTRY_COMPARE_WITH_TIMEOUT(screen.headerText(), QString("2 claims in database"), 20000);
        // isVisibleTo is used because the screen is never shown; the button is visible once claims
        // exist.
        QVERIFY(screen.resetButton()->isVisibleTo(&screen));

        screen.openResetDialog();
        // The dialog is created after a background count, so the pointer is polled until it is
        // set.
        QTRY_VERIFY_WITH_TIMEOUT(screen.resetDialog() != nullptr, 20000);
        auto* dialog = screen.resetDialog();
        // The counts come from the data: 2 imported claims, and 0 encounters because none were
        // generated.
        QCOMPARE(dialog->items(),
                 QStringList({"2 imported claims", "All clinician specialty mappings", "0 generated encounters"}));
        // The match is exact: case and any leading or trailing space keep the button disabled;
        // QVERIFY2 reports which string failed.
        for (const char* typed : {"delete", "DELETE ", " DELETE", "DELET"}) {
            dialog->confirmEdit()->setText(typed);
            QVERIFY2(!dialog->resetButton()->isEnabled(), typed);
        }
        dialog->confirmEdit()->setText("DELETE");
        QVERIFY(dialog->resetButton()->isEnabled());
        // The spy is attached before the click so the signal cannot be emitted before it is
        // watched.
        QSignalSpy finished(&screen, &EncountersScreen::resetFinished);
        dialog->resetButton()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(w.ctx.store().countAll<store::Claim>(), 0);
        QCOMPARE(w.ctx.store().countAll<store::ClinicianMapping>(), 0);
        // One minutes record remains, matching the single record saved above.
        QCOMPARE(w.ctx.store().countAll<store::EncounterMinutes>(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(screen.headerText().isEmpty(), 20000);
        // The dialog closes once the reset is done, and resetDialog() goes back to null.
        QTRY_VERIFY_WITH_TIMEOUT(screen.resetDialog() == nullptr, 20000);
    }
};

QTEST_MAIN(EncountersScreenTest)
#include "test_encountersscreen.moc"
