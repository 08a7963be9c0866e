#pragma once
// Runs one of the built programs (tessaro-cli, quenda-hexgen) as a child for a test, with
// its stdout and stderr gathered, so the test can wait for a line, signal it, and collect
// its exit. Started with fork and exec, not QProcess, for ThreadSanitizer's sake (see
// tests/support/sim_process.cpp).

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace tessaro::test {

class ToolProcess {
public:
    ToolProcess() = default;
    ~ToolProcess();  // kills a child that is still running
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Start(const QString& program, const QStringList& args);
    // Reads the output until it contains text; false when timeoutMs pass or the child ends first.
    bool WaitForOutput(const QString& text, int timeoutMs);
    void Signal(int signal);
    // Waits for the exit, reading the output meanwhile. The exit code; -1 when the child
    // was ended by a signal or did not end within timeoutMs (it is killed then).
    int Wait(int timeoutMs);
    QString Output() const { return QString::fromLocal8Bit(m_output); }

private:
    // Appends what the pipe holds, waiting up to timeoutMs for the first byte.
    void ReadSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_eof = false;
    QByteArray m_output;
};

// Runs a program to its end; its exit code, or -1 (signal, time-out).
int RunTool(const QString& program, const QStringList& args, QString* output = nullptr,
            int timeoutMs = 60000);

}  // namespace tessaro::test
