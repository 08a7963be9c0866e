// Grabs the update dialog to PNG for the documentation, idle and in the middle of a 64 KiB
// STM32F401 update at 115200 baud against quenda-sim with wire time, and reports how long
// that update took through the dialog.
//   QT_QPA_PLATFORM=offscreen QUENDA_SIM=build/bin/quenda-sim tessaro_update_dialog_shots <dir>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>

#include "app/controls.h"
#include "platform/error_report.h"
#include "tests/support/test_env.h"
#include "tests/update_ui/update_ui_fixture.h"
#include "update/ui/download_dialog_ids.h"

using namespace tessaro;

// Generates a 64 KiB image and starts a simulated reader with wire timing, a 115200 download speed
// and a flash file. It then drives the update dialog through a harness: choose the image, pick
// 115200 and save an idle screenshot, click Update Reader, save a busy screenshot at 45% progress,
// wait until idle and save a final one. It prints the elapsed time, status, clock label and flash
// comparison. The exit code is 0 only when the flash matches and the status is "Programming
// complete", 2 for a wrong argument count, and 1 for every other failure.
int main(int argc, char** argv) {
    // Done before QApplication exists, so the run uses its own ports and settings.
    test::IsolateEnvironment();  // own ports and settings
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaro_update_dialog_shots <directory>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("reader-64k.hex"));
    const QString flash = work.filePath(QStringLiteral("flash.bin"));
    const auto report = test::RunHexgen({"--target", "f401", "--size", "65536", "-o", image});
    // A CRC is read only from a successful report. A failed generator run or a missing CRC both
    // stop the program here.
    const auto crc = report ? test::ReportedImageCrc(*report) : std::nullopt;
    if (!crc) {
        std::fprintf(stderr, "quenda-hexgen failed\n");
        return 1;
    }
    test::SimulatedReader reader({"--wire-time", "--download-baud", "115200", "--flash", flash});
    if (!reader.Ready()) {
        std::fprintf(stderr, "quenda-sim: %s\n", qPrintable(reader.Error()));
        return 1;
    }
    auto settings = test::FreshSettings();
    // Created before the click so that, if the update is refused, its reasons can be printed
    // below.
    platform::ScopedErrorRecorder errors;
    test::DialogHarness h(reader.Link(), *settings);
    update::CDownloadProgressBarDlg& dlg = h.Dlg();
    // Sets the baud the reader is talked to at outside an update.
    dlg.SetNormalBaud(19200);
    h.ChooseFile(image);
    auto* speed = static_cast<CDropDownComboBox*>(h.Item(res::IDC_COMBO_DOWNLOAD_BAUD));
    speed->SetCurSel(speed->FindStringExact(QStringLiteral("115200")));
    // Gives the combo change time to be painted before the grab.
    QTest::qWait(50);
    if (!dlg.grab().save(out.filePath(QStringLiteral("update-dialog.png")))) return 1;

    const auto t0 = std::chrono::steady_clock::now();
    h.Click(res::IDC_BUTTON_UPDATE_READER);
    // Not busy right after the click means the dialog refused to start.
    if (!dlg.IsBusy()) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(errors.Texts().join("; ")));
        return 1;
    }
    // Waits up to 120 s for the bar to reach 45, then up to 300 s for idle. Either timeout ends
    // the run with 1.
    if (!QTest::qWaitFor([&] { return h.Progress()->value() >= 45; }, 120000)) return 1;
    QTest::qWait(1100);  // one more clock tick on the label
    if (!dlg.grab().save(out.filePath(QStringLiteral("update-dialog-busy.png")))) return 1;
    if (!QTest::qWaitFor([&] { return !dlg.IsBusy(); }, 300000)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QTest::qWait(50);
    if (!dlg.grab().save(out.filePath(QStringLiteral("update-dialog-done.png")))) return 1;

    // Compares from offset 0 against the generator's CRC. An empty result means the flash matches.
    const QString diff = test::CompareFlashWithImage(flash, image, update::kTargetF401, 0, *crc);
    std::printf("64 KiB STM32F401 update at 115200 baud with wire time: %.2f s from \"Update Reader\" "
                "to idle; status \"%s\", clock %s, flash %s\n",
                seconds, qPrintable(dlg.StatusText()), qPrintable(h.Text(res::IDC_STATIC_ELAPSED)),
                diff.isEmpty() ? "matches the image" : qPrintable(diff));
    return diff.isEmpty() && dlg.StatusText() == QStringLiteral("Programming complete") ? 0 : 1;
}
