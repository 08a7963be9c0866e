#pragma once
// The choice of the update file without its file dialog: where the dialog starts, the
// file's title, and the acceptance test with the remembered "Download_Settings".

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/settings_store.h"

namespace tessaro::update {

inline constexpr char kDownloadSettings[] = "Download_Settings";
inline constexpr char kDownloadPathKey[] = "Download_Path";
inline constexpr char kDownloadFileKey[] = "Download_File";

// What the open-file dialog is given.
struct UpdateFileRequest {
    QString initialFolder;
    QString initialName = QStringLiteral(".hex");
    QString defaultSuffix = QStringLiteral("hex");  // added to a typed name without one
    QStringList filters = {QStringLiteral("Update Hex Files (*.hex)"),
                           QStringLiteral("All Files (*.*)")};  // the first is selected
};

// Starts in the folder of the last accepted file, or in the current directory before any.
UpdateFileRequest PrepareUpdateFileRequest(platform::SettingsStore& settings);

// The file name without its folder and without its last extension ("reader.1.hex" gives
// "reader.1").
QString UpdateFileTitle(const QString& path);

// Accepts the chosen file only if it can be opened for reading: remembers "Download_Path"
// and then "Download_File" and returns the title. Otherwise reports "Can't open download
// file", stores nothing and returns none.
std::optional<QString> AcceptUpdateFile(const QString& path, platform::SettingsStore& settings);

}  // namespace tessaro::update
