// Choosing from a long list: filtering, Enter with one option left, Escape.

#include "stages/encounters/listpicker.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace orvane::desktop;

class ListPickerTest : public QObject {
    Q_OBJECT
private slots:
    void filterEnterAndEscape() {
        ListPicker picker("Select Specialty...");
        picker.setOptions({"Dental", "General Medicine", "General Surgery", "Dermatology"}, {"General Surgery"});
        picker.show();
        // Case-blind substring, the suggestion first.
        QCOMPARE(picker.filteredOptions("GEN"), QStringList({"General Surgery", "General Medicine"}));
        QCOMPARE(picker.filteredOptions("nursing"), QStringList());

        QSignalSpy chosen(&picker, &ListPicker::valueChosen);
        auto* edit = picker.lineEdit();
        edit->setText("gen");  // two left: Enter picks nothing
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(picker.value(), QString());
        edit->setText("dent");  // one left
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(picker.value(), QString("Dental"));
        QCOMPARE(chosen.size(), 1);

        edit->setText("derm");
        QTest::keyClick(edit, Qt::Key_Escape);  // clears the typed text, keeps the choice
        QCOMPARE(edit->text(), QString("Dental"));
        QCOMPARE(picker.value(), QString("Dental"));

        // Offered no more: the choice goes.
        picker.setOptions({"General Medicine"});
        QCOMPARE(picker.value(), QString());
        picker.setOptions({});
        QVERIFY(!picker.isEnabled());
    }
};

QTEST_MAIN(ListPickerTest)
#include "test_listpicker.moc"
