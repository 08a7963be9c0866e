// tessaro-cli update: the whole update of one reader, or of several at the same time.

#include <unistd.h>

#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "cli/progress_view.h"
#include "cli/update_runner.h"
#include "update/hex_image.h"

namespace tessaro::cli {

// Defined in the hex-info command and shared here.
std::optional<int32_t> ParseTarget(const QString& text);

namespace {
std::atomic<bool> g_interrupted{false};
// The handler only sets an atomic flag; the polling loop below does the cancelling.
extern "C" void OnInterrupt(int) { g_interrupted = true; }
}  // namespace

int CmdUpdate(const QStringList& args) {
    const QString synopsis =
        "tessaro-cli update --port NAME [--port NAME...] [--target f401|l452] [--bootloader] "
        "[--baud N] [--normal-baud N] [--kelto CHANNEL] FILE";
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Update the reader's firmware: bootloader entry, image, download, start. With several "
        "--port options all those readers are updated at the same time.");
    const QCommandLineOption port("port", "A reader's serial port (repeatable).", "NAME");
    const QCommandLineOption target("target", "Microcontroller: f401 (default) or l452.", "T",
                                    "f401");
    const QCommandLineOption bootloader("bootloader", "FILE is a bootloader image (FLASH 1).");
    const QCommandLineOption baud("baud", "Download speed (default 38400).", "N", "38400");
    const QCommandLineOption normalBaud("normal-baud", "The reader's own speed (default 19200).",
                                        "N", "19200");
    const QCommandLineOption kelto("kelto", "Go through Kelto, on channel 1 to 4.", "CHANNEL");
    parser.addOptions({port, target, bootloader, baud, normalBaud, kelto});
    parser.addPositionalArgument("FILE", "The Intel HEX update file.");
    if (auto rc = ParseOrExit(parser, args, synopsis)) return *rc;

    if (parser.positionalArguments().size() != 1)
        return UsageError("update wants exactly one FILE", synopsis);
    QStringList ports = parser.values(port);
    if (ports.isEmpty()) return UsageError("update needs at least one --port", synopsis);
    // Duplicates are removed so the same port never gets two runners at once.
    ports.removeDuplicates();
    const auto t = ParseTarget(parser.value(target));
    if (!t) return UsageError("--target must be f401 or l452", synopsis);
    const auto dlBaud = ParseIntOption("baud", parser.value(baud), 50, 4'000'000);
    const auto nBaud = ParseIntOption("normal-baud", parser.value(normalBaud), 50, 4'000'000);
    if (!dlBaud || !nBaud) return kExitUsage;
    // Channel 0 means --kelto was not given; otherwise it lies between 1 and 4.
    int channel = 0;
    if (parser.isSet(kelto)) {
        const auto c = ParseIntOption("kelto", parser.value(kelto), 1, 4);
        if (!c) return kExitUsage;
        channel = *c;
    }

    UpdateOptions options;
    // The file path is made absolute against the current directory before any runner starts.
    options.file = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    options.target = *t;
    options.bootloader = parser.isSet(bootloader) ? 1 : 0;
    options.downloadBaud = *dlBaud;
    options.normalBaud = *nBaud;
    options.keltoChannel = channel;

    InstallRunnerErrorReporter();
    // Live in-place redrawing is used only when stdout is a terminal; otherwise the view prints
    // plain lines.
    ProgressView view(ports, isatty(STDOUT_FILENO) == 1);
    std::vector<std::unique_ptr<UpdateRunner>> runners;
    // outcomes is sized up front, and each thread writes only its own index, so the vector is
    // never resized while threads run.
    std::vector<UpdateOutcome> outcomes(ports.size());
    std::vector<std::thread> threads;
    std::atomic<int> remaining{static_cast<int>(ports.size())};
    // All runners are built before any thread starts, so the runners vector is not reallocated
    // while threads index into it.
    for (const QString& p : ports) runners.push_back(std::make_unique<UpdateRunner>(p, options, view));
    for (size_t i = 0; i < runners.size(); ++i) {
        // The thread captures locals by reference; they outlive every thread because all threads
        // are joined below before returning.
        threads.emplace_back([&, i] {
            outcomes[i] = runners[i]->Run();
            view.Finished(ports[static_cast<qsizetype>(i)]);
            --remaining;
        });
    }

    // The handlers are installed after the threads start and are reset to the defaults once all
    // threads are joined.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    bool cancelled = false;
    while (remaining.load() > 0) {
        // cancelled makes each runner's Cancel happen once, even if a second signal arrives.
        if (g_interrupted && !cancelled) {
            cancelled = true;
            for (auto& r : runners) r->Cancel();
        }
        view.Tick();
        // The loop ticks every 250 ms to refresh elapsed times, and ends within 250 ms after the
        // last thread decrements remaining.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // A join is still needed: the decrement is a thread's last step, but the thread object must be
    // joined before it is destroyed.
    for (auto& th : threads) th.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    bool allOk = true;
    // The exit code is 1 if any single reader failed.
    for (const auto& o : outcomes) allOk = allOk && o.ok;
    if (ports.size() > 1) {
        // The column is at least 4 wide so the "Port" heading fits.
        int w = 4;
        for (const auto& o : outcomes) w = std::max(w, static_cast<int>(o.port.size()));
        Out("");
        Out(QString("Port").leftJustified(w) + "  Result  Time      Status");
        for (const auto& o : outcomes) {
            // Seconds are right-aligned to width 6 with one decimal, so 83.0 shows as "  83.0 s".
            Out(o.port.leftJustified(w) + "  " + QString(o.ok ? "OK" : "FAILED").leftJustified(6) +
                "  " + QStringLiteral("%1 s").arg(o.seconds, 6, 'f', 1).leftJustified(8) + "  " +
                o.result);
        }
    } else {
        // With one port, a single sentence is printed, such as "Update done: <result> after 83.0
        // s".
        const auto& o = outcomes.front();
        Out(QStringLiteral("%1: %2 after %3 s").arg(o.ok ? "Update done" : "Update FAILED", o.result)
                .arg(o.seconds, 0, 'f', 1));
    }
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace tessaro::cli
