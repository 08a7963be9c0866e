/*
 * Sets any line speed by clearing the standard rate bits in termios2 and giving the exact rate
 * with BOTHER.
 */
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim_test {

bool SetArbitrarySpeed(int fd, unsigned baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace sim_test
