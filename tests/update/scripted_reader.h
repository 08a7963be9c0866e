#pragma once
// A scripted far end on a pseudo-terminal: it answers the reader firmware's text lines and
// the bootloader's frames as the test tells it, and records everything it received. The
// pty is published as a virtual port, so the code under test opens it by name.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

struct ReceivedFrame {
    uint8_t cmd = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> bytes;  // the whole frame as it came
};

// Bytes to send back; sent in pieces of `piece` bytes with a short gap when piece > 0.
struct Reply {
    std::vector<uint8_t> bytes;
    size_t piece = 0;
};

class ScriptedReader {
public:
    using FrameHandler = std::function<Reply(const ReceivedFrame& frame, int index)>;
    using LineHandler = std::function<std::string(const std::string& line)>;

    explicit ScriptedReader(const QString& name);
    ~ScriptedReader();
    ScriptedReader(const ScriptedReader&) = delete;
    ScriptedReader& operator=(const ScriptedReader&) = delete;

    const QString& PortName() const { return m_name; }
    // index counts frames from 0. Without a handler nothing is answered.
    void OnFrame(FrameHandler handler);
    void OnLine(LineHandler handler);

    // Sends bytes at once, outside any answer.
    void Write(const std::vector<uint8_t>& bytes, size_t piece = 0);
    // Stops answering and closes the line: the port hangs up.
    void HangUp();

    std::vector<ReceivedFrame> Frames() const;
    std::vector<std::string> Lines() const;  // text lines with their CR
    // Waits until at least n frames have come in.
    bool WaitForFrames(size_t n, int timeoutMs);

    // Builders of answer frames.
    static std::vector<uint8_t> Answer(uint8_t cmd, const std::string& payload = {});
    static Reply Ack() { return {Answer(0x06)}; }
    static Reply Nak() { return {Answer(0x15)}; }
    static Reply Data(const std::string& text) { return {Answer(0xAC, text)}; }
    static Reply Silence() { return {}; }

private:
    void Run();
    void Consume(uint8_t b);
    void Send(const Reply& reply);

    QString m_name;
    QString m_link;
    int m_master = -1;
    int m_slave = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    FrameHandler m_onFrame;
    LineHandler m_onLine;
    std::vector<ReceivedFrame> m_frames;
    std::vector<std::string> m_lines;

    // receiving state, thread only
    std::vector<uint8_t> m_frameBytes;
    size_t m_frameNeeded = 0;
    std::string m_line;
};

}  // namespace tessaro::test
