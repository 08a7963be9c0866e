#pragma once
// What the port-configuration dialog shows and edits, and its mapping to and from the
// line-state record. The dialog only shows the form; the mapping lives here so that it can
// be tested without a window.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "serial/dcb.h"

namespace tessaro {

enum class FlowControl {
    None,      // no handshake at all
    XonXoff,   // fOutX and fInX
    Hardware,  // fOutxCtsFlow and RTS handshake
    Custom,    // any other mix of the flow bits: kept as it is
};

struct PortConfigForm {
    uint32_t baudRate = 19200;
    uint8_t byteSize = 8;
    uint8_t parity = NOPARITY;
    uint8_t stopBits = ONESTOPBIT;
    FlowControl flow = FlowControl::None;
    uint32_t dtrControl = DTR_CONTROL_DISABLE;
    uint32_t rtsControl = RTS_CONTROL_DISABLE;
    bool operator==(const PortConfigForm&) const = default;
};

PortConfigForm FormFromDcb(const DCB& dcb);
// Changes only what the form shows; every other field of dcb keeps its value, and so do
// the flow bits when the form says Custom.
void ApplyFormToDcb(const PortConfigForm& form, DCB& dcb);

// The usual speeds offered in the editable list.
const QList<uint32_t>& StandardBaudRates();
// The text typed into the speed field as a rate: digits only, 1 to 4000000.
std::optional<uint32_t> ParseBaudRate(const QString& text);

}  // namespace tessaro
