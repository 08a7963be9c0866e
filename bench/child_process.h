#pragma once
// A program the benchmark runs (quenda-sim, tessaro-cli, the window): started with fork
// and exec, its output read line by line with the moment each line arrived, its end
// collected with the resources it used (peak RSS).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::bench {

using Clock = std::chrono::steady_clock;

struct TimedLine {
    Clock::time_point at;
    std::string text;
};

struct Exit {
    int code = -1;       // -1 after a signal
    long maxRssKiB = 0;  // the child's peak resident set (ru_maxrss)
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // SIGKILL if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // stdout and stderr go to one pipe; stdin is a pipe held open until the end.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    pid_t Pid() const { return m_pid; }
    Clock::time_point Started() const { return m_started; }
    // The next whole line, waiting up to timeout; none when the time is up or output ended.
    std::optional<TimedLine> NextLine(std::chrono::milliseconds timeout);
    // Lines up to and including the first that contains text.
    std::optional<TimedLine> WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Reads the rest of the output and reaps the child (SIGKILL after timeout).
    Exit Wait(std::chrono::milliseconds timeout);
    const std::vector<TimedLine>& Lines() const { return m_lines; }

private:
    bool Fill(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_eof = false;
    std::string m_partial;
    size_t m_nextLine = 0;
    std::vector<TimedLine> m_lines;
    Clock::time_point m_started;
};

// The directory of this executable: the other programs of the build sit beside it.
std::string BinDir();

}  // namespace tessaro::bench
