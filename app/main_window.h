#pragma once
// The main window, dialog 102: the whole user interface apart from the About box and the
// update dialog. Its controls are addressed by their resource numbers (res/resource.h);
// GetDlgItem finds them.
//
// The window is the hub that the serial link, the command console and the updater plug
// into: they add members here and fill in the handlers below that are marked as theirs.
// Background threads reach the window only through WindowTarget() (posted messages).

#include <QFont>
#include <QIcon>
#include <QString>
#include <atomic>
#include <cstdint>

#include "app/dialog_template.h"
#include "console/console.h"
#include "console/endurance_test.h"
#include "platform/qt_message_target.h"
#include "platform/settings_store.h"
#include "serial/com_link.h"
#include "serial/com_settings.h"
#include "serial/port_connection.h"
#include "serial/port_list.h"
#include "serial/port_source.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;

namespace tessaro {

class CDropDownComboBox;
class CImageButton;
class CLogEdit;

// System commands the window handles itself; the low four bits belong to the system.
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_RESTORE = 0xF120;

// The endurance tests repaint the window through IEnduranceView while they hold its thread.
class CTessaroDlg : public CTemplateDialog, private IEnduranceView {
    Q_OBJECT
public:
    // settings: the application's store; it outlives the window. The ports are the
    // machine's serial devices and virtual ports.
    explicit CTessaroDlg(platform::SettingsStore& settings, QWidget* parent = nullptr);
    // The ports come from portSource, and, when profile is given, the port settings are
    // read and written through it instead of settings. Both outlive the window.
    CTessaroDlg(platform::SettingsStore& settings, IPortSource& portSource,
                IProfileStore* profile = nullptr, QWidget* parent = nullptr);
    ~CTessaroDlg() override;

    platform::SettingsStore& Settings() { return m_settings; }
    // Where background threads post WM_COM_RX_LINE; it arrives in OnRxLine on this thread.
    platform::MessageTarget* WindowTarget() { return &m_messageTarget; }

    // The serial link (open port, line settings, receive thread), the console's texts and
    // the port list the combo box shows.
    CComLink& Link() { return m_link; }
    CConsole& Console() { return m_console; }
    CPortList& PortList() { return m_portList; }
    // "Config" runs this dialog on the port's line settings; RunPortConfigDialog unless
    // replaced.
    void SetConfigDialog(ConfigDialog dialog) { m_configDialog = std::move(dialog); }

    // Appends text to the receive log, shows it and scrolls to its end.
    void AppendLog(const QString& text);

    // The item of menu 153 with that command, or nullptr.
    QAction* GetMenuItem(int command) const;
    // The item of the window's context menu (the system menu's stand-in), or nullptr.
    QAction* GetSystemMenuItem(int command) const;
    QMenuBar* MenuBar() const { return m_menuBar; }
    QMenu* SystemMenu() const { return m_sysMenu; }

    bool IsHoldDisplay() const { return m_console.m_bHoldDisplay.load(); }
    bool IsLogProcessingTime() const { return m_console.m_bLogProcessingTime.load(); }
    // The console owns the two display flags; the receive thread's line processing reads them.
    const std::atomic<bool>& HoldDisplayFlag() const { return m_console.m_bHoldDisplay; }
    const std::atomic<bool>& LogProcessingTimeFlag() const {
        return m_console.m_bLogProcessingTime;
    }
    const QFont& LogFont() const { return m_fontLog; }
    const QIcon& Icon() const { return m_hIcon; }

    // --- Handlers of this window ---
    // System command (the context menu's About item is 16): (nID & 0xFFF0) == 16 opens the
    // About box, every other command keeps its usual meaning.
    void OnSysCommand(uint32_t nID);
    void OnAbout();
    // Menu "Exit": OnClose, then the modal run ends with -1.
    void OnExit();
    void OnClearLog();
    void OnHoldDisplay();
    void OnLogProcessingTime();
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    // --- Handlers of the serial link, the console and the updater ---
    // Close box, Alt+F4, the window manager's close, and "Exit": stop the receive thread,
    // store the port settings, close the port. Escape ends the window without it; the
    // link's destructor then stops the thread and closes the port.
    virtual void OnClose();
    void OnSendCmd();
    void OnChangeReceiveLog();
    void OnDropdownComPort();
    void OnSelchangeComPort();
    void OnConfig();
    void OnTestRead();
    void OnTestWrite();
    void OnUpdateReader();
    // WM_COM_RX_LINE, posted by the receive thread.
    void OnRxLine(uintptr_t wParam);

protected:
    bool OnInitDialog() override;
    // The console's texts to the controls; nothing runs the other way.
    void DoDataExchange();
    // The serial-port step of the initialisation: fill the port list, select and open the
    // stored port, start the receive thread.
    void ConnectInitialPort();

    // IEnduranceView: a running endurance test shows its progress.
    void RefreshAfterPreliminary() override;
    void RefreshStep(bool selectCommand) override;
    void RefreshFinished() override;

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildMenu();
    void BuildSystemMenu();
    void BindControls();
    // Makes the combo box show what the port list holds.
    void MirrorPortList();
    // Puts the log into its edit with the caret at its end, where the operator's typing
    // then lands; ShowLog also scrolls the newest line into view.
    void SetLogText(const QString& log);
    void ShowLog(const QString& log);
    // Selects the whole command entry and focuses it: Enter resends, typing replaces.
    void SelectCommand();
    // Paints at once: the endurance tests keep the event loop from doing it.
    void RepaintNow();

    platform::SettingsStore& m_settings;
    platform::QtMessageTarget m_messageTarget{this};
    // Destroyed in reverse order, so the link's destructor stops the receive thread (also
    // after Escape, which skips OnClose) while its sink and the target it posts to exist.
    SystemPortSource m_systemPorts;
    CPortList m_portList;
    SettingsProfileStore m_profile;
    CConsole m_console{&m_link};
    CComLink m_link{&m_console, &m_messageTarget};
    CPortConnection m_connection;
    ConfigDialog m_configDialog;

    QIcon m_hIcon;
    QFont m_fontLog;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_sysMenu = nullptr;

    // Controls bound by resource number.
    CLogEdit* m_editLog = nullptr;
    QLineEdit* m_editCommand = nullptr;
    CDropDownComboBox* m_comboPort = nullptr;
    CImageButton* m_btnHold = nullptr;
    QLabel* m_staticTime = nullptr;
    QCheckBox* m_checkLogTime = nullptr;
    QLabel* m_staticTxProtocol = nullptr;
    QLabel* m_staticRxProtocol = nullptr;
};

}  // namespace tessaro
