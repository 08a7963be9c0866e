/*
 * Runs a child program with its stdin, stdout and stderr on pipes and collects its output as
 * lines, each stamped with the moment it was read. Fill is the only place that reads the pipe: it
 * appends to a partial buffer and moves each completed line into m_lines. NextLine hands those
 * lines out in order, and WaitForLine skips ahead to a matching one. Wait keeps draining while it
 * reaps the child, so a full pipe cannot stall the child, and then records the exit code and peak
 * RSS.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tessaro::bench {

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (char** e = environ; *e; ++e) envStorage.emplace_back(*e);
    for (const std::string& e : extraEnv) envStorage.push_back(e);
    std::vector<char*> env;
    for (std::string& e : envStorage) env.push_back(e.data());
    env.push_back(nullptr);

    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of the child's program; the dup2 copies below stay
    // open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    m_started = Clock::now();
    // The start time is taken just before fork; on fork failure m_pid is -1 and Start returns
    // false.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    return m_pid > 0;
}

bool ChildProcess::Fill(std::chrono::milliseconds timeout) {
    if (m_eof) return false;
    pollfd p{m_out, POLLIN, 0};
    // A timeout or poll error returns false without marking the end of output.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    const Clock::time_point now = Clock::now();
    // A read of 0 (end of output) or an error ends all further reading.
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_partial.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = m_partial.find('\n')) != std::string::npos;) {
        // All lines from one read share one timestamp; text after the last newline waits in
        // m_partial.
        m_lines.push_back({now, m_partial.substr(0, nl)});
        m_partial.erase(0, nl + 1);
    }
    return true;
}

std::optional<TimedLine> ChildProcess::NextLine(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (m_nextLine >= m_lines.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Unread lines are still handed out after the end of output; only an empty queue stops
        // here.
        if (left.count() <= 0 || m_eof) return std::nullopt;
        Fill(left);
    }
    return m_lines[m_nextLine++];
}

std::optional<TimedLine> ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        const auto line = NextLine(left);
        if (!line) return std::nullopt;
        // Lines that do not match are consumed but stay in Lines().
        if (line->text.find(text) != std::string::npos) return line;
    }
}

void ChildProcess::Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
}

Exit ChildProcess::Wait(std::chrono::milliseconds timeout) {
    Exit result;
    if (m_pid <= 0) return result;
    const Clock::time_point deadline = Clock::now() + timeout;
    int status = 0;
    rusage usage{};
    for (;;) {
        // Drains output while polling so that a child blocked writing to a full pipe can still
        // exit.
        Fill(std::chrono::milliseconds(20));
        if (::wait4(m_pid, &status, WNOHANG, &usage) == m_pid) break;
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::wait4(m_pid, &status, 0, &usage);
            break;
        }
    }
    // Cleared so that the destructor and Signal no longer touch this process id.
    m_pid = -1;
    // Collects output still buffered, until end of output or 100 ms without data.
    while (Fill(std::chrono::milliseconds(100))) {
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.maxRssKiB = usage.ru_maxrss;
    return result;
}

std::string BinDir() {
    char path[4096] = {};
    // readlink does not terminate the text; only the n bytes it reports are used.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace tessaro::bench
