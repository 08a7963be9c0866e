/*
 * Builds a fixed-size update dialog from a control template and drives the embedded CUpdateEngine
 * from it. The user picks the file, download baud, connection, target and bootloader mode;
 * starting copies the controls into the engine's fields through DoDataExchange. The engine's
 * thread answers with posted window messages, which event() routes to the progress, status and end
 * handlers. m_bBusy marks a running update, and StopDownload is the path back to idle. A
 * one-second timer refreshes the elapsed clock and the controls.
 */
#include "update/ui/download_progress_bar_dlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "app/controls.h"
#include "platform/tick.h"
#include "res/resource.h"
#include "res/resources.h"
#include "update/download_status.h"
#include "update/ui/download_dialog_ids.h"
#include "update/ui/update_file_dialog.h"

namespace tessaro::update {
namespace {

using namespace res;

// Items are added in this order, so "115200" is combo index 4.
const char* const kSpeeds[] = {"9600", "19200", "38400", "57600", "115200"};
// The chosen index becomes m_nKeltoChannel.
const char* const kChannels[] = {"Channel 1", "Channel 2", "Channel 3", "Channel 4"};

QButtonGroup* GroupOf(QWidget* radio) { return static_cast<QAbstractButton*>(radio)->group(); }

// The index of the checked button in its group, -1 when none is checked.
int RadioIndex(const QButtonGroup* group) {
    const QList<QAbstractButton*> buttons = group->buttons();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked()) return i;
    return -1;
}

// An index outside the group, such as −1, leaves no button checked.
void SetRadioIndex(QButtonGroup* group, int index) {
    const QList<QAbstractButton*> buttons = group->buttons();
    if (index >= 0 && index < buttons.size()) {
        buttons[index]->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; to clear it the rule is lifted briefly.
    group->setExclusive(false);
    for (QAbstractButton* b : buttons) b->setChecked(false);
    group->setExclusive(true);
}

// The dialog's font may set a text wider than the template planned for. Such a control is
// widened, but only up to the next control on its rows or the dialog's edge.
void WidenToFit(QWidget* w, int wanted, const std::vector<QWidget*>& controls, int clientWidth) {
    // Never narrows a control. Example: a control at x 100 with width 30 wants 60, and a neighbour
    // on its rows starts at x 150, so the control gets width 50.
    if (wanted <= w->width()) return;
    int limit = clientWidth;
    for (const QWidget* other : controls) {
        if (other == w || other->x() <= w->x()) continue;
        // The two controls share rows when their vertical spans overlap.
        const bool sameRows = other->y() < w->y() + w->height() && w->y() < other->y() + other->height();
        if (sameRows) limit = std::min(limit, other->x());
    }
    w->resize(std::max(w->width(), std::min(wanted, limit - w->x())), w->height());
}

}  // namespace

// Built once; kGroup on the Serial and STM32F401 radios starts the two radio groups that GroupOf
// later fetches.
const DialogTemplate& DownloadDialogTemplate() {
    using K = ControlKind;
    static const DialogTemplate tmpl{
        IDD_DOWNLOAD_PROGRESS,
        "Update Reader",
        "MS Shell Dlg",
        8,
        315,
        133,
        {
            {IDC_PROGRESS_DOWNLOAD, K::ProgressBar, "", 25, 74, 231, 14, 0, 0},
            {IDC_STATIC_PERCENT, K::Label, "00 %", 267, 76, 18, 8, 0, 0},
            {IDC_STATIC, K::Label, "Elapsed Time:", 121, 90, 45, 8, 0, 0},
            {IDC_STATIC_ELAPSED, K::Label, "00:00", 171, 91, 42, 8, 0, 0},
            {IDC_STATIC_STATUS, K::Label, "Flash Update", 25, 61, 156, 8, 0, 0},
            {IDC_STATIC_UPDATE_FILE, K::Label, "Datei.hex", 111, 9, 179, 12, 0, 0},
            {IDC_BUTTON_SELECT_FILE, K::PushButton, "Select Update File", 25, 7, 75, 14, kTabStop, 0},
            {IDC_BUTTON_UPDATE_READER, K::PushButton, "Update Reader", 25, 112, 75, 14, kTabStop, 0},
            {IDC_BUTTON_CANCEL, K::PushButton, "Cancel", 210, 112, 75, 14, kTabStop, 0},
            {IDC_COMBO_DOWNLOAD_BAUD, K::DropDownCombo, "", 114, 29, 58, 30, kTabStop, 0},
            {IDC_STATIC, K::Label, "Download Baudrate:", 25, 30, 77, 10, 0, 0},
            {IDC_COMBO_KELTO_CHANNEL, K::DropDownCombo, "", 192, 44, 88, 30, kTabStop, 0},
            {IDC_STATIC, K::GroupBox, "Download Connection", 185, 24, 103, 37, 0, 0},
            {IDC_RADIO_SERIAL, K::RadioButton, "Serial", 193, 33, 33, 10, kTabStop | kGroup, 0},
            {IDC_RADIO_KELTO, K::RadioButton, "Kelto", 239, 33, 35, 10, kTabStop, 0},
            {IDC_RADIO_STM32F401, K::RadioButton, "STM32F401", 25, 46, 50, 10, kTabStop | kGroup, 0},
            {IDC_RADIO_STM32L452, K::RadioButton, "STM32L452", 82, 46, 51, 10, kTabStop, 0},
            {IDC_CHECK_BOOTLOADER, K::AutoCheckBox, "Bootloader", 138, 46, 44, 10, kTabStop, 0},
        }};
    return tmpl;
}

// An index counts only while the shown text equals that item's text. Otherwise it is −1, and then
// OnSelchangeDownloadBaud keeps the old baud while m_nKeltoChannel becomes −1.
int SelectedItem(const CDropDownComboBox& combo) {
    const int index = combo.GetCurSel();
    if (index < 0 || combo.currentText() != combo.GetLBText(index)) return -1;
    return index;
}

// The engine posts to this dialog through m_messageTarget and to the parent through parentTarget.
CDownloadProgressBarDlg::CDownloadProgressBarDlg(CComLink& mainLink, platform::SettingsStore& settings,
                                                 QWidget* parent, platform::MessageTarget* parentTarget)
    : CTemplateDialog(DownloadDialogTemplate(), parent),
      m_settings(settings),
      m_engine(mainLink, &m_messageTarget, parentTarget),
      m_hIcon(res::LoadIcon(IDR_ICON_UPDATE)) {
    // Caption, system menu and a modal frame: not resizable, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(TemplateClientSize());
    setWindowIcon(m_hIcon);
    ClientArea()->SetMinimisedIcon(m_hIcon);

    m_progress = qobject_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS_DOWNLOAD));
    m_staticElapsed = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_ELAPSED));
    m_staticPercent = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_PERCENT));
    m_staticStatus = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_STATUS));
    m_staticFile = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_UPDATE_FILE));
    m_btnSelectFile = qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_SELECT_FILE));
    m_btnUpdate = qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_UPDATE_READER));
    m_btnCancel = qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_CANCEL));
    m_comboBaud = qobject_cast<CDropDownComboBox*>(GetDlgItem(IDC_COMBO_DOWNLOAD_BAUD));
    m_comboChannel = qobject_cast<CDropDownComboBox*>(GetDlgItem(IDC_COMBO_KELTO_CHANNEL));
    m_groupConnection = GroupOf(GetDlgItem(IDC_RADIO_SERIAL));
    m_groupTarget = GroupOf(GetDlgItem(IDC_RADIO_STM32F401));
    m_checkBootloader = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_BOOTLOADER));

    // The radios and the check box are widened to their size hint, and the percent label to the
    // width of the 100 % text.
    for (int id : {IDC_RADIO_SERIAL, IDC_RADIO_KELTO, IDC_RADIO_STM32F401, IDC_RADIO_STM32L452,
                   IDC_CHECK_BOOTLOADER})
        WidenToFit(GetDlgItem(id), GetDlgItem(id)->sizeHint().width(), Controls(), TemplateClientSize().width());
    WidenToFit(m_staticPercent, m_staticPercent->fontMetrics().horizontalAdvance(ProgressLabelText(100)),
               Controls(), TemplateClientSize().width());

    // No push button is the default button. Qt would make the first one the default when
    // the dialog is shown, or the first to take the focus, and Enter anywhere would click it.
    for (QPushButton* b : {m_btnSelectFile, m_btnUpdate, m_btnCancel}) b->setAutoDefault(false);
    for (const char* speed : kSpeeds) m_comboBaud->AddString(QString::fromLatin1(speed));
    for (const char* channel : kChannels) m_comboChannel->AddString(QString::fromLatin1(channel));

    connect(m_btnSelectFile, &QPushButton::clicked, this, &CDownloadProgressBarDlg::OnSelectUpdateFile);
    connect(m_btnUpdate, &QPushButton::clicked, this, &CDownloadProgressBarDlg::OnUpdateReader);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDownloadProgressBarDlg::OnCancel);
    // activated fires only on a user choice, so the SetCurSel calls in OnInitDialog leave the
    // engine's baud alone.
    connect(m_comboBaud, &QComboBox::activated, this, &CDownloadProgressBarDlg::OnSelchangeDownloadBaud);
    // The bootloader check box has no handler; its state is read when an update starts.
    auto onClick = [this](int id, void (CDownloadProgressBarDlg::*handler)()) {
        connect(static_cast<QAbstractButton*>(GetDlgItem(id)), &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_RADIO_SERIAL, &CDownloadProgressBarDlg::OnSerial);
    onClick(IDC_RADIO_KELTO, &CDownloadProgressBarDlg::OnKelto);
    onClick(IDC_RADIO_STM32F401, &CDownloadProgressBarDlg::OnTargetF401);
    onClick(IDC_RADIO_STM32L452, &CDownloadProgressBarDlg::OnTargetL452);
    connect(&m_timer, &QTimer::timeout, this, &CDownloadProgressBarDlg::OnTimer);
}

