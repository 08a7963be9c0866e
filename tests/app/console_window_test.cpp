// The console in the window: a command typed and sent with Enter, the answer in the log,
// both byte protocols and the time; hold, the time prefix, clearing, typing into the log,
// and the endurance tests reached through their (hidden) buttons.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <thread>

#include "app/controls.h"
#include "res/resource.h"
#include "tests/app/link_window_fixture.h"
#include "tests/app/qt_test_support.h"
#include "tests/serial/pty_peer.h"

using namespace tessaro;
using namespace tessaro::res;
using tessaro::test::IsAnswerTime;

namespace {
// The simulator answers VER and a bare CR with this line: 56 31 0D on the wire.
const QString kVersion = QStringLiteral("V1");
const QString kVersionBytes = QStringLiteral("56310D");
}  // namespace

class ConsoleWindowTest : public test::LinkWindowFixture {
    Q_OBJECT
private:
    // The window on a simulator that answers with kVersion.
    void OpenOnSim(QStringList args = {}) {
        if (!StartSim(args << "--version-text" << kVersion)) QSKIP("quenda-sim cannot start");
        OpenWindow();
        QVERIFY(m_dlg->Link().IsOpen());
    }

private slots:
    void verWithEnterShowsTheAnswerBothProtocolsAndTheTime() {
        OpenOnSim();
        auto* entry = Item<QLineEdit>(IDC_EDIT_COMMAND);
        SendCommand("VER");
        QCOMPARE(LabelText(IDC_STATIC_TX_PROTOCOL), QString("5645520D"));
        QTRY_COMPARE(LogText(), kVersion + "\r\n");
        QCOMPARE(LabelText(IDC_STATIC_RX_PROTOCOL), kVersionBytes);
        QVERIFY2(IsAnswerTime(LabelText(IDC_STATIC_TIME)), qPrintable(LabelText(IDC_STATIC_TIME)));
        // The entry keeps the command, selected, so Enter sends it again.
        QCOMPARE(entry->text(), QString("VER"));
        QCOMPARE(entry->selectedText(), QString("VER"));
        QCOMPARE(QApplication::focusWidget(), entry);
        QTest::keyClick(entry, Qt::Key_Return);
        QTRY_COMPARE(LogText(), kVersion + "\r\n" + kVersion + "\r\n");
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QVERIFY(m_errors->Texts().isEmpty());
    }

    void holdFreezesTheLogButShowsTheTime() {
        OpenOnSim();
        SendCommand("VER");
        QTRY_COMPARE(LogText(), kVersion + "\r\n");
        QTest::mouseClick(Item(IDC_BUTTON_HOLD_DISPLAY), Qt::LeftButton);
        QVERIFY(m_dlg->Console().m_bHoldDisplay.load());
        Item<QLabel>(IDC_STATIC_TIME)->clear();
        SendCommand("VER");
        // On hold the line ends with its CR alone and leaves no bytes to show.
        QTRY_COMPARE(m_dlg->Console().LastRxLine(), kVersion + "\r");
        QTRY_VERIFY(IsAnswerTime(LabelText(IDC_STATIC_TIME)));
        QCOMPARE(LabelText(IDC_STATIC_RX_PROTOCOL), QString());
        QCOMPARE(LogText(), kVersion + "\r\n");
        QTest::mouseClick(Item(IDC_BUTTON_HOLD_DISPLAY), Qt::LeftButton);
        QVERIFY(!m_dlg->Console().m_bHoldDisplay.load());
        SendCommand("VER");
        // The line that came during the hold is not added afterwards.
        QTRY_COMPARE(LogText(), kVersion + "\r\n" + kVersion + "\r\n");
        QCOMPARE(LabelText(IDC_STATIC_RX_PROTOCOL), kVersionBytes);
    }

    void logProcessingTimePrefixesTheLinesWhileChecked() {
        OpenOnSim();
        auto* check = Item<QCheckBox>(IDC_CHECK_LOG_PROCESSING_TIME);
        QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
        QVERIFY(m_dlg->Console().m_bLogProcessingTime.load());
        SendCommand("VER");
        static const QRegularExpression prefixed("^( *[0-9]+ ms) : V1\r\n$");
        QTRY_VERIFY(prefixed.match(LogText()).hasMatch());
        QVERIFY(IsAnswerTime(prefixed.match(LogText()).captured(1)));
        QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
        QVERIFY(!m_dlg->Console().m_bLogProcessingTime.load());
        SendCommand("VER");
        QTRY_VERIFY(LogText().endsWith(" : V1\r\nV1\r\n"));
    }

