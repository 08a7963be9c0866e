// The update dialog without a reader: its look when it opens, the option controls, the
// clock, and what it shows of the messages an update posts.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/controls.h"
#include "platform/error_report.h"
#include "platform/tick.h"
#include "res/resource.h"
#include "tests/app/qt_test_support.h"
#include "tests/update_ui/update_ui_fixture.h"
#include "update/download_status.h"
#include "update/ui/download_dialog_ids.h"

namespace tessaro::test {
namespace {

using namespace res;
using update::CDownloadProgressBarDlg;

// Tick count that TestClock returns once SetTickSourceForTesting installs it. It is 64 bits wide,
// so a test can place it past a 32-bit wrap.
std::atomic<uint64_t> g_now{0};
uint64_t TestClock() { return g_now.load(); }

// Lists a drop-down's items in display order through GetCount and GetLBText. The widget must be a
// CDropDownComboBox.
QStringList Items(const QWidget* combo) {
    QStringList items;
    const auto* c = static_cast<const CDropDownComboBox*>(combo);
    for (int i = 0; i < c->GetCount(); ++i) items << c->GetLBText(i);
    return items;
}

}  // namespace

// Tests the update dialog with fresh settings and a link with no port, so only the dialog and its
// engine members are exercised.
class UpdateDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<platform::SettingsStore> m_settings;
    std::unique_ptr<CComLink> m_link;
    std::unique_ptr<DialogHarness> m_h;

    CDropDownComboBox* Combo(int id) { return static_cast<CDropDownComboBox*>(m_h->Item(id)); }

private slots:
    void init() {
        m_settings = FreshSettings();
        m_link = std::make_unique<CComLink>(nullptr, nullptr);  // no port: nothing here needs one
        m_h = std::make_unique<DialogHarness>(*m_link, *m_settings);
    }
    void cleanup() {
        // The real tick source comes back first, so no later test reads this clock. The harness
        // goes before the link it was built on.
        platform::SetTickSourceForTesting(nullptr);
        m_h.reset();
        m_link.reset();
        m_settings.reset();
    }

