/*
 * Qt tests for the about dialog. They check the version block linked into the test program and the
 * texts and title the dialog takes from it or from a given file. They cover the fallback without a
 * block, empty or missing values, markup, colours, focus, layout in dialog units, the three ways
 * to close it, and two dialogs in a row. FileWith builds ELF files holding a serialized block in a
 * temporary directory.
 */
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/about_dlg.h"
#include "app/controls.h"
#include "app/file_version.h"
#include "res/resource.h"
#include "tests/app/elf_builder.h"
#include "tests/app/qt_test_support.h"

using namespace tessaro;
using namespace tessaro::res;

namespace {

// Reads a label's text by its control id; the control must be a QLabel.
QString Text(const CAboutDlg& box, int id) {
    return qobject_cast<QLabel*>(box.GetDlgItem(id))->text();
}

}  // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT
private:
    // Holds the ELF files the tests write; QTemporaryDir removes it with the test object.
    QTemporaryDir m_dir;

    // Writes an ELF file whose .tessaro_version section holds a serialized block with one
    // translation and one string table keyed by the same value as lower-case hex. The table
    // carries only the given strings, and the path is returned.
    QString FileWith(const QString& name, const std::vector<std::pair<QString, QString>>& strings) {
        VersionInfo info;
        info.translations = {0x040704B0};
        info.stringTables = {{"040704b0", strings}};
        return test::WriteFile(m_dir.path(), name,
                               test::BuildElf64({{".tessaro_version", SerializeVersionInfo(info)}}));
    }

