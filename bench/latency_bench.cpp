// Answer latency: from the reader's last byte (the CR) to the line-complete event, over a
// pseudo-terminal whose far end this program plays. Each exchange is the console's own:
// WriteCom sends "VER\r", the peer answers with the version line at the pace of the line
// speed, and the time runs from just before the CR is written until a thread waiting on
// m_hEventCR wakes. Also shown: the time until the line processing has finished (the
// moment the events are set).
//
//   tessaro_latency_bench [--exchanges N] [--baud B]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "console/console.h"
#include "platform/event.h"
#include "serial/com_link.h"
#include "serial/port_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using tessaro::bench::PrintFigure;
using tessaro::bench::Quantile;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SleepUntilNs(int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The console's line processing, with the moment it finished: the events are set next.
class TimedSink : public tessaro::IRxLineSink {
public:
    explicit TimedSink(tessaro::CConsole& console) : m_console(console) {}
    void ProcessRxLine(const char* line) override {
        m_console.ProcessRxLine(line);
        m_processedNs.store(NowNs());
    }
    void OnReadThreadStart() override { m_console.OnReadThreadStart(); }
    std::atomic<int64_t> m_processedNs{0};

private:
    tessaro::CConsole& m_console;
};

// The reader: answers each CR-ended command with a line, one byte per byte time.
class Peer {
public:
    Peer(int master, int baud) : m_master(master), m_byteNs(10'000'000'000LL / baud) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Peer() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int64_t> m_crWrittenNs{0};

private:
    void Run() {
        const char answer[] = "QUENDA Z5 V2.14\r";
        const size_t length = std::strlen(answer);
        std::string pending;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) continue;
            pending.append(buf, static_cast<size_t>(n));
            if (pending.find('\r') == std::string::npos) continue;
            pending.clear();
            int64_t due = NowNs();
            for (size_t i = 0; i < length; ++i) {
                due += m_byteNs;
                SleepUntilNs(due);
                if (i + 1 == length) m_crWrittenNs.store(NowNs());
                if (::write(m_master, answer + i, 1) != 1) return;
            }
        }
    }

    int m_master;
    int64_t m_byteNs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    int exchanges = 1000;
    int baud = 19200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--exchanges") == 0) exchanges = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--baud") == 0) baud = std::atoi(argv[i + 1]);
    }
    if (exchanges < 1 || baud < 50) {
        std::fprintf(stderr, "usage: tessaro_latency_bench [--exchanges N] [--baud B]\n");
        return 2;
    }
    const tessaro::bench::PrivateEnvironment environment;

    int master = -1, slave = -1;
    char slaveName[128] = {};
    if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::close(slave);  // the port layer opens the slave by its path
    const QString portDir = tessaro::VirtualPortDirectory();
    ::mkdir(qPrintable(portDir), 0700);
    const QString portName = QStringLiteral("LATENCY");
    QFile::link(QString::fromLocal8Bit(slaveName), portDir + "/" + portName);

    // The console's send side is not used here; its line processing is.
    tessaro::CConsole console(nullptr);
    TimedSink sink(console);
    tessaro::CComLink link(&sink, nullptr);
    QString why;
    link.m_hCom = link.OpenComPort(portName, &why);
    if (!link.m_hCom) {
        std::fprintf(stderr, "cannot open the pty: %s\n", qPrintable(why));
        return 1;
    }
    link.StartReadThread();
    Peer peer(master, baud);

    std::vector<double> toEvent, toProcessed;
    int missed = 0;
    constexpr int kWarmUp = 20;
    for (int i = 0; i < exchanges + kWarmUp; ++i) {
        link.WriteCom(QStringLiteral("VER\r"));
        if (!tessaro::platform::WaitEvent(link.m_hEventCR, 2000)) {
            ++missed;
            continue;
        }
        const int64_t woken = NowNs();
        if (i < kWarmUp) continue;
        const int64_t cr = peer.m_crWrittenNs.load();
        toEvent.push_back(static_cast<double>(woken - cr) / 1e6);
        toProcessed.push_back(static_cast<double>(sink.m_processedNs.load() - cr) / 1e6);
    }
    link.StopReadThread();
    link.CloseComPort();

    std::printf("Answer latency over %zu exchanges (answer paced at %d baud, %d without answer)\n",
                toEvent.size(), baud, missed);
    const double median = Quantile(toEvent, 0.5);
    const double p99 = Quantile(toEvent, 0.99);
    PrintFigure("CR to line-complete event (waiter woken), median", median, "ms", "<= 0.3 ms", median <= 0.3);
    PrintFigure("CR to line-complete event (waiter woken), p99", p99, "ms", "<= 2 ms", p99 <= 2.0);
    PrintFigure("CR to line-complete event (waiter woken), max", Quantile(toEvent, 1.0), "ms", "", std::nullopt);
    PrintFigure("CR to line processed (events set next), median", Quantile(toProcessed, 0.5), "ms", "", std::nullopt);
    PrintFigure("CR to line processed (events set next), p99", Quantile(toProcessed, 0.99), "ms", "", std::nullopt);
    return missed == 0 ? 0 : 1;
}
