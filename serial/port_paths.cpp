#include "serial/port_paths.h"

#include <unistd.h>

#include <QFileInfo>

namespace tessaro {

QString VirtualPortDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/tessaro-ports");
    return QStringLiteral("/tmp/tessaro-ports-%1").arg(getuid());
}

QString PortDevicePath(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    const QString virtualEntry = VirtualPortDirectory() + QLatin1Char('/') + name;
    // A dangling link still names the port: the open then says the device is gone.
    if (QFileInfo(virtualEntry).isSymLink() || QFileInfo::exists(virtualEntry)) return virtualEntry;
    return QStringLiteral("/dev/") + name;
}

}  // namespace tessaro
