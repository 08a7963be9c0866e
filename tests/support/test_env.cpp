/*
 * Makes one temporary root per test process, with a runtime and a config directory under it, and
 * points XDG_RUNTIME_DIR and XDG_CONFIG_HOME at them; the getters only read those variables back.
 * The root lives in a function-local static, so the directories last until the process ends and
 * later calls keep the first root.
 */
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace tessaro::test {
namespace {
std::unique_ptr<QTemporaryDir>& Root() {
    static std::unique_ptr<QTemporaryDir> root;
    return root;
}
}  // namespace

void IsolateEnvironment() {
    if (Root()) return;
    Root() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tessaro-test-XXXXXX");
    const QString base = Root()->path();
    QDir().mkpath(base + "/runtime");
    QDir().mkpath(base + "/config");
    // The runtime directory is readable, writable and searchable by its owner only.
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", qPrintable(base + "/runtime"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(base + "/config"), 1);
}

QString RuntimeDir() { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
QString ConfigHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString ToolPath(const char* envName) { return qEnvironmentVariable(envName); }

}  // namespace tessaro::test