// The timer and the engine are stopped before the members are destroyed.
CDownloadProgressBarDlg::~CDownloadProgressBarDlg() {
    m_timer.stop();
    m_engine.StopDownload();
}

bool CDownloadProgressBarDlg::OnInitDialog() {
    // Writes the engine's fields into the controls before the defaults below adjust them.
    DoDataExchange(false);
    m_progress->setRange(0, 100);
    SetProgressPosition(0);
    // Never stopped: it ends with the window. The clock shows only while an update runs.
    m_timer.start(1000);
    m_nTimer = IDT_ELAPSED_CLOCK;

    m_engine.m_strUpdateFile.clear();
    m_staticFile->setText(m_engine.m_strUpdateFile);

    // An unlisted baud such as 250000 shows 9600; the engine takes that value only when
    // OnUpdateReader rereads the combo.
    const int speed = m_comboBaud->FindStringExact(QString::asprintf("%d", m_engine.m_nDownloadBaud));
    m_comboBaud->SetCurSel(speed >= 0 ? speed : 0);
    m_comboChannel->SetCurSel(0);
    m_engine.m_nConnection = kConnectionSerial;
    m_comboChannel->setEnabled(false);
    m_btnCancel->setText(QStringLiteral("Close"));
    // Every opening falls back to text frames.
    m_engine.m_bBinaryFrames = false;
    return true;
}

