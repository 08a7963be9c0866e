#pragma once
// What /proc tells about a running process and its threads: CPU time and peak memory.

#include <sys/types.h>

#include <map>
#include <string>

namespace tessaro::bench {

struct TaskTimes {
    double cpuSeconds = 0;  // user + system, from stat (clock ticks)
    double runSeconds = 0;  // time on a CPU from schedstat (nanoseconds), 0 without it
    long voluntarySwitches = 0;
};

// The process as a whole: stat counts every thread; runSeconds sums the threads alive now.
TaskTimes ProcessTimes(pid_t pid);
// Each thread by its id.
std::map<pid_t, TaskTimes> ThreadTimes(pid_t pid);
// A "Vm..." or other field of /proc/<pid>/status in KiB, or -1.
long StatusKiB(pid_t pid, const std::string& field);
// True when one of the process's descriptors is open on path (links resolved).
bool HasOpen(pid_t pid, const std::string& path);

}  // namespace tessaro::bench
