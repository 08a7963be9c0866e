/*
 * Plays the far end of a serial line on a raw pseudo-terminal, whose slave is linked under the
 * given name in the virtual port directory. One background thread polls the master and splits
 * incoming bytes into STX-started frames or CR-ended text lines. It stores each one under the
 * mutex, then calls the matching handler outside the lock and writes its reply back. Tests read
 * the records, wait for frames or write unprompted bytes from their own thread. HangUp and the
 * destructor stop and join the thread before closing the descriptors.
 */
#include "tests/update/scripted_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>

#include "serial/port_paths.h"

namespace tessaro::test {

ScriptedReader::ScriptedReader(const QString& name) : m_name(name) {
    termios raw{};
    cfmakeraw(&raw);
    char path[256] = {};
    // If openpty fails, the descriptors stay -1, no link is made and no thread runs. Raw mode
    // keeps the pty from echoing or translating bytes.
    if (openpty(&m_master, &m_slave, path, &raw, nullptr) != 0) return;
    const QString dir = VirtualPortDirectory();
    QDir().mkpath(dir);
    m_link = dir + QLatin1Char('/') + name;
    // Removes a link left at this path, so the new link can be created.
    QFile::remove(m_link);
    QFile::link(QString::fromLocal8Bit(path), m_link);
    m_thread = std::thread([this] { Run(); });
}

ScriptedReader::~ScriptedReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    if (!m_link.isEmpty()) QFile::remove(m_link);
}

void ScriptedReader::OnFrame(FrameHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onFrame = std::move(handler);
}

void ScriptedReader::OnLine(LineHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onLine = std::move(handler);
}

void ScriptedReader::HangUp() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    // Setting -1 keeps the destructor from closing them again and makes Send stop writing.
    m_slave = m_master = -1;
}

std::vector<ReceivedFrame> ScriptedReader::Frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<std::string> ScriptedReader::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool ScriptedReader::WaitForFrames(size_t n, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_frames.size() >= n; });
}

std::vector<uint8_t> ScriptedReader::Answer(uint8_t cmd, const std::string& payload) {
    // Frame layout: STX, length (command plus payload), command, payload, XOR of command and
    // payload, ETX. E.g. Ack() is 02 01 06 06 03, five bytes, which is length + 4.
    std::vector<uint8_t> b(payload.size() + 5);
    b[0] = 0x02;
    b[1] = static_cast<uint8_t>(payload.size() + 1);
    b[2] = cmd;
    uint8_t check = cmd;
    for (size_t i = 0; i < payload.size(); ++i) {
        b[3 + i] = static_cast<uint8_t>(payload[i]);
        check ^= b[3 + i];
    }
    b[b.size() - 2] = check;
    b[b.size() - 1] = 0x03;
    return b;
}

void ScriptedReader::Write(const std::vector<uint8_t>& bytes, size_t piece) { Send({bytes, piece}); }

void ScriptedReader::Send(const Reply& reply) {
    // A piece of 0 sends everything in one write. Otherwise 2 ms pass after each piece. A failed
    // write or a closed master ends the sending.
    const size_t piece = reply.piece ? reply.piece : reply.bytes.size();
    for (size_t i = 0; i < reply.bytes.size() && m_master >= 0; i += piece) {
        const size_t n = std::min(piece, reply.bytes.size() - i);
        if (::write(m_master, reply.bytes.data() + i, n) < 0) return;
        if (reply.piece) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ScriptedReader::Consume(uint8_t b) {
    // A 0x02 starts a frame only when no text line is pending. The second byte fixes the total as
    // length + 4, matching Answer's layout. The payload is taken only when bytes lie between the
    // command and the checksum.
    if (!m_frameBytes.empty() || (b == 0x02 && m_line.empty())) {
        m_frameBytes.push_back(b);
        if (m_frameBytes.size() == 2) m_frameNeeded = static_cast<size_t>(b) + 4;
        if (m_frameBytes.size() < 2 || m_frameBytes.size() < m_frameNeeded) return;
        ReceivedFrame frame;
        frame.bytes = m_frameBytes;
        frame.cmd = m_frameBytes.size() > 2 ? m_frameBytes[2] : 0;
        if (m_frameBytes.size() > 5) frame.payload.assign(m_frameBytes.begin() + 3, m_frameBytes.end() - 2);
        m_frameBytes.clear();
        FrameHandler handler;
        int index;
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(frame);
            index = static_cast<int>(m_frames.size()) - 1;
            // The handler is copied under the lock and called after the lock is released, so it
            // may call Frames or OnFrame without deadlocking on the mutex.
            handler = m_onFrame;
        }
        m_cond.notify_all();
        if (handler) Send(handler(frame, index));
        return;
    }
    m_line.push_back(static_cast<char>(b));
    if (b != '\r') return;
    const std::string line = m_line;
    m_line.clear();
    LineHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        handler = m_onLine;
    }
    if (handler) {
        const std::string answer = handler(line);
        Send({std::vector<uint8_t>(answer.begin(), answer.end())});
    }
}

void ScriptedReader::Run() {
    uint8_t buf[512];
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        // The 20 ms poll timeout makes the loop check m_stop regularly, which bounds how long
        // HangUp and the destructor wait in join.
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            // no one has the other side open: nothing to read until the port is opened
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) Consume(buf[i]);
    }
}

}  // namespace tessaro::test
