#pragma once
// The simulated reader's end of the line: a pseudo-terminal whose client side is
// published as a virtual port, a symlink in the per-user port directory.

#include <optional>
#include <string>

#include "sim/line_state.h"

namespace quenda_sim {

// $XDG_RUNTIME_DIR/tessaro-ports, or /tmp/tessaro-ports-<uid> without XDG_RUNTIME_DIR.
std::string PortDirectory();

class PtyPort {
  public:
    PtyPort() = default;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    ~PtyPort();

    bool Open(std::string* error);
    bool Publish(const std::string& name, std::string* error);
    void Unpublish();
    void Close();

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& LinkPath() const { return linkPath_; }
    std::optional<LineState> CurrentLineState() const { return ReadLineState(slave_); }
    // Bytes written to the client that it has not read yet.
    int UnreadByClient() const;

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up between clients
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace quenda_sim
