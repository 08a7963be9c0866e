#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextCursor>

#include "app/about_dlg.h"
#include "app/controls.h"
#include "app/dialog_fonts.h"
#include "app/file_version.h"
#include "app/main_window_template.h"
#include "app/port_config_dialog.h"
#include "res/resource.h"
#include "res/resources.h"
#include "update/ui/update_launcher.h"

namespace tessaro {

using namespace res;

CTessaroDlg::CTessaroDlg(platform::SettingsStore& settings, QWidget* parent)
    : CTessaroDlg(settings, m_systemPorts, nullptr, parent) {}

// m_systemPorts may be handed in before it is built: the list keeps only its address.
CTessaroDlg::CTessaroDlg(platform::SettingsStore& settings, IPortSource& portSource,
                         IProfileStore* profile, QWidget* parent)
    : CTemplateDialog(MainWindowTemplate(), parent),
      m_settings(settings),
      m_portList(portSource),
      m_profile(settings),
      m_connection(m_link, m_portList, profile ? *profile : m_profile),
      m_configDialog([this](const QString& port, DCB& dcb) {
          return RunPortConfigDialog(this, port, dcb);
      }),
      m_hIcon(LoadIcon(IDR_MAINFRAME)) {
    // Caption, system menu, sizing border, minimise and maximise boxes, own taskbar button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    BindControls();
    BuildMenu();
    BuildSystemMenu();
    ApplyCtlColors(&MainWindowCtlColor);
    ClientArea()->SetMinimisedIcon(m_hIcon);
    m_portList.SetChangedCallback([this] { MirrorPortList(); });
}

CTessaroDlg::~CTessaroDlg() = default;

void CTessaroDlg::BindControls() {
    m_editLog = qobject_cast<CLogEdit*>(GetDlgItem(IDC_EDIT_RECEIVE_LOG));
    m_editCommand = qobject_cast<QLineEdit*>(GetDlgItem(IDC_EDIT_COMMAND));
    m_comboPort = qobject_cast<CDropDownComboBox*>(GetDlgItem(IDC_COMBO_COM_PORT));
    m_btnHold = qobject_cast<CImageButton*>(GetDlgItem(IDC_BUTTON_HOLD_DISPLAY));
    m_staticTime = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_TIME));
    m_checkLogTime = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_LOG_PROCESSING_TIME));
    m_staticTxProtocol = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_TX_PROTOCOL));
    m_staticRxProtocol = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_RX_PROTOCOL));
    // The framed protocol lines are a little lower than the font's full line; centred, the
    // hex digits (which have no descenders) show whole instead of losing their last row.
    for (QLabel* line : {m_staticTxProtocol, m_staticRxProtocol})
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto clicked = [this](int id, void (CTessaroDlg::*handler)()) {
        connect(qobject_cast<QAbstractButton*>(GetDlgItem(id)), &QAbstractButton::clicked, this,
                handler);
    };
    clicked(IDC_BUTTON_SEND_CMD, &CTessaroDlg::OnSendCmd);
    clicked(IDC_BUTTON_CLEAR_LOG, &CTessaroDlg::OnClearLog);
    clicked(IDC_BUTTON_HOLD_DISPLAY, &CTessaroDlg::OnHoldDisplay);
    clicked(IDC_CHECK_LOG_PROCESSING_TIME, &CTessaroDlg::OnLogProcessingTime);
    clicked(IDC_BUTTON_CONFIG, &CTessaroDlg::OnConfig);
    clicked(IDC_BUTTON_TEST_READ, &CTessaroDlg::OnTestRead);
    clicked(IDC_BUTTON_TEST_WRITE, &CTessaroDlg::OnTestWrite);
    connect(m_comboPort, &CDropDownComboBox::dropDown, this, &CTessaroDlg::OnDropdownComPort);
    connect(m_comboPort, &QComboBox::activated, this, &CTessaroDlg::OnSelchangeComPort);
    connect(m_editLog, &CLogEdit::textEdited, this, &CTessaroDlg::OnChangeReceiveLog);
}

