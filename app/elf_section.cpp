/*
 * Finds a named section in a 64-bit ELF file and returns its bytes, or nullopt with a reason.
 * ReadElfSection checks that the device can seek. ElfReader::Find then reads the file header,
 * resolves the section count and the name-table index, loads the name table and walks the section
 * headers comparing names. Every offset and size taken from the file is checked against the file's
 * size before it is read. Each helper that fails writes its own reason through Fail.
 */
#include "app/elf_section.h"

#include <QFile>
#include <QIODevice>
#include <cstdint>

namespace tessaro {
namespace {

constexpr int kEhdrSize = 64;
constexpr int kShdrSize = 64;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLittle = 1, kDataBig = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint16_t kShnXindex = 0xFFFF;
// More section headers than any real executable has; keeps a damaged count from
// making us walk gigabytes.
constexpr uint64_t kMaxSections = 1u << 16;

class Fields {
public:
    Fields(const QByteArray& bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}
    // Assembles width bytes, most significant first; for little-endian data it starts from the
    // last byte, so 34 12 at offset gives 0x1234.
    uint64_t Get(int offset, int width) const {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const int index = m_big ? offset + i : offset + width - 1 - i;
            v = (v << 8) | static_cast<uint8_t>(m_bytes[index]);
        }
        return v;
    }
    uint16_t U16(int offset) const { return static_cast<uint16_t>(Get(offset, 2)); }
    uint32_t U32(int offset) const { return static_cast<uint32_t>(Get(offset, 4)); }
    uint64_t U64(int offset) const { return Get(offset, 8); }

private:
    // Held by reference, so the byte array must outlive the Fields object, as the local arrays in
    // Find and Header do.
    const QByteArray& m_bytes;
    bool m_big;
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

std::optional<QByteArray> Fail(QString* reason, const QString& why) {
    if (reason) *reason = why;
    return std::nullopt;
}

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool InFile(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // Subtracting instead of adding avoids overflow: offset 10, size 5 and a file of 12 bytes give
    // 5 > 2, so out of range.
    return offset <= fileSize && size <= fileSize - offset;
}

bool ReadAt(QIODevice& file, uint64_t offset, uint64_t size, QByteArray* out) {
    if (!file.seek(static_cast<qint64>(offset))) return false;
    *out = file.read(static_cast<qint64>(size));
    // A short read counts as failure.
    return static_cast<uint64_t>(out->size()) == size;
}

class ElfReader {
public:
    ElfReader(QIODevice& file, QString* reason) : m_file(file), m_reason(reason) {}

