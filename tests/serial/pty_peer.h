#pragma once
// The far end of a test port: a pseudo-terminal whose slave side is published as a virtual
// port, and whose master side the test reads and writes byte for byte. The link lands in
// the test process's own virtual-port directory (IsolateEnvironment).

#include <termios.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace tessaro::test {

class PtyPeer {
  public:
    explicit PtyPeer(const QString& portName);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Ok() const { return m_master >= 0; }
    const QString& PortName() const { return m_portName; }
    const QString& SlavePath() const { return m_slavePath; }

    void Write(const QByteArray& bytes);
    // Reads until n bytes have come or timeoutMs passed without a byte.
    QByteArray Read(int n, int timeoutMs = 2000);
    // Reads up to and including the first byte equal to end.
    QByteArray ReadUntil(char end, int timeoutMs = 2000);
    // Whatever arrives within waitMs.
    QByteArray Drain(int waitMs);
    // The slave's line state as the port layer left it.
    termios SlaveTermios() const;
    // Changes the slave's line state behind the port layer's back.
    void SetSlaveTermios(const termios& t);
    // The peer vanishes: the master is closed, the port sees a hang-up.
    void CloseMaster();

    // Answers each CR-ended command on a thread of its own: respond returns the bytes to
    // send back (empty: stay silent). Runs until StopResponder or the destructor.
    void StartResponder(std::function<QByteArray(const QByteArray& command)> respond);
    void StopResponder();

  private:
    QString m_portName;
    QString m_slavePath;
    QString m_linkPath;
    int m_master = -1;
    std::thread m_responder;
    std::atomic<bool> m_stop{false};
};

}  // namespace tessaro::test
