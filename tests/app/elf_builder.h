#pragma once
// Builds small ELF64 files in memory for the section reader's tests: a header, the named
// sections and a section-name table, laid out the way a linker does.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace tessaro::test {

struct ElfSection {
    QByteArray name;
    QByteArray data;
    uint32_t type = 1;  // PROGBITS
};

QByteArray BuildElf64(const std::vector<ElfSection>& sections, bool bigEndian = false);

// Offsets of the header fields the tests damage.
inline constexpr int kElfShoff = 40;
inline constexpr int kElfShentsize = 58;
inline constexpr int kElfShnum = 60;
inline constexpr int kElfShstrndx = 62;

// Writes a little-endian value into bytes at offset.
void Poke(QByteArray& bytes, int offset, uint64_t value, int width);
uint64_t Peek(const QByteArray& bytes, int offset, int width);

// Writes bytes to a file in dir and returns its path.
QString WriteFile(const QString& dir, const QString& name, const QByteArray& bytes);

}  // namespace tessaro::test
