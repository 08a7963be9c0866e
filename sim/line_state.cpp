#include "sim/line_state.h"

// The kernel's termios2 gives any speed, standard or not, as a number; it cannot share a
// translation unit with <termios.h>, hence this file of its own.
#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace quenda_sim {

#if defined(__linux__)
std::optional<LineState> ReadLineState(int slaveFd) {
    struct termios2 t {};
    if (ioctl(slaveFd, TCGETS2, &t) != 0) return std::nullopt;
    return LineState{static_cast<unsigned>(t.c_ospeed), (t.c_lflag & ECHO) != 0};
}
#else
namespace {
unsigned SpeedValue(speed_t s) {
    switch (s) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return static_cast<unsigned>(s) > 1000 ? static_cast<unsigned>(s) : 0;
    }
}
}  // namespace

std::optional<LineState> ReadLineState(int slaveFd) {
    struct termios t {};
    if (tcgetattr(slaveFd, &t) != 0) return std::nullopt;
    return LineState{SpeedValue(cfgetospeed(&t)), (t.c_lflag & ECHO) != 0};
}
#endif

}  // namespace quenda_sim
