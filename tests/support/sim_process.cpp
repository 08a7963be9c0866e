/*
 * Runs the simulator as a child process. Start builds the arguments, forks and execs, then reads
 * the child's stdout until it reports "READY <name> <pty>". Stdin stays open as a pipe, and
 * --exit-on-eof is always passed, so CloseInput or the end of the test process ends the simulator.
 * Stderr goes to a temporary file that StdErr re-reads. Stop and the destructor escalate from
 * SIGTERM to SIGKILL, and Child::Reap collects the exit status once.
 */
#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

// Started with a plain fork and exec rather than QProcess: Qt 6.4 starts children in the
// parent's memory (vfork style), and the child's steps before exec leave ThreadSanitizer
// believing the parent's thread ignores its locks, so later locks show up as races.

namespace tessaro::test {
namespace {

// The process id plus a per-process counter, such as QUENDA_4242_1, so concurrent test processes
// and instances do not share a name.
QString UniquePortName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("QUENDA_%1_%2").arg(::getpid()).arg(++counter);
}

void SetError(QString* error, const QString& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

struct SimProcess::Child {
    pid_t pid = -1;
    // Held open so the simulator sees end of input only when CloseInput or Stop closes it.
    int in = -1;   // held open: the simulator ends when it closes (--exit-on-eof)
    int out = -1;
    // The child's stderr; StdErr reopens it by name.
    QTemporaryFile errFile;
    bool exited = false;
    int exitCode = -1;

    // Reaps the child if it has ended; true once it has.
    bool Reap(bool block) {
        // A pid of zero or less counts as already exited, so Stop and WaitForExit finish after a
        // failed fork.
        if (exited) return true;
        if (pid <= 0) return true;
        int status = 0;
        // With WNOHANG this returns 0 while the child still runs. exitCode stays -1 when the child
        // died from a signal.
        const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r != pid) return false;
        exited = true;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
};

SimProcess::SimProcess(QStringList args) : args_(std::move(args)) {}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Start(QString* error) {
    const QString program = ToolPath("QUENDA_SIM");
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("QUENDA_SIM is not set"));
        return false;
    }
    QStringList args = args_;
    // Only an exact "--name" element counts; without one, a unique name is added.
    if (!args.contains(QStringLiteral("--name")))
        args << QStringLiteral("--name") << UniquePortName();
    if (!args.contains(QStringLiteral("--exit-on-eof"))) args << QStringLiteral("--exit-on-eof");

    child_ = std::make_unique<Child>();
    if (!child_->errFile.open()) {
        SetError(error, QStringLiteral("no temporary file for the simulator's stderr"));
        return false;
    }
    // Everything the child needs is prepared before the fork: after it, only exec.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int errFd = child_->errFile.handle();

    int in[2], out[2];
    // O_CLOEXEC keeps the parent's ends out of the exec'd program; dup2 clears it on descriptors
    // 0, 1 and 2. If a pipe cannot be made, Start returns false without setting an error.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    const pid_t pid = ::fork();
    // The child only redirects, execs and exits; exit code 127 means exec failed, which shows up
    // as a missing READY.
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    child_->pid = pid;
    child_->in = in[1];
    child_->out = out[0];
    // Storing the descriptors first lets Stop close them in this case too.
    if (pid < 0) {
        SetError(error, QStringLiteral("fork failed"));
        Stop();
        return false;
    }

    // Reads one byte at a time, so nothing past the READY line is consumed. A line like "READY
    // QUENDA_PORT_TEST /dev/pts/5" fills both fields, and other lines are dropped.
    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{child_->out, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(child_->out, &c, 1) != 1) break;
        if (c != '\n') {
            line.append(c);
            continue;
        }
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "READY") {
            portName_ = QString::fromLocal8Bit(parts[1]);
            ptyPath_ = QString::fromLocal8Bit(parts[2]);
            return true;
        }
        line.clear();
    }
    // Reached on the 5 s deadline or on end of output; the message carries the simulator's stderr.
    SetError(error, QStringLiteral("quenda-sim did not report READY: %1").arg(StdErr()));
    Stop();
    return false;
}

// Assumes the link is under the runtime directory and is computed again on each call.
QString SimProcess::LinkPath() const {
    return RuntimeDir() + QStringLiteral("/tessaro-ports/") + portName_;
}

qint64 SimProcess::ProcessId() const { return child_ ? child_->pid : 0; }

// Safe to call again: an exited child is not signalled, and descriptors already at -1 are skipped.
// StdErr is read before returning so stderr_ keeps the output, and child_ stays so ExitCode still
// works.
void SimProcess::Stop() {
    if (!child_) return;
    if (child_->pid > 0 && !child_->Reap(false)) {
        ::kill(child_->pid, SIGTERM);
        if (!WaitForExit(5000)) {
            ::kill(child_->pid, SIGKILL);
            child_->Reap(true);
        }
    }
    StdErr();
    if (child_->in >= 0) ::close(child_->in);
    if (child_->out >= 0) ::close(child_->out);
    child_->in = child_->out = -1;
}

bool SimProcess::IsRunning() const { return child_ && child_->pid > 0 && !child_->Reap(false); }

// With --exit-on-eof, closing our write end makes the simulator exit.
void SimProcess::CloseInput() {
    if (child_ && child_->in >= 0) {
        ::close(child_->in);
        child_->in = -1;
    }
}

// Polls every 5 ms; true at once if nothing was started.
bool SimProcess::WaitForExit(int ms) {
    if (!child_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!child_->Reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int SimProcess::ExitCode() const { return child_ ? child_->exitCode : -1; }

// Re-reads the whole file on every call and caches it in stderr_, so the last text read stays
// available.
QString SimProcess::StdErr() const {
    if (child_) {
        QFile f(child_->errFile.fileName());
        if (f.open(QIODevice::ReadOnly)) stderr_ = QString::fromLocal8Bit(f.readAll());
    }
    return stderr_;
}

// Expects quenda-hexgen next to the simulator binary; empty when QUENDA_SIM is not set.
QString HexgenPath() {
    const QString sim = ToolPath("QUENDA_SIM");
    return sim.isEmpty() ? QString()
                         : QFileInfo(sim).absolutePath() + QStringLiteral("/quenda-hexgen");
}

}  // namespace tessaro::test
