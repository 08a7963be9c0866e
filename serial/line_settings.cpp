/*
 * Translates between the DCB record and a POSIX termios line state. DcbToLineState checks the DCB,
 * then builds a raw termios from the device's current one with size, parity, stop bits and flow
 * control set. It picks a B-constant speed, or marks the rate custom so it is set through
 * termios2, and gives DTR and RTS as levels. LineStateToDcb reads a termios and optional
 * modem-line bits back into a DCB, keeping stored choices the kernel cannot express.
 * MergeDeviceChanges then keeps the applied DCB except for fields whose read-back value moved.
 */
#include "serial/line_settings.h"

#include <sys/ioctl.h>

#include <array>
#include <utility>

namespace tessaro {
namespace {

// Both lookups scan this table linearly. A rate not listed, such as 14400, has no constant and
// goes the custom route.
constexpr std::array<std::pair<uint32_t, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

}  // namespace

void MakeRaw(termios* t) {
    // The reader's bytes arrive untouched, and nothing we send is translated.
    cfmakeraw(t);
    // cfmakeraw clears ECHO and ICANON but leaves these other echo flags, so they are cleared too.
    // VMIN 1 with VTIME 0 makes a blocking read return as soon as one byte is there, with no
    // inter-byte timer.
    t->c_lflag &= ~(ECHOE | ECHOK | ECHOCTL | ECHOKE | ECHOPRT);
    // The reader drives no carrier line, so neither opening nor reading waits for one.
    t->c_cflag |= CREAD | CLOCAL;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

std::optional<speed_t> StandardSpeed(uint32_t baud) {
    for (const auto& [rate, code] : kSpeeds)
        if (rate == baud) return code;
    return std::nullopt;
}

// An unknown code gives 0. LineStateToDcb treats a baud of 0 as keeping the stored rate.
uint32_t SpeedToBaud(speed_t speed) {
    for (const auto& [rate, code] : kSpeeds)
        if (code == speed) return rate;
    return 0;
}

bool DcbToLineState(const DCB& dcb, const termios& current, LineState* out, QString* reason) {
    auto refuse = [reason](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    // All checks run before out is touched, so a refusal leaves *out as it was.
    if (dcb.BaudRate == 0) return refuse(QStringLiteral("a baud rate of 0 is not supported"));
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8)
        return refuse(QStringLiteral("%1 data bits are not supported").arg(dcb.ByteSize));
    if (dcb.Parity > SPACEPARITY)
        return refuse(QStringLiteral("parity setting %1 is not supported").arg(dcb.Parity));
    if (dcb.StopBits == ONE5STOPBITS)
        return refuse(QStringLiteral("1.5 stop bits are not supported on this system"));
    if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS)
        return refuse(QStringLiteral("stop-bit setting %1 is not supported").arg(dcb.StopBits));

    LineState s;
    // Fields not set below, such as c_line, keep the device's current values.
    s.tio = current;
    termios& t = s.tio;
    MakeRaw(&t);
    // Every flag this function may set is first cleared. A flag from the current state therefore
    // never survives: a device with CRTSCTS on gets it off unless the DCB asks for a handshake.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index in 0..3. For example, 7 data bits gives kSizes[2],
    // which is CS7.
    t.c_cflag |= kSizes[dcb.ByteSize - 5];

    switch (dcb.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            // With CMSPAR the parity bit is fixed. PARODD makes it always 1 (mark); without PARODD
            // it is always 0 (space). LineStateToDcb reads the same pairs back.
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // fParity only turns on checking of received parity; whether parity is sent follows Parity
    // alone.
    if (dcb.fParity) t.c_iflag |= INPCK;
    if (dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;

    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
    // A zero character leaves the device's current start or stop character in place.
    if (dcb.XonChar) t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    if (dcb.XoffChar) t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // The kernel has one switch for both directions of the CTS/RTS handshake.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;

    s.baud = dcb.BaudRate;
    speed_t code = B38400;  // placeholder under a custom rate, replaced through termios2
    if (auto standard = StandardSpeed(dcb.BaudRate)) {
        code = *standard;
    } else {
        s.customBaud = true;
    }
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);

    // DTR handshake has no kernel support: the line is raised as the handshake would start.
    s.dtr = dcb.fDtrControl == DTR_CONTROL_ENABLE || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE;
    // RTS_CONTROL_TOGGLE gives a low RTS here, like DISABLE.
    s.rts = dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    *out = s;
    return true;
}

void LineStateToDcb(const termios& t, uint32_t baud, std::optional<int> modemBits, DCB* dcb) {
    // A baud of 0, meaning the rate could not be read, keeps the stored BaudRate.
    if (baud != 0) dcb->BaudRate = baud;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            dcb->ByteSize = 5;
            break;
        case CS6:
            dcb->ByteSize = 6;
            break;
        case CS7:
            dcb->ByteSize = 7;
            break;
        // CS8, and any other size pattern, reads as 8 bits.
        default:
            dcb->ByteSize = 8;
            break;
    }
    if (!(t.c_cflag & PARENB)) {
        dcb->Parity = NOPARITY;
    } else if (t.c_cflag & CMSPAR) {
        dcb->Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    } else {
        dcb->Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    }
    dcb->fParity = (t.c_iflag & INPCK) ? 1 : 0;
    dcb->StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (t.c_iflag & IXOFF) ? 1 : 0;

    // Example: with CRTSCTS on and a stored fOutxCtsFlow of 1 and RTS enable, nothing changes.
    // With neither field set, both are set. With CRTSCTS off, fOutxCtsFlow is cleared and a stored
    // RTS handshake becomes DISABLE.
    const bool hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
    const bool storedHandshake = dcb->fRtsControl == RTS_CONTROL_HANDSHAKE;
    if (hardwareFlow) {
        // Either stored field explains the switch; only when neither does were both set
        // behind our back.
        if (!dcb->fOutxCtsFlow && !storedHandshake) {
            dcb->fOutxCtsFlow = 1;
            dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
        }
    } else {
        dcb->fOutxCtsFlow = 0;
        if (storedHandshake) dcb->fRtsControl = RTS_CONTROL_DISABLE;
    }

    // Without modem bits the DTR and RTS fields stay as stored. A DTR handshake is kept because
    // the kernel has none. Under CRTSCTS the kernel drives RTS, so its level is not taken. A
    // stored TOGGLE with RTS low stays 3; with RTS high it becomes ENABLE.
    if (modemBits) {
        const bool dtr = (*modemBits & TIOCM_DTR) != 0;
        const bool rts = (*modemBits & TIOCM_RTS) != 0;
        if (dcb->fDtrControl != DTR_CONTROL_HANDSHAKE)
            dcb->fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        if (!hardwareFlow && !(dcb->fRtsControl == RTS_CONTROL_TOGGLE && !rts))
            dcb->fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
}

DCB MergeDeviceChanges(const DCB& applied, const DCB& asSet, const DCB& now) {
    // Example: applied 19200, asSet 19200, now 9600 gives 9600. When now equals asSet, the applied
    // value stays even where the two differ. Fields not listed, such as XonChar, always come from
    // applied.
    DCB out = applied;
#define TESSARO_TAKE_IF_CHANGED(field) \
    if (now.field != asSet.field) out.field = now.field
    TESSARO_TAKE_IF_CHANGED(BaudRate);
    TESSARO_TAKE_IF_CHANGED(ByteSize);
    TESSARO_TAKE_IF_CHANGED(Parity);
    TESSARO_TAKE_IF_CHANGED(fParity);
    TESSARO_TAKE_IF_CHANGED(StopBits);
    TESSARO_TAKE_IF_CHANGED(fOutX);
    TESSARO_TAKE_IF_CHANGED(fInX);
    TESSARO_TAKE_IF_CHANGED(fOutxCtsFlow);
    TESSARO_TAKE_IF_CHANGED(fRtsControl);
    TESSARO_TAKE_IF_CHANGED(fDtrControl);
#undef TESSARO_TAKE_IF_CHANGED
    return out;
}

}  // namespace tessaro
