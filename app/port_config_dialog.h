#pragma once
// The port-configuration dialog: speed, data bits, parity, stop bits, flow control and the
// DTR and RTS lines of one port, with OK and Cancel.

#include <QDialog>
#include <QString>

#include "app/port_config_form.h"
#include "serial/dcb.h"

class QComboBox;
class QDialogButtonBox;

namespace tessaro {

class CPortConfigDialog : public QDialog {
    Q_OBJECT
public:
    CPortConfigDialog(const QString& portName, QWidget* owner);

    void SetForm(const PortConfigForm& form);
    // What the fields say now; the speed is the last valid one while the field is not.
    PortConfigForm Form() const;
    bool IsInputValid() const;

    QComboBox* BaudRateBox() const { return m_baud; }
    QComboBox* ByteSizeBox() const { return m_byteSize; }
    QComboBox* ParityBox() const { return m_parity; }
    QComboBox* StopBitsBox() const { return m_stopBits; }
    QComboBox* FlowBox() const { return m_flow; }
    QComboBox* DtrBox() const { return m_dtr; }
    QComboBox* RtsBox() const { return m_rts; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

private:
    void UpdateState();

    QComboBox* m_baud;
    QComboBox* m_byteSize;
    QComboBox* m_parity;
    QComboBox* m_stopBits;
    QComboBox* m_flow;
    QComboBox* m_dtr;
    QComboBox* m_rts;
    QDialogButtonBox* m_buttons;
    uint32_t m_lastBaud = 19200;
};

// Shows the dialog modally for the port, filled from dcb. On OK the fields are written
// back into dcb and the result is true; on Cancel dcb is left as it was.
bool RunPortConfigDialog(QWidget* owner, const QString& portName, DCB& dcb);

}  // namespace tessaro