    std::optional<QByteArray> Find(const QByteArray& wanted) {
        m_fileSize = static_cast<uint64_t>(m_file.size());
        QByteArray ehdr;
        if (!ReadAt(m_file, 0, kEhdrSize, &ehdr) || !ehdr.startsWith("\x7f" "ELF"))
            return Fail(m_reason, QStringLiteral("not an ELF file"));
        if (static_cast<uint8_t>(ehdr[4]) != kClass64)
            return Fail(m_reason, QStringLiteral("not a 64-bit ELF file"));
        const auto data = static_cast<uint8_t>(ehdr[5]);
        if (data != kDataLittle && data != kDataBig)
            return Fail(m_reason, QStringLiteral("unknown ELF byte order"));
        // The byte order chosen here applies to every header read after it.
        m_big = data == kDataBig;
        const Fields f(ehdr, m_big);
        m_shoff = f.U64(40);
        m_shentsize = f.U16(58);
        uint64_t shnum = f.U16(60);
        uint32_t shstrndx = f.U16(62);
        if (m_shoff == 0) return Fail(m_reason, QStringLiteral("ELF file has no section headers"));
        // Each header is read as kShdrSize bytes at a stride of m_shentsize. A larger entry size
        // is allowed, but a smaller one would read into the next entry.
        if (m_shentsize < kShdrSize)
            return Fail(m_reason, QStringLiteral("ELF section header size too small"));

        // Extended numbering: counts that do not fit the header live in section 0.
        SectionHeader first;
        // Section 0 is read before the count is known; Header checks its own bounds, so this is
        // allowed.
        if (!Header(0, &first)) return std::nullopt;
        if (shnum == 0) shnum = first.size;
        if (shstrndx == kShnXindex) shstrndx = first.link;
        // shnum is at most 65536 and m_shentsize at most 65535, so the product cannot overflow 64
        // bits.
        if (shnum == 0 || shnum > kMaxSections ||
            !InFile(m_shoff, shnum * m_shentsize, m_fileSize))
            return Fail(m_reason, QStringLiteral("ELF section header table out of range"));
        if (shstrndx >= shnum)
            return Fail(m_reason, QStringLiteral("ELF section name table index out of range"));

        SectionHeader names;
        if (!Header(shstrndx, &names)) return std::nullopt;
        QByteArray nameTable;
        if (!Contents(names, &nameTable)) return std::nullopt;

        // Index 0 is skipped, and the first section whose name matches exactly is returned.
        for (uint64_t i = 1; i < shnum; ++i) {
            SectionHeader sh;
            if (!Header(i, &sh)) return std::nullopt;
            // A name offset that lies past the table skips the section; it is not treated as an
            // error.
            if (sh.name >= static_cast<uint64_t>(nameTable.size())) continue;
            const qsizetype end = nameTable.indexOf('\0', sh.name);
            if (end < 0) continue;  // name runs off the end of the table
            if (nameTable.mid(sh.name, end - sh.name) != wanted) continue;
            QByteArray bytes;
            if (!Contents(sh, &bytes)) return std::nullopt;
            return bytes;
        }
        return Fail(m_reason, QStringLiteral("no section %1").arg(QString::fromLatin1(wanted)));
    }

private:
    bool Header(uint64_t index, SectionHeader* sh) {
        const uint64_t offset = m_shoff + index * m_shentsize;
        QByteArray raw;
        // offset < m_shoff rejects an addition that wrapped around.
        if (offset < m_shoff || !InFile(offset, kShdrSize, m_fileSize) ||
            !ReadAt(m_file, offset, kShdrSize, &raw)) {
            Fail(m_reason, QStringLiteral("ELF section header out of range"));
            return false;
        }
        const Fields f(raw, m_big);
        sh->name = f.U32(0);
        sh->type = f.U32(4);
        sh->offset = f.U64(24);
        sh->size = f.U64(32);
        sh->link = f.U32(40);
        return true;
    }

    bool Contents(const SectionHeader& sh, QByteArray* out) {
        // SHT_NOBITS sections occupy no bytes in the file, so their offset and size describe
        // nothing to read.
        if (sh.type == kShtNobits) {
            Fail(m_reason, QStringLiteral("ELF section holds no bytes in the file"));
            return false;
        }
        // The size cap is checked before any read is attempted.
        if (sh.size > static_cast<uint64_t>(kMaxElfSectionSize)) {
            Fail(m_reason, QStringLiteral("ELF section too large"));
            return false;
        }
        if (!InFile(sh.offset, sh.size, m_fileSize) || !ReadAt(m_file, sh.offset, sh.size, out)) {
            Fail(m_reason, QStringLiteral("ELF section out of range"));
            return false;
        }
        return true;
    }

    QIODevice& m_file;
    QString* m_reason;
    uint64_t m_fileSize = 0;
    uint64_t m_shoff = 0;
    uint64_t m_shentsize = 0;
    bool m_big = false;
};

}  // namespace

std::optional<QByteArray> ReadElfSection(QIODevice& file, const QByteArray& name,
                                         QString* reason) {
    // Find seeks to arbitrary offsets and needs the device size, so a sequential device is refused
    // up front.
    if (!file.isOpen() || file.isSequential())
        return Fail(reason, QStringLiteral("file not open for random access"));
    return ElfReader(file, reason).Find(name);
}

std::optional<QByteArray> ReadElfSection(const QString& path, const QByteArray& name,
                                         QString* reason) {
    QFile file(path);
    // The file's own error text becomes the reason.
    if (!file.open(QIODevice::ReadOnly)) return Fail(reason, file.errorString());
    return ReadElfSection(file, name, reason);
}

}  // namespace tessaro
