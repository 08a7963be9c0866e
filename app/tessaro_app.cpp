#include "app/tessaro_app.h"

#include "app/main_window.h"

namespace tessaro {

bool CTessaroApp::InitInstance() {
    // The restart manager, the control container and the shell manager have no
    // counterpart here; the QApplication already stands for the registered controls.
    platform::ErrorReporter* previous = platform::SetErrorReporter(&m_reporter);

    // The settings store: "Velmora", then the executable's name without extension.
    m_settings = std::make_unique<platform::SettingsStore>();

    {
        std::unique_ptr<CTessaroDlg> dlg =
            m_portSource ? std::make_unique<CTessaroDlg>(*m_settings, *m_portSource)
                         : std::make_unique<CTessaroDlg>(*m_settings);
        m_pMainWnd = dlg.get();
        dlg->DoModal();  // cancel, or -1 after "Exit": not examined
        m_pMainWnd = nullptr;
    }

    m_settings.reset();
    platform::SetErrorReporter(previous);
    return false;
}

}  // namespace tessaro
