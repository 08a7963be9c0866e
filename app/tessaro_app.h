#pragma once
// The application object: prepares the UI services, names the settings store, runs the
// main window modally and ends the process when it returns.

#include <memory>

#include "app/message_box_reporter.h"
#include "platform/settings_store.h"

class QDialog;

namespace tessaro {

class IPortSource;

class CTessaroApp {
public:
    CTessaroApp() = default;
    // The machine's ports unless a test hands in its own source (which must outlive the run).
    explicit CTessaroApp(IPortSource* portSource) : m_portSource(portSource) {}
    CTessaroApp(const CTessaroApp&) = delete;
    CTessaroApp& operator=(const CTessaroApp&) = delete;

    // Runs the main window; returns false, so that no message loop follows and the process
    // ends. Needs the QApplication to exist.
    bool InitInstance();

    // The store of "Velmora" / <executable name>; exists while the main window runs.
    platform::SettingsStore* Settings() const { return m_settings.get(); }
    QDialog* MainWindow() const { return m_pMainWnd; }

private:
    std::unique_ptr<platform::SettingsStore> m_settings;
    CMessageBoxReporter m_reporter;
    QDialog* m_pMainWnd = nullptr;
    IPortSource* m_portSource = nullptr;
};

}  // namespace tessaro
