/*
 * Connects the port list, the link and the profile store for the window's handlers. Each handler
 * copies the selected name into m_link.m_strComPort and opens it through OpenAndStart, which
 * starts the receive thread only when the open returns a handle. Stored line settings are read
 * into m_dcb only when the stored port is found in the list. Close writes m_dcb back under the
 * current name. Both switching and closing stop the receive thread before the port is closed.
 */
#include "serial/port_connection.h"

#include "platform/error_report.h"

namespace tessaro {

using platform::ReportError;

void CPortConnection::OpenAndStart() {
    QString reason;
    // The result always replaces the handle; a null handle means the open failed, and reason then
    // holds the text shown to the operator.
    m_link.m_hCom = m_link.OpenComPort(m_link.m_strComPort, &reason);
    if (m_link.m_hCom) {
        m_link.StartReadThread();
    } else {
        ReportError(QStringLiteral("Faild to open ") + m_link.m_strComPort, reason);
    }
}

void CPortConnection::ConnectInitialPort() {
    m_ports.FillComPortList();
    const QString stored = ReadStoredComPort(m_store);
    if (stored.isEmpty()) {
        // With no ports listed nothing is selected or opened, and m_strComPort keeps its previous
        // value.
        if (m_ports.GetCount() == 0) return;
        m_ports.SetCurSel(0);
    } else {
        if (m_ports.GetCount() == 0) return;
        // Searching from CB_ERR starts at the top, and the match ignores case, so a stored
        // "ttyusb0" finds "ttyUSB0".
        const int found = m_ports.FindStringExact(CPortList::CB_ERR, stored);
        if (found != CPortList::CB_ERR) {
            m_ports.SetCurSel(found);
            // The stored settings reach m_dcb before the port is opened.
            ReadComSettings(m_store, m_link.m_dcb);
        } else {
            // The stored port has gone: its settings belong to it, not to the first port.
            m_ports.SetCurSel(0);
        }
    }
    m_link.m_strComPort = m_ports.SelectedText();
    if (m_link.m_strComPort.isEmpty()) return;
    OpenAndStart();
}

void CPortConnection::OnSelchangeComPort() {
    if (m_ports.GetCurSel() == CPortList::CB_ERR || m_ports.GetCount() == 0) return;
    const QString name = m_ports.SelectedText();
    // The thread is stopped before the name changes and the old port closes, so it never reads
    // from a handle being closed.
    m_link.StopReadThread();
    m_link.m_strComPort = name;
    if (m_link.IsOpen() && !m_link.CloseComPort()) {
        ReportError(QStringLiteral("Can't close COM Port."));
        return;
    }
    m_link.m_hCom = nullptr;
    OpenAndStart();
}

void CPortConnection::OnConfig(const ConfigDialog& dialog) {
    if (m_ports.GetCurSel() == CPortList::CB_ERR || m_ports.GetCount() == 0) {
        ReportError(QStringLiteral("No Port selected !"));
        return;
    }
    m_link.m_strComPort = m_ports.SelectedText();
    // From here m_dcb follows the port, even when the operator cancels.
    const bool haveState = m_link.IsOpen() && m_link.m_hCom->GetCommState(m_link.m_dcb);
    // The dialog works on a copy, so a cancel leaves m_dcb as read from the device.
    DCB edited = m_link.m_dcb;
    if (!haveState) {
        ReportError(QStringLiteral("No Port access !"));
        return;
    }
    // An empty std::function counts as a cancel.
    const bool confirmed = dialog && dialog(m_link.m_strComPort, edited);
    if (confirmed) {
        // The edit goes into m_dcb before it is applied, so OnClose stores it even when
        // SetCommState refuses it.
        m_link.m_dcb = edited;
        if (m_link.IsOpen()) {
            // Applied while the receive thread keeps reading; the port serialises the two.
            QString reason;
            if (!m_link.m_hCom->SetCommState(m_link.m_dcb, &reason))
                ReportError(QStringLiteral("No Port access !"), reason);
            return;
        }
    } else if (m_link.IsOpen()) {
        return;
    }
    OpenAndStart();
}

void CPortConnection::OnClose() {
    m_link.StopReadThread();
    // Settings are written whenever a name is set, even if that port never opened.
    if (!m_link.m_strComPort.isEmpty())
        WriteComSettings(m_store, m_link.m_strComPort, m_link.m_dcb);
    if (m_link.IsOpen() && !m_link.CloseComPort())
        ReportError(QStringLiteral("Can't close COM Port."));
}

}  // namespace tessaro
