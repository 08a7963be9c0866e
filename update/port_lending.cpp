/*
 * Saves the main link's line state before an update and afterwards purges the port, restores that
 * state and restarts its receive thread. Both calls do nothing when no port is open.
 */
#include "update/port_lending.h"

namespace tessaro::update {

std::optional<DCB> LendPortForUpdate(CComLink& mainLink) {
    if (!mainLink.m_hCom) return std::nullopt;
    DCB saved = mainLink.m_dcb;
    mainLink.m_hCom->GetCommState(saved);
    return saved;
}

void RestorePortAfterUpdate(CComLink& mainLink, const DCB& saved) {
    if (!mainLink.m_hCom) return;
    mainLink.m_hCom->PurgeComm();
    mainLink.m_hCom->SetCommState(saved);
    if (!mainLink.IsReadThreadRunning()) mainLink.StartReadThread();
}

}  // namespace tessaro::update
