#pragma once
// The per-user settings store: organisation "Velmora", application name = the executable's
// file name without extension, sections as groups. Integers are 32-bit, the rest text.
// On Linux: $XDG_CONFIG_HOME/Velmora/<app>.conf; on Windows the same code writes
// HKEY_CURRENT_USER\Software\Velmora\<app>.

#include <QString>
#include <cstdint>
#include <memory>

class QSettings;

namespace tessaro::platform {

class SettingsStore {
public:
    // applicationName empty: the running executable's base name.
    explicit SettingsStore(const QString& applicationName = {});
    ~SettingsStore();

    // Default when missing, unreadable or not a valid 32-bit integer.
    int32_t GetProfileInt(const QString& section, const QString& entry, int32_t def);
    QString GetProfileString(const QString& section, const QString& entry, const QString& def);
    bool WriteProfileInt(const QString& section, const QString& entry, int32_t value);
    bool WriteProfileString(const QString& section, const QString& entry, const QString& value);

    QString ApplicationName() const { return m_appName; }
    QString FileName() const;

private:
    void Touch(const QString& section);
    QString m_appName;
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace tessaro::platform
