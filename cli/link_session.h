#pragma once
// One open reader link for a command: the port, its receive thread and the console's line
// processing, with the window's messages going to a plain queue.
//
// The line settings follow the window's rules in the tool's own settings store
// (tessaro-cli.conf): the stored settings apply when the stored port is the one asked for,
// and a session that opened its port stores the port and its settings when it ends.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <optional>

#include "console/console.h"
#include "platform/messages.h"
#include "platform/settings_store.h"
#include "serial/com_link.h"
#include "serial/com_settings.h"

namespace tessaro::cli {

class LinkSession {
public:
    LinkSession();
    ~LinkSession();

    // Opens the port at the stored or default settings, with the speed overridden when
    // given, and starts the receive thread. On failure reports "Faild to open <port>" with
    // the reason and returns false.
    bool Open(const QString& port, std::optional<int> baud);
    // The port to use when none was given: the stored one.
    QString StoredPort();

    // Waits for the next answer line (the CR event), at most timeoutMs. The posted
    // WM_COM_RX_LINE messages are drained, as the window would handle them.
    bool WaitForLine(uint32_t timeoutMs);

    platform::MessageQueue& Messages() { return m_queue; }
    CConsole& Console() { return m_console; }
    CComLink& Link() { return m_link; }

private:
    platform::SettingsStore m_settings;
    SettingsProfileStore m_store{m_settings};
    platform::MessageQueue m_queue;
    CConsole m_console{&m_link};
    // Declared last so it is destroyed first: its receive thread uses the console and queue.
    CComLink m_link{&m_console, &m_queue};
    bool m_opened = false;
};

// The --port and --baud options of the commands that talk to one reader.
struct LinkOptions {
    QCommandLineOption port{"port", "The serial port (default: the last one used).", "NAME"};
    QCommandLineOption baud{"baud", "Line speed (default: the stored setting, else 19200).", "N"};
    void AddTo(QCommandLineParser& parser) const { parser.addOptions({port, baud}); }
};

// Opens the session's port as the parsed options say. Returns the exit code when the
// command must end now: a usage error, or a port that cannot be opened.
std::optional<int> OpenFromOptions(LinkSession& session, const QCommandLineParser& parser,
                                   const LinkOptions& options, const QString& synopsis);

}  // namespace tessaro::cli
