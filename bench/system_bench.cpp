// The figures of the whole programs, each against quenda-sim on a private virtual port:
//
//   tessaro_system_bench update [--repeats R] [--size BYTES] [--baud B]
//       Update throughput in text and raw frames against the floor, the parallel update of
//       four readers against one, and tessaro-cli's peak RSS during an update. The
//       repeats are interleaved (text, raw, four readers), so each ratio compares runs made
//       under the same load; the figures are medians over the repeats.
//   tessaro_system_bench window [--seconds S]
//       The window's CPU time (process and receive thread) with an open port and no
//       traffic, and its peak RSS after start.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/child_process.h"
#include "bench/proc_stat.h"
#include "bench/update_floor.h"
#include "update/hex_image.h"

namespace {

using namespace tessaro::bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Turns a steady-clock duration into seconds as a double.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Scanning starts at argv[2] because argv[1] is the mode, and a name counts only when a value
// follows it. The first match wins, and atoi turns a non-number into 0.
int Option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

// A simulated reader on its own virtual port, ended with SIGTERM so that it removes it.
class Sim {
public:
    // Starts the simulator with the given name and extra arguments, then waits up to 10 s for its
    // READY line. That line's first word is skipped; the next two are the port name and the pty
    // path. Returns false if the child fails to start or never reports ready.
    bool Start(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv{BinDir() + "/quenda-sim", "--name", name, "--exit-on-eof"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!m_proc.Start(argv)) return false;
        const auto ready = m_proc.WaitForLine("READY", seconds(10));
        if (!ready) return false;
        std::istringstream words(ready->text);
        std::string word;
        words >> word >> m_name >> m_pty;
        return true;
    }
    // SIGTERM lets the simulator remove its virtual port. Because RunUpdate holds each Sim in a
    // unique_ptr, every return from it, early or not, ends the simulators it started.
    ~Sim() {
        m_proc.Signal(SIGTERM);
        m_proc.Wait(seconds(5));
    }
    const std::string& Name() const { return m_name; }
    const std::string& Pty() const { return m_pty; }

private:
    ChildProcess m_proc;
    std::string m_name, m_pty;
};

// When ok is false, every time stays at zero, and callers stop before using the figures.
struct UpdateRun {
    bool ok = false;
    double processS = 0;   // exec to exit
    double wholeS = 0;     // exec to "Programming complete"
    double entryS = 0;     // exec to "Erasing target..."
    double downloadS = 0;  // "Erasing target..." to "Programming complete"
    long maxRssKiB = 0;
};

// One tessaro-cli update of every port given, each behind a fresh simulator.
UpdateRun RunUpdate(int readers, bool raw, const std::string& image, int baud, int runNumber) {
    UpdateRun run;
    std::vector<std::unique_ptr<Sim>> sims;
    // Each reader adds "--port <name>" to this command line, and the image path comes last.
    std::vector<std::string> argv{BinDir() + "/tessaro-cli", "update", "--baud", std::to_string(baud)};
    for (int i = 0; i < readers; ++i) {
        // Text-frame runs pass --no-bfh to the simulator; raw runs leave it out.
        std::vector<std::string> simArgs{"--wire-time", "--download-baud", std::to_string(baud)};
        if (!raw) simArgs.push_back("--no-bfh");
        auto sim = std::make_unique<Sim>();
        // The port name joins the run number and the reader index, so ports never repeat within
        // one bench: repeat 2, four readers, reader 3 gives run 8 and "BENCH8_3".
        if (!sim->Start("BENCH" + std::to_string(runNumber) + "_" + std::to_string(i), simArgs)) {
            std::fprintf(stderr, "quenda-sim did not start\n");
            return run;
        }
        argv.push_back("--port");
        argv.push_back(sim->Name());
        sims.push_back(std::move(sim));
    }
    argv.push_back(image);

    ChildProcess cli;
    if (!cli.Start(argv)) return run;
    std::optional<Clock::time_point> erasing, complete;
    // Status lines are the bare status for one reader, "<port>  <status>" for several.
    auto isStatus = [](const std::string& line, const char* status) {
        // The status must end the line and start it or follow a blank. "COM1  Erasing target..."
        // matches; "xErasing target..." does not.
        const size_t at = line.rfind(status);
        return at != std::string::npos && at + std::strlen(status) == line.size() &&
               (at == 0 || line[at - 1] == ' ');
    };
    // Erasing keeps the first sighting and complete the last. With several readers, the download
    // therefore runs from the first erase to the last reader's completion.
    while (const auto line = cli.NextLine(std::chrono::minutes(5))) {
        if (isStatus(line->text, "Erasing target...") && !erasing) erasing = line->at;
        if (isStatus(line->text, "Programming complete")) complete = line->at;
    }
    const Exit exit = cli.Wait(seconds(30));
    const Clock::time_point ended = Clock::now();
    // A run counts only if the process exits with 0 and both status lines were seen.
    run.ok = exit.code == 0 && erasing && complete;
    if (!run.ok) {
        std::fprintf(stderr, "tessaro-cli update failed (exit %d):\n", exit.code);
        for (const TimedLine& l : cli.Lines()) std::fprintf(stderr, "  %s\n", l.text.c_str());
        return run;
    }
    // Every time is measured from the moment the child was started.
    run.processS = Seconds(ended - cli.Started());
    run.wholeS = Seconds(*complete - cli.Started());
    run.entryS = Seconds(*erasing - cli.Started());
    run.downloadS = Seconds(*complete - *erasing);
    run.maxRssKiB = exit.maxRssKiB;
    return run;
}

// The pointer to member picks which time field to collect from each run.
std::vector<double> Pick(const std::vector<UpdateRun>& runs, double UpdateRun::*field) {
    std::vector<double> values;
    for (const UpdateRun& r : runs) values.push_back(r.*field);
    return values;
}

int UpdateBench(int argc, char** argv) {
    const int repeats = Option(argc, argv, "--repeats", 3);
    const int size = Option(argc, argv, "--size", 65536);
    const int baud = Option(argc, argv, "--baud", 115200);
    const PrivateEnvironment environment;
    const std::string image = environment.Root() + "/app.hex";

    ChildProcess hexgen;
    // Generates the image that all runs download; a non-zero exit ends the bench.
    hexgen.Start({BinDir() + "/quenda-hexgen", "--target", "f401", "--size", std::to_string(size), "-o", image});
    if (hexgen.Wait(seconds(60)).code != 0) {
        std::fprintf(stderr, "quenda-hexgen failed\n");
        return 1;
    }
    std::ifstream file(image);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    tessaro::update::CHexImage parsed;
    // The image is parsed here only for its record list, which the floor and the per-exchange
    // figure need.
    if (parsed.ParseHexImage(text.data(), text.size()) != tessaro::update::HEX_OK) return 1;

    std::vector<UpdateRun> textRuns, rawRuns, fourRuns;
    std::vector<double> parallelRatios;
    // Each repeat runs the three kinds back to back with run numbers 3r, 3r+1 and 3r+2, so each
    // kind sees the same load and every port name stays distinct.
    for (int r = 0; r < repeats; ++r) {
        std::fprintf(stderr, "  update run %d of %d: text frames, raw frames, four readers\n", r + 1, repeats);
        textRuns.push_back(RunUpdate(1, false, image, baud, 3 * r));
        rawRuns.push_back(RunUpdate(1, true, image, baud, 3 * r + 1));
        fourRuns.push_back(RunUpdate(4, true, image, baud, 3 * r + 2));
        // A single failed run ends the whole bench with 1, and no figures are printed.
        if (!textRuns.back().ok || !rawRuns.back().ok || !fourRuns.back().ok) return 1;
        // The ratio pairs four readers against one reader from the same repeat, before the median
        // is taken.
        parallelRatios.push_back(fourRuns.back().processS / rawRuns.back().processS);
    }

    std::printf("Update throughput: %d-byte STM32F401 application image, %d entries, %d baud, wire time, "
                "median of %d\n",
                size, parsed.m_nRecords, baud, repeats);
    for (const bool raw : {false, true}) {
        const std::vector<UpdateRun>& runs = raw ? rawRuns : textRuns;
        FloorInput in;
        in.image = &parsed;
        in.rawFrames = raw;
        in.downloadBaud = baud;
        // The identification differs by frame kind, and its length enters the floor's identify
        // frame.
        in.identification = raw ? "F401-BFH" : "F401";
        const Floor floor = UpdateFloor(in);
        const std::string frames = raw ? "raw frames" : "text frames";
        const double download = Median(Pick(runs, &UpdateRun::downloadS));
        const double whole = Median(Pick(runs, &UpdateRun::wholeS));
        const double entry = Median(Pick(runs, &UpdateRun::entryS));
        std::vector<double> ratios;
        // Ratios are taken per run and then the median: a 12.6 s download against a 12000 ms floor
        // gives 1.05.
        for (const UpdateRun& r : runs) ratios.push_back(r.downloadS * 1000 / floor.downloadMs);
        const double ratio = Median(ratios);
        PrintFigure(frames + ": download, Erasing -> Programming complete", download, "s", "", std::nullopt);
        PrintFigure(frames + ": download floor (wire " + std::to_string(static_cast<int>(floor.wireMs)) +
                        " ms + pauses " + std::to_string(static_cast<int>(floor.pausesMs)) + " ms)",
                    floor.downloadMs / 1000, "s", "", std::nullopt);
        PrintFigure(frames + ": download / floor", ratio, "", "<= 1.05", ratio <= 1.05);
        // where the rest goes: the same on every exchange of frame and answer
        const double exchanges = parsed.m_nRecords + 3.0;
        PrintFigure(frames + ": above the floor, per frame exchange", (download * 1000 - floor.downloadMs) / exchanges,
                    "ms", "", std::nullopt);
        PrintFigure(frames + ": bootloader entry, start -> Erasing", entry, "s", "", std::nullopt);
        PrintFigure(frames + ": bootloader entry floor", floor.entryMs / 1000, "s", "", std::nullopt);
        PrintFigure(frames + ": whole update, start -> Programming complete", whole, "s", "", std::nullopt);
        // The whole update is set against entry and download floors together.
        PrintFigure(frames + ": whole update / floor", whole * 1000 / (floor.entryMs + floor.downloadMs), "", "",
                    std::nullopt);
    }
    const double parallel = Median(parallelRatios);
    std::printf("Parallel updates: four readers at once against one (raw frames), median of %d pairs\n", repeats);
    PrintFigure("one reader, tessaro-cli run", Median(Pick(rawRuns, &UpdateRun::processS)), "s", "", std::nullopt);
    PrintFigure("four readers, tessaro-cli run", Median(Pick(fourRuns, &UpdateRun::processS)), "s", "", std::nullopt);
    PrintFigure("four / one", parallel, "", "<= 1.2", parallel <= 1.2);

    std::vector<double> rss;
    // Text and raw one-reader runs are pooled, and quantile 1.0 takes the largest value.
    for (const UpdateRun& r : textRuns) rss.push_back(static_cast<double>(r.maxRssKiB) / 1024);
    for (const UpdateRun& r : rawRuns) rss.push_back(static_cast<double>(r.maxRssKiB) / 1024);
    const double peak = Quantile(rss, 1.0);
    std::printf("Memory of tessaro-cli during an update\n");
    PrintFigure("peak RSS, one reader (largest of all runs)", peak, "MiB", "<= 20 MiB", peak <= 20);
    // The lambda builds the four-reader RSS list in place for the median.
    PrintFigure("peak RSS, four readers (median)",
                Median([&] {
                    std::vector<double> v;
                    for (const UpdateRun& r : fourRuns) v.push_back(static_cast<double>(r.maxRssKiB) / 1024);
                    return v;
                }()),
                "MiB", "", std::nullopt);
    return 0;
}

int WindowBench(int argc, char** argv) {
    const int idleSeconds = Option(argc, argv, "--seconds", 10);
    const PrivateEnvironment environment;
    Sim sim;
    if (!sim.Start("IDLE", {})) {
        std::fprintf(stderr, "quenda-sim did not start\n");
        return 1;
    }
    // The configuration names the simulator's port, so the window opens it as it starts.
    const std::string configDir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Velmora";
    mkdir(configDir.c_str(), 0700);
    std::ofstream(configDir + "/tessaro.conf") << "[COM_Settings]\nCOM_Port=" << sim.Name() << "\n";

    ChildProcess window;
    // The offscreen platform runs the window without a display.
    if (!window.Start({BinDir() + "/tessaro"}, {"QT_QPA_PLATFORM=offscreen"})) return 1;
    const pid_t pid = window.Pid();
    bool portOpen = false;
    // Polls every 100 ms, up to 200 times (about 20 s), until the window holds the pty open.
    for (int i = 0; i < 200 && !portOpen; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        portOpen = HasOpen(pid, sim.Pty());
    }
    std::this_thread::sleep_for(seconds(2));  // the start-up's own work is not idle time

    // Snapshots before and after the idle span; only the differences are reported.
    const TaskTimes before = ProcessTimes(pid);
    const auto threadsBefore = ThreadTimes(pid);
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(seconds(idleSeconds));
    const TaskTimes after = ProcessTimes(pid);
    const auto threadsAfter = ThreadTimes(pid);
    const double span = Seconds(Clock::now() - t0);
    // VmHWM is the peak resident size so far, in KiB, or -1 when it is absent.
    const long hwm = StatusKiB(pid, "VmHWM");

    // The receive thread is the one that wakes most: it looks at the port every few ms.
    pid_t receiver = 0;
    long mostSwitches = -1;
    double receiverCpu = 0, receiverRun = 0;
    for (const auto& [tid, times] : threadsAfter) {
        const auto was = threadsBefore.find(tid);
        // Skips the main thread, whose id equals the pid, and any thread started during the idle
        // span.
        if (tid == pid || was == threadsBefore.end()) continue;
        const long switches = times.voluntarySwitches - was->second.voluntarySwitches;
        // Starting mostSwitches at -1 lets a thread with no switches still be chosen. The strict
        // comparison keeps the lowest id on a tie, since the map is ordered by id.
        if (switches > mostSwitches) {
            mostSwitches = switches;
            receiver = tid;
            receiverCpu = times.cpuSeconds - was->second.cpuSeconds;
            receiverRun = times.runSeconds - was->second.runSeconds;
        }
    }
    double mainCpu = 0;
    // The main thread's id is the pid itself; if it is missing from either snapshot, its CPU stays
    // 0.
    if (threadsAfter.count(pid) && threadsBefore.count(pid))
        mainCpu = threadsAfter.at(pid).cpuSeconds - threadsBefore.at(pid).cpuSeconds;

    window.Signal(SIGTERM);
    window.Wait(seconds(10));

    std::printf("Idle cost of the window over %.1f s (QT_QPA_PLATFORM=offscreen, %zu threads)%s\n", span,
                threadsAfter.size(), portOpen ? ", port open, no traffic" : "");
    if (!portOpen) PrintNote("the window did not open the simulator's port: the figures are without a port");
    // CPU seconds over wall seconds: 0.05 s over 10 s is 0.5 %.
    const double processPct = (after.cpuSeconds - before.cpuSeconds) / span * 100;
    PrintFigure("window process, CPU", processPct, "%", "<= 1 %", processPct <= 1.0);
    PrintFigure("window process, CPU (schedstat)", (after.runSeconds - before.runSeconds) / span * 100, "%", "",
                std::nullopt);
    PrintFigure("main thread, CPU", mainCpu / span * 100, "%", "", std::nullopt);
    if (receiver != 0) {
        const double pct = receiverCpu / span * 100;
        PrintFigure("receive thread, CPU", pct, "%", "<= 1 %", pct <= 1.0);
        PrintFigure("receive thread, CPU (schedstat)", receiverRun / span * 100, "%", "", std::nullopt);
        PrintFigure("receive thread, wake-ups per second", static_cast<double>(mostSwitches) / span, "/s", "",
                    std::nullopt);
    }
    std::printf("Memory of the window\n");
    // A missing VmHWM (-1) fails the limit rather than passing it.
    PrintFigure("peak RSS (VmHWM) after start", static_cast<double>(hwm) / 1024, "MiB", "<= 80 MiB",
                hwm >= 0 && hwm <= 80 * 1024);
    // The figures are printed either way, but the exit code is 1 if the port was never seen open.
    return portOpen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The mode is the first argument; without one, the usage text is printed and the exit code is
    // 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "update") return UpdateBench(argc, argv);
    if (mode == "window") return WindowBench(argc, argv);
    std::fprintf(stderr,
                 "usage: tessaro_system_bench update [--repeats R] [--size BYTES] [--baud B]\n"
                 "       tessaro_system_bench window [--seconds S]\n");
    return 2;
}
