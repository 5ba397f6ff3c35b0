// The Encounters tab "5. Review Encounters" on the offscreen platform: pages,
// filters and sorting from the store, edits that save, the confirmation, and
// triage levels in bulk (file import, one level for the filtered rows).

#include "claims/clinicianmappings.h"
#include "claims/encountergeneration.h"
#include "stages/encounters/encounterreviewmodel.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/reviewencounterstab.h"
#include "stages/encounters/settriagedialog.h"
#include "store/workspaces.h"
#include "support/encounterworkspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QtTest>

using namespace orvane;
using namespace orvane::desktop;

namespace {

// 28 outpatient claims C1..C28 and two emergency claims C29 and C30, generated.
void generated(testing::EncounterWorkspace& w) {
    // Thirty claims for one clinician, mapped to General Medicine, with a Physician cost centre.
    // Generation runs synchronously through the core, so every claim gets an encounter.
    std::vector<testing::ClaimSpec> claims;
    for (int i = 1; i <= 30; ++i)
        claims.push_back({.id = "C" + std::to_string(i), .clinician = "GD1", .encounterType = i > 28 ? 2 : 1});
    w.importClaims(claims);
    QVERIFY(claims::mapClinicianManually(w.ctx.store(), w.ws, "GD1", "General Medicine", std::nullopt).ok());
    w.addFinalCostCenter("PHY", "Physician Services", "Physician");
    QCOMPARE(claims::generateEncounters(w.ctx.store(), w.ws).encountersCreated, 30);
    // The data is in place before any tab is built.
    w.settle();
}

void waitIdle(ReviewEncountersTab* tab) { QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 20000); }

std::optional<std::int64_t> triageOf(testing::EncounterWorkspace& w, const char* claimId) {
    // Dereferences the lookup directly, so the claim must have an encounter.
    return claims::findEncounterByClaimId(w.ctx.store(), w.ws, claimId)->edTriageLevel;
}

struct Toasts {
    QStringList titles;
    QStringList messages;
};
// Collects every toast's title and message. receiver ends the connection when it is destroyed, and
// out must outlive the connection.
void recordToasts(testing::EncounterWorkspace& w, QObject* receiver, Toasts& out) {
    QObject::connect(&w.ctx, &ShellContext::toastShown, receiver, [&out](const Toast& t) {
        out.titles << t.title;
        out.messages << t.message;
    });
}

// Finds the claim on the loaded page only, by the EncounterId column, which shows the claim id. It
// returns -1 when the claim is not on that page.
int rowOf(const EncounterReviewModel* m, const QString& claimId) {
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, EncounterReviewModel::EncounterId).data().toString() == claimId) return r;
    return -1;
}

}  // namespace

class ReviewEncountersTabTest : public QObject {
    Q_OBJECT
private slots:
    void pagesFiltersAndSorting() {
        testing::EncounterWorkspace w;
        generated(w);
        EncountersScreen screen(w.ctx);
        auto* tab = screen.reviewTab();
        tab->reload();
        waitIdle(tab);
        auto* m = tab->model();
        // Thirty encounters, of which 28 are outpatient and 2 are emergency.
        QCOMPARE(tab->figureTexts().mid(0, 5), QStringList({"30", "0", "28", "2", "0"}));
        // A page holds 25 rows, so 30 encounters make a page of 25 and a page of 5.
        QCOMPARE(m->rowCount(), 25);
        QCOMPARE(tab->pagingText(), QString("Showing 1 to 25 of 30 encounters | Page 1 of 2"));
        // The patient is shown masked, not in full.
        QCOMPARE(m->index(0, EncounterReviewModel::Patient).data().toString(), QString("P1***"));
        QCOMPARE(m->index(0, EncounterReviewModel::StartDate).data().toString(), QString("01/02/2024"));

        // setPage is zero-based: 1 is the second page, and the row number continues from 26.
        m->setPage(1);
        waitIdle(tab);
        QCOMPARE(tab->pagingText(), QString("Showing 26 to 30 of 30 encounters | Page 2 of 2"));
        QCOMPARE(m->index(0, EncounterReviewModel::Number).data().toInt(), 26);

        tab->typeFilter()->setCurrentIndex(tab->typeFilter()->findText("Emergency"));
        waitIdle(tab);
        QCOMPARE(tab->pagingText(), QString("Showing 1 to 2 of 2 encounters | Page 1 of 1"));
        QCOMPARE(m->index(0, EncounterReviewModel::Type).data().toString(), QString("ED"));
        // OP attendance does not apply to emergency rows.
        QCOMPARE(m->index(0, EncounterReviewModel::OpAttendance).data().toString(), QString("N/A"));

        tab->typeFilter()->setCurrentIndex(0);
        // Search is case-blind and matches substrings: "c1" finds C1 and C10 to C19. Its result
        // arrives asynchronously, so the count is polled.
        tab->searchEdit()->setText("c1");
        QTRY_COMPARE_WITH_TIMEOUT(m->totalCount(), qint64(11), 20000);  // C1, C10..C19
        waitIdle(tab);

        tab->searchEdit()->clear();
        QTRY_COMPARE_WITH_TIMEOUT(m->totalCount(), qint64(30), 20000);
        // The sort is by text, so C9 comes before C30 when descending.
        m->sort(EncounterReviewModel::EncounterId, Qt::DescendingOrder);
        waitIdle(tab);
        QCOMPARE(m->index(0, EncounterReviewModel::EncounterId).data().toString(), QString("C9"));

        tab->setNeedsReviewOnly(true);
        waitIdle(tab);
        QCOMPARE(m->totalCount(), qint64(2));  // the two emergencies lack a triage level
    }

