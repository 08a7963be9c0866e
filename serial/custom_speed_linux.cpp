// Only kernel headers here: <asm/termbits.h> defines its own struct termios.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

#include "serial/custom_speed.h"

// Declared by hand instead of including <sys/ioctl.h>, which keeps libc's termios definitions out
// of this file.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace tessaro {

bool SetCustomSpeed(int fd, uint32_t baud, int* error) {
    struct termios2 t2 {};
    if (ioctl(fd, TCGETS2, &t2) != 0) {
        if (error) *error = errno;
        return false;
    }
    // Clears the output rate bits and, shifted by IBSHIFT, the input rate bits. Setting BOTHER in
    // both then makes the kernel take c_ispeed and c_ospeed as plain numbers.
    t2.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t2.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t2.c_ispeed = baud;
    t2.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t2) != 0) {
        if (error) *error = errno;
        return false;
    }
    return true;
}

uint32_t GetActualSpeed(int fd) {
    struct termios2 t2 {};
    // A failed TCGETS2, for example on a descriptor that is not a terminal, gives 0.
    if (ioctl(fd, TCGETS2, &t2) != 0) return 0;
    return t2.c_ospeed;
}

}  // namespace tessaro