// true reads the controls into the engine and m_strStatus; false writes them back. The connection
// is stored even when it is −1.
void CDownloadProgressBarDlg::DoDataExchange(bool saveAndValidate) {
    if (saveAndValidate) {
        m_strStatus = m_staticStatus->text();
        m_engine.m_nConnection = RadioIndex(m_groupConnection);
        // The target must be one of the two; a group with nothing checked keeps the last.
        const int target = RadioIndex(m_groupTarget);
        if (target == kTargetF401 || target == kTargetL452) m_engine.m_nTarget = target;
        m_engine.m_bBootloader = m_checkBootloader->isChecked() ? 1 : 0;
        return;
    }
    m_staticStatus->setText(m_strStatus);
    SetRadioIndex(m_groupConnection, m_engine.m_nConnection);
    SetRadioIndex(m_groupTarget, m_engine.m_nTarget);
    m_checkBootloader->setChecked(m_engine.m_bBootloader != 0);
}

// Cancel stays enabled so that a run can be stopped; the bootloader check box is not in the list.
void CDownloadProgressBarDlg::EnableOptionControls(bool enable) {
    for (int id : {IDC_BUTTON_SELECT_FILE, IDC_BUTTON_UPDATE_READER, IDC_COMBO_DOWNLOAD_BAUD,
                   IDC_COMBO_KELTO_CHANNEL, IDC_RADIO_SERIAL, IDC_RADIO_KELTO, IDC_RADIO_STM32F401,
                   IDC_RADIO_STM32L452})
        GetDlgItem(id)->setEnabled(enable);
}