    // Triage and OP attendance cells save through the core as they change;
    // the review can be confirmed once nothing is incomplete.
    void editsSaveAndConfirm() {
        testing::EncounterWorkspace w;
        generated(w);
        EncountersScreen screen(w.ctx);
        auto* tab = screen.reviewTab();
        tab->reload();
        waitIdle(tab);
        auto* m = tab->model();
        QCOMPARE(tab->confirmText(), QString("2 encounters still need required metadata before review can be confirmed."));

        QStringList toasts;
        connect(&w.ctx, &ShellContext::toastShown, this, [&toasts](const Toast& t) { toasts << t.title; });
        // Confirming while two encounters lack metadata refuses with a toast and does not confirm.
        tab->confirmReview();
        QTRY_VERIFY_WITH_TIMEOUT(!toasts.isEmpty(), 20000);
        QCOMPARE(toasts.front(), QString("Review Incomplete"));
        waitIdle(tab);

        m->setTypeFilter("emergency");
        waitIdle(tab);
        for (const char* claimId : {"C29", "C30"}) {
            const int row = rowOf(m, claimId);
            QVERIFY(row >= 0);
            const auto cell = m->index(row, EncounterReviewModel::EdTriage);
            // Only emergency rows have an editable triage cell, and their OP attendance cell
            // cannot be edited.
            QVERIFY(m->flags(cell) & Qt::ItemIsEditable);
            QVERIFY(!(m->flags(m->index(row, EncounterReviewModel::OpAttendance)) & Qt::ItemIsEditable));
            // The cell takes the displayed label "2 - Urgent" and saves level 2.
            QVERIFY(m->setData(cell, "2 - Urgent"));
            waitIdle(tab);
        }
        QCOMPARE(claims::findEncounterByClaimId(w.ctx.store(), w.ws, "C29")->edTriageLevel, std::optional<std::int64_t>(2));

        m->setTypeFilter({});
        m->setSearch("C26");
        waitIdle(tab);
        const int op = rowOf(m, "C26");
        QVERIFY(op >= 0);
        // Saving an OP attendance marks its source as manual, and the cell shows both the type and
        // the source.
        QVERIFY(m->setData(m->index(op, EncounterReviewModel::OpAttendance), "Other"));
        waitIdle(tab);
        auto c26 = claims::findEncounterByClaimId(w.ctx.store(), w.ws, "C26");
        QCOMPARE(QString::fromStdString(c26->opAttendanceType.value_or("")), QString("Other"));
        QCOMPARE(QString::fromStdString(c26->opAttendanceSource.value_or("")), QString("manual"));
        QCOMPARE(m->index(rowOf(m, "C26"), EncounterReviewModel::OpAttendance).data().toString(), QString("Other\nManual"));

        // Once no encounter is incomplete, the confirm text invites confirmation.
        QTRY_COMPARE_WITH_TIMEOUT(tab->confirmText(),
                                  QString("After reviewing the encounters, confirm to proceed to the Allocation step."), 20000);
        tab->confirmReview();
        QTRY_COMPARE_WITH_TIMEOUT(tab->confirmTitle(), QString("Encounters Review Complete"), 20000);
        QVERIFY(tab->confirmText().startsWith("Reviewed on "));

        // An edit after the confirmation withdraws it.
        waitIdle(tab);
        m->setSearch("C29");
        waitIdle(tab);
        // Clearing C29's triage removes the level from the store and withdraws the confirmation.
        QVERIFY(m->setData(m->index(rowOf(m, "C29"), EncounterReviewModel::EdTriage), QString()));
        QTRY_COMPARE_WITH_TIMEOUT(tab->confirmTitle(), QString("Confirm Encounters Review"), 20000);
        QVERIFY(!claims::findEncounterByClaimId(w.ctx.store(), w.ws, "C29")->edTriageLevel);
    }

