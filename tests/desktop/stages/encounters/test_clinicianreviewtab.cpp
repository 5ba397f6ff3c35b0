// The Encounters tab "3. Clinician Review" on the offscreen platform.

#include "claims/clinicianmappings.h"
#include "stages/encounters/clinicianreviewtab.h"
#include "stages/encounters/encountersscreen.h"
#include "support/encounterworkspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// Exercises the clinician review tab of the Encounters screen against a seeded workspace. Each
// test imports claims through EncounterWorkspace, builds an EncountersScreen and reloads its
// clinician tab. Loading, saving, removing, adding and roster imports all finish in the
// background, so the tests poll busy() before reading anything. Assertions read the tab's
// ClinicianReviewModel columns and badge, then check the stored ClinicianMapping records through
// claims::findClinicianMapping to confirm what the UI wrote. The column helper gathers one model
// column as strings in row order, so a whole column's order can be compared in one call.
QStringList column(const ClinicianReviewModel* m, int c) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, c).data().toString();
    return out;
}

}  // namespace

// Each slot builds its own workspace and screen, so no state carries from one test to the next.
class ClinicianReviewTabTest : public QObject {
    Q_OBJECT
private slots:
    // Unmapped first; choosing a specialty and "Save" stores a manual mapping,
    // another specialty clears the sub-specialty, and remove deletes the row.
    void saveAndRemove() {
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1001"}, {.id = "C2", .clinician = "CARD2"}});
        // Mapping GD1001 before the screen exists means the first load shows one mapped and one
        // unmapped clinician.
        QVERIFY(claims::mapClinicianManually(w.ctx.store(), w.ws, "GD1001", "General Medicine", std::nullopt).ok());
        EncountersScreen screen(w.ctx);
        auto* tab = screen.clinicianTab();
        // reload only starts the load; QTRY polls for up to 20000 ms until busy clears, and
        // reading the model sooner could see no rows.
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        auto* m = tab->model();
        // Row 0 is CARD2, so the edits and saves at row 0 below act on the unmapped clinician.
        QCOMPARE(column(m, ClinicianReviewModel::ClinicianId), QStringList({"CARD2", "GD1001"}));
        QCOMPARE(column(m, ClinicianReviewModel::Status), QStringList({"Unmapped", "Mapped"}));
        QCOMPARE(tab->badgeText(), QString("1 Unmapped"));
        const auto badgeRole = [&] { return tab->findChild<QLabel*>("clinicianBadge")->property("role").toString(); };
        QCOMPARE(badgeRole(), QString("warningBadge"));  // a warning, not a success colour
        QVERIFY(!m->canSave(0));
        QVERIFY(!m->canRemove(0));  // no mapping row yet

        // setData returns whether the value was accepted, which is how the refused sub-specialty
        // is detected without reading the cell back.
        QVERIFY(m->setData(m->index(0, ClinicianReviewModel::Specialty), "Cardiology and Interventional Cardiology"));
        QVERIFY(m->setData(m->index(0, ClinicianReviewModel::SubSpecialty), "Angiography"));
        QVERIFY(!m->setData(m->index(0, ClinicianReviewModel::SubSpecialty), "Burns"));  // not of this specialty
        // Changing the specialty drops Angiography, which is why Burns is accepted on the next
        // line but was refused above.
        QVERIFY(m->setData(m->index(0, ClinicianReviewModel::Specialty), "General Surgery"));
        QCOMPARE(m->chosenSubSpecialty(0), QString());
        QVERIFY(m->setData(m->index(0, ClinicianReviewModel::SubSpecialty), "Burns"));
        tab->saveRow(0);
        // The badge is waited on as well as busy, so the checks run against the counts reloaded
        // after the save.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy() && tab->badgeText() == "All Mapped", 20000);
        QCOMPARE(badgeRole(), QString("chip"));
        auto saved = claims::findClinicianMapping(w.ctx.store(), w.ws, "CARD2");
        QVERIFY(saved);
        QCOMPARE(QString::fromStdString(saved->specialty), QString("General Surgery"));
        QCOMPARE(QString::fromStdString(saved->subSpecialty.value_or("")), QString("Burns"));
        QCOMPARE(QString::fromStdString(saved->source.value_or("")), QString("manual"));

        // rowOf looks the row up by ID, because the save changed which row GD1001 sits in.
        const int row = m->rowOf("GD1001");
        QVERIFY(m->canRemove(row));
        tab->removeRow(row);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy() && tab->badgeText() == "1 Unmapped", 20000);
        QVERIFY(!claims::findClinicianMapping(w.ctx.store(), w.ws, "GD1001"));
        // With its mapping gone, GD1001 moves back to row 0 among the unmapped rows.
        QCOMPARE(m->rowOf("GD1001"), 0);  // still known from the import, now unmapped
    }

    // The add form: its refusals appear under the field and clear on typing;
    // an accepted ID is upper-cased and listed unmapped.
    void addByHand() {
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD98765"}});
        EncountersScreen screen(w.ctx);
        auto* tab = screen.clinicianTab();
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        tab->showAddForm();
        // Each pair is the typed input and the expected message: blank input after trimming, a
        // single character, and a lower-case form of the imported GD98765, which shows that
        // duplicates are found after upper-casing.
        const std::pair<const char*, const char*> refused[] = {
            {"  ", "Please enter a clinician ID"},
            {"x", "Clinician ID must be at least 2 characters"},
            {"gd98765", "This clinician ID already exists"},
        };
        for (const auto& [typed, message] : refused) {
            tab->addClinician(typed);
            QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
            QCOMPARE(tab->addError(), QString(message));
            QVERIFY(tab->addFormVisible());
        }
        // Typing into the field itself, not calling addClinician, is what clears the shown error.
        tab->findChild<QLineEdit*>("addClinicianId")->setText("s");
        QCOMPARE(tab->addError(), QString());

        // Surrounding spaces are trimmed and the ID is upper-cased, so it is found under SD555.
        tab->addClinician(" sd555 ");
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy() && tab->model()->rowOf("SD555") >= 0, 20000);
        QVERIFY(!tab->addFormVisible());
        const auto added = claims::findClinicianMapping(w.ctx.store(), w.ws, "SD555");
        // A clinician added by hand gets a stored mapping with an empty specialty, which the model
        // shows as Unmapped.
        QVERIFY(added && added->specialty.empty());
        QCOMPARE(tab->model()->index(tab->model()->rowOf("SD555"), ClinicianReviewModel::Status).data().toString(),
                 QString("Unmapped"));
    }

    // A roster with a bad specialty keeps the other rows; a broken file changes nothing.
    void rosterImport() {
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1"}});
        EncountersScreen screen(w.ctx);
        auto* tab = screen.clinicianTab();
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        const auto good = w.dir.path() / "roster.csv";
        // The lower-case ID gd1 and the lower-case specialty are normalised, so GD1 ends up stored
        // as General Medicine.
        testing::writeBytes(good, "ClinicianLicenseID,Name,Specialty\ngd1,Dr A,general medicine\nRN5,Nurse B,Nursing\n");
        tab->importRoster(QString::fromStdString(good.string()));
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy() && tab->badgeText() == "All Mapped", 20000);
        QCOMPARE(QString::fromStdString(claims::findClinicianMapping(w.ctx.store(), w.ws, "GD1")->specialty),
                 QString("General Medicine"));

        const auto broken = w.dir.path() / "roster.xlsx";
        testing::writeBytes(broken, "not a workbook");
        // Counting mappings before and after shows that a file which cannot be read adds no rows
        // at all.
        const auto before = w.ctx.store().countAll<store::ClinicianMapping>();
        tab->importRoster(QString::fromStdString(broken.string()));
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        QCOMPARE(w.ctx.store().countAll<store::ClinicianMapping>(), before);
    }
};

QTEST_MAIN(ClinicianReviewTabTest)
#include "test_clinicianreviewtab.moc"