    void opensWithItsDefaults() {
        CDownloadProgressBarDlg& dlg = m_h->Dlg();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Update Reader"));
        QVERIFY(m_h->Checked(IDC_RADIO_SERIAL));
        QVERIFY(!m_h->Checked(IDC_RADIO_KELTO));
        QVERIFY(m_h->Checked(IDC_RADIO_STM32F401));
        QVERIFY(!m_h->Checked(IDC_RADIO_STM32L452));
        QVERIFY(!m_h->Checked(IDC_CHECK_BOOTLOADER));
        // added in numeric order, shown in text order
        QCOMPARE(Items(m_h->Item(IDC_COMBO_DOWNLOAD_BAUD)),
                 (QStringList{"115200", "19200", "38400", "57600", "9600"}));
        // 38400 is preselected, and the engine's baud already agrees with the box.
        QCOMPARE(Combo(IDC_COMBO_DOWNLOAD_BAUD)->currentText(), QStringLiteral("38400"));
        QCOMPARE(dlg.Engine().m_nDownloadBaud, 38400);
        QVERIFY(m_h->Item(IDC_COMBO_DOWNLOAD_BAUD)->isEnabled());
        QCOMPARE(Items(m_h->Item(IDC_COMBO_KELTO_CHANNEL)),
                 (QStringList{"Channel 1", "Channel 2", "Channel 3", "Channel 4"}));
        QCOMPARE(Combo(IDC_COMBO_KELTO_CHANNEL)->currentText(), QStringLiteral("Channel 1"));
        // The Kelto channel list starts disabled while the serial connection is chosen. The Kelto
        // test shows that it follows that radio.
        QVERIFY(!m_h->Item(IDC_COMBO_KELTO_CHANNEL)->isEnabled());
        // the template's texts of the file label and the status line are never seen
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QString());
        QCOMPARE(m_h->Text(IDC_STATIC_STATUS), QString());
        // The opening label is "00 %", unlike the "0 % " that a progress message of 0 writes.
        QCOMPARE(m_h->Text(IDC_STATIC_PERCENT), QStringLiteral("00 %"));
        QCOMPARE(m_h->Text(IDC_STATIC_ELAPSED), QStringLiteral("00:00"));
        QCOMPARE(m_h->Progress()->minimum(), 0);
        QCOMPARE(m_h->Progress()->maximum(), 100);
        QCOMPARE(m_h->Progress()->value(), 0);
        QCOMPARE(m_h->Text(IDC_BUTTON_CANCEL), QStringLiteral("Close"));
        QCOMPARE(m_h->Text(IDC_BUTTON_SELECT_FILE), QStringLiteral("Select Update File"));
        QCOMPARE(m_h->Text(IDC_BUTTON_UPDATE_READER), QStringLiteral("Update Reader"));
        QVERIFY(!dlg.IsBusy());
        QVERIFY(dlg.Engine().m_strUpdateFile.isEmpty());
        QCOMPARE(dlg.TimerId(), IDT_ELAPSED_CLOCK);
        QVERIFY(!dlg.Icon().isNull());
        // No push button may be the default or auto-default, so Enter clicks only a focused
        // button; enterClicksOnlyAFocusedButton relies on this.
        for (int id : {IDC_BUTTON_SELECT_FILE, IDC_BUTTON_UPDATE_READER, IDC_BUTTON_CANCEL}) {
            QVERIFY(!static_cast<QPushButton*>(m_h->Item(id))->isDefault());
            QVERIFY(!static_cast<QPushButton*>(m_h->Item(id))->autoDefault());
        }
    }

    void laysOutTheTemplate() {
        CDownloadProgressBarDlg& dlg = m_h->Dlg();
        const DialogBaseUnits& base = dlg.BaseUnits();
        // 315 by 133 dialog units, converted with the dialog's own base units.
        QCOMPARE(dlg.ClientArea()->size(), QSize(DialogXToPixels(315, base), DialogYToPixels(133, base)));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());  // a modal frame: not resizable
        // every control at its place, in template order
        const std::vector<int> order{IDC_PROGRESS_DOWNLOAD, IDC_STATIC_PERCENT, IDC_STATIC, IDC_STATIC_ELAPSED,
                                     IDC_STATIC_STATUS, IDC_STATIC_UPDATE_FILE, IDC_BUTTON_SELECT_FILE,
                                     IDC_BUTTON_UPDATE_READER, IDC_BUTTON_CANCEL, IDC_COMBO_DOWNLOAD_BAUD,
                                     IDC_STATIC, IDC_COMBO_KELTO_CHANNEL, IDC_STATIC, IDC_RADIO_SERIAL,
                                     IDC_RADIO_KELTO, IDC_RADIO_STM32F401, IDC_RADIO_STM32L452,
                                     IDC_CHECK_BOOTLOADER};
        // The list holds IDC_STATIC three times, so the count check catches any missing or extra
        // control.
        QCOMPARE(dlg.Controls().size(), order.size());
        const auto& tmpl = update::DownloadDialogTemplate();
        const std::vector<QWidget*>& controls = dlg.Controls();
        // Control i must carry the i-th id and sit at the template's i-th rectangle, converted to
        // pixels.
        for (size_t i = 0; i < order.size(); ++i) {
            QCOMPARE(DlgCtrlId(controls[i]), order[i]);
            const ControlTemplate& t = tmpl.controls[i];
            const QRect want = DialogUnitsToPixels(QRect(t.x, t.y, t.cx, t.cy), base);
            QCOMPARE(controls[i]->pos(), want.topLeft());
            if (t.kind == ControlKind::DropDownCombo) continue;  // one line high when closed
            QCOMPARE(controls[i]->height(), want.height());
            // A control may be wider than its template, but never narrower or of another height.
            QVERIFY(controls[i]->width() >= want.width());
            if (controls[i]->width() == want.width()) continue;
            // widened for its text, but never into a neighbour on its rows
            for (const QWidget* other : controls) {
                // Only controls further right matter. The next test skips those whose vertical
                // span does not overlap, where one ends at or above the other's top.
                if (other == controls[i] || other->x() <= controls[i]->x()) continue;
                if (other->y() >= controls[i]->y() + controls[i]->height() ||
                    controls[i]->y() >= other->y() + other->height())
                    continue;
                // Its right edge must not pass the neighbour's left edge. The failure message
                // names the control's id.
                QVERIFY2(controls[i]->x() + controls[i]->width() <= other->x(), qPrintable(QString::number(order[i])));
            }
        }
        // the texts are not cut where there is room for them
        for (int id : {IDC_RADIO_STM32F401, IDC_RADIO_STM32L452, IDC_RADIO_SERIAL, IDC_RADIO_KELTO})
            QVERIFY2(m_h->Item(id)->width() >= m_h->Item(id)->sizeHint().width(), qPrintable(QString::number(id)));
        // The label must fit, in its own font, "100 % ", the widest text a progress message
        // writes.
        const QLabel* percent = static_cast<QLabel*>(m_h->Item(IDC_STATIC_PERCENT));
        QVERIFY(percent->width() >= percent->fontMetrics().horizontalAdvance(QStringLiteral("100 % ")));

        // the tab chain follows the template among the controls that take the focus
        QWidget* w = m_h->Item(IDC_BUTTON_SELECT_FILE);
        const std::vector<int> tabs{IDC_BUTTON_UPDATE_READER, IDC_BUTTON_CANCEL, IDC_COMBO_DOWNLOAD_BAUD,
                                    IDC_COMBO_KELTO_CHANNEL, IDC_RADIO_SERIAL, IDC_RADIO_KELTO,
                                    IDC_RADIO_STM32F401, IDC_RADIO_STM32L452, IDC_CHECK_BOOTLOADER};
        // Each step follows the focus chain past widgets that take no focus and past plain labels,
        // and must land on the next id in tabs.
        for (int id : tabs) {
            w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus || DlgCtrlId(w) == IDC_STATIC) w = w->nextInFocusChain();
            QCOMPARE(DlgCtrlId(w), id);
        }
    }

    void radioGroupsAreApart() {
        // Both groups share one parent; choosing in one must not clear the other.
        m_h->Click(IDC_RADIO_STM32L452);
        QVERIFY(m_h->Checked(IDC_RADIO_STM32L452));
        QVERIFY(m_h->Checked(IDC_RADIO_SERIAL));
        // Choosing the target radio sets the engine's target at once.
        QCOMPARE(m_h->Dlg().Engine().m_nTarget, update::kTargetL452);
        m_h->Click(IDC_RADIO_KELTO);
        QVERIFY(m_h->Checked(IDC_RADIO_STM32L452));
        // Kelto clears Serial within its own group, while the target stays on STM32L452.
        QVERIFY(!m_h->Checked(IDC_RADIO_SERIAL));
        m_h->Click(IDC_RADIO_STM32F401);
        QCOMPARE(m_h->Dlg().Engine().m_nTarget, update::kTargetF401);
        QVERIFY(m_h->Checked(IDC_RADIO_KELTO));
    }

    void keltoAndSerialSwitchTheLists() {
        update::CUpdateEngine& engine = m_h->Dlg().Engine();
        m_h->Click(IDC_RADIO_KELTO);
        // The connection radio switches both the engine's connection and which of the two lists is
        // enabled.
        QCOMPARE(engine.m_nConnection, update::kConnectionKelto);
        QVERIFY(m_h->Item(IDC_COMBO_KELTO_CHANNEL)->isEnabled());
        QVERIFY(!m_h->Item(IDC_COMBO_DOWNLOAD_BAUD)->isEnabled());
        m_h->Click(IDC_RADIO_SERIAL);
        QCOMPARE(engine.m_nConnection, update::kConnectionSerial);
        QVERIFY(!m_h->Item(IDC_COMBO_KELTO_CHANNEL)->isEnabled());
        QVERIFY(m_h->Item(IDC_COMBO_DOWNLOAD_BAUD)->isEnabled());

        // An update that ends (here refused for want of a file) leaves both lists enabled,
        // whichever connection is chosen.
        platform::ScopedErrorRecorder errors;
        m_h->Click(IDC_RADIO_KELTO);
        // The start is refused because no file was chosen, and the recorder collects the error
        // text.
        m_h->Click(IDC_BUTTON_UPDATE_READER);
        QVERIFY(m_h->Item(IDC_COMBO_KELTO_CHANNEL)->isEnabled());
        QVERIFY(m_h->Item(IDC_COMBO_DOWNLOAD_BAUD)->isEnabled());
        QVERIFY(m_h->Checked(IDC_RADIO_KELTO));
    }

    void aChosenSpeedCountsATypedOneDoesNot() {
        CDropDownComboBox* combo = Combo(IDC_COMBO_DOWNLOAD_BAUD);
        update::CUpdateEngine& engine = m_h->Dlg().Engine();
        combo->setFocus();
        // "38400" is the third item; "115200" the first.
        QTest::keyClick(combo, Qt::Key_Up);
        QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->currentText(), QStringLiteral("115200"));
        // The engine follows an item picked with the keys right away.
        QCOMPARE(engine.m_nDownloadBaud, 115200);

        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("250000"));
        QCOMPARE(combo->currentText(), QStringLiteral("250000"));
        // A typed value that matches no item leaves no item selected.
        QCOMPARE(update::SelectedItem(*combo), -1);
        m_h->Dlg().OnSelchangeDownloadBaud();  // as the start of an update takes it
        // The engine keeps the last picked speed, 115200, because the typed 250000 is not an item.
        QCOMPARE(engine.m_nDownloadBaud, 115200);
    }

    // Seconds are the elapsed ms divided by 999 and truncated, shown as mm:ss with minutes
    // wrapping at 60. So 998 gives 0 s and 999 gives 1 s. 59939 gives 59.998, so 59 s, and 59940
    // gives 60 s, shown 01:00. 3596400 gives 3600 s, which is 60 minutes, shown 00:00.
    void clockShowsNineHundredNinetyNineMsSeconds_data() {
        QTest::addColumn<uint32_t>("elapsed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("998 ms") << 998u << "00:00";
        QTest::newRow("999 ms") << 999u << "00:01";
        QTest::newRow("59939 ms") << 59939u << "00:59";
        QTest::newRow("59940 ms") << 59940u << "01:00";
        QTest::newRow("60 minutes of 59940 ms") << 3596400u << "00:00";
    }
    void clockShowsNineHundredNinetyNineMsSeconds() {
        QFETCH(uint32_t, elapsed);
        QFETCH(QString, shown);
        update::CUpdateEngine& engine = m_h->Dlg().Engine();
        // a start just before the 32-bit tick wraps: the difference is still right
        const uint64_t start = 0x1FFFFFF00ull;
        g_now = start + elapsed;
        platform::SetTickSourceForTesting(&TestClock);
        // Only the low 32 bits of the start are stored, as the engine holds them.
        engine.m_dwStartTick = static_cast<uint32_t>(start);
        engine.m_bShowElapsed = true;
        m_h->Dlg().OnTimer();
        QCOMPARE(m_h->Text(IDC_STATIC_ELAPSED), shown);
        // Turned off again so that no timer tick before cleanup moves the clock.
        engine.m_bShowElapsed = false;
    }

    void stoppedClockKeepsItsTime() {
        update::CUpdateEngine& engine = m_h->Dlg().Engine();
        platform::SetTickSourceForTesting(&TestClock);
        g_now = 100000 + 61000;
        engine.m_dwStartTick = 100000;
        engine.m_bShowElapsed = true;
        m_h->Dlg().OnTimer();
        // 61000 ms / 999 = 61.06, so 61 s, shown 01:01.
        QCOMPARE(m_h->Text(IDC_STATIC_ELAPSED), QStringLiteral("01:01"));
        engine.m_bShowElapsed = false;
        g_now = 100000 + 125000;
        // With the clock off, a timer tick keeps the last time, even 125 s after the start.
        m_h->Dlg().OnTimer();
        QCOMPARE(m_h->Text(IDC_STATIC_ELAPSED), QStringLiteral("01:01"));
    }

    void runningClockRefreshesTheBoundControls() {
        // Each tick puts the members back into the status line, the groups and the box.
        update::CUpdateEngine& engine = m_h->Dlg().Engine();
        platform::SetTickSourceForTesting(&TestClock);
        g_now = 5000;
        engine.m_dwStartTick = 0;
        engine.m_bShowElapsed = true;
        // These are set directly on the engine, so the controls show them only once OnTimer writes
        // the members back.
        engine.m_nTarget = update::kTargetL452;
        engine.m_bBootloader = 1;
        m_h->Dlg().OnTimer();
        QVERIFY(m_h->Checked(IDC_RADIO_STM32L452));
        QVERIFY(m_h->Checked(IDC_CHECK_BOOTLOADER));
        engine.m_bShowElapsed = false;
    }

    void progressShowsPercentAndBar_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "0 % ";
        QTest::newRow("42") << 42 << "42 % ";
        QTest::newRow("100") << 100 << "100 % ";
    }
    void progressShowsPercentAndBar() {
        QFETCH(int, percent);
        QFETCH(QString, label);
        // 57 goes first so the bar moves off its start. The 0 row then shows a real change back to
        // 0, not just the initial value.
        m_h->Dlg().Engine().m_pDialog->PostMessage(platform::WM_DOWNLOAD_PROGRESS, 57);
        m_h->Dlg().Engine().m_pDialog->PostMessage(platform::WM_DOWNLOAD_PROGRESS, static_cast<uintptr_t>(percent));
        // QTRY_COMPARE waits for the second message to be handled, since the messages are posted
        // and not handled at once.
        QTRY_COMPARE(m_h->Text(IDC_STATIC_PERCENT), label);
        QCOMPARE(m_h->Progress()->value(), percent);
    }

    void statusLineShowsKnownIndicesOnly() {
        platform::MessageTarget* post = m_h->Dlg().Engine().m_pDialog;
        post->PostMessage(platform::WM_DOWNLOAD_STATUS, 0);
        // Status texts are shown exactly as stored, trailing spaces and spelling included.
        QTRY_COMPARE(m_h->Text(IDC_STATIC_STATUS), QStringLiteral("Waiting for target    "));
        post->PostMessage(platform::WM_DOWNLOAD_STATUS, 8);
        QTRY_COMPARE(m_h->Text(IDC_STATIC_STATUS), QStringLiteral("Programming faild"));
        // 12, 13 and 198 name no status text and leave the line unchanged.
        for (uintptr_t index : {uintptr_t{12}, uintptr_t{13}, uintptr_t{198}}) {
            post->PostMessage(platform::WM_DOWNLOAD_STATUS, index);
            post->PostMessage(platform::WM_DOWNLOAD_PROGRESS, index);  // a marker after it
            // Once the bar shows the marker (capped at 100 for 198), the status message before it
            // has been handled too. So the unchanged text is not just a delay.
            QTRY_COMPARE(m_h->Progress()->value(), std::min<int>(static_cast<int>(index), 100));
            QCOMPARE(m_h->Text(IDC_STATIC_STATUS), QStringLiteral("Programming faild"));
            QCOMPARE(m_h->Dlg().StatusText(), QStringLiteral("Programming faild"));
        }
        // A known index still works after the unknown ones.
        post->PostMessage(platform::WM_DOWNLOAD_STATUS, 11);
        QTRY_COMPARE(m_h->Text(IDC_STATIC_STATUS), QStringLiteral("Verify OK"));
    }

    void noUpdateFileRefusesAndReturnsToIdle() {
        platform::ScopedErrorRecorder errors;
        m_h->Click(IDC_RADIO_STM32L452);
        m_h->Click(IDC_BUTTON_UPDATE_READER);
        // Exactly one error, with this text, is raised for a start without a file.
        QCOMPARE(errors.Texts(), QStringList{"Can't open download file"});
        CDownloadProgressBarDlg& dlg = m_h->Dlg();
        QVERIFY(!dlg.IsBusy());
        QCOMPARE(m_h->Text(IDC_BUTTON_CANCEL), QStringLiteral("Close"));
        // Unlike during an update, every option control is enabled, the bootloader box included.
        for (int id : {IDC_BUTTON_SELECT_FILE, IDC_BUTTON_UPDATE_READER, IDC_COMBO_DOWNLOAD_BAUD,
                       IDC_COMBO_KELTO_CHANNEL, IDC_RADIO_SERIAL, IDC_RADIO_KELTO, IDC_RADIO_STM32F401,
                       IDC_RADIO_STM32L452, IDC_CHECK_BOOTLOADER})
            QVERIFY2(m_h->Item(id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(!dlg.Engine().ShowElapsed());
        QVERIFY(!dlg.Engine().IsDownloadThreadRunning());
        // the choices were taken into the update's options
        QCOMPARE(dlg.Engine().m_nTarget, update::kTargetL452);
        QVERIFY(dlg.isVisible());
    }

    void closeWhileIdleEndsWithMinusOne() {
        CDownloadProgressBarDlg& dlg = m_h->Dlg();
        int result = 0;
        connect(&dlg, &QDialog::finished, this, [&result](int r) { result = r; });
        // Close while idle hides the dialog and finishes with -1, the same result as Close after a
        // cancelled update.
        m_h->Click(IDC_BUTTON_CANCEL);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(result, -1);
    }

    void enterClicksOnlyAFocusedButton() {
        // No button is the default, not even one that had the focus before: Enter on a
        // radio button clicks nothing...
        platform::ScopedErrorRecorder errors;
        // The chooser returns a path with no file behind it, so no file dialog can open if Enter
        // ever reaches Select File.
        m_h->Dlg().SetFileChooser([](QWidget*, const update::UpdateFileRequest&) {
            return QStringLiteral("/nonexistent/chosen.hex");
        });
        m_h->Dlg().activateWindow();
        // Select File has the focus just before the radio button, which shows that a button that
        // has just lost the focus does not act on Enter either.
        m_h->Item(IDC_BUTTON_SELECT_FILE)->setFocus();
        m_h->Item(IDC_RADIO_SERIAL)->setFocus();
        QTest::keyClick(m_h->Item(IDC_RADIO_SERIAL), Qt::Key_Return);
        // No error means no button was clicked.
        QVERIFY(errors.Texts().isEmpty());
        QVERIFY(m_h->Dlg().isVisible());
        // ...while on a push button it clicks that button (here: a start without a file).
        m_h->Item(IDC_BUTTON_UPDATE_READER)->setFocus();
        QTest::keyClick(m_h->Item(IDC_BUTTON_UPDATE_READER), Qt::Key_Return);
        // Enter on the focused Update Reader starts an update, which is refused for want of a
        // file.
        QCOMPARE(errors.Texts(), QStringList{"Can't open download file"});
    }
};
TESSARO_QTEST(UpdateDialogTest);

}  // namespace tessaro::test

#include "download_dialog_test.moc"
