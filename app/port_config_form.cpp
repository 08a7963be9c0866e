/*
 * Converts between a port's DCB and the dialog's PortConfigForm, reducing the three flow-control
 * bits to one of four FlowControl choices and writing them back only for the first three. It also
 * supplies the standard speed list and the parser that checks a typed speed.
 */
#include "app/port_config_form.h"

namespace tessaro {
namespace {
constexpr uint32_t kMaxBaudRate = 4000000;
}

PortConfigForm FormFromDcb(const DCB& dcb) {
    PortConfigForm form;
    form.baudRate = dcb.BaudRate;
    form.byteSize = dcb.ByteSize;
    form.parity = dcb.Parity;
    form.stopBits = dcb.StopBits;
    form.dtrControl = dcb.fDtrControl;
    form.rtsControl = dcb.fRtsControl;
    // For example fOutX set with fInX clear gives Custom, and so does CTS flow with RTS merely on,
    // since Hardware also needs the RTS handshake.
    const bool anyXon = dcb.fOutX || dcb.fInX;
    if (!anyXon && !dcb.fOutxCtsFlow)
        form.flow = FlowControl::None;
    else if (dcb.fOutX && dcb.fInX && !dcb.fOutxCtsFlow)
        form.flow = FlowControl::XonXoff;
    else if (!anyXon && dcb.fOutxCtsFlow && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        form.flow = FlowControl::Hardware;
    else
        form.flow = FlowControl::Custom;
    return form;
}

void ApplyFormToDcb(const PortConfigForm& form, DCB& dcb) {
    dcb.BaudRate = form.baudRate;
    dcb.ByteSize = form.byteSize;
    dcb.Parity = form.parity;
    dcb.StopBits = form.stopBits;
    // Masks to the two bits the DCB field holds, so 4 becomes 0.
    dcb.fDtrControl = form.dtrControl & 3u;
    dcb.fRtsControl = form.rtsControl & 3u;
    switch (form.flow) {
        case FlowControl::None:
            dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = 0;
            break;
        case FlowControl::XonXoff:
            dcb.fOutX = dcb.fInX = 1;
            dcb.fOutxCtsFlow = 0;
            break;
        case FlowControl::Hardware:
            dcb.fOutX = dcb.fInX = 0;
            dcb.fOutxCtsFlow = 1;
            // Overrides form.rtsControl whenever flow control is Hardware.
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;  // RTS follows our receive queue
            break;
        case FlowControl::Custom:
            break;
    }
}

const QList<uint32_t>& StandardBaudRates() {
    // Built once on first call; every caller shares the same list.
    static const QList<uint32_t> rates = {110,   300,   600,    1200,   2400,   4800,
                                          9600,  14400, 19200,  38400,  57600,  115200,
                                          128000, 230400, 256000, 460800, 921600};
    return rates;
}

std::optional<uint32_t> ParseBaudRate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Rejects signs, inner spaces and decimals such as "9600.0".
    for (QChar c : t)
        if (!c.isDigit()) return std::nullopt;
    bool ok = false;
    const qulonglong n = t.toULongLong(&ok);
    // A conversion failure also covers numbers too long for an unsigned long long.
    if (!ok || n == 0 || n > kMaxBaudRate) return std::nullopt;
    return static_cast<uint32_t>(n);
}

}  // namespace tessaro
