/*
 * Converts VersionInfo to and from the little-endian byte layout described in the header. Writer
 * appends numbers and length-prefixed UTF-8 texts to a growing array, and refuses any count above
 * 65535 so that the serializer can return an empty array. Reader walks a fixed buffer with a
 * position that every read checks against the remaining size first. The serializer writes a zero
 * size and patches it once the whole block is known. The parser checks the signature and that
 * size, then reads only within the declared size and requires every byte of it to be consumed.
 */
#include "app/version_block.h"

#include <QStringList>
#include <cstring>
#include <limits>

namespace tessaro {
namespace {

constexpr char kMagic[4] = {'T', 'V', 'I', '1'};
// Four signature bytes followed by the four-byte total size.
constexpr size_t kHeaderSize = 8;

class Writer {
public:
    // Low byte first: 0x1234 is written as 0x34, 0x12.
    void U16(uint16_t v) {
        m_out.append(static_cast<char>(v & 0xFF));
        m_out.append(static_cast<char>(v >> 8));
    }
    // Low half then high half, which gives four little-endian bytes.
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v & 0xFFFF));
        U16(static_cast<uint16_t>(v >> 16));
    }
    bool Count(size_t n) {
        if (n > std::numeric_limits<uint16_t>::max()) return false;
        U16(static_cast<uint16_t>(n));
        return true;
    }
    bool Text(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        // The prefix counts UTF-8 bytes, not characters: "ä" has length 2.
        if (!Count(static_cast<size_t>(utf8.size()))) return false;
        m_out.append(utf8);
        return true;
    }
    QByteArray& Out() { return m_out; }

private:
    QByteArray m_out;
};

// Every read checks the remaining length first, so a damaged block cannot lead the
// reader past the end of its buffer.
class Reader {
public:
    Reader(const char* data, size_t size) : m_data(data), m_size(size) {}
    bool U16(uint16_t* v) {
        // Every read advances m_pos by no more than what remains, so m_pos never exceeds m_size
        // and this subtraction cannot wrap.
        if (m_size - m_pos < 2) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_data + m_pos);
        *v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        m_pos += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        uint16_t lo = 0, hi = 0;
        if (!U16(&lo) || !U16(&hi)) return false;
        *v = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
        return true;
    }
    bool Text(QString* s) {
        uint16_t len = 0;
        // The length is checked against the remaining bytes before any text is taken.
        if (!U16(&len) || m_size - m_pos < len) return false;
        *s = QString::fromUtf8(m_data + m_pos, len);
        m_pos += len;
        return true;
    }
    bool Skip(size_t n) {
        if (m_size - m_pos < n) return false;
        m_pos += n;
        return true;
    }
    size_t Pos() const { return m_pos; }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

std::optional<VersionInfo> Fail(QString* reason, const char* why) {
    // The reason is written only when the caller passed a place for it.
    if (reason) *reason = QString::fromLatin1(why);
    return std::nullopt;
}

}  // namespace

const QString* VersionInfo::FindString(const QString& subBlock) const {
    // Leading and doubled backslashes yield no empty parts, so
    // "\StringFileInfo\040704b0\FileVersion" gives exactly three parts.
    const QStringList parts = subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts[0].compare(QLatin1String("StringFileInfo"), Qt::CaseInsensitive))
        return nullptr;
    // Tables are searched in order, and the first table and key that match win; a later table with
    // the same name is searched too.
    for (const auto& table : stringTables) {
        if (table.name.compare(parts[1], Qt::CaseInsensitive) != 0) continue;
        for (const auto& [key, value] : table.strings)
            if (key.compare(parts[2], Qt::CaseInsensitive) == 0) return &value;
    }
    return nullptr;
}

QByteArray SerializeVersionInfo(const VersionInfo& info) {
    Writer w;
    w.Out().append(kMagic, sizeof kMagic);
    w.U32(0);  // total size, patched below
    for (uint16_t v : info.fixed.fileVersion) w.U16(v);
    for (uint16_t v : info.fixed.productVersion) w.U16(v);
    w.U32(info.fixed.fileFlagsMask);
    w.U32(info.fixed.fileFlags);
    w.U32(info.fixed.fileOS);
    w.U32(info.fixed.fileType);
    w.U32(info.fixed.fileSubtype);
    if (!w.Count(info.translations.size())) return {};
    for (uint32_t t : info.translations) {
        // Language first, then code page, each as its own u16; the parser rebuilds language << 16
        // | codePage.
        w.U16(static_cast<uint16_t>(t >> 16));
        w.U16(static_cast<uint16_t>(t & 0xFFFF));
    }
    if (!w.Count(info.stringTables.size())) return {};
    for (const auto& table : info.stringTables) {
        if (!w.Text(table.name) || !w.Count(table.strings.size())) return {};
        for (const auto& [key, value] : table.strings)
            if (!w.Text(key) || !w.Text(value)) return {};
    }
    // The total includes the eight header bytes: a 60-byte block gets 3C 00 00 00 at offsets 4 to
    // 7.
    QByteArray out = w.Out();
    const auto total = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    return out;
}

std::optional<VersionInfo> ParseVersionInfo(const char* data, size_t size, QString* reason) {
    // Checked first, so the header reads below cannot fail and their results need no check.
    if (!data || size < kHeaderSize) return Fail(reason, "version block too short");
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return Fail(reason, "no version block signature");
    uint32_t total = 0;
    Reader header(data, size);
    header.Skip(sizeof kMagic);
    header.U32(&total);
    // A total beyond size would let reads run into memory the caller did not hand over; a total
    // below the header could not hold the block.
    if (total < kHeaderSize || total > size) return Fail(reason, "version block size out of range");

    // Bounded by total rather than size, so padding after the block is never read.
    Reader r(data, total);
    r.Skip(kHeaderSize);
    VersionInfo info;
    for (uint16_t& v : info.fixed.fileVersion)
        if (!r.U16(&v)) return Fail(reason, "version block truncated");
    for (uint16_t& v : info.fixed.productVersion)
        if (!r.U16(&v)) return Fail(reason, "version block truncated");
    for (uint32_t* v : {&info.fixed.fileFlagsMask, &info.fixed.fileFlags, &info.fixed.fileOS,
                        &info.fixed.fileType, &info.fixed.fileSubtype})
        if (!r.U32(v)) return Fail(reason, "version block truncated");

    uint16_t count = 0;
    if (!r.U16(&count)) return Fail(reason, "version block truncated");
    // The counter has the same width as the count, and a count of 0 reads nothing.
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t language = 0, codePage = 0;
        if (!r.U16(&language) || !r.U16(&codePage))
            return Fail(reason, "translation table truncated");
        info.translations.push_back((static_cast<uint32_t>(language) << 16) | codePage);
    }
    if (!r.U16(&count)) return Fail(reason, "version block truncated");
    for (uint16_t i = 0; i < count; ++i) {
        VersionStringTable table;
        uint16_t pairs = 0;
        if (!r.Text(&table.name) || !r.U16(&pairs)) return Fail(reason, "string table truncated");
        for (uint16_t k = 0; k < pairs; ++k) {
            QString key, value;
            if (!r.Text(&key) || !r.Text(&value)) return Fail(reason, "string table truncated");
            table.strings.emplace_back(std::move(key), std::move(value));
        }
        info.stringTables.push_back(std::move(table));
    }
    // Bytes inside the declared size that the layout did not use make the block invalid.
    if (r.Pos() != total) return Fail(reason, "version block has trailing bytes");
    return info;
}

}  // namespace tessaro