void CTessaroDlg::BuildMenu() {
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QString::number(IDR_MENU_MAIN));
    QMenu* file = m_menuBar->addMenu(QStringLiteral("File"));
    auto add = [&](int command, const QString& text, void (CTessaroDlg::*handler)()) {
        QAction* action = file->addAction(text);
        action->setObjectName(QString::number(command));
        action->setData(command);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    add(ID_FILE_ABOUT, QStringLiteral("About"), &CTessaroDlg::OnAbout);
    // Shown but inactive; nothing in the window enables it.
    add(ID_FILE_UPDATE_READER, QStringLiteral("Update Quenda Z5 Reader"),
        &CTessaroDlg::OnUpdateReader)
        ->setEnabled(false);
    add(ID_FILE_EXIT, QStringLiteral("Exit"), &CTessaroDlg::OnExit);
    SetMenuBar(m_menuBar);
}

// X11 and Wayland give a window no system menu to extend; its About item lives in the
// context menu of the window's background instead.
void CTessaroDlg::BuildSystemMenu() {
    m_sysMenu = new QMenu(this);
    connect(ClientArea(), &CClientArea::contextMenuWanted, this, [this](const QPoint& at) {
        if (!m_sysMenu->isEmpty()) m_sysMenu->popup(at);
    });
}

QAction* CTessaroDlg::GetMenuItem(int command) const {
    for (QAction* menu : m_menuBar->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->data().toInt() == command && !item->isSeparator()) return item;
    return nullptr;
}

QAction* CTessaroDlg::GetSystemMenuItem(int command) const {
    for (QAction* item : m_sysMenu->actions())
        if (!item->isSeparator() && item->data().toInt() == command) return item;
    return nullptr;
}

bool CTessaroDlg::OnInitDialog() {
    DoDataExchange();

    const QString aboutText = LoadString(IDS_ABOUTBOX);
    if (!aboutText.isEmpty()) {
        QAction* about = m_sysMenu->addAction(aboutText);
        about->setObjectName(QString::number(IDM_ABOUTBOX));
        about->setData(IDM_ABOUTBOX);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }

    setWindowIcon(m_hIcon);

    CFileVersion version;
    if (version.Open()) {
        const QString productName = version.QueryValue(QStringLiteral("ProductName"));
        version.Close();
        setWindowTitle(productName);
    }

    m_fontLog = DialogFont(QStringLiteral("Courier New"), 12);
    m_editLog->setFont(m_fontLog);
    m_editCommand->setFont(m_fontLog);

    ConnectInitialPort();

    m_console.ClearReceiveLog();
    m_editLog->SetText(m_console.ReceiveLogForDisplay());
    m_editCommand->clear();

    m_editCommand->setFocus();
    return true;
}

void CTessaroDlg::DoDataExchange() {
    SetLogText(m_console.ReceiveLogForDisplay());
    // The entry shows the command as typed: the CR it was sent with would go out again
    // with the next send.
    QString command = m_console.Command();
    if (command.endsWith(QLatin1Char('\r'))) command.chop(1);
    m_editCommand->setText(command);
    m_staticTime->setText(m_console.TimeText());
    m_checkLogTime->setChecked(m_console.m_bLogProcessingTime.load());
    m_staticRxProtocol->setText(m_console.RxByteProtocol());
    m_staticTxProtocol->setText(m_console.TxByteProtocol());
}

void CTessaroDlg::SetLogText(const QString& log) {
    m_editLog->SetText(log);
    m_editLog->moveCursor(QTextCursor::End);
}

void CTessaroDlg::ShowLog(const QString& log) {
    SetLogText(log);
    m_editLog->ScrollToEnd();
}

void CTessaroDlg::AppendLog(const QString& text) { ShowLog(m_console.AppendLog(text)); }

void CTessaroDlg::SelectCommand() {
    m_editCommand->selectAll();
    m_editCommand->setFocus();
}

void CTessaroDlg::MirrorPortList() {
    const QStringList& items = m_portList.Items();
    QStringList shown;
    for (int i = 0; i < m_comboPort->GetCount(); ++i) shown << m_comboPort->GetLBText(i);
    if (shown != items) {
        m_comboPort->ResetContent();
        // Already in the list's sorted order, which is the combo box's own.
        for (const QString& item : items) m_comboPort->AddString(item);
    }
    if (m_comboPort->GetCurSel() != m_portList.GetCurSel())
        m_comboPort->SetCurSel(m_portList.GetCurSel());
}

void CTessaroDlg::OnSysCommand(uint32_t nID) {
    if ((nID & 0xFFF0) == static_cast<uint32_t>(IDM_ABOUTBOX)) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
        return;
    }
    switch (nID & 0xFFF0) {
        case SC_CLOSE:
            close();  // reaches OnClose through closeEvent
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        default:
            break;  // moving and sizing belong to the window manager here
    }
}

