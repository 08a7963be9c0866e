#pragma once
// A deliberately small client for the simulator's port: raw termios, plain read/write.
// It shares nothing with Tessaro's serial code, so the simulator is tested on its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim_test {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
std::string Hex(const Bytes& bytes);

class RawClient {
  public:
    RawClient() = default;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    // Opens the port (the link or the pty) in raw mode at `baud`.
    bool Open(const std::string& path, unsigned baud);
    void Close();
    bool SetSpeed(unsigned baud);  // any rate, standard or not
    bool Write(const Bytes& bytes);
    bool Write(const std::string& text) { return Write(ToBytes(text)); }

    // Reads until `done` says the bytes so far are complete, or `timeout` passes.
    Bytes ReadUntil(const std::function<bool(const Bytes&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Reads whatever comes within `window` (for checking that nothing comes).
    Bytes ReadFor(std::chrono::milliseconds window);
    // One answer line, up to and including its CR.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Sends `command` + CR and returns the answer line without its line end.
    std::string Ask(const std::string& command);

    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
    Bytes pending_;  // read past the end of an earlier answer
};

// Sets any line speed through the kernel's termios2 (kept apart from <termios.h>).
bool SetArbitrarySpeed(int fd, unsigned baud);

}  // namespace sim_test
