// SimChild is SimProcess (tests/support/sim_process.cpp).
#include "tests/update/sim_child.h"
