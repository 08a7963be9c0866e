/*
 * Qt tests for CPortConfigDialog. A PortConfigForm put in with SetForm must come back unchanged
 * from Form, and the title must name the port. Each combo box must offer its fixed list, and
 * choosing hardware flow must lock RTS to handshake. A speed that is not a number must disable OK.
 * RunPortConfigDialog must write into the DCB on OK and leave it alone on cancel. Modal runs go
 * through test::OnModal, whose callback acts on the dialog once it is shown and whose Seen
 * confirms that the callback ran.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/port_config_dialog.h"
#include "tests/app/qt_test_support.h"

// Registers PortConfigForm as a metatype so QTest::addColumn and QFETCH can carry it as row data.
Q_DECLARE_METATYPE(tessaro::PortConfigForm)

using namespace tessaro;

class PortConfigDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The rows cover the default form and each flow choice including Custom. One row has a speed
    // of 12345, which the list lacks. The last row has byte size 4, parity 9 and stop bits 7, none
    // of which appear in the lists that offersTheUsualChoices checks.
    void formsRoundTripThroughTheFields_data() {
        QTest::addColumn<PortConfigForm>("form");
        QTest::newRow("defaults") << PortConfigForm{};
        QTest::newRow("7E2 xon") << PortConfigForm{9600, 7, EVENPARITY, TWOSTOPBITS,
                                                   FlowControl::XonXoff, 1, 1};
        QTest::newRow("hardware") << PortConfigForm{115200, 8, SPACEPARITY, ONE5STOPBITS,
                                                    FlowControl::Hardware, 2,
                                                    RTS_CONTROL_HANDSHAKE};
        QTest::newRow("custom flow") << PortConfigForm{19200, 8, NOPARITY, ONESTOPBIT,
                                                       FlowControl::Custom, 0, 3};
        QTest::newRow("odd speed") << PortConfigForm{12345, 5, MARKPARITY, ONESTOPBIT,
                                                     FlowControl::None, 0, 0};
        QTest::newRow("values no list offers")
            << PortConfigForm{19200, 4, 9, 7, FlowControl::None, 3, 0};
    }
    void formsRoundTripThroughTheFields() {
        QFETCH(PortConfigForm, form);
        CPortConfigDialog dialog("ttyUSB0", nullptr);
        dialog.SetForm(form);
        QCOMPARE(dialog.Form(), form);
        // Valid input is also required, so values outside the offered lists must still count as
        // acceptable.
        QVERIFY(dialog.IsInputValid());
    }

    void titleNamesThePort() {
        CPortConfigDialog dialog("ttyUSB3", nullptr);
        QVERIFY(dialog.windowTitle().contains("ttyUSB3"));
    }

    void offersTheUsualChoices() {
        CPortConfigDialog dialog("ttyS0", nullptr);
        auto texts = [](QComboBox* box) {
            QStringList t;
            for (int i = 0; i < box->count(); ++i) t << box->itemText(i);
            return t;
        };
        // The speed box is editable, which is how speeds outside the list, such as 12345, get
        // entered.
        QVERIFY(dialog.BaudRateBox()->isEditable());
        QVERIFY(texts(dialog.BaudRateBox()).contains("115200"));
        QCOMPARE(texts(dialog.ByteSizeBox()), (QStringList{"5", "6", "7", "8"}));
        QCOMPARE(texts(dialog.ParityBox()), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
        QCOMPARE(texts(dialog.StopBitsBox()), (QStringList{"1", "1.5", "2"}));
        // A fresh dialog offers only these three flow choices, yet the custom-flow row of the
        // round-trip data still reads back as Custom.
        QCOMPARE(texts(dialog.FlowBox()), (QStringList{"None", "Xon / Xoff", "Hardware"}));
    }

    void hardwareFlowTakesOverRts() {
        CPortConfigDialog dialog("ttyS0", nullptr);
        dialog.SetForm(PortConfigForm{});
        // Picking Hardware disables the RTS box and makes Form report RTS handshake, whatever the
        // RTS box held.
        dialog.FlowBox()->setCurrentIndex(dialog.FlowBox()->findText("Hardware"));
        QVERIFY(!dialog.RtsBox()->isEnabled());
        QCOMPARE(dialog.Form().rtsControl, RTS_CONTROL_HANDSHAKE);
        dialog.FlowBox()->setCurrentIndex(dialog.FlowBox()->findText("None"));
        QVERIFY(dialog.RtsBox()->isEnabled());
    }

    void aSpeedThatIsNoNumberBlocksOk() {
        CPortConfigDialog dialog("ttyS0", nullptr);
        dialog.SetForm(PortConfigForm{});
        QPushButton* ok = dialog.Buttons()->button(QDialogButtonBox::Ok);
        // Empty text, letters, zero and a negative number are all refused, matching what
        // ParseBaudRate rejects in the form tests.
        for (const char* bad : {"", "fast", "0", "-9600"}) {
            dialog.BaudRateBox()->setEditText(bad);
            QVERIFY2(!ok->isEnabled(), bad);
            QCOMPARE(dialog.Form().baudRate, 19200u);  // the last valid speed
        }
        dialog.BaudRateBox()->setEditText("57600");
        QVERIFY(ok->isEnabled());
        QCOMPARE(dialog.Form().baudRate, 57600u);
    }

    void okWritesTheFieldsBack() {
        DCB dcb;
        dcb.XonLim = 77;
        // Once the dialog is shown, the callback types a speed, picks parity, size and flow, then
        // clicks OK. RunPortConfigDialog then returns true after writing the shown fields into
        // dcb.
        test::OnModal<CPortConfigDialog> edit([](CPortConfigDialog* d) {
            d->BaudRateBox()->setEditText("9600");
            d->ParityBox()->setCurrentIndex(d->ParityBox()->findText("Even"));
            d->ByteSizeBox()->setCurrentIndex(d->ByteSizeBox()->findText("7"));
            d->FlowBox()->setCurrentIndex(d->FlowBox()->findText("Xon / Xoff"));
            QTest::mouseClick(d->Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QVERIFY(RunPortConfigDialog(nullptr, "ttyS0", dcb));
        QVERIFY(edit.Seen());
        QCOMPARE(dcb.BaudRate, 9600u);
        QCOMPARE(dcb.Parity, EVENPARITY);
        QCOMPARE(dcb.ByteSize, 7);
        // The Xon / Xoff choice sets both the output and the input software flow bits.
        QCOMPARE(dcb.fOutX, 1u);
        QCOMPARE(dcb.fInX, 1u);
        QCOMPARE(dcb.XonLim, 77);  // not shown, not touched
    }

    void cancelLeavesTheRecordAlone() {
        DCB dcb;
        dcb.BaudRate = 38400;
        const DCB before = dcb;
        test::OnModal<CPortConfigDialog> edit([](CPortConfigDialog* d) {
            // The speed is edited before reject, so an unchanged record shows that cancel throws
            // away typed values.
            d->BaudRateBox()->setEditText("9600");
            d->reject();
        });
        QVERIFY(!RunPortConfigDialog(nullptr, "ttyS0", dcb));
        QVERIFY(edit.Seen());
        QVERIFY(dcb == before);
    }
};
TESSARO_QTEST(PortConfigDialogTest);

#include "port_config_dialog_test.moc"
