#pragma once
// Gives one test process its own XDG_RUNTIME_DIR (virtual ports) and XDG_CONFIG_HOME
// (settings), so tests running in parallel never see each other's ports or settings.

#include <QString>

namespace tessaro::test {

// Creates fresh directories and points the environment at them. Call before anything
// reads the environment (a global test environment or the start of main).
void IsolateEnvironment();

QString RuntimeDir();
QString ConfigHome();
// The path of an executable the build gives the tests through the environment
// (QUENDA_SIM, TESSARO_CLI), or the empty text.
QString ToolPath(const char* envName);

}  // namespace tessaro::test
