#pragma once
// Finds one named section in an ELF64 file and reads its bytes. Every offset and size
// taken from the file is checked against the file's length before it is used, so a
// truncated or damaged file gives a reason, never a read past its end.

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

namespace tessaro {

// Sections larger than this are refused; the version block is a few hundred bytes.
inline constexpr qint64 kMaxElfSectionSize = 1 << 20;

// The contents of the section called name, or no value with the reason in *reason.
std::optional<QByteArray> ReadElfSection(QIODevice& file, const QByteArray& name,
                                         QString* reason = nullptr);
std::optional<QByteArray> ReadElfSection(const QString& path, const QByteArray& name,
                                         QString* reason = nullptr);

}  // namespace tessaro