    void clearEmptiesTheLogAndKeepsTheProtocols() {
        OpenOnSim();
        SendCommand("VER");
        QTRY_COMPARE(LogText(), kVersion + "\r\n");
        QTest::mouseClick(Item(IDC_BUTTON_CLEAR_LOG), Qt::LeftButton);
        QCOMPARE(LogText(), QString());
        QCOMPARE(m_dlg->Console().ReceiveLog(), QString());
        QCOMPARE(LabelText(IDC_STATIC_TX_PROTOCOL), QString("5645520D"));
        QCOMPARE(LabelText(IDC_STATIC_RX_PROTOCOL), kVersionBytes);
        QCOMPARE(QApplication::focusWidget(), Item(IDC_EDIT_COMMAND));
        SendCommand("VER");
        QTRY_COMPARE(LogText(), kVersion + "\r\n");
    }

    void sendWithoutAPortReportsAndChangesNothing() {
        MakeWindow();
        ShowWindow();
        QVERIFY(!m_dlg->Link().IsOpen());
        SendCommand("VER");
        QCOMPARE(m_errors->Texts(), QStringList{"Faild to send at "});
        QCOMPARE(LabelText(IDC_STATIC_TX_PROTOCOL), QString());
    }

    // A line completed in the window's queue is shown once it is handled, also when the
    // simulator splits the answer into pieces.
    void splitAnswerArrivesAsOneLine() {
        OpenOnSim({"--split", "1"});
        SendCommand("VER");
        QTRY_COMPARE(LogText(), kVersion + "\r\n");
        QCOMPARE(LabelText(IDC_STATIC_RX_PROTOCOL), kVersionBytes);
    }

    void readTestRunsThroughTheWindowAndCountsFailures() {
        OpenOnSim({"--rd-fail", "5:2"});
        auto* button = Item<QPushButton>(IDC_BUTTON_TEST_READ);
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        QSignalSpy shown(log, &QPlainTextEdit::textChanged);
        QSignalSpy edited(log, &CLogEdit::textEdited);
        // The command reaches the handler although the button stays hidden and disabled.
        emit button->clicked();
        QVERIFY(!button->isVisible());
        QVERIFY(!button->isEnabled());
        const QString text = LogText();
        QVERIFY2(text.startsWith("GT ----> GT OK\r\n"), qPrintable(text.left(40)));
        QCOMPARE(text.count("RD  5 -> "), 3);
        QCOMPARE(text.count("No Read\r\n"), 2);
        QCOMPARE(text.count("RD "), 62 + 2);
        QVERIFY(text.contains("RD 63 -> AAAAAAAA\r\n"));
        static const QRegularExpression summary(
            "\r\nGesamtzeit: +[0-9]+ ms\r\nFehlgeschlagene Leseversuche: 2\r\n$");
        QVERIFY2(summary.match(text).hasMatch(), qPrintable(text.right(80)));
        QCOMPARE(LabelText(IDC_STATIC_TX_PROTOCOL), QString("47540D"));
        // The log was put on screen step by step, and none of it counted as typing.
        QVERIFY(shown.count() >= 62);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QVERIFY(m_errors->Texts().isEmpty());
        // The line messages queued during the run change nothing when they are handled.
        QCoreApplication::processEvents();
        QCOMPARE(LogText(), text);
    }

