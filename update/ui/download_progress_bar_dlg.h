#pragma once
// The update dialog, 157: the operator chooses the update file and the options, starts the
// update and watches it. Everything of the update itself lives in the CUpdateEngine the
// dialog owns; the dialog starts and stops it and shows what its threads post.

#include <QIcon>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "app/dialog_template.h"
#include "platform/qt_message_target.h"
#include "platform/settings_store.h"
#include "serial/com_link.h"
#include "update/ui/update_file_choice.h"
#include "update/update_engine.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaro {
class CDropDownComboBox;
}

namespace tessaro::update {

const DialogTemplate& DownloadDialogTemplate();

class CDownloadProgressBarDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // Shows the open-file dialog for a request; the chosen path, or empty when cancelled.
    using FileChooser = std::function<QString(QWidget* parent, const UpdateFileRequest& request)>;

    // mainLink: the main window's link, whose open port the update borrows. parentTarget:
    // where the download thread reports an unreadable update file (may be nullptr). All
    // three outlive the dialog.
    CDownloadProgressBarDlg(CComLink& mainLink, platform::SettingsStore& settings,
                            QWidget* parent = nullptr, platform::MessageTarget* parentTarget = nullptr);
    // Both threads of a running update end before anything they use goes away.
    ~CDownloadProgressBarDlg() override;

    // The main window sets the port's speed before the dialog runs.
    void SetNormalBaud(int32_t baud) { m_engine.m_nNormalBaud = baud; }
    // Replaces the open-file dialog (the tests choose without a modal run).
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    CUpdateEngine& Engine() { return m_engine; }
    const CUpdateEngine& Engine() const { return m_engine; }
    bool IsBusy() const { return m_bBusy; }
    const QString& StatusText() const { return m_strStatus; }
    int TimerId() const { return m_nTimer; }
    const QIcon& Icon() const { return m_hIcon; }

    // --- Handlers ---
    void OnSelectUpdateFile();      // 1032
    void OnUpdateReader();          // 1033
    void OnCancel();                // 1035, "Cancel" while busy, else "Close"
    void OnSelchangeDownloadBaud(); // 1104; also taken when an update starts
    void OnSerial();                // 1110
    void OnKelto();                 // 1111
    void OnTargetF401();            // 1112
    void OnTargetL452();            // 1113
    void OnTimer();                 // the elapsed-time clock
    void OnDownloadProgress(uintptr_t percent);
    void OnDownloadStatus(uintptr_t index);
    void OnDownloadEvent(uintptr_t code);
    // Ends a running update (both threads, the file) and returns the dialog to idle.
    void StopDownload();

protected:
    bool OnInitDialog() override;
    // saveAndValidate false: members to controls (status line, both radio groups, the
    // check box); true: the other way.
    void DoDataExchange(bool saveAndValidate);
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Every way the dialog ends (Escape included) stops a running update first.
    void done(int result) override;

private:
    void EnableOptionControls(bool enable);
    void SetProgressPosition(int percent);

    platform::SettingsStore& m_settings;
    platform::QtMessageTarget m_messageTarget{this};
    // After the target: the engine's threads end before the target they post to is gone.
    CUpdateEngine m_engine;
    FileChooser m_fileChooser;

    QIcon m_hIcon;
    QString m_strStatus;
    bool m_bBusy = false;
    int m_nTimer = 0;
    QTimer m_timer;

    QProgressBar* m_progress = nullptr;
    QLabel* m_staticElapsed = nullptr;
    QLabel* m_staticPercent = nullptr;
    QLabel* m_staticStatus = nullptr;
    QLabel* m_staticFile = nullptr;
    QPushButton* m_btnSelectFile = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    QPushButton* m_btnCancel = nullptr;
    CDropDownComboBox* m_comboBaud = nullptr;
    CDropDownComboBox* m_comboChannel = nullptr;
    QButtonGroup* m_groupConnection = nullptr;
    QButtonGroup* m_groupTarget = nullptr;
    QCheckBox* m_checkBootloader = nullptr;
};

// The selected item of a drop-down list with an entry field, or -1. Text typed into the
// field that is not chosen from the list leaves no item selected.
int SelectedItem(const CDropDownComboBox& combo);

}  // namespace tessaro::update
