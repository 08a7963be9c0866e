#pragma once
// Opening, switching, reconfiguring and closing the one port, without the window: the
// window owns one of these beside its CComLink and CPortList and forwards its handlers.
// Failures reach the operator through platform::ReportError.

#include <QString>
#include <functional>

#include "serial/com_link.h"
#include "serial/com_settings.h"
#include "serial/port_list.h"

namespace tessaro {

// The modal port-configuration dialog for the named port: edits dcb in place and returns
// true when the operator confirmed, false when cancelled.
using ConfigDialog = std::function<bool(const QString& port, DCB& dcb)>;

class CPortConnection {
  public:
    CPortConnection(CComLink& link, CPortList& ports, IProfileStore& store)
        : m_link(link), m_ports(ports), m_store(store) {}

    // The serial-port step of the window's initialisation: fill the list, choose the stored
    // port (or the first), read its stored settings when it is the stored one, open, start.
    void ConnectInitialPort();
    // The operator picked an entry (call after CPortList::SetCurSel): stop, close, reopen.
    void OnSelchangeComPort();
    // "Config": the dialog edits a copy of the port's present line state.
    void OnConfig(const ConfigDialog& dialog);
    // Close box and "Exit": stop the thread, store the settings, close the port. The window
    // ends afterwards whatever happened.
    void OnClose();

  private:
    // m_hCom = OpenComPort(m_strComPort); start the receive thread, or report the failure.
    void OpenAndStart();

    CComLink& m_link;
    CPortList& m_ports;
    IProfileStore& m_store;
};

}  // namespace tessaro
