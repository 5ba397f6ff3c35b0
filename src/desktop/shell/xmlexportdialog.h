#pragma once
// The platform side of the host command export_xml_file: its save dialog.

#include "host/commands.h"
#include "host/hostcalls.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::desktop {

// The native save dialog with the command's suggested name and filters. Called
// on a worker thread it runs the dialog on the GUI thread and waits until it closes.
class QtSaveFileDialog final : public host::SaveFileDialog {
public:
    explicit QtSaveFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<std::filesystem::path> chooseSavePath(const std::string& defaultFilename,
                                                        const std::vector<host::FileFilter>& filters) override;

    // "XML Files (*.xml);;All Files (*)"
    static QString filterText(const std::vector<host::FileFilter>& filters);

private:
    QPointer<QWidget> m_parent;
};

// Saves XML text through export_xml_file and the native save dialog.
host::XmlExportOutcome exportXmlFileWithDialog(QWidget* parent, const std::string& xml,
                                               const std::string& defaultFilename);

}  // namespace orvane::desktop
