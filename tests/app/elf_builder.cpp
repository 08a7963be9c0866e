/*
 * Assembles ELF64 images for tests. Section names go into a string table, and section data is laid
 * out at 8-byte boundaries after a 64-byte placeholder header. The section header table follows,
 * then the ELF header is written over the placeholder. Out writes integers in the chosen byte
 * order; Poke and Peek write and read little-endian fields in place, and WriteFile saves bytes to
 * a file.
 */
#include "tests/app/elf_builder.h"

#include <QFile>

namespace tessaro::test {
namespace {

class Out {
public:
    explicit Out(bool big) : m_big(big) {}
    // Writes the low width bytes of v; 0x0102 with width 2 gives 01 02 big-endian and 02 01
    // little-endian.
    void Put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = m_big ? 8 * (width - 1 - i) : 8 * i;
            m_bytes.append(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    void Align(int n) {
        while (m_bytes.size() % n) m_bytes.append('\0');
    }
    QByteArray& Bytes() { return m_bytes; }

private:
    bool m_big;
    QByteArray m_bytes;
};

}  // namespace

QByteArray BuildElf64(const std::vector<ElfSection>& sections, bool bigEndian) {
    // Section 0 is the null section; then the caller's; the name table comes last.
    QByteArray names("\0", 1);
    std::vector<uint32_t> nameOffsets;
    for (const auto& s : sections) {
        nameOffsets.push_back(static_cast<uint32_t>(names.size()));
        names += s.name + '\0';
    }
    const auto shstrName = static_cast<uint32_t>(names.size());
    names += QByteArray(".shstrtab") + '\0';

    Out out(bigEndian);
    out.Bytes().resize(64);  // header, filled in below
    std::vector<uint64_t> offsets;
    for (const auto& s : sections) {
        out.Align(8);
        offsets.push_back(static_cast<uint64_t>(out.Bytes().size()));
        out.Bytes() += s.data;
    }
    const auto namesOffset = static_cast<uint64_t>(out.Bytes().size());
    out.Bytes() += names;
    out.Align(8);
    const auto shoff = static_cast<uint64_t>(out.Bytes().size());

    // Each section header comes to 64 bytes: 4+4+8+8+8+8+4+4+8+8, matching the entry size written
    // in the ELF header.
    auto header = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        out.Put(name, 4);
        out.Put(type, 4);
        out.Put(0, 8);  // flags
        out.Put(0, 8);  // address
        out.Put(offset, 8);
        out.Put(size, 8);
        out.Put(0, 4);  // link
        out.Put(0, 4);  // info
        out.Put(1, 8);  // alignment
        out.Put(0, 8);  // entry size
    };
    header(0, 0, 0, 0);
    for (size_t i = 0; i < sections.size(); ++i)
        header(nameOffsets[i], sections[i].type, offsets[i],
               static_cast<uint64_t>(sections[i].data.size()));
    // The name table's header, of string-table type 3, comes last, so its index is
    // sections.size()+1.
    header(shstrName, 3, namesOffset, static_cast<uint64_t>(names.size()));

    Out head(bigEndian);
    head.Bytes().append("\x7f" "ELF", 4);
    head.Bytes().append('\x02');                     // 64-bit
    head.Bytes().append(bigEndian ? '\x02' : '\x01');  // byte order
    head.Bytes().append('\x01');                     // version
    head.Bytes().append(QByteArray(9, '\0'));
    head.Put(2, 2);   // executable
    head.Put(62, 2);  // x86-64
    head.Put(1, 4);
    head.Put(0, 8);  // entry
    head.Put(0, 8);  // program headers
    head.Put(shoff, 8);
    head.Put(0, 4);
    // ELF header size 64, program header entry size 56, no program headers, section header entry
    // size 64.
    head.Put(64, 2);
    head.Put(56, 2);
    head.Put(0, 2);
    head.Put(64, 2);
    // Two sections give four headers (null, two, names) and name-table index 3.
    head.Put(sections.size() + 2, 2);
    head.Put(sections.size() + 1, 2);
    QByteArray bytes = out.Bytes();
    bytes.replace(0, 64, head.Bytes());
    return bytes;
}

void Poke(QByteArray& bytes, int offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t Peek(const QByteArray& bytes, int offset, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return v;
}

QString WriteFile(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

}  // namespace tessaro::test