    void writeTestRepeatsANakedStepWithTheOtherPattern() {
        OpenOnSim({"--wd-nak", "7:1"});
        SendCommand("VER");
        QTRY_COMPARE(LogText(), kVersion + "\r\n");
        QTest::mouseClick(Item(IDC_BUTTON_CLEAR_LOG), Qt::LeftButton);
        emit Item<QPushButton>(IDC_BUTTON_TEST_WRITE)->clicked();
        const QString text = LogText();
        // The pattern starts as AAAAAAAA, so the write test writes 99999999.
        QVERIFY2(text.startsWith("GT ---> GT OK\r\n"), qPrintable(text.left(40)));
        QCOMPARE(text.count("WD  7 99999999 ->"), 2);
        QCOMPARE(text.count("WD "), 62 + 1);
        QVERIFY(text.endsWith("Fehlgeschlagene Schreibversuche (NAK): 1\r\n"));
        QCOMPARE(m_dlg->Console().TestPattern(), QString("99999999"));
        // The refreshes show the command entry as typed, without the CR it was sent with.
        QCOMPARE(Item<QLineEdit>(IDC_EDIT_COMMAND)->text(), QString("VER"));
        QVERIFY(m_errors->Texts().isEmpty());
    }
};
TESSARO_QTEST(ConsoleWindowTest);

// Byte-exact checks against a pty peer of the test's own.
class ConsoleWindowBytesTest : public test::LinkWindowFixture {
    Q_OBJECT
private slots:
    void commandsGoOutByteForByte_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("shown");
        QTest::newRow("VER") << "VER" << QByteArray("VER\r") << "5645520D";
        QTest::newRow("empty") << "" << QByteArray("\r") << "0D";
        QTest::newRow("euro sign") << QString(QChar(0x20AC)) << QByteArray("\xAC\r") << "20AC0D";
    }
    void commandsGoOutByteForByte() {
        QFETCH(QString, command);
        QFETCH(QByteArray, wire);
        QFETCH(QString, shown);
        QVERIFY(OpenOnPeer());
        test::PtyPeer& peer = *m_peer;
        SendCommand(command);
        QCOMPARE(peer.Read(static_cast<int>(wire.size())), wire);
        QCOMPARE(peer.Drain(50), QByteArray());
        QCOMPARE(LabelText(IDC_STATIC_TX_PROTOCOL), shown);
    }

    void typingIntoTheLogSendsTheTypedCharacters() {
        QVERIFY(OpenOnPeer());
        test::PtyPeer& peer = *m_peer;
        peer.Write("HELLO\r");
        QTRY_COMPARE(LogText(), QString("HELLO\r\n"));
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        log->setFocus();
        QTest::keyClicks(log, "ab");
        // Key by key, and nothing else: no CR, nothing of the log itself.
        QCOMPARE(peer.Read(2), QByteArray("ab"));
        QCOMPARE(peer.Drain(50), QByteArray());
        QCOMPARE(m_dlg->Console().ReceiveLog(), QString("HELLO\r\nab"));
        // A deletion sends nothing.
        QTest::keyClick(log, Qt::Key_Backspace);
        QCOMPARE(peer.Drain(50), QByteArray());
        QCOMPARE(m_dlg->Console().ReceiveLog(), QString("HELLO\r\na"));
        // The next answer is shown behind what was typed, and typing goes on at the end.
        peer.Write("OK\r");
        QTRY_COMPARE(LogText(), QString("HELLO\r\naOK\r\n"));
        QTest::keyClicks(log, "c");
        QCOMPARE(peer.Read(1), QByteArray("c"));
        QCOMPARE(peer.Drain(50), QByteArray());
    }

    void answersTypedBeforeTheirDisplayAreNotLost() {
        QVERIFY(OpenOnPeer());
        test::PtyPeer& peer = *m_peer;
        peer.Write("ONE\r");
        QTRY_COMPARE(LogText(), QString("ONE\r\n"));
        // A line the receive thread has logged but the window has not yet shown.
        peer.Write("TWO\r");
        // Waits without handling events, so the line's message stays queued.
        QDeadlineTimer deadline(5000);
        while (m_dlg->Console().ReceiveLog() != "ONE\r\nTWO\r\n" && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCOMPARE(m_dlg->Console().ReceiveLog(), QString("ONE\r\nTWO\r\n"));
        QCOMPARE(LogText(), QString("ONE\r\n"));
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        log->setFocus();
        QTest::keyClicks(log, "x");
        QCOMPARE(peer.Read(1), QByteArray("x"));
        QTRY_COMPARE(LogText(), QString("ONE\r\nxTWO\r\n"));
    }
};
TESSARO_QTEST(ConsoleWindowBytesTest);

#include "console_window_test.moc"
