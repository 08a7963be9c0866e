/*
 * Qt Test cases for the main window built from its dialog template. They cover control ids,
 * classes and texts, geometry in dialog units, fonts, colours, tab order, menus, the port combo
 * box and the log, and then the three ways a modal run ends. WindowFixture gives each test
 * function a ProbeDlg on an empty settings store and an empty fixed port list; init creates them
 * and cleanup destroys them. ProbeDlg counts OnClose calls and writes a port setting there, so
 * StoredPort shows whether OnClose ran. Controls are reached by resource id through GetDlgItem,
 * and most tests show and activate the window first so that its initialisation has run.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "app/about_dlg.h"
#include "app/controls.h"
#include "app/dialog_fonts.h"
#include "app/main_window.h"
#include "app/main_window_template.h"
#include "platform/error_report.h"
#include "platform/qt_message_target.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/app/qt_test_support.h"

using namespace tessaro;
using namespace tessaro::res;
using platform::SettingsStore;
using test::OnModal;

// Stands in for the port connection's part of OnClose: it stores a setting, so the tests
// can tell which ways of ending run it.
class ProbeDlg : public CTessaroDlg {
    Q_OBJECT
public:
    using CTessaroDlg::CTessaroDlg;
    // Counts the call and stores "ttyS7" before the real OnClose runs, so a test can see both that
    // it ran and that the store was written.
    void OnClose() override {
        ++closes;
        Settings().WriteProfileString("COM_Settings", "COM_Port", "ttyS7");
        CTessaroDlg::OnClose();
    }
    int closes = 0;
};

namespace {

QString StoredPort() {
    return SettingsStore("tessaro").GetProfileString("COM_Settings", "COM_Port", "<none>");
}

// The control's resource number, for a widget inside a control too (a combo box's entry).
int IdOf(QWidget* w) {
    // Walks up the parents until one carries the dlgCtrlId property, so focus in a combo box's
    // inner line edit still reports the combo's id; 0 means no control was found.
    for (; w; w = w->parentWidget())
        if (w->property("dlgCtrlId").isValid()) return w->property("dlgCtrlId").toInt();
    return 0;
}

}  // namespace

// A fresh window on an empty settings store for every test function.
class WindowFixture : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<SettingsStore> m_store;
    FixedPortSource m_noPorts{QStringList{}};  // the machine's own ports stay out of these tests
    std::unique_ptr<ProbeDlg> m_dlg;

private slots:
    void init() {
        m_store = std::make_unique<SettingsStore>("tessaro");
        // Deleting the store's file gives each test function an empty store.
        QFile::remove(m_store->FileName());
        // The list is emptied again because an earlier test may have filled it.
        m_noPorts.SetNames({});
        // The window is built but not shown; tests that need its initialisation call ShowActive.
        m_dlg = std::make_unique<ProbeDlg>(*m_store, m_noPorts);
    }
    void cleanup() {
        // The window goes before the store it refers to.
        m_dlg.reset();
        m_store.reset();
    }
};

class MainWindowTest : public WindowFixture {
    Q_OBJECT
private:
    void ShowActive() {
        m_dlg->show();
        m_dlg->activateWindow();
        // On failure QVERIFY records it and returns from this helper only, and the calling test
        // goes on.
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    }
    template <class T = QWidget>
    T* Item(int id) {
        // Returns nullptr when the control is missing or is not a T.
        return qobject_cast<T*>(m_dlg->GetDlgItem(id));
    }

private slots:
    void controlsHaveTheirIdsTextsAndStates_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        // After the initialisation the bound labels are empty, not their template texts.
        QTest::newRow("1040") << IDC_EDIT_COMMAND << "QLineEdit" << "" << true << true;
        QTest::newRow("1041") << IDC_BUTTON_SEND_CMD << "QPushButton" << "Send Cmd" << true
                              << true;
        QTest::newRow("1043") << IDC_BUTTON_CLEAR_LOG << "tessaro::CImageButton" << "" << true
                              << true;
        QTest::newRow("1038") << IDC_COMBO_COM_PORT << "tessaro::CDropDownComboBox" << ""
                              << true << true;
        QTest::newRow("1039") << IDC_BUTTON_CONFIG << "QPushButton" << "Config" << true << true;
        QTest::newRow("1042") << IDC_EDIT_RECEIVE_LOG << "tessaro::CLogEdit" << "" << true
                              << true;
        QTest::newRow("1055") << IDC_CHECK_LOG_PROCESSING_TIME << "QCheckBox" << "" << true
                              << true;
        QTest::newRow("1044") << IDC_BUTTON_HOLD_DISPLAY << "tessaro::CImageButton" << ""
                              << true << true;
        QTest::newRow("1096") << IDC_STATIC_TX_PROTOCOL << "QLabel" << "" << true << true;
        QTest::newRow("1097") << IDC_STATIC_RX_PROTOCOL << "QLabel" << "" << true << true;
        QTest::newRow("1095") << IDC_STATIC_TIME << "QLabel" << "" << true << true;
        // The two test buttons are in the template but stay hidden and disabled; their texts are
        // still checked as spelled here.
        QTest::newRow("1032") << IDC_BUTTON_TEST_READ << "QPushButton" << "Test Read" << false
                              << false;
        QTest::newRow("1033") << IDC_BUTTON_TEST_WRITE << "QPushButton" << "TestWrite" << false
                              << false;
    }
    void controlsHaveTheirIdsTextsAndStates() {
        QFETCH(int, id);
        QFETCH(QString, className);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        ShowActive();
        QWidget* w = m_dlg->GetDlgItem(id);
        QVERIFY(w);
        // Each control's object name is its id in decimal, which the findChild check below relies
        // on.
        QCOMPARE(w->objectName(), QString::number(id));
        QCOMPARE(QString(w->metaObject()->className()), className);
        QCOMPARE(w->isVisible(), visible);
        QCOMPARE(w->isEnabled(), enabled);
        QString shown;
        // The text is read the way each widget type shows it; a widget that matches none of these
        // types leaves it empty.
        if (auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) shown = button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) shown = edit->text();
        if (auto* log = qobject_cast<CLogEdit*>(w)) shown = log->Text();
        if (auto* combo = qobject_cast<QComboBox*>(w)) shown = combo->currentText();
        QCOMPARE(shown, text);
        // Looking up the id as an object name must find the same widget GetDlgItem returned.
        QCOMPARE(m_dlg->findChild<QWidget*>(QString::number(id)), w);
    }

    void staticLabelsCarryTheirTexts() {
        ShowActive();
        QStringList texts;
        // Only labels with the id IDC_STATIC count, in Controls() order, which follows the
        // template; the first of them has empty text.
        for (QWidget* w : m_dlg->Controls())
            if (auto* label = qobject_cast<QLabel*>(w); label && IdOf(w) == IDC_STATIC)
                texts << label->text();
        QCOMPARE(texts, (QStringList{"", "Transmit Byte Protocol:", "Receive Byte Protocol:",
                                     "Receive ASCII Data:", "COM Interface:",
                                     "Log Processing Time"}));
    }

    void buttonStylesFollowTheTemplate() {
        // Send Cmd is the default button, which the Enter tests below rely on.
        QVERIFY(Item<QPushButton>(IDC_BUTTON_SEND_CMD)->isDefault());
        QVERIFY(!Item<QPushButton>(IDC_BUTTON_CONFIG)->isDefault());
        QCOMPARE(Item<CImageButton>(IDC_BUTTON_CLEAR_LOG)->ImageId(), IDB_BITMAP_ERAZER);
        QCOMPARE(Item<CImageButton>(IDC_BUTTON_HOLD_DISPLAY)->ImageId(), IDB_BITMAP_PAUSE);
        // The pause image is 23 x 23 pixels.
        QCOMPARE(Item<CImageButton>(IDC_BUTTON_HOLD_DISPLAY)->Image().size(), QSize(23, 23));
        auto* combo = Item<QComboBox>(IDC_COMBO_COM_PORT);
        QVERIFY(combo->isEditable());
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        // The log stays editable; logEditReportsOnlyTheOperatorsEdits checks which of its edits
        // are signalled.
        QVERIFY(!log->isReadOnly());
        QCOMPARE(log->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(Item<QLabel>(IDC_STATIC_TX_PROTOCOL)->frameShadow(), QFrame::Sunken);
        QCOMPARE(Item<QLabel>(IDC_STATIC_RX_PROTOCOL)->frameShadow(), QFrame::Sunken);
    }

    void controlsSitAtTheirTemplatePositions() {
        ShowActive();
        const DialogBaseUnits base = m_dlg->BaseUnits();
        // The base units come from the dialog font actually in use, not from a fixed value.
        QCOMPARE(base, BaseUnitsOfFont(m_dlg->DialogFontUsed()));
        const auto& tmpl = MainWindowTemplate();
        QCOMPARE(m_dlg->Controls().size(), tmpl.controls.size());
        for (size_t i = 0; i < tmpl.controls.size(); ++i) {
            const ControlTemplate& t = tmpl.controls[i];
            // Template rectangles are in dialog units and are converted with the same base units
            // the window used.
            const QRect want = DialogUnitsToPixels(QRect(t.x, t.y, t.cx, t.cy), base);
            const QRect got = m_dlg->Controls()[i]->geometry();
            QCOMPARE(got.topLeft(), want.topLeft());
            if (t.kind == ControlKind::Picture) {
                // Picture controls take their bitmap's size, not the template's.
                QCOMPARE(got.size(), QSize(234, 50));  // the bitmap's own size
            } else if (t.kind == ControlKind::DropDownCombo) {
                // A drop-down combo's template height includes its open list, so when closed the
                // control is lower.
                QCOMPARE(got.width(), want.width());  // closed: one line high
                QVERIFY(got.height() < want.height());
            } else {
                QCOMPARE(got.size(), want.size());
            }
        }
        // The client area is the template's 297 x 338 dialog units and sits just below the menu
        // bar.
        QCOMPARE(m_dlg->ClientArea()->size(),
                 QSize(DialogXToPixels(297, base), DialogYToPixels(338, base)));
        QCOMPARE(m_dlg->ClientArea()->y(), m_dlg->MenuBar()->height());
    }

    void dialogFontFallsBackToAMetricCompatibleSans() {
        const QFont font = m_dlg->DialogFontUsed();
        QCOMPARE(font.pointSize(), 10);
        const QString family = QFontInfo(font).family();
        // The preferred family is used when it is installed, otherwise the fallback; QFontInfo
        // reports the family actually resolved.
        if (QFontDatabase::families().contains("Microsoft Sans Serif"))
            QCOMPARE(family, QString("Microsoft Sans Serif"));
        else
            QCOMPARE(family, QString("Liberation Sans"));
        QVERIFY(m_dlg->BaseUnits().cx > 0 && m_dlg->BaseUnits().cy > 0);
    }

    void tabOrderFollowsTheTemplate() {
        ShowActive();
        QList<int> order{IdOf(QApplication::focusWidget())};
        // Eight Tabs from the command entry go round the eight focusable controls and back to it,
        // which shows that the order wraps.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << IdOf(QApplication::focusWidget());
        }
        // Hidden 1032 and 1033 are skipped; labels and the picture take no focus.
        QCOMPARE(order, (QList<int>{IDC_EDIT_COMMAND, IDC_BUTTON_SEND_CMD, IDC_BUTTON_CLEAR_LOG,
                                    IDC_COMBO_COM_PORT, IDC_BUTTON_CONFIG, IDC_EDIT_RECEIVE_LOG,
                                    IDC_CHECK_LOG_PROCESSING_TIME, IDC_BUTTON_HOLD_DISPLAY,
                                    IDC_EDIT_COMMAND}));
    }

    void menuHasItsItemsAndStates() {
        ShowActive();
        QMenuBar* bar = m_dlg->MenuBar();
        QVERIFY(bar->isVisible());
        // One top-level menu, File, holding three items.
        QCOMPARE(bar->actions().size(), 1);
        QCOMPARE(bar->actions()[0]->text(), QString("File"));
        QStringList items;
        for (QAction* a : bar->actions()[0]->menu()->actions()) items << a->text();
        QCOMPARE(items, (QStringList{"About", "Update Quenda Z5 Reader", "Exit"}));
        QVERIFY(m_dlg->GetMenuItem(ID_FILE_ABOUT)->isEnabled());
        QAction* update = m_dlg->GetMenuItem(ID_FILE_UPDATE_READER);
        QVERIFY(update->isVisible());
        // The update item is shown but disabled.
        QVERIFY(!update->isEnabled());
        QVERIFY(m_dlg->GetMenuItem(ID_FILE_EXIT)->isEnabled());
        // An unknown id gives nullptr.
        QCOMPARE(m_dlg->GetMenuItem(12345), nullptr);
    }

    void coloursFollowTheRules() {
        ShowActive();
        const QColor black(Qt::black), white(Qt::white);
        QCOMPARE(m_dlg->ClientArea()->palette().color(QPalette::Window), black);
        for (QWidget* w : m_dlg->Controls()) {
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // Every label is white on black, like the client area around it.
                QCOMPARE(label->palette().color(QPalette::WindowText), white);
                QCOMPARE(label->palette().color(QPalette::Window), black);
            }
        }
        for (int id : {IDC_EDIT_COMMAND, IDC_EDIT_RECEIVE_LOG, IDC_COMBO_COM_PORT}) {
            QWidget* w = m_dlg->GetDlgItem(id);
            QCOMPARE(w->palette().color(QPalette::Text), black);
            QCOMPARE(w->palette().color(QPalette::Base), white);
        }
        auto* combo = Item<QComboBox>(IDC_COMBO_COM_PORT);
        // The combo box's drop-down list gets the same colours as its entry.
        QCOMPARE(combo->view()->palette().color(QPalette::Base), white);
        QCOMPARE(combo->view()->palette().color(QPalette::Text), black);
        QCOMPARE(Item(IDC_CHECK_LOG_PROCESSING_TIME)->palette().color(QPalette::Window), black);
        // What is drawn shows the same: a label's background is black, the log white.
        const QImage shot = m_dlg->grab().toImage();
        const QPoint logInside = Item(IDC_EDIT_RECEIVE_LOG)->geometry().center();
        const QPoint clientOrigin = m_dlg->ClientArea()->pos();
        // Control geometry is relative to the client area, so the client origin is added to find
        // the pixel in the grab of the whole window; point (2, 2) of the client area is
        // background.
        QCOMPARE(QColor(shot.pixel(clientOrigin + logInside)), white);
        QCOMPARE(QColor(shot.pixel(clientOrigin + QPoint(2, 2))), black);
    }

    void logFontIsTwelvePointFixedPitchOnBothEdits() {
        ShowActive();
        const QFont font = m_dlg->LogFont();
        QCOMPARE(font.pointSize(), 12);
        // The same rule as the dialog font: the preferred fixed-pitch family if it is installed,
        // otherwise the fallback.
        const QString expected = QFontDatabase::families().contains("Courier New")
                                     ? QString("Courier New")
                                     : QString("Liberation Mono");
        QCOMPARE(QFontInfo(font).family(), expected);
        QVERIFY(QFontInfo(font).fixedPitch());
        QCOMPARE(Item(IDC_EDIT_RECEIVE_LOG)->font(), font);
        QCOMPARE(Item(IDC_EDIT_COMMAND)->font(), font);
        // The other controls keep the 10-point dialog font.
        QCOMPARE(Item(IDC_BUTTON_SEND_CMD)->font().pointSize(), 10);
    }

    void iconAndCaption() {
        ShowActive();
        QVERIFY(!m_dlg->windowIcon().isNull());
        QCOMPARE(m_dlg->windowIcon().pixmap(QSize(32, 32)).size(), QSize(32, 32));
        // The drag icon is the window's own icon, compared by cache key.
        QCOMPARE(m_dlg->OnQueryDragIcon().cacheKey(), m_dlg->Icon().cacheKey());
        // This test program carries the version block, so the caption is its ProductName.
        QCOMPARE(m_dlg->windowTitle(), QString("Tessaro"));
        const Qt::WindowFlags flags = m_dlg->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // A top-level window type with minimise, maximise and close buttons.
        QCOMPARE(m_dlg->windowType(), Qt::Window);
    }

    void startsEmptyWithFocusInTheCommandEntry() {
        ShowActive();
        // After initialisation, focus starts in the command entry.
        QCOMPARE(QApplication::focusWidget(), Item(IDC_EDIT_COMMAND));
        QVERIFY(Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG)->Text().isEmpty());
        QVERIFY(Item<QLineEdit>(IDC_EDIT_COMMAND)->text().isEmpty());
        // The port list is empty because the fixture's port source lists no ports.
        QCOMPARE(Item<QComboBox>(IDC_COMBO_COM_PORT)->count(), 0);
        QVERIFY(!Item<QCheckBox>(IDC_CHECK_LOG_PROCESSING_TIME)->isChecked());
        QVERIFY(!m_dlg->IsLogProcessingTime());
        QVERIFY(!m_dlg->IsHoldDisplay());
    }

    void holdDisplayTogglesItsImage() {
        ShowActive();
        auto* hold = Item<CImageButton>(IDC_BUTTON_HOLD_DISPLAY);
        QTest::mouseClick(hold, Qt::LeftButton);
        QVERIFY(m_dlg->IsHoldDisplay());
        // The atomic flag, read with load(), is 1 while the display is held.
        QCOMPARE(m_dlg->HoldDisplayFlag().load(), uint8_t{1});
        QCOMPARE(hold->ImageId(), IDB_BITMAP_PLAY);
        // Both the image id and the drawn pixmap switch between the play and pause bitmaps.
        QCOMPARE(hold->Image().toImage(), LoadBitmap(IDB_BITMAP_PLAY).toImage());
        QTest::mouseClick(hold, Qt::LeftButton);
        QVERIFY(!m_dlg->IsHoldDisplay());
        QCOMPARE(hold->ImageId(), IDB_BITMAP_PAUSE);
        QCOMPARE(hold->Image().toImage(), LoadBitmap(IDB_BITMAP_PAUSE).toImage());
    }

    void logProcessingTimeTogglesWithItsCheckMark() {
        ShowActive();
        auto* check = Item<QCheckBox>(IDC_CHECK_LOG_PROCESSING_TIME);
        for (bool expected : {true, false, true}) {
            QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
            QCOMPARE(check->isChecked(), expected);
            QCOMPARE(m_dlg->IsLogProcessingTime(), expected);
            // The flag reads 1 or 0 in step with the check mark.
            QCOMPARE(m_dlg->LogProcessingTimeFlag().load(), expected ? 1u : 0u);
        }
    }

    void clearWhileOnHoldEmptiesTheLogAndKeepsTheHold() {
        ShowActive();
        m_dlg->AppendLog("VER\r\nQuenda Z5 1.2\r\n");
        // A protocol label is given a text directly, to check that clearing leaves it alone.
        Item<QLabel>(IDC_STATIC_TX_PROTOCOL)->setText("5645520D");
        QTest::mouseClick(Item(IDC_BUTTON_HOLD_DISPLAY), Qt::LeftButton);
        QVERIFY(m_dlg->IsHoldDisplay());
        QTest::mouseClick(Item(IDC_BUTTON_CLEAR_LOG), Qt::LeftButton);
        QVERIFY(Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG)->Text().isEmpty());
        QVERIFY(m_dlg->IsHoldDisplay());
        QCOMPARE(Item<CImageButton>(IDC_BUTTON_HOLD_DISPLAY)->ImageId(), IDB_BITMAP_PLAY);
        // Clearing touches only the log: the hold state, its image and the transmit label stay,
        // and focus goes back to the command entry.
        QCOMPARE(Item<QLabel>(IDC_STATIC_TX_PROTOCOL)->text(), QString("5645520D"));
        QCOMPARE(QApplication::focusWidget(), Item(IDC_EDIT_COMMAND));
        // The cleared log grows again from nothing.
        m_dlg->AppendLog("next\r\n");
        QCOMPARE(Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG)->Text(), QString("next\r\n"));
    }

    void appendLogShowsTheWholeLogScrolledToItsEnd() {
        ShowActive();
        QString expected;
        // 200 lines are enough to need a vertical scroll bar.
        for (int i = 0; i < 200; ++i) {
            const QString line = QString("line %1\r\n").arg(i);
            m_dlg->AppendLog(line);
            expected += line;
        }
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        QCOMPARE(log->Text(), expected);
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        // After the last append, the view sits at the bottom.
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    }

    void logEditReportsOnlyTheOperatorsEdits() {
        ShowActive();
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        // textEdited must fire for typing only, not for AppendLog or SetText.
        QSignalSpy edited(log, &CLogEdit::textEdited);
        m_dlg->AppendLog("by program\r\n");
        log->SetText("also by program");
        QCOMPARE(edited.count(), 0);
        log->setFocus();
        QTest::keyClicks(log, "ab");
        // Two typed keys give two signals.
        QCOMPARE(edited.count(), 2);
    }

    void portListSortsWithoutRegardToCaseAndSelectsNothingWhenFilled() {
        auto* combo = Item<CDropDownComboBox>(IDC_COMBO_COM_PORT);
        // "COM2" is added twice, and both entries are kept.
        for (const char* name : {"COM2", "COM10", "com1", "COM2", "ttyUSB0"}) combo->AddString(name);
        QStringList items;
        for (int i = 0; i < combo->GetCount(); ++i) items << combo->GetLBText(i);
        // Sorted without regard to case: com1, then COM10, then COM2, then ttyUSB0.
        QCOMPARE(items, (QStringList{"com1", "COM10", "COM2", "COM2", "ttyUSB0"}));
        QCOMPARE(combo->GetCurSel(), -1);
        QCOMPARE(combo->currentText(), QString());
        // FindStringExact ignores case but needs the whole string: COM1 finds com1 at index 0,
        // while tty finds nothing.
        QCOMPARE(combo->FindStringExact("COM1"), 0);
        QCOMPARE(combo->FindStringExact("tty"), -1);
        QCOMPARE(combo->SetCurSel(2), 2);
        QCOMPARE(combo->currentText(), QString("COM2"));
        // Adding keeps the selected entry selected, wherever it moves.
        combo->AddString("AAA");
        // AAA sorts first and moves COM2 from index 2 to index 3, and the selection moves with it.
        QCOMPARE(combo->GetLBText(combo->GetCurSel()), QString("COM2"));
        // An index past the end selects nothing and returns -1, and GetLBText gives empty text for
        // it.
        QCOMPARE(combo->SetCurSel(99), -1);
        QCOMPARE(combo->GetLBText(99), QString());
        combo->ResetContent();
        QCOMPARE(combo->GetCount(), 0);
        QCOMPARE(combo->GetCurSel(), -1);
    }

    void portListAnnouncesTheDropDownBeforeItOpens() {
        ShowActive();
        auto* combo = Item<CDropDownComboBox>(IDC_COMBO_COM_PORT);
        bool listWasOpen = true;
        int countAtOpen = -1;
        // The slot runs while the list is still hidden, and an entry added there is already in the
        // list when it opens.
        connect(combo, &CDropDownComboBox::dropDown, this, [&] {
            listWasOpen = combo->view()->isVisible();
            combo->AddString("ttyS0");  // a refill here is what the list then shows
        });
        combo->showPopup();
        // One row counted right after showPopup shows the added entry arrived before the list was
        // displayed.
        countAtOpen = combo->view()->model()->rowCount();
        QVERIFY(!listWasOpen);
        QCOMPARE(countAtOpen, 1);
        QVERIFY(combo->view()->isVisible());
        combo->hidePopup();
    }

    void portListReportsOnlyTheOperatorsChoice() {
        ShowActive();
        auto* combo = Item<CDropDownComboBox>(IDC_COMBO_COM_PORT);
        // The combo box shows the window's port list; these two ports do not exist.
        m_noPorts.SetNames({"ttyNone0", "ttyNone1"});
        m_dlg->PortList().FillComPortList();
        QSignalSpy chosen(combo, &QComboBox::activated);
        combo->SetCurSel(0);
        combo->SetCurSel(1);
        // SetCurSel called from code emits no activated signal.
        QCOMPARE(chosen.count(), 0);
        combo->setFocus();
        // Created just before the key press, so it collects only the error from opening the chosen
        // port.
        platform::ScopedErrorRecorder errors;
        // Up moves from index 1 to index 0; as the operator's choice it emits activated once and
        // makes the window try to open ttyNone0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(combo->GetCurSel(), 0);
        // The message text is expected exactly as the window writes it.
        QCOMPARE(errors.Texts(), QStringList{"Faild to open ttyNone0"});
    }

    void enterTriggersTheDefaultButton_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("command entry") << IDC_EDIT_COMMAND;
        QTest::newRow("receive log") << IDC_EDIT_RECEIVE_LOG;
        QTest::newRow("port list") << IDC_COMBO_COM_PORT;
        QTest::newRow("check box") << IDC_CHECK_LOG_PROCESSING_TIME;
    }
    void enterTriggersTheDefaultButton() {
        QFETCH(int, id);
        ShowActive();
        // One entry in the list lets the test see that Enter in the combo box adds nothing to it.
        Item<CDropDownComboBox>(IDC_COMBO_COM_PORT)->AddString("ttyS0");
        QSignalSpy send(Item<QPushButton>(IDC_BUTTON_SEND_CMD), &QPushButton::clicked);
        auto* log = Item<CLogEdit>(IDC_EDIT_RECEIVE_LOG);
        const QString logBefore = log->Text();
        Item(id)->setFocus();
        // QTRY_COMPARE waits until focus has actually reached the control or its inner entry.
        QTRY_COMPARE(IdOf(QApplication::focusWidget()), id);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(send.count(), 1);
        // Keypad Enter counts the same as Return.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(send.count(), 2);
        QCOMPARE(log->Text(), logBefore);  // the log took no line break for itself
        QCOMPARE(Item<QComboBox>(IDC_COMBO_COM_PORT)->count(), 1);  // nor did the list
        // Enter clicks the default button without ending the window.
        QVERIFY(m_dlg->isVisible());
    }

    void enterOnAFocusedButtonClicksThatButton() {
        ShowActive();
        QSignalSpy send(Item<QPushButton>(IDC_BUTTON_SEND_CMD), &QPushButton::clicked);
        QSignalSpy config(Item<QPushButton>(IDC_BUTTON_CONFIG), &QPushButton::clicked);
        // The clear-log image button is taken as a QPushButton so its clicked signal can be spied.
        QSignalSpy clear(Item<QPushButton>(IDC_BUTTON_CLEAR_LOG), &QPushButton::clicked);
        Item(IDC_BUTTON_CONFIG)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Item(IDC_BUTTON_CLEAR_LOG)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(config.count(), 1);
        QCOMPARE(clear.count(), 1);
        // A focused button takes Enter for itself, and the default button does not fire.
        QCOMPARE(send.count(), 0);
    }

    void resizingMovesNoControl() {
        ShowActive();
        std::vector<QRect> before;
        for (QWidget* w : m_dlg->Controls()) before.push_back(w->geometry());
        const QSize clientBefore = m_dlg->ClientArea()->size();
        m_dlg->resize(m_dlg->size() + QSize(300, 200));
        // QTRY waits for the resize to reach the client area before the controls are compared.
        QTRY_VERIFY(m_dlg->ClientArea()->width() > clientBefore.width());
        for (size_t i = 0; i < before.size(); ++i)
            QCOMPARE(m_dlg->Controls()[i]->geometry(), before[i]);
        // The enlarged area keeps its black background.
        QCOMPARE(m_dlg->ClientArea()->palette().color(QPalette::Window), QColor(Qt::black));
    }

    void minimisedWindowShowsItsIconCentred() {
        // A minimised window's client area is about the icon's size: 36 x 36 puts it at 2,2.
        QWidget top;
        // A bare client area in a top-level widget of its own, so minimising it does not touch the
        // main window.
        auto* area = new CClientArea(&top);
        QPalette black = area->palette();
        black.setColor(QPalette::Window, Qt::black);
        area->setPalette(black);
        area->SetMinimisedIcon(m_dlg->Icon());
        area->resize(36, 36);
        top.show();
        const QImage normal = area->grab().toImage();
        top.setWindowState(Qt::WindowMinimized);
        QVERIFY(top.isMinimized());
        const QImage minimised = area->grab().toImage();
        const QImage icon = m_dlg->Icon().pixmap(QSize(32, 32)).toImage();
        // (36 - 32) / 2 = 2 on each axis.
        const QPoint at = CenteredIconOrigin(QSize(36, 36), QSize(32, 32));
        QCOMPARE(at, QPoint(2, 2));
        for (const QPoint p : {QPoint(3, 16), QPoint(16, 16), QPoint(9, 12), QPoint(28, 28)}) {
            QVERIFY(qAlpha(icon.pixel(p)) == 255);  // an opaque pixel of the icon
            QCOMPARE(QColor(minimised.pixel(at + p)), QColor(icon.pixel(p)));
            // Before minimising, the same pixels are plain background, so the icon is drawn only
            // in the minimised state.
            QCOMPARE(QColor(normal.pixel(at + p)), QColor(Qt::black));
        }
        // The corner outside the icon stays black.
        QCOMPARE(QColor(minimised.pixel(0, 0)), QColor(Qt::black));
    }

    void systemMenuItemOpensTheAboutBox() {
        ShowActive();
        QAction* info = m_dlg->GetSystemMenuItem(IDM_ABOUTBOX);
        QVERIFY(info);
        QCOMPARE(info->text(), QString::fromUtf8("&Info \xC3\xBC" "ber Tessaro..."));
        // The item's text comes from the string resource IDS_ABOUTBOX.
        QCOMPARE(info->text(), LoadString(IDS_ABOUTBOX));
        QString shownName;
        // OnModal runs the callback once the about box is shown modal; it reads the product name
        // and accepts the box, so trigger returns.
        OnModal<CAboutDlg> about([&](CAboutDlg* box) {
            shownName = qobject_cast<QLabel*>(box->GetDlgItem(IDC_STATIC_PRODUCT_NAME))->text();
            box->accept();
        });
        info->trigger();
        QVERIFY(about.Seen());
        QCOMPARE(shownName, QString("Tessaro"));
    }

    void contextMenuOfTheBackgroundOffersTheItem() {
        ShowActive();
        // (400, 20) is in client coordinates and is mapped to global coordinates for the event's
        // second position.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(400, 20),
                                m_dlg->ClientArea()->mapToGlobal(QPoint(400, 20)));
        QApplication::sendEvent(m_dlg->ClientArea(), &event);
        // QTRY waits for the popup menu to appear.
        QTRY_VERIFY(m_dlg->SystemMenu()->isVisible());
        QCOMPARE(m_dlg->SystemMenu()->actions().size(), 1);
        // Hidden here so the open popup does not outlive the test function.
        m_dlg->SystemMenu()->hide();
    }

    void aboutMenuItemOpensTheAboutBox() {
        ShowActive();
        OnModal<CAboutDlg> about([](CAboutDlg* box) { box->reject(); });
        m_dlg->GetMenuItem(ID_FILE_ABOUT)->trigger();
        QVERIFY(about.Seen());
    }

    void sysCommandsOpenTheAboutBoxOnlyInItsRange_data() {
        QTest::addColumn<uint>("command");
        QTest::addColumn<bool>("about");
        // Commands 16 to 31 open the about box; 15 and 32 just outside that range, and the move
        // and maximise commands, do not.
        QTest::newRow("16") << 16u << true;
        QTest::newRow("17") << 17u << true;
        QTest::newRow("31") << 31u << true;
        QTest::newRow("15") << 15u << false;
        QTest::newRow("32") << 32u << false;
        QTest::newRow("SC_MOVE") << 0xF010u << false;
        QTest::newRow("SC_MAXIMIZE") << uint(SC_MAXIMIZE) << false;
    }
    void sysCommandsOpenTheAboutBoxOnlyInItsRange() {
        QFETCH(uint, command);
        QFETCH(bool, about);
        ShowActive();
        OnModal<CAboutDlg> box([](CAboutDlg* b) { b->reject(); });
        m_dlg->OnSysCommand(command);
        QCOMPARE(box.Seen(), about);
        // None of these commands reaches OnClose.
        QCOMPARE(m_dlg->closes, 0);
    }

    void rxLineMessageReachesTheWindow() {
        // Posted from another thread, as the receive thread does; handled on this one.
        std::thread poster([target = m_dlg->WindowTarget()] {
            target->PostMessage(platform::WM_COM_RX_LINE, 0);
        });
        poster.join();
        // The same message sent directly must be accepted by the window's event handling.
        platform::WindowMessageEvent message(platform::WM_COM_RX_LINE, 0);
        QVERIFY(QApplication::sendEvent(m_dlg.get(), &message));
        // Delivers, on this thread, the message posted from the other thread.
        QCoreApplication::processEvents();
        QVERIFY(m_dlg->isEnabled());
    }
};
TESSARO_QTEST(MainWindowTest);

// The three ways the window ends, each through a modal run as the application makes it.
class WindowEndTest : public WindowFixture {
    Q_OBJECT
private:
    int Run(std::function<void(ProbeDlg*)> end) {
        // The callback runs once the window is shown modal, inside DoModal's event loop.
        OnModal<ProbeDlg> ender([end](ProbeDlg* d) { end(d); });
        const int result = m_dlg->DoModal();
        // QVERIFY returns from its enclosing function on failure, so it sits in a void lambda
        // inside this int function.
        [&] { QVERIFY(ender.Seen()); }();
        return result;
    }

private slots:
    void escapeEndsAtOnceWithoutStoringSettings_data() {
        QTest::addColumn<int>("focus");
        QTest::newRow("command entry") << IDC_EDIT_COMMAND;
        QTest::newRow("receive log") << IDC_EDIT_RECEIVE_LOG;
        QTest::newRow("port list") << IDC_COMBO_COM_PORT;
    }
    void escapeEndsAtOnceWithoutStoringSettings() {
        QFETCH(int, focus);
        const int result = Run([focus](ProbeDlg* d) {
            // Focus is given inside the modal run; if nothing took focus, the key goes to the
            // window itself.
            d->GetDlgItem(focus)->setFocus();
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : d;
            QTest::keyClick(target, Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_dlg->closes, 0);
        // Escape cancels without running OnClose, so nothing is stored.
        QCOMPARE(StoredPort(), QString("<none>"));
    }

    void closeBoxRunsOnCloseThenCancels() {
        const int result = Run([](ProbeDlg* d) { d->close(); });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_dlg->closes, 1);
        // The close box runs OnClose once, which stores ttyS7, and the run ends Rejected.
        QCOMPARE(StoredPort(), QString("ttyS7"));
    }

    void systemMenuCloseRunsOnCloseThenCancels() {
        // With the low bits 0x3 set, SC_CLOSE still counts as the close command.
        const int result = Run([](ProbeDlg* d) { d->OnSysCommand(SC_CLOSE | 0x3); });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_dlg->closes, 1);
        QCOMPARE(StoredPort(), QString("ttyS7"));
    }

    void exitRunsOnCloseThenEndsWithMinusOne() {
        const int result =
            Run([](ProbeDlg* d) { d->GetMenuItem(ID_FILE_EXIT)->trigger(); });
        // Exit runs OnClose and then ends the modal run with -1.
        QCOMPARE(result, -1);
        QCOMPARE(m_dlg->closes, 1);
        QCOMPARE(StoredPort(), QString("ttyS7"));
    }
};
TESSARO_QTEST(WindowEndTest);

#include "main_window_test.moc"
