#pragma once
// The section "COM_Settings" of the settings store: the last port and its line settings.

#include <QString>
#include <cstdint>

#include "serial/dcb.h"

namespace tessaro {
namespace platform {
class SettingsStore;
}

// The four profile operations the port connection uses; the window hands over its
// settings store through SettingsProfileStore, tests may record the calls.
class IProfileStore {
  public:
    virtual ~IProfileStore() = default;
    virtual int32_t GetProfileInt(const QString& section, const QString& entry, int32_t def) = 0;
    virtual QString GetProfileString(const QString& section, const QString& entry,
                                     const QString& def) = 0;
    virtual bool WriteProfileInt(const QString& section, const QString& entry, int32_t value) = 0;
    virtual bool WriteProfileString(const QString& section, const QString& entry,
                                    const QString& value) = 0;
};

class SettingsProfileStore : public IProfileStore {
  public:
    explicit SettingsProfileStore(platform::SettingsStore& store) : m_store(store) {}
    int32_t GetProfileInt(const QString& section, const QString& entry, int32_t def) override;
    QString GetProfileString(const QString& section, const QString& entry,
                             const QString& def) override;
    bool WriteProfileInt(const QString& section, const QString& entry, int32_t value) override;
    bool WriteProfileString(const QString& section, const QString& entry,
                            const QString& value) override;

  private:
    platform::SettingsStore& m_store;
};

inline const QString kComSettingsSection = QStringLiteral("COM_Settings");
inline const QString kComPortKey = QStringLiteral("COM_Port");

QString ReadStoredComPort(IProfileStore& store);
// Reads the thirteen integer keys into dcb (whole value, low 8 bits, bit 0 or low 2 bits as
// each field takes it; a missing key reads as the construction value), then clears the
// fields the store does not keep but the dialog may have set in an earlier run.
void ReadComSettings(IProfileStore& store, DCB& dcb);
// Writes "COM_Port" and then the thirteen integers, in that fixed order.
void WriteComSettings(IProfileStore& store, const QString& port, const DCB& dcb);

}  // namespace tessaro
