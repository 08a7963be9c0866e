#pragma once
// The main window lends its open port to an update for as long as the update runs, and
// takes it back afterwards with its former line state and its receive thread.

#include <optional>

#include "serial/com_link.h"
#include "serial/dcb.h"

namespace tessaro::update {

// What the main window appends to its receive log when it has the port back.
inline constexpr char kDavModeLogLine[] = "Starting DAV Mode\r\n";

// The line state to restore afterwards, or none when no port is open (the update is then
// not offered). Its BaudRate is the engine's m_nNormalBaud.
std::optional<DCB> LendPortForUpdate(CComLink& mainLink);

// Empties both queues, restores the saved line state and restarts the receive thread if
// the update had stopped it.
void RestorePortAfterUpdate(CComLink& mainLink, const DCB& saved);

}  // namespace tessaro::update
