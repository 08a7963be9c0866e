/*
 * Gives benchmark programs a throwaway directory for runtime and configuration files, prints
 * result lines with their goals, and computes nearest-rank quantiles. PrivateEnvironment must
 * exist before anything reads the XDG variables it sets.
 */
#include "bench/bench_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tessaro::bench {

PrivateEnvironment::PrivateEnvironment() {
    char pattern[] = "/tmp/tessaro-bench-XXXXXX";
    // Replaces the X's in place and creates the directory with mode 0700.
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    m_root = dir;
    const std::string runtime = m_root + "/runtime";
    const std::string config = m_root + "/config";
    mkdir(runtime.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    // Overwrite is 1, so values inherited from the caller's session are replaced.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

PrivateEnvironment::~PrivateEnvironment() {
    std::error_code ignored;
    // Errors are collected rather than thrown, since this runs in a destructor.
    std::filesystem::remove_all(m_root, ignored);
}

void PrintFigure(const std::string& name, double value, const std::string& unit, const std::string& goal,
                 std::optional<bool> met) {
    // An empty met gives no verdict; false is printed loudly.
    const char* verdict = !met ? "" : *met ? "met" : "NOT MET";
    std::printf("  %-64s %10.3f %-4s %-14s %s\n", name.c_str(), value, unit.c_str(),
                goal.empty() ? "" : ("goal " + goal).c_str(), verdict);
    std::fflush(stdout);
}

void PrintNote(const std::string& text) {
    std::printf("    %s\n", text.c_str());
    std::fflush(stdout);
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // nearest rank: the smallest value with at least q of the values at or below it
    const double rank = std::ceil(q * static_cast<double>(values.size()));
    // For 4 values, q 0.5 gives rank 2 and index 1, the second smallest; q 0 gives index 0; the
    // min below keeps q above 1 on the largest.
    const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace tessaro::bench
