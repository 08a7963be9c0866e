// quenda-sim: a Quenda reader on a pseudo-terminal, for tests, demos and work without
// hardware. See docs/quenda-sim.md.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/flash_model.h"
#include "sim/options.h"
#include "sim/pty_port.h"
#include "sim/simulator.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

// A self-pipe: the signal handler writes a byte to the write end, and `Simulator::Run` polls the
// read end. A signal therefore ends the loop between passes rather than in the middle of one.
int g_stopPipe[2] = {-1, -1};

void OnSignal(int) {
    // `errno` is saved and restored because the handler's `write` may change it under the
    // interrupted code.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(g_stopPipe[1], &c, 1);
    errno = saved;
}

bool InstallSignals() {
    if (pipe(g_stopPipe) != 0) return false;
    for (int fd : g_stopPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Both ends are non-blocking, so a full pipe after many signals never blocks the handler;
        // that failed write is ignored.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // With `SIGPIPE` ignored, a write to a closed descriptor fails with `EPIPE` instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quenda_sim;
    SimOptions options;
    std::string error;
    switch (ParseOptions(argc, argv, &options, &error)) {
        case ParseOutcome::kHelp:
            std::fputs(UsageText(), stdout);
            return 0;
        case ParseOutcome::kError:
            std::fprintf(stderr, "quenda-sim: %s\n%s", error.c_str(), UsageText());
            // Exit status 2 marks a usage error; runtime failures below return 1.
            return 2;
        case ParseOutcome::kRun:
            break;
    }
#if defined(__linux__)
    // Wire time paces bytes to tens of microseconds; the default timer slack is 50 us.
    if (options.wireTime) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    if (!InstallSignals()) {
        std::perror("quenda-sim: pipe");
        return 1;
    }
    FlashModel flash;
    if (!flash.Open(options.target, options.flashFile, &error)) {
        std::fprintf(stderr, "quenda-sim: %s\n", error.c_str());
        return 1;
    }
    PtyPort port;
    if (!port.Open(&error) || !port.Publish(options.name, &error)) {
        std::fprintf(stderr, "quenda-sim: %s\n", error.c_str());
        return 1;
    }
    // Printed and flushed only after the link exists, so a test waiting for this line can open the
    // port as soon as it sees it.
    std::printf("READY %s %s\n", options.name.c_str(), port.SlavePath().c_str());
    std::fflush(stdout);

    Simulator simulator(options, port, flash);
    const Simulator::End end = simulator.Run(g_stopPipe[0]);
    // `Close` also removes the published link before the process exits.
    port.Close();
    switch (end) {
        case Simulator::End::kVanished:
            std::fprintf(stderr, "quenda-sim: vanished on request\n");
            return 0;
        case Simulator::End::kLineLost:
            std::fprintf(stderr, "quenda-sim: the line failed: %s\n", std::strerror(errno));
            return 1;
        case Simulator::End::kStopped:
        case Simulator::End::kEndOfInput:
            return 0;
    }
    return 0;
}
