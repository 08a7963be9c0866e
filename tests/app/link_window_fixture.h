#pragma once
// The main window with its serial link and console, against the simulated reader
// (quenda-sim) or a pty peer: the port list sees only the test's own virtual ports, the
// port settings go to a settings store of the test's own and every write is recorded.

#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "app/main_window.h"
#include "platform/error_report.h"
#include "platform/settings_store.h"
#include "serial/com_settings.h"
#include "serial/port_source.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/sim_process.h"

namespace tessaro::test {

// The profile the window writes its port settings through: records each write, in order,
// as "key=value", and passes it on to the store.
class RecordingProfile : public SettingsProfileStore {
public:
    using SettingsProfileStore::SettingsProfileStore;
    bool WriteProfileInt(const QString& section, const QString& entry, int32_t value) override;
    bool WriteProfileString(const QString& section, const QString& entry,
                            const QString& value) override;
    QStringList writes;
};

// Holds a port from a child process with the same exclusive lock the port layer takes,
// as another program using the port would.
class PortHolder {
public:
    PortHolder() = default;
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    ~PortHolder() { Release(); }
    // True once the child holds the port at path.
    bool Hold(const QString& path);
    void Release();

private:
    pid_t m_pid = -1;
    int m_release = -1;  // closing it lets the child end
};

// The line state a pty slave has now, read through a descriptor of the test's own.
struct LineState {
    bool ok = false;
    speed_t speed = 0;
    bool eightBits = false, parity = false, twoStopBits = false;
};
LineState ReadLineState(const QString& ptyPath);

// Answer time as "%5u ms": five places, right-aligned.
bool IsAnswerTime(const QString& text);

class LinkWindowFixture : public QObject {
    Q_OBJECT
protected:
    // Starts a simulator with these options (a name of its own unless --name is given);
    // nullptr when it cannot start.
    SimProcess* StartSim(QStringList args = {});
    // Builds the window; ShowWindow then runs its initialisation, which opens the port.
    void MakeWindow();
    void ShowWindow();
    void OpenWindow() {
        MakeWindow();
        ShowWindow();
    }
    // The window on a pty peer of the test's own (m_peer), the only port in the list; true
    // when the window opened it.
    bool OpenOnPeer();

    template <class T = QWidget>
    T* Item(int id) const {
        return qobject_cast<T*>(m_dlg->GetDlgItem(id));
    }
    QString LabelText(int id) const { return Item<QLabel>(id)->text(); }
    QString LogText() const;
    // Types text into the command entry and presses Enter there.
    void SendCommand(const QString& text);
    // The settings store as a later run of the window would read it.
    QString StoredString(const QString& key) const;
    int32_t StoredInt(const QString& key) const;

    std::unique_ptr<platform::ScopedErrorRecorder> m_errors;
    QTemporaryDir m_noHardware;  // an empty /sys/class/tty: no machine ports in the list
    SystemPortSource m_ports{m_noHardware.path()};
    std::unique_ptr<platform::SettingsStore> m_store;
    std::unique_ptr<RecordingProfile> m_profile;
    std::vector<std::unique_ptr<SimProcess>> m_sims;
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<CTessaroDlg> m_dlg;

private slots:
    void init();
    void cleanup();
};

}  // namespace tessaro::test