void CDownloadProgressBarDlg::SetProgressPosition(int percent) {
    // The bar itself stays within its range; the label shows what was posted.
    m_progress->setValue(std::clamp(percent, m_progress->minimum(), m_progress->maximum()));
}

// A test can supply m_fileChooser in place of the real file dialog.
void CDownloadProgressBarDlg::OnSelectUpdateFile() {
    const UpdateFileRequest request = PrepareUpdateFileRequest(m_settings);
    const QString path = m_fileChooser ? m_fileChooser(this, request) : RunUpdateFileDialog(this, request);
    if (path.isEmpty()) return;  // cancelled: nothing changes
    const std::optional<QString> title = AcceptUpdateFile(path, m_settings);
    // A refused file leaves the previous path and title in place.
    if (!title) return;
    m_engine.m_strUpdateFile = path;
    m_staticFile->setText(*title);
}

void CDownloadProgressBarDlg::OnUpdateReader() {
    // The options are read before they are disabled, then the baud and the channel are taken again
    // from the combos.
    DoDataExchange(true);
    EnableOptionControls(false);
    m_bBusy = true;
    m_btnCancel->setText(QStringLiteral("Cancel"));

    OnSelchangeDownloadBaud();
    m_engine.m_nKeltoChannel = SelectedItem(*m_comboChannel);
    m_progress->setRange(0, 100);
    SetProgressPosition(0);
    // Restarting the timer also restarts its one-second period.
    m_timer.start(1000);
    m_nTimer = IDT_ELAPSED_CLOCK;

    // Blocks this thread through the whole bootloader entry (up to about 9 s). A refusal
    // has been reported already; the dialog is idle again.
    if (!m_engine.OnUpdateReader()) StopDownload();
}

// While busy it only stops; when idle it stops and then closes with −1.
void CDownloadProgressBarDlg::OnCancel() {
    if (m_bBusy) {
        // Stops both threads and closes the update file; the dialog stays open.
        StopDownload();
        return;
    }
    StopDownload();
    done(-1);
}

void CDownloadProgressBarDlg::OnSelchangeDownloadBaud() {
    const int index = SelectedItem(*m_comboBaud);
    // For example, "57600" sets 57600; a mismatched text keeps the old value.
    if (index < 0 || m_comboBaud->GetCount() < 1) return;
    m_engine.m_nDownloadBaud = m_comboBaud->GetLBText(index).toInt();
}

