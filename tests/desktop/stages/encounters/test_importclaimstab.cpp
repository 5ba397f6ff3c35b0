// The Import Claims tab on the offscreen platform: choosing files, a run on a
// worker thread with its progress, the result, failures and cancellation.
//
// A run is held at a chosen point by a named pipe among its files: the import
// waits at the pipe until the test writes it, so that what the tab shows in
// the middle of a run can be checked exactly.

#include "app/theme.h"
#include "shell/shellcontext.h"
#include "stages/encounters/importclaimstab.h"
#include "store/claimimports.h"
#include "store/records/claimrecords.h"
#include "store/workspaces.h"
#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace orvane;
using namespace orvane::desktop;
using testing::claimXml;
using testing::submission;
using testing::submissionOf;

namespace {

// Each test gets a fresh temporary directory, a store opened in it, a shell context and the tab.
// Members are built in declaration order (dir, then ctx, then tab), which each next one needs.
// They are destroyed in reverse, so the tab goes first and the directory last.
struct Fixture {
    testing::TempDir dir;
    ShellContext ctx{store::Store::openInDir(dir.path())};
    ImportClaimsTab tab{ctx};
    Fixture() {
        // A workspace is created and loaded before any test runs, because the tab imports into the
        // active workspace. qFatal ends the whole test process if creation fails.
        ctx.appState().initialize();
        if (!ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital")) qFatal("no workspace");
        ctx.appState().loadWorkspaces();
    }
    // Builds the absolute path of a file inside the temporary directory.
    QString path(const QString& name) const { return QString::fromStdString((dir.path() / name.toStdString()).string()); }
    QString write(const QString& name, const std::string& content) const {
        testing::writeBytes(path(name).toStdString(), content);
        return path(name);
    }
    // A claim file that holds the run up until it is fed.
    QString pipe(const QString& name) const {
        // mkfifo makes a named pipe readable and writable by the owner only. A reader that opens
        // it blocks until a writer opens it too, which is what holds the import at this file.
        if (::mkfifo(path(name).toLocal8Bit().constData(), 0600) != 0) qFatal("mkfifo failed");
        return path(name);
    }
    // Writes the pipe once the import has opened it.
    void feed(const QString& pipePath, const std::string& content) const {
        // A non-blocking open for writing fails until some reader has the pipe open, so polling it
        // shows the moment the import reaches this file. The fd >= 0 test stops a second open once
        // one has succeeded.
        int fd = -1;
        // Opened once: the condition is evaluated again after it holds.
        QTRY_VERIFY_WITH_TIMEOUT(fd >= 0 || (fd = ::open(pipePath.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK)) >= 0,
                                 20000);
        ::fcntl(fd, F_SETFL, 0);
        // write may send only part of the buffer, so the loop continues until every byte is sent.
        // close then gives the reader its end of file.
        for (std::size_t done = 0; done < content.size();) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            QVERIFY(n > 0);
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    QString text(const char* objectName) const {
        auto* label = tab.findChild<QLabel*>(objectName);
        // A missing label yields a text that names it, so a failed comparison shows which label
        // was not found.
        return label ? label->text() : QString("<no %1>").arg(objectName);
    }
    // The texts of the tab's labels that are on screen when it is.
    QStringList visibleTexts() const {
        QStringList out;
        // isVisibleTo(&tab) judges visibility relative to the tab, so it works even though most
        // tests never show the tab. Empty labels are skipped.
        for (auto* label : tab.findChildren<QLabel*>())
            if (label->isVisibleTo(&tab) && !label->text().isEmpty()) out << label->text();
        return out;
    }
    // Counts every stored Claim record, which is what a run or a removal changed.
    qint64 storedClaims() { return ctx.store().countAll<store::Claim>(); }
    // The first of two files is stored and the second is being opened: a pipe
    // holds the run there until it is fed.
    bool waitsAtSecondFile() const {
        // The first file is counted as done and the progress line reads "Decompressing file..."
        // while the import waits on the pipe, so both together identify the hold.
        return tab.progressLine() == "Decompressing file..." && text("importFilesLine").startsWith("1 / 2 files");
    }
};

}  // namespace

class ImportClaimsTabTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

private slots:
    // A new Fixture for each test function, and each data row, so stores and pipes never carry
    // over.
    void init() { f = std::make_unique<Fixture>(); }
    void cleanup() { f.reset(); }

