// Grabs the main window, in an exchange with the simulated reader, and the About box to
// PNG files for the documentation.
//   QT_QPA_PLATFORM=offscreen tessaro_window_shots <directory>
// quenda-sim is taken from $QUENDA_SIM, else from beside this program.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/about_dlg.h"
#include "app/controls.h"
#include "app/main_window.h"
#include "res/resource.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_env.h"

namespace {

// Types the command into the entry, presses Enter and waits for the answer line.
bool Exchange(tessaro::CTessaroDlg& dlg, const QString& command) {
    auto* entry = qobject_cast<QLineEdit*>(dlg.GetDlgItem(tessaro::res::IDC_EDIT_COMMAND));
    auto* log = qobject_cast<tessaro::CLogEdit*>(dlg.GetDlgItem(tessaro::res::IDC_EDIT_RECEIVE_LOG));
    const qsizetype before = log->Text().size();
    entry->setFocus();
    entry->clear();
    QTest::keyClicks(entry, command);
    QTest::keyClick(entry, Qt::Key_Return);
    return QTest::qWaitFor([&] { return log->Text().size() > before; }, 5000);
}

}  // namespace

int main(int argc, char** argv) {
    tessaro::test::IsolateEnvironment();  // the window must not touch the real settings
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaro_window_shots <directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (qEnvironmentVariableIsEmpty("QUENDA_SIM"))
        setenv("QUENDA_SIM", qPrintable(QCoreApplication::applicationDirPath() + "/quenda-sim"), 1);
    tessaro::test::SimProcess sim({"--name", "QUENDA0"});
    QString error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // Only the simulator's port in the list, whatever the machine has.
    QTemporaryDir noHardware;
    tessaro::SystemPortSource ports(noHardware.path());
    tessaro::platform::SettingsStore store;
    tessaro::CTessaroDlg dlg(store, ports);
    dlg.show();
    dlg.activateWindow();
    if (!QTest::qWaitForWindowExposed(&dlg)) return 1;
    if (!Exchange(dlg, "GT") || !Exchange(dlg, "VER")) {
        std::fprintf(stderr, "no answer from the simulated reader\n");
        return 1;
    }
    if (!dlg.grab().save(dir.filePath(QStringLiteral("main-window.png")))) return 1;

    tessaro::CAboutDlg about(&dlg);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) return 1;
    if (!about.grab().save(dir.filePath(QStringLiteral("about-box.png")))) return 1;
    return 0;
}
