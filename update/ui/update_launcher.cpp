#include "update/ui/update_launcher.h"

#include <optional>

#include "update/port_lending.h"
#include "update/ui/download_progress_bar_dlg.h"

namespace tessaro::update {

void RunUpdateDialog(const UpdateDialogHost& host) {
    if (!host.mainLink || !host.settings) return;
    const std::optional<DCB> saved = LendPortForUpdate(*host.mainLink);
    if (!saved) return;  // no open port: the dialog is not shown
    {
        CDownloadProgressBarDlg dialog(*host.mainLink, *host.settings, host.parent, host.parentTarget);
        dialog.SetNormalBaud(static_cast<int32_t>(saved->BaudRate));
        if (host.prepare) host.prepare(dialog);
        dialog.DoModal();
    }  // the dialog and its update's threads are gone before the port is taken back
    RestorePortAfterUpdate(*host.mainLink, *saved);
    if (host.appendLog) host.appendLog(QString::fromLatin1(kDavModeLogLine));
}

}  // namespace tessaro::update
