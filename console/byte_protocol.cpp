/*
 * Builds the hex byte protocol by formatting each UTF-16 code unit with %02X and concatenating.
 */
#include "console/byte_protocol.h"

namespace tessaro {

QString ByteProtocol(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) out += QString::asprintf("%02X", static_cast<unsigned>(c.unicode()));
    return out;
}

}  // namespace tessaro