private slots:
    void embeddedBlockHoldsTheProductData() {
        // This test program links the block generated from res/version_info.json.
        CFileVersion version;
        QVERIFY(version.Open());
        QCOMPARE(version.Translation(), 0x040704B0u);
        QCOMPARE(version.QueryValue("ProductName"), QString("Tessaro"));
        QCOMPARE(version.QueryValue("ProductVersion"), QString("1.0.8.3"));
        QCOMPARE(version.QueryValue("FileVersion"), QString("1.0.8.3"));
        QCOMPARE(version.QueryValue("FileDescription"),
                 QString("Serial Terminal for Quenda Reader"));
        QCOMPARE(version.QueryValue("CompanyName"), QString("Velmora GmbH"));
        QCOMPARE(version.QueryValue("LegalCopyright"), QString("Copyright (C) 2026 Velmora GmbH"));
        QCOMPARE(version.QueryValue("InternalName"), QString("tessaro"));
        QCOMPARE(version.QueryValue("OriginalFilename"), QString("tessaro"));
    }

    void textsComeFromTheEmbeddedBlock() {
        CAboutDlg box;
        box.show();
        QCOMPARE(Text(box, IDC_STATIC_PRODUCT_NAME), QString("Tessaro"));
        QCOMPARE(Text(box, IDC_STATIC_PRODUCT_VERSION), QString("V1.0.8.3"));
        QCOMPARE(Text(box, IDC_STATIC_COPYRIGHT), QString("Copyright (C) 2026 Velmora GmbH"));
        QCOMPARE(box.windowTitle(), QString("Tessaro"));
    }

    void templateTextsWithoutTheBlock() {
        const QString plain =
            test::WriteFile(m_dir.path(), "plain", test::BuildElf64({{".text", "code"}}));
        CAboutDlg box(nullptr, plain);
        box.show();
        QCOMPARE(Text(box, IDC_STATIC_PRODUCT_NAME), QString("Tessaro"));
        // A file with no version section leaves the dialog's template texts in place, which is why
        // the version differs from the block's.
        QCOMPARE(Text(box, IDC_STATIC_PRODUCT_VERSION), QString("V1.0075"));
        QCOMPARE(Text(box, IDC_STATIC_COPYRIGHT), QString("Copyright (C) Velmora"));
        QCOMPARE(box.windowTitle(), QString("Tessaro"));
    }

    void missingAndEmptyValuesShowAsEmpty() {
        CAboutDlg box(nullptr, FileWith("partial", {{"ProductVersion", ""},
                                                    {"LegalCopyright", "(c) Test"}}));
        box.show();
        // An empty ProductVersion still gets its V, while a missing ProductName leaves both the
        // name label and the window title empty.
        QCOMPARE(Text(box, IDC_STATIC_PRODUCT_VERSION), QString("V"));
        QCOMPARE(Text(box, IDC_STATIC_PRODUCT_NAME), QString());
        QCOMPARE(Text(box, IDC_STATIC_COPYRIGHT), QString("(c) Test"));
        QCOMPARE(box.windowTitle(), QString());
    }

    void ampersandsAreShownAsTheyAre() {
        CAboutDlg box(nullptr, FileWith("amp", {{"ProductName", "R&D <b>Tool</b>"}}));
        box.show();
        auto* name = qobject_cast<QLabel*>(box.GetDlgItem(IDC_STATIC_PRODUCT_NAME));
        QCOMPARE(name->text(), QString("R&D <b>Tool</b>"));
        // Plain-text format keeps the ampersand and the tags as typed, neither as a mnemonic nor
        // as rich text.
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }

    void whiteOnBlackWithOkFocusedAndTheBrushMadeAtInit() {
        CAboutDlg box;
        // No brush style before show proves the brush is made at dialog init, not in the
        // constructor.
        QCOMPARE(box.Brush().style(), Qt::NoBrush);
        box.show();
        box.activateWindow();
        // Waits for activation so that the focus check below sees the dialog's own focus.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QCOMPARE(box.Brush().color(), QColor(Qt::black));
        QCOMPARE(box.ClientArea()->palette().color(QPalette::Window), QColor(Qt::black));
        for (int id : {IDC_STATIC_PRODUCT_NAME, IDC_STATIC_PRODUCT_VERSION, IDC_STATIC_COPYRIGHT}) {
            QWidget* label = box.GetDlgItem(id);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::black));
        }
        auto* ok = qobject_cast<QPushButton*>(box.GetDlgItem(IDOK));
        QVERIFY(ok->isDefault());
        QCOMPARE(QApplication::focusWidget(), ok);
        QCOMPARE(qobject_cast<QLabel*>(box.GetDlgItem(IDC_STATIC_PRODUCT_VERSION))->alignment() &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignRight);
    }

    void layoutFollowsTheTemplate() {
        CAboutDlg box;
        const DialogBaseUnits base = box.BaseUnits();
        QCOMPARE(box.DialogFontUsed().pointSize(), 8);
        // Sizes are in dialog units converted through the base units of the 8-point dialog font;
        // only the logo has a fixed pixel size, 234 by 50, at a converted position.
        QCOMPARE(box.size(), QSize(DialogXToPixels(186, base), DialogYToPixels(90, base)));
        QWidget* logo = box.Controls()[0];
        QCOMPARE(logo->geometry(), QRect(QPoint(DialogXToPixels(14, base), DialogYToPixels(14, base)),
                                         QSize(234, 50)));
        QCOMPARE(box.GetDlgItem(IDOK)->geometry(), DialogUnitsToPixels(QRect(136, 76, 50, 14), base));
        QCOMPARE(box.GetDlgItem(IDC_STATIC_PRODUCT_NAME)->geometry(),
                 DialogUnitsToPixels(QRect(5, 63, 76, 8), base));
        QCOMPARE(box.GetDlgItem(IDC_STATIC_PRODUCT_VERSION)->geometry(),
                 DialogUnitsToPixels(QRect(120, 63, 47, 8), base));
        QCOMPARE(box.minimumSize(), box.maximumSize());  // a modal frame: not resizable
    }

    void endsWithOkEnterOrEscape_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        // Key 0 stands for clicking OK instead of pressing a key.
        QTest::newRow("OK clicked") << 0;
    }
    void endsWithOkEnterOrEscape() {
        QFETCH(int, key);
        CAboutDlg box;
        // The callback acts on the box while DoModal runs; Seen tells whether it was called.
        test::OnModal<CAboutDlg> end([key](CAboutDlg* b) {
            if (key)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : b,
                                Qt::Key(key));
            else
                QTest::mouseClick(b->GetDlgItem(IDOK), Qt::LeftButton);
        });
        box.DoModal();
        QVERIFY(end.Seen());
        QVERIFY(!box.isVisible());
    }

    void twoBoxesInARowShowTheSameTexts() {
        // Each new dialog must read the block and make its brush again.
        for (int i = 0; i < 2; ++i) {
            CAboutDlg box;
            box.show();
            QCOMPARE(Text(box, IDC_STATIC_PRODUCT_VERSION), QString("V1.0.8.3"));
            QCOMPARE(box.Brush().color(), QColor(Qt::black));
        }
    }
};
TESSARO_QTEST(AboutBoxTest);

#include "about_box_test.moc"