// Serial uses the baud combo, while Kelto uses the channel combo instead.
void CDownloadProgressBarDlg::OnSerial() {
    m_engine.m_nConnection = kConnectionSerial;
    m_comboChannel->setEnabled(false);
    m_comboBaud->setEnabled(true);
}

void CDownloadProgressBarDlg::OnKelto() {
    m_engine.m_nConnection = kConnectionKelto;
    m_comboChannel->setEnabled(true);
    m_comboBaud->setEnabled(false);
}

// The click sets the target at once, and DoDataExchange sets it again when a run starts.
void CDownloadProgressBarDlg::OnTargetF401() { m_engine.m_nTarget = kTargetF401; }

void CDownloadProgressBarDlg::OnTargetL452() { m_engine.m_nTarget = kTargetL452; }

// The elapsed time is computed on every tick but shown only while the engine allows it; the status
// and radios are rewritten too.
void CDownloadProgressBarDlg::OnTimer() {
    const uint32_t elapsed = ElapsedSince(m_engine.StartTick(), platform::GetTickCount32());
    if (!m_engine.ShowElapsed()) return;
    m_staticElapsed->setText(ElapsedClockText(elapsed));
    DoDataExchange(false);
}

// The bar stops at 100 while the label shows the raw value, so 130 gives a full bar and the 130
// text.
void CDownloadProgressBarDlg::OnDownloadProgress(uintptr_t percent) {
    SetProgressPosition(static_cast<int>(std::min<uintptr_t>(percent, 100)));
    m_staticPercent->setText(ProgressLabelText(percent));
}

void CDownloadProgressBarDlg::OnDownloadStatus(uintptr_t index) {
    // An unknown index keeps the old text but still refreshes the controls.
    if (const std::optional<QString> text = DownloadStatusText(index)) m_strStatus = *text;
    DoDataExchange(false);
}

void CDownloadProgressBarDlg::OnDownloadEvent(uintptr_t code) {
    if (code == kDownloadThreadEnded) StopDownload();
}

// Reached from Cancel, close, done, the thread's end event and a refused start, so it may run more
// than once per update.
void CDownloadProgressBarDlg::StopDownload() {
    m_engine.StopDownload();
    EnableOptionControls(true);
    m_bBusy = false;
    m_btnCancel->setText(QStringLiteral("Close"));
}

bool CDownloadProgressBarDlg::event(QEvent* e) {
    if (const auto* posted = platform::WindowMessageEvent::From(e)) {
        const platform::Message& m = posted->message();
        switch (m.msg) {
            case platform::WM_DOWNLOAD_PROGRESS:
                OnDownloadProgress(m.wParam);
                break;
            case platform::WM_DOWNLOAD_STATUS:
                OnDownloadStatus(m.wParam);
                break;
            case platform::WM_DOWNLOAD_EVENT:
                OnDownloadEvent(m.wParam);
                break;
            default:
                break;
        }
        // Every posted window message is consumed here, including those with an unknown id.
        return true;
    }
    return CTemplateDialog::event(e);
}

void CDownloadProgressBarDlg::keyPressEvent(QKeyEvent* e) {
    // Keypad Enter carries KeypadModifier, which is masked out; Shift+Enter and the like go to the
    // base class.
    const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
                       (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!enter) {
        CTemplateDialog::keyPressEvent(e);
        return;
    }
    // There is no default button; Enter clicks only a push button that has the focus.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
        button->click();
    // Enter is accepted even when no push button has the focus, so it never reaches the base
    // dialog.
    e->accept();
}

void CDownloadProgressBarDlg::closeEvent(QCloseEvent* e) {
    // Stops whether or not an update runs.
    StopDownload();
    CTemplateDialog::closeEvent(e);
}

void CDownloadProgressBarDlg::done(int result) {
    // Stops only while an update is running, since OnCancel has already stopped an idle dialog.
    if (m_bBusy) StopDownload();
    CTemplateDialog::done(result);
}

}  // namespace tessaro::update
