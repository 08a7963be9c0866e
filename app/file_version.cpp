/*
 * Loads the version block from an executable's version section, parses it, and keeps it with its
 * first translation, so that QueryValue can look up strings under that translation's
 * StringFileInfo path. Open first drops any earlier block and leaves the object closed on every
 * failure; the destructor closes as well.
 */
#include "app/file_version.h"

#include "app/elf_section.h"

namespace tessaro {

CFileVersion::~CFileVersion() { Close(); }

QString CFileVersion::RunningExecutablePath() {
    // The link itself opens the very file that runs, even if it was renamed meanwhile.
    return QStringLiteral("/proc/self/exe");
}

bool CFileVersion::Open() { return Open(RunningExecutablePath()); }

bool CFileVersion::Open(const QString& path) {
    Close();
    if (path.isEmpty()) return false;
    // A missing section or a damaged file gives no value here, and Open returns false with nothing
    // kept.
    const std::optional<QByteArray> section = ReadElfSection(path, kVersionSectionName);
    if (!section) return false;
    std::optional<VersionInfo> info = ParseVersionInfo(section->constData(),
                                                       static_cast<size_t>(section->size()));
    // A block without translations is refused, because QueryValue would have no string table to
    // address.
    if (!info || info->translations.empty()) return false;
    m_pVersionData = std::make_unique<VersionInfo>(std::move(*info));
    m_dwTranslation = m_pVersionData->translations.front();
    return true;
}

QString CFileVersion::QueryValue(const QString& key) const {
    if (!m_pVersionData) return {};
    const QString* value = m_pVersionData->FindString(StringFileInfoPath(m_dwTranslation, key));
    return value ? *value : QString();
}

void CFileVersion::Close() {
    m_pVersionData.reset();
    m_dwTranslation = 0;
}

QString CFileVersion::StringFileInfoPath(uint32_t translation, const QString& key) {
    // Example: translation 0x40904b0 and key ProductName give
    // \StringFileInfo\040904b0\ProductName, since arg pads the hex digits with zeros to a width of
    // eight.
    return QStringLiteral("\\StringFileInfo\\") +
           QStringLiteral("%1").arg(translation, 8, 16, QLatin1Char('0')) + QLatin1Char('\\') +
           key;
}

}  // namespace tessaro
