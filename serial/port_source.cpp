#include "serial/port_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "serial/port_paths.h"

namespace tessaro {
namespace {

QString ReadAttribute(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

// The 8250 driver registers its ttyS lines whether or not a UART answers at the address;
// those report the port type 0 (unknown) and cannot be opened as a serial port.
bool IsPhantomUart(const QString& ttyDir) {
    const QString type = ReadAttribute(ttyDir + QStringLiteral("/type"));
    return type == QLatin1String("0") ||
           type.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0;
}

}  // namespace

SystemPortSource::SystemPortSource(QString sysClassTty, QString virtualDir)
    : m_sysClassTty(std::move(sysClassTty)), m_virtualDir(std::move(virtualDir)) {}

bool SystemPortSource::Enumerate(QStringList* names) {
    names->clear();
    bool readable = false;

    QDir sys(m_sysClassTty);
    if (sys.exists()) {
        readable = true;
        const QStringList entries =
            sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QString& entry : entries) {
            const QString dir = sys.filePath(entry);
            // Virtual terminals, ptys and the console have no device behind them.
            if (!QFileInfo::exists(dir + QStringLiteral("/device"))) continue;
            if (IsPhantomUart(dir)) continue;
            // sysfs writes a '/' of a device path as '!'; such a name has no plain /dev entry.
            if (entry.contains(QLatin1Char('!'))) continue;
            names->append(entry);
        }
    }

    QDir virt(m_virtualDir.isEmpty() ? VirtualPortDirectory() : m_virtualDir);
    if (virt.exists()) {
        readable = true;
        // Every entry is a port; a link whose target has gone is listed too, and its open
        // then tells the operator the device is gone.
        const QStringList entries = virt.entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
        names->append(entries);
    }
    return readable;
}

}  // namespace tessaro