void CTessaroDlg::OnAbout() {
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
}

void CTessaroDlg::OnExit() {
    OnClose();
    done(-1);
}

void CTessaroDlg::OnClearLog() {
    m_console.ClearReceiveLog();
    SetLogText(m_console.ReceiveLogForDisplay());
    m_editCommand->setFocus();
}

void CTessaroDlg::OnHoldDisplay() {
    if (!m_console.m_bHoldDisplay.load()) {
        m_console.m_bHoldDisplay.store(true);
        m_btnHold->SetImage(IDB_BITMAP_PLAY);
    } else {
        m_console.m_bHoldDisplay.store(false);
        m_btnHold->SetImage(IDB_BITMAP_PAUSE);
    }
    repaint();
}

void CTessaroDlg::OnLogProcessingTime() {
    // The check box toggles its own mark; flag and mark stay in step.
    m_console.m_bLogProcessingTime.store(!m_console.m_bLogProcessingTime.load());
}

// Closing by the close box, Alt+F4 or the window manager: OnClose, then the dialog ends
// with the cancel result. Escape does not pass here (QDialog rejects at once).
void CTessaroDlg::closeEvent(QCloseEvent* e) {
    OnClose();
    CTemplateDialog::closeEvent(e);
}

bool CTessaroDlg::event(QEvent* e) {
    if (const auto* posted = platform::WindowMessageEvent::From(e)) {
        const platform::Message& m = posted->message();
        if (m.msg == platform::WM_COM_RX_LINE) OnRxLine(m.wParam);
        return true;
    }
    return CTemplateDialog::event(e);
}

// --- The serial link and the console ---

void CTessaroDlg::ConnectInitialPort() { m_connection.ConnectInitialPort(); }

// Must not end the dialog: closeEvent and OnExit do that.
void CTessaroDlg::OnClose() { m_connection.OnClose(); }

void CTessaroDlg::OnSendCmd() {
    const SendCmdResult result = m_console.OnSendCmd(m_editCommand->text());
    if (!result.sent) return;
    m_staticTxProtocol->setText(result.txByteProtocol);
    SelectCommand();
}

void CTessaroDlg::OnChangeReceiveLog() { m_console.OnChangeReceiveLog(m_editLog->Text()); }

void CTessaroDlg::OnDropdownComPort() { m_portList.OnDropdownComPort(); }

// Reached only by the operator's pick (the combo box's activated signal), never by a
// selection made by program.
void CTessaroDlg::OnSelchangeComPort() {
    m_portList.SetCurSel(m_comboPort->GetCurSel());
    m_connection.OnSelchangeComPort();
}

void CTessaroDlg::OnConfig() { m_connection.OnConfig(m_configDialog); }

// The test runs to its end here; the buttons stay hidden and disabled.
void CTessaroDlg::OnTestRead() { m_console.OnTestRead(this); }
void CTessaroDlg::OnTestWrite() { m_console.OnTestWrite(this); }

void CTessaroDlg::RefreshAfterPreliminary() {
    DoDataExchange();
    SelectCommand();
    m_editLog->ScrollToEnd();
    RepaintNow();
}

void CTessaroDlg::RefreshStep(bool selectCommand) {
    DoDataExchange();
    if (selectCommand) SelectCommand();
    m_editLog->ScrollToEnd();
    RepaintNow();
}

void CTessaroDlg::RefreshFinished() {
    DoDataExchange();
    m_editLog->ScrollToEnd();
}

void CTessaroDlg::RepaintNow() {
    if (isVisible()) repaint();
}

// Runs the update dialog on the open port; nothing without one. The menu item stays
// inactive, so only a caller in code gets here.
void CTessaroDlg::OnUpdateReader() {
    update::UpdateDialogHost host;
    host.parent = this;
    host.mainLink = &m_link;
    host.settings = &m_settings;
    host.appendLog = [this](const QString& text) { AppendLog(text); };
    host.parentTarget = &m_messageTarget;
    update::RunUpdateDialog(host);
}

void CTessaroDlg::OnRxLine(uintptr_t /*wParam*/) {
    const RxLineDisplay display = m_console.OnRxLine();
    if (display.showLog) ShowLog(display.receiveLog);
    m_staticTime->setText(display.timeText);
    m_staticRxProtocol->setText(display.rxByteProtocol);
}

}  // namespace tessaro
