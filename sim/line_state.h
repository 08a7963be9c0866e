#pragma once
// What the client has set on its side of the pseudo-terminal: the speed decides whether
// the reader understands the bytes at all; an echoing line means no client configured it.

#include <optional>

namespace quenda_sim {

struct LineState {
    unsigned baud = 0;  // 0 when unknown
    bool echo = false;
};

// Reads the line state through a descriptor of the pseudo-terminal's client side.
std::optional<LineState> ReadLineState(int slaveFd);

}  // namespace quenda_sim
