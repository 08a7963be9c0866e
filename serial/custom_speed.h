#pragma once
// Rates without a Bxxx constant. Linux sets any rate through termios2 (BOTHER); the kernel
// header that declares it clashes with <termios.h>, so it lives in its own file.

#include <cstdint>

namespace tessaro {

// Sets input and output rate to baud; errno-style code in *error on failure.
bool SetCustomSpeed(int fd, uint32_t baud, int* error);
// The output rate the device runs at, standard or not; 0 when the system cannot tell.
uint32_t GetActualSpeed(int fd);

}  // namespace tessaro