    // Files are kept by extension regardless of case: .xml, .gz, .gzip and .zip. "e.xml.bak" ends
    // in another extension, and "xml" has no extension at all.
    void selectionKeepsClaimFilesOnly_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("every claim file type, any case")
            << QStringList{"a.XML", "b.xml.GZ", "c.gzip", "d.Zip", "notes.txt", "e.xml.bak"}
            << QStringList{"a.XML", "b.xml.GZ", "c.gzip", "d.Zip"};
        QTest::newRow("nothing fits") << QStringList{"e.txt", "xml"} << QStringList{};
    }
    void selectionKeepsClaimFilesOnly() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, kept);
        QStringList paths;
        for (const QString& n : names) paths << f->write(n, "x");
        // An earlier selection is set first, to show that a new selection replaces it rather than
        // adding to it.
        f->tab.setSelectedFiles({f->write("earlier.xml", "x")});
        f->tab.setSelectedFiles(paths);
        QStringList keptNames;
        for (const QString& p : f->tab.selectedFiles()) keptNames << QFileInfo(p).fileName();
        QCOMPARE(keptNames, kept);
        // Start is enabled only when at least one file was kept, and the title counts kept files
        // only.
        QCOMPARE(f->tab.findChild<QPushButton*>("startImport")->isEnabled(), !kept.isEmpty());
        QCOMPARE(f->text("selectedFilesTitle"), QString("Selected Files (%1)").arg(kept.size()));
    }

    // Sizes use 1,048,576 bytes a MB: 50,151,424 bytes shows 47.83 MB. Both estimates fit 2048
    // bytes a claim: 51,200,000 / 2048 = 25,000 claims, and 921,601,000 / 2048 = 450,000 with the
    // remainder dropped. The timing fits 5000 claims a second: 25,000 claims show ~5s, and 90 s
    // worth shows ~2m.
    void selectionShowsSizesAndTheEstimate_data() {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("about 25,000 claims")
            << QList<qint64>{51'200'000 - 1'048'576, 1'048'576}
            << QStringList{"Selected Files (2)", "f0.xml", "(47.83 MB)", "f1.xml", "(1.00 MB)",
                           "Est. ~25,000 claims \u2022 ~5s"};
        QTest::newRow("a year of a hospital")
            << QList<qint64>{2048ll * 5000 * 90 + 1000}
            << QStringList{"Selected Files (1)", "f0.xml", "(878.91 MB)", "Est. ~450,000 claims \u2022 ~2m"};
    }
    void selectionShowsSizesAndTheEstimate() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QStringList, shown);
        QStringList paths;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString p = f->write(QString("f%1.xml").arg(i), "");
            // resize grows the empty file to the wanted size without writing content, so large
            // sizes cost no time.
            QFile(p).resize(sizes[i]);
            paths << p;
        }
        f->tab.setSelectedFiles(paths);
        const QStringList visible = f->visibleTexts();
        for (const QString& s : shown) QVERIFY2(visible.contains(s), qPrintable(s + " not in " + visible.join(" | ")));
    }

    // The first row's single clinician for three claims shows submissionOf uses one clinician. In
    // the second row the malformed C2 is lost, so only C1 and C3 are stored, with two clinicians.
    // Only the ZIP failure keeps the selection.
    void runShowsItsResult_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");  // claims, clinicians, then the messages
        QTest::addColumn<bool>("selectionKept");
        QTest::newRow("clean file") << "claims.xml" << QByteArray::fromStdString(submissionOf(3))
                                    << "Import Successful" << QStringList{"3", "1"} << false;
        QTest::newRow("claim errors")
            << "claims.xml"
            << QByteArray::fromStdString(
                   submission(claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>" +
                              claimXml(testing::ClaimSpec{.id = "C3", .clinician = "D200"})))
            << "Import Completed with Errors"
            << QStringList{"2", "2", "Claim parse error at index 2: Start-end tags mismatch"} << false;
        std::string noEncounters;
        // Seven claims without an encounter: the result lists five warnings and folds the other
        // two into a count.
        for (int i = 1; i <= 7; ++i) noEncounters += "<Claim><ID>N" + std::to_string(i) + "</ID></Claim>";
        // Nothing stored: the run has failed, and the warnings say why.
        QTest::newRow("more than five warnings")
            << "claims.xml" << QByteArray::fromStdString(submission(noEncounters)) << "Import Completed with Errors"
            << QStringList{"0", "0", "No claims found in the selected files", "Claim N1: No encounter found", "Claim N2: No encounter found",
                           "Claim N3: No encounter found", "Claim N4: No encounter found",
                           "Claim N5: No encounter found", "...and 2 more warnings"}
            << false;
        QTest::newRow("not a ZIP archive")
            << "noise.zip" << QByteArray("not an archive") << "Import Completed with Errors"
            << QStringList{"0", "0", "Cannot read ZIP archive noise.zip: Not a zip archive"} << true;
    }
    void runShowsItsResult() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        QFETCH(bool, selectionKept);
        QSignalSpy finished(&f->tab, &ImportClaimsTab::importFinished);
        f->tab.setSelectedFiles({f->write(name, content.toStdString())});
        f->tab.startImport();
        // running() is true straight after startImport because the work happens on a worker
        // thread.
        QVERIFY(f->tab.running());
        QTRY_VERIFY_WITH_TIMEOUT(!f->tab.running(), 20000);
        QCOMPARE(f->tab.resultTitle(), title);
        QStringList shown = f->tab.resultLines();
        QVERIFY(shown.size() >= 3);
        // The third result line is the duration, which varies. It is removed before comparing, so
        // lines holds claims, clinicians, then messages.
        QVERIFY2(shown.takeAt(2).endsWith("s"), "the duration in seconds");
        QCOMPARE(shown, lines);
        // importFinished is emitted once, with the stored claims and clinicians as its first two
        // arguments. The stored count must match the store.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toLongLong(), lines[0].toLongLong());
        QCOMPARE(finished.at(0).at(1).toLongLong(), lines[1].toLongLong());
        QCOMPARE(f->storedClaims(), lines[0].toLongLong());
        QCOMPARE(f->tab.selectedFiles().size(), selectionKept ? 1 : 0);
    }

    void progressWhileTheRunWaits_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("clinicians");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QString>("errorLine");  // empty: hidden
        QTest::newRow("three claims stored") << QByteArray::fromStdString(submissionOf(3)) << "3" << "1" << 100 << "";
        QTest::newRow("a claim error so far")
            << QByteArray::fromStdString(submission(claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>"))
            << "1" << "1" << 50 << "1 error(s): Claim parse error at index 2: Start-end tags mismatch";
    }
    void progressWhileTheRunWaits() {
        QFETCH(QByteArray, first);
        QFETCH(QString, stored);
        QFETCH(QString, clinicians);
        QFETCH(int, percentage);
        QFETCH(QString, errorLine);
        // The second file is a pipe, so the run stops after the first file and its progress can be
        // read exactly.
        const QString second = f->pipe("second.xml");
        f->tab.setSelectedFiles({f->write("first.xml", first.toStdString()), second});
        f->tab.startImport();
        QTRY_VERIFY_WITH_TIMEOUT(f->waitsAtSecondFile(), 20000);
        const QString files = f->text("importFilesLine");
        // Only the ends of the files line are checked, because the rate in claims per second
        // depends on timing.
        QVERIFY2(files.startsWith("1 / 2 files \u2022 ") && files.endsWith(" claims/sec"), qPrintable(files));
        QCOMPARE(f->tab.findChild<QProgressBar*>("importProgressBar")->value(), percentage);
        QCOMPARE(f->text("importClaimsStored"), stored);
        QCOMPARE(f->text("importClinicians"), clinicians);
        auto* error = f->tab.findChild<QLabel*>("importErrorLine");
        QCOMPARE(error->isVisibleTo(&f->tab), !errorLine.isEmpty());
        if (!errorLine.isEmpty()) QCOMPARE(error->text(), errorLine);

        // Feeding the pipe lets the run finish. The result adds the second file's two claims to
        // those stored from the first.
        f->feed(second, submissionOf(2, 100));
        QTRY_VERIFY_WITH_TIMEOUT(!f->tab.running(), 20000);
        QCOMPARE(f->tab.resultLines().at(0), QString::number(stored.toInt() + 2));
    }

    void cancellationKeepsWhatWasStored() {
        // The run is cancelled while held at the pipe. Cancel is disabled at once, but the worker
        // is still blocked on the pipe, so it must be fed before the run can end.
        const QString second = f->pipe("second.xml");
        f->tab.setSelectedFiles({f->write("first.xml", submissionOf(3)), second});
        f->tab.startImport();
        QTRY_VERIFY_WITH_TIMEOUT(f->waitsAtSecondFile(), 20000);
        f->tab.cancelImport();
        QVERIFY(!f->tab.findChild<QWidget*>("cancelImport")->isEnabled());
        f->feed(second, submissionOf(2, 100));
        QTRY_VERIFY_WITH_TIMEOUT(!f->tab.running(), 20000);
        QCOMPARE(f->tab.resultTitle(), QString("Import Completed with Errors"));
        QStringList shown = f->tab.resultLines();
        shown.removeAt(2);
        // The three claims stored before the cancel stay, the cancel is reported as an error, and
        // the selection keeps both files.
        QCOMPARE(shown, (QStringList{"3", "1", "Import cancelled by user"}));
        QCOMPARE(f->storedClaims(), 3);
        QCOMPARE(f->tab.selectedFiles().size(), 2);
    }

    void historyRemovesAnImportOnceConfirmed() {
        const std::string ws = *f->ctx.activeWorkspaceId();
        claims::ImportOptions options;
        options.workspaceId = ws;
        // Two imports are made through the core directly, not the tab, so refreshHistory must
        // reload before the tab lists them.
        QVERIFY(claims::importClaimFiles(f->ctx.store(), {claims::ClaimFile::fromBytes("jan.xml", submissionOf(3))}, options)
                    .ok());
        QVERIFY(claims::importClaimFiles(f->ctx.store(), {claims::ClaimFile::fromBytes("feb.xml", submissionOf(2, 50))},
                                         options)
                    .ok());
        f->tab.refreshHistory();
        QCOMPARE(f->tab.historyLines().size(), 2);
        const auto imports = store::listClaimImports(f->ctx.store(), ws);
        // The import list's order is not relied on, so feb.xml is found by its filename.
        const QString febId = QString::fromStdString(imports[0].filename == "feb.xml" ? imports[0].id : imports[1].id);
        QSignalSpy removed(&f->tab, &ImportClaimsTab::importRemoved);

        QString asked;
        // The injected confirmation records the question and refuses. removeImport then returns
        // false, deletes nothing and emits no signal.
        f->tab.setConfirmRemoval([&](const QString& question) {
            asked = question;
            return false;
        });
        QVERIFY(!f->tab.removeImport(febId));
        QCOMPARE(asked, QString("Remove the import of feb.xml and its 2 claims? Encounters generated from them are "
                                "not changed."));
        QCOMPARE(f->storedClaims(), 5);
        QCOMPARE(removed.size(), 0);

        // Accepting removes feb.xml's two claims (5 to 3) and emits importRemoved once. A second
        // removal of the same id finds nothing and returns false.
        f->tab.setConfirmRemoval([](const QString&) { return true; });
        QVERIFY(f->tab.removeImport(febId));
        QCOMPARE(f->storedClaims(), 3);
        QCOMPARE(removed.size(), 1);
        const QStringList left = f->tab.historyLines();
        QCOMPARE(left.size(), 1);
        QVERIFY2(left[0].startsWith("jan.xml"), qPrintable(left[0]));
        QVERIFY(!f->tab.removeImport(febId));  // already gone
    }

    // ORVANE_SCREENSHOT_DIR keeps pictures of the tab in both themes for a look by eye.
    void screenshots() {
        // Skipped unless the variable names a directory for the pictures.
        if (!qEnvironmentVariableIsSet("ORVANE_SCREENSHOT_DIR")) QSKIP("ORVANE_SCREENSHOT_DIR is not set");
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        for (const QString theme : {"light", "dark"}) {
            // The theme is applied before the Fixture is built, so the tab's widgets are created
            // in that theme. Three pictures are taken per theme: the selection, the run held at
            // the pipe, and the result.
            applyTheme(theme);
            Fixture shot;
            shot.tab.resize(1000, 700);
            shot.tab.show();
            const QString second = shot.pipe("second.xml");
            shot.tab.setSelectedFiles(
                {shot.write("first.xml", submission(claimXml("C1") + "<Claim><ID>C2</ID><Encounter></Claim>")),
                 second});
            QCoreApplication::processEvents();  // widgets added to a shown layout appear on the next pass
            shot.tab.grab().save(dir + "/import-claims-selection-" + theme + ".png");
            shot.tab.startImport();
            QTRY_VERIFY_WITH_TIMEOUT(shot.waitsAtSecondFile(), 20000);
            shot.tab.grab().save(dir + "/import-claims-progress-" + theme + ".png");
            shot.feed(second, submissionOf(2, 100));
            QTRY_VERIFY_WITH_TIMEOUT(!shot.tab.running(), 20000);
            shot.tab.grab().save(dir + "/import-claims-result-" + theme + ".png");
        }
    }
};

QTEST_MAIN(ImportClaimsTabTest)
#include "test_importclaimstab.moc"
