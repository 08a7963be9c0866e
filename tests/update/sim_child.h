#pragma once
// Runs quenda-sim ($QUENDA_SIM) as a child process for one test, like test::SimProcess,
// but started with a plain fork and exec. QProcess in Qt 6.4 starts children in the
// parent's memory (vfork style); the child's steps before exec then leave ThreadSanitizer
// believing the test's main thread ignores its locks, and every later lock of the run is
// reported as a race. A real fork keeps the sanitizer's picture of the parent intact.

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace tessaro::test {

class SimChild {
public:
    explicit SimChild(QStringList args = {});
    ~SimChild();
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;

    // Starts the simulator and waits up to 5 s for its READY line.
    bool Start(QString* error = nullptr);
    QString PortName() const { return m_portName; }
    bool IsRunning();
    // SIGTERM, then waits for the exit (SIGKILL after 5 s).
    void Stop();

private:
    QStringList m_args;
    pid_t m_pid = -1;
    int m_stdin = -1;   // held open: the simulator ends when it closes (--exit-on-eof)
    int m_stdout = -1;
    QString m_portName;
};

}  // namespace tessaro::test
