#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <limits>

namespace tessaro::platform {
namespace {

QString ExecutableBaseName() {
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo("/proc/self/exe").symLinkTarget();
    QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QStringLiteral("tessaro") : name;
}

QString Key(const QString& section, const QString& entry) { return section + '/' + entry; }

}  // namespace

SettingsStore::SettingsStore(const QString& applicationName)
    : m_appName(applicationName.isEmpty() ? ExecutableBaseName() : applicationName),
      m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Velmora"), m_appName)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::FileName() const { return m_settings->fileName(); }

// Every access makes sure the store exists, as the registry path is created on any access.
// An INI file keeps no empty sections, so the file itself stands for the created path.
void SettingsStore::Touch(const QString& /*section*/) {
#ifndef Q_OS_WIN
    const QString file = m_settings->fileName();
    if (!QFile::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.close();
    }
#endif
}

int32_t SettingsStore::GetProfileInt(const QString& section, const QString& entry, int32_t def) {
    Touch(section);
    m_settings->sync();
    const QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid()) return def;
    // A fresh process reads INI integers back as text: convert with a check.
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<uint32_t>::max())
        return def;
    // Values above INT32_MAX are the 32-bit pattern a REG_DWORD would hold.
    return static_cast<int32_t>(static_cast<uint32_t>(n));
}

QString SettingsStore::GetProfileString(const QString& section, const QString& entry,
                                        const QString& def) {
    Touch(section);
    m_settings->sync();
    const QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid()) return def;
    return v.toString();
}

bool SettingsStore::WriteProfileInt(const QString& section, const QString& entry, int32_t value) {
    Touch(section);
    m_settings->setValue(Key(section, entry), static_cast<int>(value));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool SettingsStore::WriteProfileString(const QString& section, const QString& entry,
                                       const QString& value) {
    Touch(section);
    m_settings->setValue(Key(section, entry), value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

}  // namespace tessaro::platform
