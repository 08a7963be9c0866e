#pragma once
// The main window's way into the update dialog: it lends the dialog its open port for one
// modal run and takes the port back afterwards.

#include <QString>
#include <functional>

#include "platform/messages.h"
#include "platform/settings_store.h"
#include "serial/com_link.h"

class QWidget;

namespace tessaro::update {

class CDownloadProgressBarDlg;

struct UpdateDialogHost {
    QWidget* parent = nullptr;                       // the main window
    CComLink* mainLink = nullptr;                    // its link, with the port to lend
    platform::SettingsStore* settings = nullptr;     // "Download_Settings" live here
    std::function<void(const QString&)> appendLog;   // the main window's AppendLog
    platform::MessageTarget* parentTarget = nullptr; // the main window's message target, or none
    // Called with the dialog just before its modal run (tests give it a file chooser).
    std::function<void(CDownloadProgressBarDlg&)> prepare;
};

// Nothing happens without an open port. Otherwise the port's line state is saved, the
// dialog runs modally with the saved speed as its normal speed, and afterwards the port gets
// its line state back, the receive thread runs again and the log says "Starting DAV Mode".
void RunUpdateDialog(const UpdateDialogHost& host);

}  // namespace tessaro::update
