// The Encounters tab "4. Generate Encounters" on the offscreen platform: the
// overview, a generation through the worker, the period filter and the
// missing cost centres.

#include "claims/clinicianmappings.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/generateencounterstab.h"
#include "store/records/claimrecords.h"
#include "support/encounterworkspace.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// Maps each listed clinician id by hand to General Medicine with no sub-specialty (std::nullopt),
// so generation can give its claims a specialty.
void mapAll(testing::EncounterWorkspace& w, std::initializer_list<const char*> ids) {
    for (const char* id : ids) QVERIFY(claims::mapClinicianManually(w.ctx.store(), w.ws, id, "General Medicine", std::nullopt).ok());
}

// Polls busy() for up to 20 s while events are processed, so results the worker posts back to the
// tab can arrive before the test checks them.
void waitIdle(GenerateEncountersTab* tab) { QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000); }

}  // namespace

class GenerateEncountersTabTest : public QObject {
    Q_OBJECT
private slots:
    // remainingSeconds estimates elapsed / fraction done minus elapsed, rounded up, and gives
    // nothing until more than 5 s have passed and more than 5 % is done. For example, 7 s at 30 of
    // 100 gives 7 / 0.3 = 23.33, minus 7 is 16.33, so 17. A total of 0 also gives nothing.
    void elapsedAndRemainingTimes() {
        const struct {
            std::int64_t elapsedMs, done, total;
            std::optional<std::int64_t> remaining;
        } cases[] = {
            {10'000, 50, 100, 10},          // half done in 10 s: 10 s to go
            {6'000, 40, 100, 9},            // 6 / 0.4 - 6 = 9
            {7'000, 30, 100, 17},           // 16.33 s rounds up
            {5'000, 50, 100, std::nullopt},  // not more than 5 s yet
            {60'000, 5, 100, std::nullopt},  // not more than 5 % yet
            {60'000, 0, 0, std::nullopt},    // nothing reported
        };
        for (const auto& c : cases) QCOMPARE(remainingSeconds(c.elapsedMs, c.done, c.total), c.remaining);
        // minutesSeconds shows whole seconds alone under a minute and minutes with seconds above
        // it: 125 s is 2 minutes and 5 seconds.
        QCOMPARE(minutesSeconds(42), QString("42s"));
        QCOMPARE(minutesSeconds(125), QString("2m 5s"));
    }

    // Three claims from two clinicians with only GD1 mapped gives "1 / 2 (1 unmapped)". Two final
    // cost centres with only one bucket gives "2 final (1 with buckets)". Only the line endings
    // are compared, so any prefix before the figures is free to change.
    void overviewChecklist() {
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1"}, {.id = "C2", .clinician = "GD2"}, {.id = "C3", .clinician = "GD1"}});
        mapAll(w, {"GD1"});
        w.addFinalCostCenter("OP1", "Outpatient Clinic", "OP");
        // Stored as a raw record rather than through addFinalCostCenter, which always takes a
        // bucket, so that this final cost centre has none and is left out of "with buckets".
        store::CostCenter noBucket;
        noBucket.id = "cc-W1";
        noBucket.workspaceId = w.ws;
        noBucket.code = "W1";
        noBucket.name = "Ward";
        noBucket.type = "final";
        w.ctx.store().putRecord(noBucket);
        // The tab comes from the screen that owns it. reload() loads on the worker, so waitIdle
        // must pass before any text is read.
        EncountersScreen screen(w.ctx);
        auto* tab = screen.generateTab();
        tab->reload();
        waitIdle(tab);
        const QStringList lines = tab->checklistLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("Claims imported: 3"));
        QVERIFY(lines[1].endsWith("Clinicians mapped: 1 / 2 (1 unmapped)"));
        QVERIFY(lines[2].endsWith("Cost centers: 2 final (1 with buckets)"));
        // No encounters exist yet; after a run the same button reads "Regenerate Encounters", as
        // the next test shows.
        QCOMPARE(tab->generateButton()->text(), QString("Generate Encounters"));
        // With no active period set, the overlap label only asks for a period year instead of
        // counting claims.
        QCOMPARE(tab->findChild<QLabel*>("periodOverlap")->text(),
                 QString("No active period is set for this workspace. Set period year in Setup to avoid out-of-period "
                         "encounter warnings."));
    }

    // A run on the worker: progress reaches the tab, the result shows, and the
    // button offers a regeneration. With a period of another year, the filter
    // keeps nothing and says so; unticking the box generates from all claims.
    void generationAndPeriodFilter() {
        // C2 is an emergency claim (encounter type 2). Both claims fall in 2024, while the active
        // period set below is 2023.
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1"}, {.id = "C2", .clinician = "GD1", .encounterType = 2}});
        mapAll(w, {"GD1"});
        w.addFinalCostCenter("PHY", "Physician Services", "Physician");
        w.ctx.appState().setActivePeriod(store::findOrCreatePeriod(w.ctx.store(), w.ws, 2023));
        EncountersScreen screen(w.ctx);
        auto* tab = screen.generateTab();
        tab->reload();
        waitIdle(tab);
        // Neither 2024 claim overlaps 2023, so the outside label offers to exclude both and splits
        // them by year.
        QCOMPARE(tab->findChild<QLabel*>("periodOverlap")->text(), QString("Active period 2023: 0 of 2 claims overlap this year."));
        QCOMPARE(tab->findChild<QLabel*>("periodOutside")->text(),
                 QString("2 claim(s) are outside the active year and can be excluded. Year split: 2024: 2."));
        // The period filter is ticked by default when a period is active.
        QVERIFY(tab->activePeriodOnly());

        // generate() returns at once with the worker running. The progress text can already be
        // past its first phase, so either of the first two phases is accepted.
        tab->generate();
        QVERIFY(tab->running());
        QVERIFY(tab->progressText().startsWith("Preparing...") || tab->progressText().startsWith("Processing"));
        waitIdle(tab);
        // With the filter on, no claim is in 2023, so nothing is created and the one error is the
        // core's no-claims-in-period message. The title then reports warnings rather than failure.
        QCOMPARE(tab->lastResult()->encountersCreated, 0);
        QCOMPARE(tab->lastResult()->errors, std::vector<std::string>{claims::kNoClaimsInPeriodMessage});
        QCOMPARE(tab->resultTitle(), QString("Generation Completed with Warnings"));

        tab->setActivePeriodOnly(false);
        // The spy is made before generate() so the finished signal cannot be emitted before
        // anything listens.
        QSignalSpy finished(tab, &GenerateEncountersTab::generationFinished);
        tab->generate();
        QVERIFY(finished.wait(20000));
        QCOMPARE(tab->lastResult()->encountersCreated, 2);
        QVERIFY(tab->resultLines().contains("2"));
        // Both claims became encounters in the store, not only in the tab's result.
        QCOMPARE(w.ctx.store().countAll<store::Encounter>(), 2);
        // The button text changes only after the tab reloads once the run finishes, so it is
        // polled rather than read once.
        QTRY_COMPARE_WITH_TIMEOUT(tab->generateButton()->text(), QString("Regenerate Encounters"), 20000);
        waitIdle(tab);
        QCOMPARE(tab->findChild<QLabel*>("generateHint")->text(), QString("Regenerating will update existing encounters"));
    }

    // Without a Physician, OP or ED cost centre the claims fall back; the
    // notice's dialog adds the catalogue cost centres and regenerates.
    void missingCostCentersAddedAndRegenerated() {
        // With only a Ward final cost centre, neither claim finds a cost centre of its own bucket.
        // Both fall back, and only Physician is reported missing.
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1"}, {.id = "C2", .clinician = "GD1"}});
        mapAll(w, {"GD1"});
        w.addFinalCostCenter("W1", "General Ward", "Ward");
        EncountersScreen screen(w.ctx);
        auto* tab = screen.generateTab();
        tab->reload();
        waitIdle(tab);
        tab->generate();
        waitIdle(tab);
        const auto& first = *tab->lastResult();
        QCOMPARE(first.encountersWithFallbackCC, 2);
        QCOMPARE(first.missingBuckets, std::vector<std::string>{"Physician"});
        // The notice's button must exist and be usable after a run with fallbacks.
        auto* add = tab->findChild<QPushButton*>("addMissingCostCenters");
        QVERIFY(add && add->isEnabled());

        // The dialog offers one catalogue cost centre, tagged with the bucket it fills.
        tab->openAddMissingDialog();
        auto* dialog = tab->addMissingDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->items().size(), 1);
        QVERIFY(dialog->items().front().endsWith("(Physician bucket)"));
        // Clicking add both adds the cost centres and starts a regeneration, so the test waits for
        // a second generationFinished rather than for idle.
        QSignalSpy finished(tab, &GenerateEncountersTab::generationFinished);
        dialog->addButton()->click();
        QVERIFY(finished.wait(20000));
        // After regeneration both encounters find a proper cost centre. The notice button is then
        // removed or hidden.
        QCOMPARE(tab->lastResult()->encountersWithFallbackCC, 0);
        QCOMPARE(tab->lastResult()->encountersWithProperCC, 2);
        QVERIFY(tab->findChild<QPushButton*>("addMissingCostCenters") == nullptr ||
                !tab->findChild<QPushButton*>("addMissingCostCenters")->isVisibleTo(tab));
    }
};

QTEST_MAIN(GenerateEncountersTabTest)
#include "test_generateencounterstab.moc"
