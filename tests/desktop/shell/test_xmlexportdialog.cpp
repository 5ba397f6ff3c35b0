// export_xml_file with the platform save dialog, called from a worker thread
// as the host runs it: the dialog opens on the GUI thread and the worker waits.

#include "shell/xmlexportdialog.h"
#include "support/tempdir.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <future>
#include <sstream>

using namespace orvane::desktop;

namespace {

// Answers the next save dialog: with a path it accepts that file, without one it cancels.
void answerDialog(std::optional<QString> path) {
    QTimer::singleShot(50, [path] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) {
            answerDialog(path);  // not open yet
            return;
        }
        if (path) {
            // Typed into the name field, as a user would: selectFile() moves the
            // dialog to the file's folder only once that folder has been read.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(*path);
            else
                dialog->selectFile(*path);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            QMetaObject::invokeMethod(dialog, "reject");
        }
    });
}

orvane::host::XmlExportOutcome exportFromWorker(const std::string& xml) {
    auto outcome = std::async(std::launch::async, [xml] {
        return exportXmlFileWithDialog(nullptr, xml, "Cost.Submission_MF1234_20240305.xml");
    });
    while (outcome.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return outcome.get();
}

}  // namespace

class XmlExportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void filtersOfTheCommand() {
        QCOMPARE(QtSaveFileDialog::filterText(orvane::host::xmlFileFilters()),
                 QStringLiteral("XML Files (*.xml);;All Files (*)"));
    }

    void savingFromAWorkerThread() {
        orvane::testing::TempDir dir;
        const auto target = dir.path() / "saved.xml";
        answerDialog(QString::fromStdString(target.string()));
        const auto outcome = exportFromWorker("<Cost.Submission/>");
        QVERIFY2(outcome.success, outcome.error.value_or("").c_str());
        QCOMPARE(QString::fromStdString(outcome.path.value_or("")), QString::fromStdString(target.string()));
        QVERIFY(!outcome.errorCode.has_value());
        std::ifstream in(target);
        std::stringstream text;
        text << in.rdbuf();
        QCOMPARE(QString::fromStdString(text.str()), QStringLiteral("<Cost.Submission/>"));
    }

    void cancellingFromAWorkerThread() {
        answerDialog(std::nullopt);
        const auto outcome = exportFromWorker("<Cost.Submission/>");
        QVERIFY(!outcome.success);
        QCOMPARE(QString::fromStdString(outcome.errorCode.value_or("")), QStringLiteral("CANCELLED"));
        QVERIFY(!outcome.path.has_value());
        QVERIFY(!outcome.error.has_value());
    }
};

QTEST_MAIN(XmlExportDialogTest)
#include "test_xmlexportdialog.moc"
