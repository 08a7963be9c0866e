// Grabs the main window and the About box to PNG files for the documentation.
//   QT_QPA_PLATFORM=offscreen tessaro_window_shots <directory>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/main_window.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    tessaro::test::IsolateEnvironment();  // the window must not touch the real settings
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaro_window_shots <directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    tessaro::platform::SettingsStore store;
    tessaro::CTessaroDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    if (!QTest::qWaitForWindowExposed(&dlg)) return 1;
    dlg.AppendLog(QStringLiteral("VER\r\nQuenda Z5 V2.14 2025-11-03\r\n"));
    if (!dlg.grab().save(dir.filePath(QStringLiteral("main-window.png")))) return 1;

    tessaro::CAboutDlg about(&dlg);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) return 1;
    if (!about.grab().save(dir.filePath(QStringLiteral("about-box.png")))) return 1;
    return 0;
}
