/*
 * Runs a command-line tool as a child with stdin on /dev/null and stdout and stderr merged into
 * one pipe, gathering that output while the test waits. Start comes first; WaitForOutput and
 * Signal act on the running child; Wait reaps it and returns its exit code. The destructor kills
 * and reaps a child still running. RunTool does Start and Wait in one call.
 */
#include "tests/faults/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <chrono>
#include <thread>
#include <vector>

namespace tessaro::test {

using Clock = std::chrono::steady_clock;

ToolProcess::~ToolProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
}

bool ToolProcess::Start(const QString& program, const QStringList& args) {
    // Everything the child needs is prepared before the fork: after it, only exec.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC leaves the child only its dup2 copies. The parent closes its write end, so reads
    // see EOF once the child and its copies are gone.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // In the child, a failed execv exits with 127, which Wait returns as an ordinary exit code.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (devNull >= 0) ::close(devNull);
    m_out = out[0];
    return m_pid > 0;
}

void ToolProcess::ReadSome(int timeoutMs) {
    if (m_eof || m_out < 0) return;
    pollfd p{m_out, POLLIN, 0};
    // At most one read of up to 4096 bytes per call; a timeout or poll error changes nothing,
    // while a read of 0 or an error marks EOF.
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n > 0)
        m_output.append(buf, n);
    else
        m_eof = true;
}

bool ToolProcess::WaitForOutput(const QString& text, int timeoutMs) {
    const QByteArray wanted = text.toLocal8Bit();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_output.contains(wanted)) {
        // Gives up at EOF or at the deadline, reading in 20 ms slices.
        if (m_eof || Clock::now() >= deadline) return false;
        ReadSome(20);
    }
    return true;
}

void ToolProcess::Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
}

int ToolProcess::Wait(int timeoutMs) {
    if (m_pid <= 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // Reading while waiting keeps a child that writes much from blocking on a full pipe and
        // never exiting.
        ReadSome(20);
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) break;
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
    }
    m_pid = -1;
    while (!m_eof) ReadSome(100);
    // -1 for a child ended by a signal, as for a timeout, where the child is killed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunTool(const QString& program, const QStringList& args, QString* output, int timeoutMs) {
    ToolProcess p;
    if (!p.Start(program, args)) return -1;
    const int rc = p.Wait(timeoutMs);
    // The output is handed back even when the run timed out.
    if (output) *output = p.Output();
    return rc;
}

}  // namespace tessaro::test
