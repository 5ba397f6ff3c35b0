// The Encounters tab "2. Prefix Mapping" on the offscreen platform.

#include "claims/clinicianmappings.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/listpicker.h"
#include "stages/encounters/prefixmappingtab.h"
#include "support/encounterworkspace.h"

#include <QPushButton>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

class PrefixMappingTabTest : public QObject {
    Q_OBJECT
private slots:
    // Groups by prefix, largest first, each with its pre-selected specialty;
    // applying maps the unmapped clinicians of the chosen groups only.
    void groupsPreselectAndApply() {
        // GD has two clinicians, so it leads; D and N have one each. Nursing maps to no specialty,
        // so N needs one set by hand.
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "GD1001"},
                        {.id = "C2", .clinician = "D3003"},
                        {.id = "C3", .clinician = "GD2002"},
                        {.id = "C4", .clinician = "N123"}});
        w.settle();
        EncountersScreen screen(w.ctx);
        auto* tab = screen.prefixTab();
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);

        QStringList prefixes;
        for (const auto& g : tab->groups()) prefixes << QString::fromStdString(g.prefix);
        QCOMPARE(prefixes, QStringList({"GD", "D", "N"}));
        QCOMPARE(QString::fromStdString(tab->choice("GD").specialty), QString("General Medicine"));
        QCOMPARE(QString::fromStdString(tab->choice("D").specialty), QString("Dental"));
        QCOMPARE(QString::fromStdString(tab->choice("N").specialty), QString());  // nursing is no DoH specialty
        QCOMPARE(tab->groupState("GD"), QString("Ready"));
        QCOMPARE(tab->groupState("N"), QString("Set specialty"));
        // All three groups still have unmapped clinicians. The apply button counts the four
        // unmapped clinicians.
        QCOMPARE(tab->groupsNeedingConfiguration(), 3);
        QCOMPARE(tab->applyButton()->text(), QString("Apply && Continue (4)"));

        // Applying runs on the worker. The first argument of mappingsApplied is the number mapped:
        // three, because N123's group has no specialty.
        QSignalSpy applied(tab, &PrefixMappingTab::mappingsApplied);
        tab->applyButton()->click();
        QVERIFY(applied.wait(20000));
        QCOMPARE(applied.front().front().toLongLong(), 3);
        for (const char* id : {"GD1001", "GD2002", "D3003"}) {
            const auto m = claims::findClinicianMapping(w.ctx.store(), w.ws, id);
            // Mappings made here are marked as suggested from the license pattern, not manual.
            QVERIFY2(m && m->source == "suggested" && m->suggestedBy == "license_pattern", id);
        }
        QVERIFY(!claims::findClinicianMapping(w.ctx.store(), w.ws, "N123"));

        // After applying, the tab reloads; only N123 remains, in one group.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy() && tab->groupState("GD") == "Mapped", 20000);
        QCOMPARE(tab->applyButton()->text(), QString("Apply && Continue (1)"));
        QCOMPARE(tab->groupsNeedingConfiguration(), 1);
    }

    // A new specialty clears the chosen sub-specialty; the choices outlive a reload.
    void specialtyChangeClearsSubSpecialty() {
        // The specialty for the CARD prefix is preselected, and its sub-specialty picker is
        // enabled.
        testing::EncounterWorkspace w;
        w.importClaims({{.id = "C1", .clinician = "CARD7"}});
        EncountersScreen screen(w.ctx);
        auto* tab = screen.prefixTab();
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        // Pickers are found by object names that end in the group's prefix.
        auto* specialtyPicker = tab->findChild<ListPicker*>("prefixSpecialty_CARD");
        auto* sub = tab->findChild<ListPicker*>("prefixSubSpecialty_CARD");
        QVERIFY(specialtyPicker && sub);
        QCOMPARE(specialtyPicker->value(), QString("Cardiology and Interventional Cardiology"));
        QVERIFY(sub->isEnabled());
        sub->setValue("Angiography");
        // The tab reacts to valueChosen, which the test emits after setValue just as a user's pick
        // would.
        emit sub->valueChosen("Angiography");
        QCOMPARE(QString::fromStdString(tab->choice("CARD").subSpecialty.value_or("")), QString("Angiography"));

        // Choosing another specialty drops the chosen sub-specialty and loads that specialty's
        // sub-specialties.
        specialtyPicker->setValue("General Surgery");
        emit specialtyPicker->valueChosen("General Surgery");
        QVERIFY(!tab->choice("CARD").subSpecialty);
        QCOMPARE(sub->options(), QStringList({"General surgery", "Day Surgery Ward", "Burns"}));
        QCOMPARE(sub->value(), QString());

        // The choice made before the reload is kept by the tab through it.
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        QCOMPARE(QString::fromStdString(tab->choice("CARD").specialty), QString("General Surgery"));
    }

    // With no claims there are no groups, and the apply button is never created.
    void withoutClinicians() {
        testing::EncounterWorkspace w;
        EncountersScreen screen(w.ctx);
        auto* tab = screen.prefixTab();
        tab->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000);
        QVERIFY(tab->groups().empty());
        QVERIFY(tab->applyButton() == nullptr);
    }
};

QTEST_MAIN(PrefixMappingTabTest)
#include "test_prefixmappingtab.moc"
