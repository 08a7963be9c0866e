/*
 * Shows and edits a serial port's line settings in a Qt dialog of combo boxes, filled from a
 * PortConfigForm by SetForm and read back by Form. Each list entry carries its value as item data,
 * so settings are read and selected by data and never by label. The speed box instead takes free
 * text that ParseBaudRate checks. UpdateState runs after each edit of the speed text or change of
 * flow control: it remembers the last valid speed, enables OK only while the text parses, and pins
 * RTS to handshake under hardware flow control. RunPortConfigDialog connects the dialog to a DCB
 * through FormFromDcb and ApplyFormToDcb.
 */
#include "app/port_config_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaro {
namespace {

// One list entry: the label shown and the value stored as its item data.
struct Choice {
    const char* text;
    uint32_t value;
};

// Entries appear in the order given; the box is parented to the dialog, so Qt deletes it with the
// dialog.
QComboBox* MakeChoices(std::initializer_list<Choice> choices, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const Choice& c : choices) box->addItem(QString::fromLatin1(c.text), c.value);
    return box;
}

// Selects the entry of that value; a value the list does not offer (a stored setting from
// elsewhere) gets an entry of its own, so it is shown and kept as it is.
void Select(QComboBox* box, uint32_t value) {
    int index = box->findData(value);
    if (index < 0) {
        // For example a stored data-bit count of 4 gets the entry "(4)" with data 4, and Selected
        // later returns 4 unchanged.
        box->addItem(QStringLiteral("(%1)").arg(value), value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// Reads the item data of the current entry; with no current entry the data is invalid and converts
// to 0.
uint32_t Selected(const QComboBox* box) { return box->currentData().toUInt(); }

}  // namespace

// Members are built in their declaration order; the speed box starts empty and is filled in the
// body.
CPortConfigDialog::CPortConfigDialog(const QString& portName, QWidget* owner)
    : QDialog(owner),
      m_baud(new QComboBox(this)),
      m_byteSize(MakeChoices({{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}}, this)),
      m_parity(MakeChoices({{"None", NOPARITY},
                            {"Odd", ODDPARITY},
                            {"Even", EVENPARITY},
                            {"Mark", MARKPARITY},
                            {"Space", SPACEPARITY}},
                           this)),
      m_stopBits(
          MakeChoices({{"1", ONESTOPBIT}, {"1.5", ONE5STOPBITS}, {"2", TWOSTOPBITS}}, this)),
      m_flow(MakeChoices({{"None", static_cast<uint32_t>(FlowControl::None)},
                          {"Xon / Xoff", static_cast<uint32_t>(FlowControl::XonXoff)},
                          {"Hardware", static_cast<uint32_t>(FlowControl::Hardware)}},
                         this)),
      m_dtr(MakeChoices({{"Off", DTR_CONTROL_DISABLE},
                         {"On", DTR_CONTROL_ENABLE},
                         {"Handshake", DTR_CONTROL_HANDSHAKE}},
                        this)),
      m_rts(MakeChoices({{"Off", RTS_CONTROL_DISABLE},
                         {"On", RTS_CONTROL_ENABLE},
                         {"Handshake", RTS_CONTROL_HANDSHAKE},
                         {"Toggle", RTS_CONTROL_TOGGLE}},
                        this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(QStringLiteral("%1 Properties").arg(portName));
    m_baud->setEditable(true);
    // Typed text is not added to the list; Form parses the text itself, so any valid rate may be
    // entered.
    m_baud->setInsertPolicy(QComboBox::NoInsert);
    for (uint32_t rate : StandardBaudRates()) m_baud->addItem(QString::number(rate), rate);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Bits per second:"), m_baud);
    form->addRow(QStringLiteral("Data bits:"), m_byteSize);
    form->addRow(QStringLiteral("Parity:"), m_parity);
    form->addRow(QStringLiteral("Stop bits:"), m_stopBits);
    form->addRow(QStringLiteral("Flow control:"), m_flow);
    form->addRow(QStringLiteral("DTR control:"), m_dtr);
    form->addRow(QStringLiteral("RTS control:"), m_rts);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Each keystroke in the speed field re-checks the text and updates the OK button.
    connect(m_baud, &QComboBox::editTextChanged, this, &CPortConfigDialog::UpdateState);
    // Picking Hardware must take effect at once, because it overrides and locks the RTS choice.
    connect(m_flow, &QComboBox::currentIndexChanged, this, &CPortConfigDialog::UpdateState);
    // Gives OK and RTS a consistent state even before SetForm is called.
    UpdateState();
}

void CPortConfigDialog::SetForm(const PortConfigForm& form) {
    // Set before the text, so that a stored rate the parser rejects (0, or above 4000000) is still
    // what Form returns, while OK stays disabled.
    m_lastBaud = form.baudRate;
    m_baud->setEditText(QString::number(form.baudRate));
    Select(m_byteSize, form.byteSize);
    Select(m_parity, form.parity);
    Select(m_stopBits, form.stopBits);
    // A mix of flow bits that none of the three choices describes stays as it is.
    const int custom = m_flow->findData(static_cast<uint32_t>(FlowControl::Custom));
    // The extra entry is added once, so calling SetForm again does not duplicate it.
    if (form.flow == FlowControl::Custom && custom < 0)
        m_flow->addItem(QStringLiteral("(as set)"), static_cast<uint32_t>(FlowControl::Custom));
    Select(m_flow, static_cast<uint32_t>(form.flow));
    Select(m_dtr, form.dtrControl);
    Select(m_rts, form.rtsControl);
    // Selecting flow control may already have run UpdateState before RTS was set at the line
    // above; running it again re-applies the RTS lock.
    UpdateState();
}

PortConfigForm CPortConfigDialog::Form() const {
    PortConfigForm form;
    // Text such as "96O0" does not parse, so the last valid speed is used instead.
    form.baudRate = ParseBaudRate(m_baud->currentText()).value_or(m_lastBaud);
    form.byteSize = static_cast<uint8_t>(Selected(m_byteSize));
    form.parity = static_cast<uint8_t>(Selected(m_parity));
    form.stopBits = static_cast<uint8_t>(Selected(m_stopBits));
    // Only the four FlowControl values are stored as data, including Custom from the added entry.
    form.flow = static_cast<FlowControl>(Selected(m_flow));
    form.dtrControl = Selected(m_dtr);
    form.rtsControl = Selected(m_rts);
    return form;
}

bool CPortConfigDialog::IsInputValid() const {
    return ParseBaudRate(m_baud->currentText()).has_value();
}

void CPortConfigDialog::UpdateState() {
    // An invalid text leaves m_lastBaud unchanged.
    if (const auto rate = ParseBaudRate(m_baud->currentText())) m_lastBaud = *rate;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(IsInputValid());
    // Hardware flow control drives RTS itself.
    const bool hardware = Selected(m_flow) == static_cast<uint32_t>(FlowControl::Hardware);
    // Once Hardware is left, RTS stays on handshake but can be changed again.
    if (hardware) Select(m_rts, RTS_CONTROL_HANDSHAKE);
    m_rts->setEnabled(!hardware);
}

bool RunPortConfigDialog(QWidget* owner, const QString& portName, DCB& dcb) {
    // The dialog lives on the stack for exactly one modal run.
    CPortConfigDialog dialog(portName, owner);
    dialog.SetForm(FormFromDcb(dcb));
    if (dialog.exec() != QDialog::Accepted) return false;
    ApplyFormToDcb(dialog.Form(), dcb);
    return true;
}

}  // namespace tessaro
