#pragma once
// The version information block that the build places in the executable's
// ".tessaro_version" section, and its reader. One serializer serves the build-time
// generator and the reader, so both always agree on the layout.
//
// Layout (little endian): "TVI1", u32 total size of the block, the fixed part
// (file and product version as four u16 each, most significant first; flags mask,
// flags, operating system, file type, file subtype as u32), u16 count of translations,
// each u16 language then u16 code page, u16 count of string tables, each a text name
// (8 lower-case hex digits) and u16 count of pairs of texts key/value.
// A text is u16 byte length then UTF-8 bytes.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro {

inline constexpr char kVersionSectionName[] = ".tessaro_version";

struct FixedFileInfo {
    uint16_t fileVersion[4] = {};
    uint16_t productVersion[4] = {};
    uint32_t fileFlagsMask = 0;
    uint32_t fileFlags = 0;
    uint32_t fileOS = 0;
    uint32_t fileType = 0;
    uint32_t fileSubtype = 0;
    bool operator==(const FixedFileInfo&) const = default;
};

struct VersionStringTable {
    QString name;  // translation as 8 hex digits, "040704b0"
    std::vector<std::pair<QString, QString>> strings;
    bool operator==(const VersionStringTable&) const = default;
};

struct VersionInfo {
    FixedFileInfo fixed;
    std::vector<uint32_t> translations;  // language in the high half, code page in the low
    std::vector<VersionStringTable> stringTables;

    // The value at "\StringFileInfo\<table>\<key>" (names compared without regard to case),
    // or nullptr when the path names no string.
    const QString* FindString(const QString& subBlock) const;
    bool operator==(const VersionInfo&) const = default;
};

// Empty when a text or a count does not fit the layout (longer than 65535 bytes or items).
QByteArray SerializeVersionInfo(const VersionInfo& info);

// Reads a block from the start of data; size may include padding behind it. Nothing is
// read beyond size; a malformed block gives no value and, when given, the reason.
std::optional<VersionInfo> ParseVersionInfo(const char* data, size_t size,
                                            QString* reason = nullptr);

}  // namespace tessaro
