/*
 * Passes the four IProfileStore operations through to the platform settings store unchanged, and
 * maps the "COM_Settings" section to and from a DCB. ReadComSettings and WriteComSettings use the
 * same thirteen key names, so a DCB written and then read back keeps those thirteen fields. The
 * window's store is reached through SettingsProfileStore, and tests can stand in their own
 * IProfileStore.
 */
#include "serial/com_settings.h"

#include "platform/settings_store.h"

namespace tessaro {

int32_t SettingsProfileStore::GetProfileInt(const QString& section, const QString& entry,
                                            int32_t def) {
    return m_store.GetProfileInt(section, entry, def);
}
QString SettingsProfileStore::GetProfileString(const QString& section, const QString& entry,
                                               const QString& def) {
    return m_store.GetProfileString(section, entry, def);
}
bool SettingsProfileStore::WriteProfileInt(const QString& section, const QString& entry,
                                           int32_t value) {
    return m_store.WriteProfileInt(section, entry, value);
}
bool SettingsProfileStore::WriteProfileString(const QString& section, const QString& entry,
                                              const QString& value) {
    return m_store.WriteProfileString(section, entry, value);
}

QString ReadStoredComPort(IProfileStore& store) {
    return store.GetProfileString(kComSettingsSection, kComPortKey, QString());
}

void ReadComSettings(IProfileStore& store, DCB& dcb) {
    // Each default is the DCB's construction value, not the field's current value, so a missing
    // key resets that field. For example, a dcb holding 9600 baud reads 19200 when "Baudrate" is
    // absent.
    auto get = [&store](const char* key, int32_t def) {
        return static_cast<uint32_t>(
            store.GetProfileInt(kComSettingsSection, QString::fromLatin1(key), def));
    };
    dcb.BaudRate = get("Baudrate", 19200);
    // The masks cut a stored value down to its field's width. For example, a ByteSize of 264
    // (0x108) reads as 8, and an fDtrControl of 5 reads as 1.
    dcb.ByteSize = static_cast<uint8_t>(get("ByteSize", 8) & 0xFF);
    dcb.Parity = static_cast<uint8_t>(get("Parity", NOPARITY) & 0xFF);
    dcb.StopBits = static_cast<uint8_t>(get("StopBits", ONESTOPBIT) & 0xFF);
    dcb.fBinary = get("fBinary", 1) & 1;
    dcb.fParity = get("fParity", 0) & 1;
    dcb.fOutxCtsFlow = get("fOutxCtsFlow", 0) & 1;
    dcb.fOutxDsrFlow = get("fOutxDsrFlow", 0) & 1;
    dcb.fDtrControl = get("fDtrControl", DTR_CONTROL_DISABLE) & 3;
    dcb.fDsrSensitivity = get("fDsrSensitivity", 0) & 1;
    dcb.fTXContinueOnXoff = get("fTXContinueOnXoff", 0) & 1;
    dcb.fOutX = get("fOutX", 0) & 1;
    dcb.fInX = get("fInX", 0) & 1;

    // fErrorChar, XonChar, XoffChar and the limits are neither read nor cleared here, so they keep
    // whatever dcb already held.
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 0;
    dcb.ErrorChar = 0;
}

void WriteComSettings(IProfileStore& store, const QString& port, const DCB& dcb) {
    // The cast to int32 keeps every bit, and ReadComSettings casts back. A rate of 3000000000 is
    // stored as -1294967296 and reads back as 3000000000.
    auto put = [&store](const char* key, uint32_t value) {
        store.WriteProfileInt(kComSettingsSection, QString::fromLatin1(key),
                              static_cast<int32_t>(value));
    };
    // Each write's bool result is dropped, so this function reports nothing, and the keys are
    // written in a fixed order.
    store.WriteProfileString(kComSettingsSection, kComPortKey, port);
    put("Baudrate", dcb.BaudRate);
    put("ByteSize", dcb.ByteSize);
    put("Parity", dcb.Parity);
    put("StopBits", dcb.StopBits);
    put("fBinary", dcb.fBinary);
    put("fParity", dcb.fParity);
    put("fOutxCtsFlow", dcb.fOutxCtsFlow);
    put("fOutxDsrFlow", dcb.fOutxDsrFlow);
    put("fDtrControl", dcb.fDtrControl);
    put("fDsrSensitivity", dcb.fDsrSensitivity);
    put("fTXContinueOnXoff", dcb.fTXContinueOnXoff);
    put("fOutX", dcb.fOutX);
    put("fInX", dcb.fInX);
}

}  // namespace tessaro
