#pragma once
// Reads the version information of an executable: ours lives in the ".tessaro_version"
// section that the build adds (see res/version_info.json). Used as a local object:
// Open, QueryValue, Close.

#include <QString>
#include <cstdint>
#include <memory>

#include "app/version_block.h"

namespace tessaro {

class CFileVersion {
public:
    CFileVersion() = default;
    ~CFileVersion();
    CFileVersion(const CFileVersion&) = delete;
    CFileVersion& operator=(const CFileVersion&) = delete;

    // Reads the running executable's own file.
    bool Open();
    // Reads the given file instead (an executable without the block shows the fall-back).
    // True when the block and its translation table could be read; otherwise stays closed.
    bool Open(const QString& path);
    // The value of key in the string table of the first translation; empty when closed or
    // when there is no such key.
    QString QueryValue(const QString& key) const;
    void Close();

    bool IsOpen() const { return m_pVersionData != nullptr; }
    uint32_t Translation() const { return m_dwTranslation; }

    // "\StringFileInfo\" + translation as 8 lower-case hex digits + "\" + key.
    static QString StringFileInfoPath(uint32_t translation, const QString& key);
    // The file Open() reads.
    static QString RunningExecutablePath();

private:
    std::unique_ptr<VersionInfo> m_pVersionData;
    uint32_t m_dwTranslation = 0;
};

}  // namespace tessaro
