// tessaro-cli ports: the port list as the window shows it.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "cli/cli_common.h"
#include "serial/port_list.h"
#include "serial/port_paths.h"
#include "serial/port_source.h"

namespace tessaro::cli {
namespace {

// A file that cannot be opened reads as empty text, which the caller treats as absent.
QString ReadSysfsText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// The USB device behind a tty: the nearest ancestor directory that has idVendor.
QString UsbDeviceDir(const QString& name) {
    // The device link is resolved to its real sysfs path (empty if it does not exist). The loop
    // then walks up at most 8 parents, stopping at "/", to find the directory that has idVendor.
    QString dir = QFileInfo("/sys/class/tty/" + name + "/device").canonicalFilePath();
    for (int depth = 0; !dir.isEmpty() && dir != "/" && depth < 8; ++depth) {
        if (QFile::exists(dir + "/idVendor")) return dir;
        dir = QFileInfo(dir).path();
    }
    return {};
}

QString ByIdName(const QString& devicePath) {
    const QDir byId("/dev/serial/by-id");
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    // QDir::System is included so that symlinks pointing at device nodes are listed.
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // Links are compared by their resolved targets; an unresolvable device path matches
        // nothing.
        if (!target.isEmpty() && link.canonicalFilePath() == target) return link.fileName();
    }
    return {};
}

// Builds one line of fields joined by two spaces, for example "name  path  -> target  usb
// vvvv:pppp  product="..."  by-id ...". Each field is left out when its source is absent.
QString Describe(const QString& name) {
    const QString path = PortDevicePath(name);
    QStringList parts{name, path};
    const QFileInfo info(path);
    if (info.isSymLink()) parts << "-> " + info.symLinkTarget();
    if (const QString usb = UsbDeviceDir(name); !usb.isEmpty()) {
        parts << "usb " + ReadSysfsText(usb + "/idVendor") + ":" + ReadSysfsText(usb + "/idProduct");
        for (const char* key : {"manufacturer", "product", "serial"}) {
            const QString v = ReadSysfsText(usb + "/" + key);
            // Empty or unreadable sysfs values are omitted instead of being printed as key="".
            if (!v.isEmpty()) parts << QString(key) + "=\"" + v + "\"";
        }
    }
    if (const QString id = ByIdName(path); !id.isEmpty()) parts << "by-id " + id;
    return parts.join("  ");
}

}  // namespace

int CmdPorts(const QStringList& args) {
    const QString synopsis = "tessaro-cli ports [--verbose]";
    QCommandLineParser parser;
    parser.setApplicationDescription("List the serial ports, sorted as the window lists them.");
    const QCommandLineOption verbose(QStringList{"v", "verbose"},
                                     "Also show the device path, USB vendor, product and serial, "
                                     "and the /dev/serial/by-id name.");
    parser.addOption(verbose);
    if (auto rc = ParseOrExit(parser, args, synopsis)) return *rc;
    if (!parser.positionalArguments().isEmpty())
        return UsageError("ports takes no arguments", synopsis);

    SystemPortSource source;
    CPortList list(source);
    list.FillComPortList();
    // Names are printed in the list's own order, one per line.
    for (const QString& name : list.Items()) Out(parser.isSet(verbose) ? Describe(name) : name);
    return kExitOk;
}

}  // namespace tessaro::cli
