/*
 * Reads a task's accounting from /proc and turns it into seconds and counts. Times joins three
 * files of one task directory: stat for user and system clock ticks, schedstat for nanoseconds on
 * a CPU, and a named line of status. ProcessTimes reads the process directory but swaps its
 * schedstat figure for the sum over the threads that ThreadTimes finds under task/. A missing or
 * unreadable file gives 0, or -1 for a status field, rather than an error.
 */
#include "bench/proc_stat.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tessaro::bench {
namespace {

// utime and stime are fields 14 and 15 of stat; the command name (field 2) may hold
// blanks, so the count starts after its closing parenthesis.
double StatCpuSeconds(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last ')' closes the name, even when the name itself holds one; the field after it is
    // field 3, the state.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // i numbers the fields as stat does, so the loop stops once stime, field 15, is read.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    // Ticks become seconds through the kernel's tick rate: 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatusField(const std::string& statusPath, const std::string& field) {
    std::ifstream in(statusPath);
    std::string line;
    while (std::getline(in, line)) {
        // The prefix must include the colon, so "VmHWM" does not match "VmHWMx". stol skips the
        // blanks and stops at " kB": "VmHWM:   51234 kB" gives 51234.
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// The first field of schedstat: nanoseconds on a CPU, finer than stat's clock ticks.
double SchedstatSeconds(const std::string& path) {
    std::ifstream in(path);
    double ns = 0;
    return in >> ns ? ns / 1e9 : 0;
}

TaskTimes Times(const std::string& dir) {
    return {StatCpuSeconds(dir + "/stat"), SchedstatSeconds(dir + "/schedstat"),
            StatusField(dir + "/status", "voluntary_ctxt_switches")};
}

}  // namespace

TaskTimes ProcessTimes(pid_t pid) {
    TaskTimes times = Times("/proc/" + std::to_string(pid));
    // the process's own schedstat is its first thread's alone
    times.runSeconds = 0;
    // Only threads alive now are summed; the run time of threads that have ended is lost.
    for (const auto& [tid, thread] : ThreadTimes(pid)) times.runSeconds += thread.runSeconds;
    return times;
}

std::map<pid_t, TaskTimes> ThreadTimes(pid_t pid) {
    std::map<pid_t, TaskTimes> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return threads;
    while (dirent* e = readdir(d)) {
        // Skips "." and "..".
        if (e->d_name[0] == '.') continue;
        threads[static_cast<pid_t>(std::stol(e->d_name))] = Times(dir + "/" + e->d_name);
    }
    closedir(d);
    return threads;
}

long StatusKiB(pid_t pid, const std::string& field) {
    return StatusField("/proc/" + std::to_string(pid) + "/status", field);
}

bool HasOpen(pid_t pid, const std::string& path) {
    char wanted[PATH_MAX];
    // If the path cannot be resolved, for example because it does not exist, the answer is false.
    if (!realpath(path.c_str(), wanted)) return false;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[PATH_MAX] = {};
        // readlink does not end the text with a zero, so its length n bounds the comparison;
        // sockets and pipes yield names that never equal a path.
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) found = true;
    }
    closedir(d);
    return found;
}

}  // namespace tessaro::bench