    // A file that fails any row writes nothing and says why; a good one fills
    // the levels and the counts follow.
    void importTriageLevels() {
        testing::EncounterWorkspace w;
        generated(w);
        EncountersScreen screen(w.ctx);
        auto* tab = screen.reviewTab();
        tab->reload();
        waitIdle(tab);
        QVERIFY(tab->checklistText().contains("Missing ED triage: 2"));
        Toasts toasts;
        recordToasts(w, this, toasts);

        const auto bad = w.dir.path() / "bad.csv";
        // Row numbers count the header as row 1, so C1 is row 3. Because C1 is outpatient, the
        // whole file is rejected and C29 keeps no level.
        testing::writeBytes(bad, "ClaimID,Triage\nC29,2\nC1,3\n");
        tab->importTriage(QString::fromStdString(bad.string()));
        // While the import runs, its button reads "Importing..." and the bulk set is disabled.
        QVERIFY(tab->busy());
        QCOMPARE(tab->importTriageButton()->text(), QString("Importing..."));
        QVERIFY(!tab->setTriageButton()->isEnabled());
        waitIdle(tab);
        QCOMPARE(toasts.titles, QStringList({"Triage Import Failed"}));
        QCOMPARE(toasts.messages.front(), QString("Row 3: claim C1 is not an emergency encounter"));
        QVERIFY(!triageOf(w, "C29"));
        QCOMPARE(tab->importTriageButton()->text(), QString("Import Triage Levels"));

        const auto good = w.dir.path() / "good.csv";
        // The header names differ from the first file's, and "Level 4" is read as level 4.
        testing::writeBytes(good, "Claim ID,CTAS\nC29,2\nC30,Level 4\n");
        tab->importTriage(QString::fromStdString(good.string()));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.titles.size(), 2, 20000);
        QCOMPARE(toasts.titles.back(), QString("Triage Levels Imported"));
        QCOMPARE(toasts.messages.back(), QString("Imported 2 triage level(s)."));
        // The checklist updates after the import, so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(tab->checklistText().contains("Missing ED triage: 0"), 20000);
        waitIdle(tab);
        QCOMPARE(triageOf(w, "C30"), std::optional<std::int64_t>(4));
        tab->typeFilter()->setCurrentIndex(tab->typeFilter()->findText("Emergency"));
        waitIdle(tab);
        QCOMPARE(tab->model()->index(rowOf(tab->model(), "C30"), EncounterReviewModel::EdTriage).data().toString(),
                 QString("4 - Less Urgent"));
    }

    // The dialog counts what the table's filter would change, with and without
    // overwriting, and sets the chosen level on exactly those encounters.
    void setTriageForFiltered() {
        testing::EncounterWorkspace w;
        generated(w);
        // C30 gets level 5 first, so that overwriting makes a difference.
        QVERIFY(claims::updateEncounterMetadata(w.ctx.store(), claims::findEncounterByClaimId(w.ctx.store(), w.ws, "C30")->id,
                                                {.edTriageLevel = std::optional<std::int64_t>(5)})
                    .ok());
        EncountersScreen screen(w.ctx);
        auto* tab = screen.reviewTab();
        tab->reload();
        waitIdle(tab);
        Toasts toasts;
        recordToasts(w, this, toasts);

        // "C3" matches C3 and C30. C3 is outpatient, and C30 already has a level, so without
        // overwrite nothing would change.
        tab->searchEdit()->setText("C3");  // C3 and C30: one emergency, with a level
        QTRY_COMPARE_WITH_TIMEOUT(tab->model()->totalCount(), qint64(2), 20000);
        waitIdle(tab);
        tab->openSetTriageDialog();
        QTRY_VERIFY_WITH_TIMEOUT(tab->setTriageDialog() != nullptr, 20000);
        auto* dialog = tab->setTriageDialog();
        QCOMPARE(dialog->summaryText(), QString("Every emergency encounter in the current filter already has a triage level."));
        QVERIFY(!dialog->setButton()->isEnabled());
        QVERIFY2(!tab->setTriageButton()->isEnabled(), "one dialog at a time");
        dialog->overwriteChoice()->setChecked(true);
        // Overwrite counts C30 as well; the default level is 1 - Critical.
        QCOMPARE(dialog->summaryText(), QString("Triage level 1 - Critical will be set on 1 emergency encounter."));
        dialog->cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(tab->setTriageDialog() == nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tab->setTriageButton()->isEnabled(), 20000);

        tab->searchEdit()->clear();
        QTRY_COMPARE_WITH_TIMEOUT(tab->model()->totalCount(), qint64(30), 20000);
        waitIdle(tab);
        tab->openSetTriageDialog();
        QTRY_VERIFY_WITH_TIMEOUT(tab->setTriageDialog() != nullptr, 20000);
        dialog = tab->setTriageDialog();
        // Index 2 is level 3. Without overwrite only C29 is counted; with overwrite, C30 too.
        dialog->levelChoice()->setCurrentIndex(2);
        QCOMPARE(dialog->summaryText(), QString("Triage level 3 - Semi-Urgent will be set on 1 emergency encounter."));
        dialog->overwriteChoice()->setChecked(true);
        QCOMPARE(dialog->summaryText(), QString("Triage level 3 - Semi-Urgent will be set on 2 emergency encounters."));
        dialog->overwriteChoice()->setChecked(false);
        // Overwrite is turned off before setting, so C29 gets 3 and C30 keeps 5.
        dialog->setButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(tab->setTriageDialog() == nullptr, 20000);
        QCOMPARE(toasts.titles, QStringList({"Triage Levels Set"}));
        QCOMPARE(toasts.messages.front(), QString("Set triage level 3 on 1 encounter(s)."));
        QCOMPARE(triageOf(w, "C29"), std::optional<std::int64_t>(3));
        QCOMPARE(triageOf(w, "C30"), std::optional<std::int64_t>(5));  // kept without overwrite
        QTRY_VERIFY_WITH_TIMEOUT(tab->checklistText().contains("Missing ED triage: 0"), 20000);
        waitIdle(tab);
    }

    // A submitted workspace's encounters are locked: no bulk triage either.
    void submittedWorkspaceLocksTriage() {
        testing::EncounterWorkspace w;
        generated(w);
        // The status is set on the raw record, and loadWorkspaces reloads it so the tab sees the
        // workspace as submitted.
        w.ctx.store().updateRecord<store::Workspace>(w.ws, store::Json{{"status", "submitted"}});
        w.ctx.appState().loadWorkspaces();
        EncountersScreen screen(w.ctx);
        auto* tab = screen.reviewTab();
        tab->reload();
        waitIdle(tab);
        QVERIFY(!tab->importTriageButton()->isEnabled());
        QVERIFY(!tab->setTriageButton()->isEnabled());
        // With the workspace locked, opening the dialog does nothing: no work starts and no dialog
        // appears.
        tab->openSetTriageDialog();
        QVERIFY(!tab->busy());
        QVERIFY(tab->setTriageDialog() == nullptr);
    }

    void withoutEncounters() {
        testing::EncounterWorkspace w;
        EncountersScreen screen(w.ctx);
        auto* tab = screen.reviewTab();
        tab->reload();
        waitIdle(tab);
        // With no encounters, the tab shows its empty state instead of the table.
        QVERIFY(tab->emptyStateShown());
    }
};

QTEST_MAIN(ReviewEncountersTabTest)
#include "test_reviewencounterstab.moc"
