/*
 * Implements the Qt save dialog used by host::exportXmlFile. It turns the command's filters into
 * Qt's filter string, always shows QFileDialog on the GUI thread, and converts the chosen name
 * into a path through UTF-8.
 */
#include "shell/xmlexportdialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QStringList>
#include <QThread>

namespace orvane::desktop {

QString QtSaveFileDialog::filterText(const std::vector<host::FileFilter>& filters) {
    QStringList parts;
    for (const auto& f : filters) {
        QStringList patterns;
        // An extension of "*" stays a bare wildcard and others get a "*." prefix, so {"xml"}
        // becomes "*.xml".
        for (const auto& ext : f.extensions) patterns << (ext == "*" ? QStringLiteral("*") : "*." + QString::fromStdString(ext));
        parts << QString::fromStdString(f.name) + " (" + patterns.join(' ') + ")";
    }
    // Qt separates the filters with ";;".
    return parts.join(QStringLiteral(";;"));
}

std::optional<std::filesystem::path> QtSaveFileDialog::chooseSavePath(const std::string& defaultFilename,
                                                                      const std::vector<host::FileFilter>& filters) {
    QString chosen;
    auto ask = [&] {
        chosen = QFileDialog::getSaveFileName(m_parent, QObject::tr("Save XML File"), QString::fromStdString(defaultFilename),
                                              filterText(filters));
    };
    // On the GUI thread the dialog runs directly, because a blocking queued call to the same
    // thread would wait on itself forever.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ask();
    } else {
        // The worker holds until the dialog closes, as the command requires.
        QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
    }
    // An empty name means the user cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    const QByteArray utf8 = chosen.toUtf8();
    // Passing the bytes as char8_t keeps non-ASCII names intact instead of reading them in the
    // narrow encoding std::filesystem assumes for char.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

host::XmlExportOutcome exportXmlFileWithDialog(QWidget* parent, const std::string& xml,
                                               const std::string& defaultFilename) {
    QtSaveFileDialog dialog(parent);
    return host::exportXmlFile(xml, defaultFilename, dialog);
}

}  // namespace orvane::desktop
