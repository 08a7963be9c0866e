/*
 * Drives the simulated reader from a single loop in `Run`. Each pass pumps due answers out through
 * the `Transmitter`, switches to the bootloader when a restart falls due, hands client bytes whose
 * arrival time has come to `OnByte`, and lets the frame parser expire stalled frames. `ReadClient`
 * stamps each byte with the line state it was read under and, with wire time, with the moment it
 * would finish arriving. `OnByte` routes bytes to the line assembler in firmware mode or to the
 * frame parser in bootloader mode. Answers go through `Answer`, which applies the delay, drop,
 * noise and split faults. The loop then waits in `poll` until the earliest deadline.
 */
#include "sim/simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace quenda_sim {
namespace {

constexpr uint8_t kControlByte = 0xB5;
constexpr auto kIdlePoll = std::chrono::milliseconds(200);
// Below this the loop sleeps to the deadline itself instead of in poll().
constexpr auto kPrecisionWindow = std::chrono::microseconds(500);

// Example: with a deadline 3.7 ms away, 3.2 ms remain after the window, and this returns 3 ms. The
// next pass then finds the deadline inside the window and sleeps to it exactly. Waits are capped
// at 200 ms.
int TimeoutMs(std::optional<Clock::time_point> deadline, Clock::time_point now) {
    if (!deadline) return static_cast<int>(kIdlePoll.count());
    const auto left = *deadline - now - kPrecisionWindow;
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, kIdlePoll.count()));
}

}  // namespace

Simulator::Simulator(const SimOptions& options, PtyPort& port, FlashModel& flash)
    : options_(options),
      port_(port),
      random_(options.seed),
      firmware_(options, random_),
      bootloader_(options, flash),
      transmitter_(port.MasterFd(), options.wireTime,
                   [this](const std::vector<uint8_t>& b) { LogBytes("tx", b); }),
      answersToDrop_(options.dropAnswers),
      started_(Clock::now()) {
    // Entered here so the mode and frame parser are in bootloader state before the first byte is
    // read.
    if (options.startInBootloader) EnterBootloader();
}

unsigned Simulator::CurrentBaud() const {
    const auto state = port_.CurrentLineState();
    // An unreadable line state yields 0, which `Pump` receives as the speed.
    return state ? state->baud : 0;
}

void Simulator::Log(const std::string& text) const {
    if (!options_.verbose) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    std::fprintf(stderr, "%10.3f %s\n", ms, text.c_str());
}

void Simulator::LogBytes(const char* direction, const std::vector<uint8_t>& bytes) const {
    if (!options_.verbose) return;
    std::string hex = direction;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, " %02X", b);
        hex += buf;
    }
    Log(hex);
}

