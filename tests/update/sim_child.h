#pragma once
// Older name of the simulator launcher; SimProcess now starts it with fork and exec.
#include "tests/support/sim_process.h"

namespace tessaro::test {
using SimChild = SimProcess;
}
