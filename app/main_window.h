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
#include "platform/qt_message_target.h"
#include "platform/settings_store.h"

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

class CTessaroDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // settings: the application's store; it outlives the window.
    explicit CTessaroDlg(platform::SettingsStore& settings, QWidget* parent = nullptr);
    ~CTessaroDlg() override;

    platform::SettingsStore& Settings() { return m_settings; }
    // Where background threads post WM_COM_RX_LINE; it arrives in OnRxLine on this thread.
    platform::MessageTarget* WindowTarget() { return &m_messageTarget; }

    // Appends text to the receive log, shows it and scrolls to its end.
    void AppendLog(const QString& text);

    // The item of menu 153 with that command, or nullptr.
    QAction* GetMenuItem(int command) const;
    // The item of the window's context menu (the system menu's stand-in), or nullptr.
    QAction* GetSystemMenuItem(int command) const;
    QMenuBar* MenuBar() const { return m_menuBar; }
    QMenu* SystemMenu() const { return m_sysMenu; }

    bool IsHoldDisplay() const { return m_bHoldDisplay.load() != 0; }
    bool IsLogProcessingTime() const { return m_bLogProcessingTime.load() != 0; }
    // The receive thread's line processing reads the two display flags.
    const std::atomic<uint8_t>& HoldDisplayFlag() const { return m_bHoldDisplay; }
    const std::atomic<uint32_t>& LogProcessingTimeFlag() const { return m_bLogProcessingTime; }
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

    // --- Handlers that the serial link, the console and the updater fill in ---
    // Close box, Alt+F4, the window manager's close, and "Exit": stop the receive thread,
    // store the port settings, close the port. Escape ends the window without it.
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
    // Members to controls; nothing runs the other way.
    void DoDataExchange();
    // The serial-port step of the initialisation: fill the port list, select and open the
    // stored port, start the receive thread.
    void ConnectInitialPort();

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildMenu();
    void BuildSystemMenu();
    void BindControls();

    platform::SettingsStore& m_settings;
    platform::QtMessageTarget m_messageTarget{this};
    // The serial link, the port connection and the console go below this line: members
    // are destroyed in reverse order, so the link's destructor stops the receive thread
    // (also after Escape, which skips OnClose) before the target it posts to is gone.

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

    // Written by this window only; read by the receive thread's line processing.
    std::atomic<uint8_t> m_bHoldDisplay{0};
    std::atomic<uint32_t> m_bLogProcessingTime{0};

    // Texts shown by the data exchange; the console keeps them once it is plugged in.
    QString m_strReceiveLog;
    QString m_strCommand;
    QString m_strTimeText;
    QString m_strRxByteProtocol;
    QString m_strTxByteProtocol;
};

}  // namespace tessaro
