#include "tests/update/sim_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace tessaro::test {
namespace {

QString UniquePortName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("QSIM_%1_%2").arg(::getpid()).arg(++counter);
}

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

SimChild::SimChild(QStringList args) : m_args(std::move(args)) {}

SimChild::~SimChild() { Stop(); }

bool SimChild::Start(QString* error) {
    const QString program = ToolPath("QUENDA_SIM");
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("QUENDA_SIM is not set"));
        return false;
    }
    QStringList args = m_args;
    if (!args.contains(QStringLiteral("--name"))) args << QStringLiteral("--name") << UniquePortName();
    args << QStringLiteral("--exit-on-eof");

    // Everything the child needs is prepared before the fork: after it, only exec.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    if (m_pid < 0) {
        SetError(error, QStringLiteral("fork failed"));
        Stop();
        return false;
    }

    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_stdout, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(m_stdout, &c, 1) != 1) break;
        if (c != '\n') {
            line.append(c);
            continue;
        }
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "READY") {
            m_portName = QString::fromLocal8Bit(parts[1]);
            return true;
        }
        line.clear();
    }
    SetError(error, QStringLiteral("quenda-sim did not report READY"));
    Stop();
    return false;
}

bool SimChild::IsRunning() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void SimChild::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 500 && !reaped; ++i) {
            reaped = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdin = m_stdout = -1;
}

}  // namespace tessaro::test