Simulator::End Simulator::Run(int stopFd) {
    for (;;) {
        const auto now = Clock::now();
        const unsigned baud = CurrentBaud();
        // Pumping first lets answers that are due leave before any new input is processed.
        if (!transmitter_.Pump(now, baud)) return End::kLineLost;
        if (mode_ == Mode::kRestarting && now >= restartAt_) EnterBootloader();
        TakeIncoming(now);
        std::vector<Frame> stalled;
        frames_.Expire(now, &stalled);
        for (const Frame& f : stalled) OnFrame(f, now);
        if (vanishing_ && transmitter_.Idle()) {
            // Closing the line flushes what the client has not read; let it take the last
            // answer first, as it would from a reader that dies right after sending.
            // The kernel hands written bytes on to the client side a little later, so the
            // count of unread bytes means something only after a short while.
            if (!vanishBy_) vanishBy_ = now + std::chrono::seconds(1);
            // After the transmitter goes idle, the process exits once 100 ms have passed and the
            // client has read everything, or after 1 s in any case.
            const bool settled = now >= *vanishBy_ - std::chrono::milliseconds(900);
            if ((settled && port_.UnreadByClient() == 0) || now >= *vanishBy_) {
                return End::kVanished;
            }
            usleep(5'000);
            continue;
        }

        const auto deadline = NextDeadline(baud);
        // A deadline less than 0.5 ms away cannot be met with `poll`'s millisecond timeout, so the
        // loop sleeps to it directly.
        if (deadline && *deadline - now < kPrecisionWindow) {
            SleepUntil(*deadline);
            continue;
        }
        pollfd fds[3] = {
            {stopFd, POLLIN, 0}, {port_.MasterFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // `POLLOUT` is requested only while the transmitter is blocked; otherwise the writable
        // master would make `poll` return at once.
        if (transmitter_.Blocked()) fds[1].events |= POLLOUT;
        const nfds_t count = options_.exitOnEof ? 3 : 2;
        if (poll(fds, count, TimeoutMs(deadline, now)) < 0) {
            if (errno == EINTR) continue;
            return End::kLineLost;
        }
        // The stop pipe is checked first, so a signal ends the run even when input is also
        // pending.
        if (fds[0].revents != 0) return End::kStopped;
        if (fds[1].revents & POLLOUT) transmitter_.Unblock();
        // The time is read again because `poll` may have slept a while.
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadClient(Clock::now())) {
            return End::kLineLost;
        }
        if (options_.exitOnEof && fds[2].revents != 0) {
            char sink[256];
            const ssize_t n = read(STDIN_FILENO, sink, sizeof sink);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return End::kEndOfInput;
        }
    }
}

std::optional<Clock::time_point> Simulator::NextDeadline(unsigned baud) {
    std::optional<Clock::time_point> next = transmitter_.NextDeadline(baud);
    auto consider = [&next](std::optional<Clock::time_point> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    if (mode_ == Mode::kRestarting) consider(restartAt_);
    // Arrival times never decrease along the queue, so the front holds the earliest one.
    if (!incoming_.empty()) consider(incoming_.front().at);
    consider(frames_.StallDeadline());
    return next;
}

bool Simulator::ReadClient(Clock::time_point now) {
    // Sampled before the read: bytes sent before a speed change are then judged by the
    // speed they were sent with, as long as the client changes it after we woke up.
    const LineState line = port_.CurrentLineState().value_or(LineState{});
    uint8_t buf[4096];
    const ssize_t n = read(port_.MasterFd(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
        // Our own descriptor of the client side keeps the line up, so this is not a
        // client leaving; give the line a moment rather than spin on it.
        if (n < 0 && errno == EIO) {
            // `EIO` with no client attached is retried after 10 ms instead of ending the run.
            usleep(10'000);
            return true;
        }
        return false;
    }
    LogBytes("rx", std::vector<uint8_t>(buf, buf + n));
    for (ssize_t i = 0; i < n; ++i) {
        Clock::time_point at = now;
        if (options_.wireTime) {
            // Each byte finishes one byte time after the previous byte or after now, whichever is
            // later. A burst read all at once is therefore delivered as a real line would deliver
            // it, and a byte read while earlier ones are still arriving queues behind them.
            rxLineFree_ = std::max(rxLineFree_, now) + ByteTime(line.baud);
            at = rxLineFree_;
        }
        incoming_.push_back(Incoming{at, buf[i], line});
    }
    return true;
}

void Simulator::TakeIncoming(Clock::time_point now) {
    // Once vanishing starts, remaining bytes stay queued and are never handled.
    while (!incoming_.empty() && incoming_.front().at <= now && !vanishing_) {
        const Incoming in = incoming_.front();
        incoming_.pop_front();
        OnByte(in, now);
    }
}

void Simulator::OnByte(const Incoming& in, Clock::time_point now) {
    if (in.line.echo) {
        // An echoing line has no client that set it up; talking to our own echoed answers
        // would never end.
        if (!warnedEcho_) Log("the line echoes (not in raw mode): input ignored");
        warnedEcho_ = true;
        return;
    }
    // Cleared so that a later return to an echoing line warns again.
    warnedEcho_ = false;
    switch (mode_) {
        case Mode::kFirmware:
            if (in.line.baud != options_.baud) {
                line_.Discard();  // at another speed the bytes arrive as garbage
                return;
            }
            if (const auto command = line_.Feed(in.byte)) OnCommand(*command, now);
            return;
        case Mode::kRestarting:
            return;
        case Mode::kBootloader: {
            const bool rightSpeed = in.line.baud == options_.downloadBaud;
            // With `wrongSpeed` the test is inverted, so frames count only off the download speed.
            // A byte failing the test drops any partial frame.
            if (rightSpeed == options_.wrongSpeed) {
                frames_.Reset();
                return;
            }
            std::vector<Frame> found;
            frames_.Feed(in.byte, now, &found);
            for (const Frame& f : found) OnFrame(f, now);
            return;
        }
    }
}

void Simulator::OnCommand(const std::string& command, Clock::time_point now) {
    const Firmware::Reply reply = firmware_.OnCommand(command);
    Log("command \"" + command + "\"");
    // The restart is timed from when the answer is due, even if it is silenced or dropped.
    // Example: answer delay 50 and flash delay 1000 give a restart 1050 ms after now. Without a
    // reply line, it is timed from now.
    const Clock::time_point due = reply.line ? Answer(LineBytes(*reply.line), false, now) : now;
    if (reply.enterBootloader) {
        mode_ = Mode::kRestarting;
        restartAt_ = due + std::chrono::milliseconds(options_.flashDelayMs);
        line_.Discard();
        Log("restarting into the bootloader");
    }
}

void Simulator::OnFrame(const Frame& frame, Clock::time_point now) {
    // Frames that complete or stall outside bootloader mode, such as after the application has
    // started, are ignored.
    if (mode_ != Mode::kBootloader || vanishing_) return;
    const Bootloader::Outcome out = bootloader_.OnFrame(frame);
    char head[48];
    std::snprintf(head, sizeof head, "frame %02X, %zu payload bytes%s", frame.command,
                  frame.payload.size(), frame.checkOk ? "" : ", bad check");
    Log(std::string(head) + (out.note.empty() ? "" : ": " + out.note));
    if (out.answer) Answer(*out.answer, true, now);
    if (out.startApplication) {
        mode_ = Mode::kFirmware;
        line_.Discard();
        frames_.Reset();
        Log("application started");
    }
    if (out.vanish) {
        vanishing_ = true;
        Log("vanishing");
    }
}

void Simulator::EnterBootloader() {
    mode_ = Mode::kBootloader;
    frames_.Reset();
    bootloader_.Enter();
    Log("bootloader listening at " + std::to_string(options_.downloadBaud));
}

Clock::time_point Simulator::Answer(std::vector<uint8_t> bytes, bool frame, Clock::time_point now) {
    const Clock::time_point due = now + std::chrono::milliseconds(options_.answerDelayMs);
    // Silenced and dropped answers still return the due time, so timing that depends on it is
    // unchanged.
    if (options_.silent) return due;
    // The drop counter is shared by lines and frames, in the order the answers occur.
    if (answersToDrop_ > 0) {
        --answersToDrop_;
        Log("answer dropped on request");
        return due;
    }
    if (frame && options_.noise) {
        std::vector<uint8_t> noisy = Noise();
        noisy.insert(noisy.end(), bytes.begin(), bytes.end());
        bytes.swap(noisy);
    }
    // Example: 10 bytes with `--split 4` go out as 4, 4 and 2 bytes, at due, due+2 ms and due+4 ms
    // with the default gap.
    const size_t piece = options_.split == 0 ? bytes.size() : options_.split;
    Clock::time_point at = due;
    for (size_t from = 0; from < bytes.size(); from += piece) {
        const size_t to = std::min(bytes.size(), from + piece);
        transmitter_.Queue(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(to)),
                           at);
        at += std::chrono::milliseconds(options_.splitGapMs);
    }
    return due;
}

std::vector<uint8_t> Simulator::LineBytes(const std::string& text) const {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (options_.controlByte) {
        // Inserted at the middle index: for "VER" (3 bytes) it lands at index 1, giving V, 0xB5,
        // E, R.
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), kControlByte);
    }
    // Every line ends in CR; LF is added only with `--crlf`.
    bytes.push_back('\r');
    if (options_.crlf) bytes.push_back('\n');
    return bytes;
}

std::vector<uint8_t> Simulator::Noise() {
    // Line noise after a speed switch, without the STX and ETX that would fake a frame.
    std::uniform_int_distribution<int> length(3, 6);
    std::uniform_int_distribution<int> value(0, 255);
    // Three to six bytes. STX and ETX are redrawn until another value comes up, so the noise never
    // contains them.
    std::vector<uint8_t> noise(static_cast<size_t>(length(random_)));
    for (uint8_t& b : noise) {
        do {
            b = static_cast<uint8_t>(value(random_));
        } while (b == kStx || b == kEtx);
    }
    return noise;
}

}  // namespace quenda_sim
