#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "app/about_dlg.h"
#include "app/controls.h"
#include "app/dialog_fonts.h"
#include "app/file_version.h"
#include "app/main_window_template.h"
#include "res/resource.h"
#include "res/resources.h"

namespace tessaro {

using namespace res;

CTessaroDlg::CTessaroDlg(platform::SettingsStore& settings, QWidget* parent)
    : CTemplateDialog(MainWindowTemplate(), parent),
      m_settings(settings),
      m_hIcon(LoadIcon(IDR_MAINFRAME)) {
    // Caption, system menu, sizing border, minimise and maximise boxes, own taskbar button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    BindControls();
    BuildMenu();
    BuildSystemMenu();
    ApplyCtlColors(&MainWindowCtlColor);
    ClientArea()->SetMinimisedIcon(m_hIcon);
}

CTessaroDlg::~CTessaroDlg() = default;

void CTessaroDlg::BindControls() {
    m_editLog = qobject_cast<CLogEdit*>(GetDlgItem(IDC_EDIT_RECEIVE_LOG));
    m_editCommand = qobject_cast<QLineEdit*>(GetDlgItem(IDC_EDIT_COMMAND));
    m_comboPort = qobject_cast<CDropDownComboBox*>(GetDlgItem(IDC_COMBO_COM_PORT));
    m_btnHold = qobject_cast<CImageButton*>(GetDlgItem(IDC_BUTTON_HOLD_DISPLAY));
    m_staticTime = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_TIME));
    m_checkLogTime = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_LOG_PROCESSING_TIME));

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

    m_strReceiveLog.clear();
    m_editLog->SetText(m_strReceiveLog);
    m_strCommand.clear();
    m_editCommand->setText(m_strCommand);

    m_editCommand->setFocus();
    return true;
}

void CTessaroDlg::DoDataExchange() {
    m_editLog->SetText(m_strReceiveLog);
    m_editCommand->setText(m_strCommand);
    m_staticTime->setText(m_strTimeText);
    m_checkLogTime->setChecked(m_bLogProcessingTime.load() != 0);
    qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_RX_PROTOCOL))->setText(m_strRxByteProtocol);
    qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_TX_PROTOCOL))->setText(m_strTxByteProtocol);
}

void CTessaroDlg::AppendLog(const QString& text) {
    m_strReceiveLog += text;
    m_editLog->SetText(m_strReceiveLog);
    m_editLog->ScrollToEnd();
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
    m_strReceiveLog.clear();
    m_editLog->SetText(m_strReceiveLog);
    m_editCommand->setFocus();
}

void CTessaroDlg::OnHoldDisplay() {
    if (m_bHoldDisplay.load() == 0) {
        m_bHoldDisplay.store(1);
        m_btnHold->SetImage(IDB_BITMAP_PLAY);
    } else {
        m_bHoldDisplay.store(0);
        m_btnHold->SetImage(IDB_BITMAP_PAUSE);
    }
    repaint();
}

void CTessaroDlg::OnLogProcessingTime() {
    // The check box toggles its own mark; flag and mark stay in step.
    m_bLogProcessingTime.store(m_bLogProcessingTime.load() == 0 ? 1 : 0);
}

// Closing by the close box, Alt+F4 or the window manager: OnClose, then the dialog ends
// with the cancel result. Escape does not pass here (QDialog rejects at once).
void CTessaroDlg::closeEvent(QCloseEvent* e) {
    OnClose();
    CTemplateDialog::closeEvent(e);
}

bool CTessaroDlg::event(QEvent* e) {
    if (e->type() == platform::WindowMessageEvent::EventType()) {
        const platform::Message& m = static_cast<platform::WindowMessageEvent*>(e)->message();
        if (m.msg == platform::WM_COM_RX_LINE) OnRxLine(m.wParam);
        return true;
    }
    return CTemplateDialog::event(e);
}

// --- Filled in when the serial link, the console and the updater are plugged in ---

// INTEGRATION: port discovery fills m_comboPort (AddString), the port connection selects
// the stored port, reads its line settings, opens it and starts the receive thread.
void CTessaroDlg::ConnectInitialPort() {}

// INTEGRATION: port connection: stop the receive thread, write "COM_Settings" when a port
// name is known, close the port. Must not end the dialog: closeEvent and OnExit do that.
void CTessaroDlg::OnClose() {}

// INTEGRATION: console: send the command entry's text with a CR through WriteCom.
void CTessaroDlg::OnSendCmd() {}

// INTEGRATION: console: the operator's typing in the log is sent on (m_editLog->Text()).
void CTessaroDlg::OnChangeReceiveLog() {}

// INTEGRATION: port discovery: refill the list and keep the selected entry.
void CTessaroDlg::OnDropdownComPort() {}

// INTEGRATION: port connection: switch to the port the operator picked.
void CTessaroDlg::OnSelchangeComPort() {}

// INTEGRATION: port connection: RunPortConfigDialog on the selected port's line settings.
void CTessaroDlg::OnConfig() {}

// INTEGRATION: endurance test (the buttons stay hidden and disabled).
void CTessaroDlg::OnTestRead() {}
void CTessaroDlg::OnTestWrite() {}

// INTEGRATION: updater: runs the update dialog on the open port (the item stays inactive).
void CTessaroDlg::OnUpdateReader() {}

// INTEGRATION: console: show the log (unless on hold), the time and the received bytes.
void CTessaroDlg::OnRxLine(uintptr_t /*wParam*/) {}

}  // namespace tessaro
