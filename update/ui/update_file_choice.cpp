#include "update/ui/update_file_choice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/error_report.h"

namespace tessaro::update {

UpdateFileRequest PrepareUpdateFileRequest(platform::SettingsStore& settings) {
    UpdateFileRequest request;
    const QString stored = settings.GetProfileString(QString::fromLatin1(kDownloadSettings),
                                                     QString::fromLatin1(kDownloadPathKey), QString());
    request.initialFolder = stored.isEmpty() ? QDir::currentPath() : QFileInfo(stored).absolutePath();
    return request;
}

QString UpdateFileTitle(const QString& path) { return QFileInfo(path).completeBaseName(); }

std::optional<QString> AcceptUpdateFile(const QString& path, platform::SettingsStore& settings) {
    // The update opens the file again when it starts; a file that cannot be read now would
    // only fail there, so the operator hears of it at once.
    QFile probe(path);
    if (path.isEmpty() || QFileInfo(path).isDir() || !probe.open(QIODevice::ReadOnly)) {
        platform::ReportError(QStringLiteral("Can't open download file"), probe.errorString());
        return std::nullopt;
    }
    probe.close();
    const QString title = UpdateFileTitle(path);
    settings.WriteProfileString(QString::fromLatin1(kDownloadSettings), QString::fromLatin1(kDownloadPathKey), path);
    settings.WriteProfileString(QString::fromLatin1(kDownloadSettings), QString::fromLatin1(kDownloadFileKey), title);
    return title;
}

}  // namespace tessaro::update
