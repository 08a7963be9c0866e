#pragma once
// The byte protocol lines: each UTF-16 code unit as upper-case hex, at least two digits,
// no separator ("VER\r" -> 5645520D, U+20AC -> 20AC).

#include <QString>

namespace tessaro {

QString ByteProtocol(const QString& text);

}  // namespace tessaro
