// The choice of the update file: where the file dialog starts, what an accepted file
// changes, and that a cancelled or unreadable choice changes nothing.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "platform/error_report.h"
#include "tests/app/qt_test_support.h"
#include "tests/update_ui/update_ui_fixture.h"
#include "update/ui/download_dialog_ids.h"
#include "update/ui/update_file_choice.h"
#include "update/ui/update_file_dialog.h"

namespace tessaro::test {
namespace {

using namespace res;

// Tests the update dialog's select-file button by swapping the real file chooser for a lambda that
// records each UpdateFileRequest and returns a fixed path, so a test sees both what the dialog
// asked for and what it did with the answer. Each test starts from init with fresh settings, a
// link with no port and a new DialogHarness. The outcome of a choice is checked in three places:
// the shown label, the engine's m_strUpdateFile and two keys in the download settings section. A
// cancelled or unreadable answer must leave all three unchanged. The last test runs the real
// QFileDialog modally.
QString MakeFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // The path is returned even if the open fails. WriteOnly truncates, so making the same name
    // again in the shared folder just rewrites it.
    if (file.open(QIODevice::WriteOnly)) file.write(":00000001FF\n");
    return path;
}

}  // namespace

class UpdateFileChoiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<platform::SettingsStore> m_settings;
    // Built with two null arguments, so no port is open.
    std::unique_ptr<CComLink> m_link;
    std::unique_ptr<DialogHarness> m_h;
    // One folder for the whole test object, so files from earlier tests stay in it.
    QTemporaryDir m_dir;
    // Every request the chooser was given, in call order. Cleared only in init, so it keeps
    // growing when ChooserAnswers swaps choosers mid-test.
    std::vector<update::UpdateFileRequest> m_requests;

    QString Stored(const char* key) {
        return m_settings->GetProfileString(QString::fromLatin1(update::kDownloadSettings),
                                            QString::fromLatin1(key), QStringLiteral("<none>"));
    }
    // The file dialog answers with path (empty: cancelled) and keeps what it was given.
    void ChooserAnswers(const QString& path) {
        // The path is captured by value. Each call installs a new chooser in place of the previous
        // one, and all of them push to the same m_requests.
        m_h->Dlg().SetFileChooser([this, path](QWidget*, const update::UpdateFileRequest& request) {
            m_requests.push_back(request);
            return path;
        });
    }

private slots:
    // Settings and link are built before the harness because the harness is handed both by
    // reference.
    void init() {
        m_settings = FreshSettings();
        m_link = std::make_unique<CComLink>(nullptr, nullptr);
        m_h = std::make_unique<DialogHarness>(*m_link, *m_settings);
        m_requests.clear();
    }
    // The harness goes first because it refers to the link and the settings.
    void cleanup() {
        m_h.reset();
        m_link.reset();
        m_settings.reset();
    }

    // Only the folder and the text after the last dot are dropped. For example, "/fw/reader.1.hex"
    // gives "reader.1", and a name with no dot stays whole.
    void titleDropsFolderAndLastExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/fw/reader.hex" << "reader";
        QTest::newRow("two dots") << "/fw/reader.1.hex" << "reader.1";
        QTest::newRow("no extension") << "/fw/reader" << "reader";
        QTest::newRow("other extension") << "/fw/image.bin" << "image";
        QTest::newRow("blank in name") << "/fw/new reader.hex" << "new reader";
    }
    void titleDropsFolderAndLastExtension() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(update::UpdateFileTitle(path), title);
    }

    // With nothing chosen yet, the request starts in the working directory with ".hex" as the
    // name. The empty answer counts as a cancel.
    void firstChoiceStartsInTheCurrentDirectory() {
        ChooserAnswers(QString());
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        QCOMPARE(m_requests.size(), size_t{1});
        const update::UpdateFileRequest& r = m_requests.front();
        QCOMPARE(r.initialFolder, QDir::currentPath());
        QCOMPARE(r.initialName, QStringLiteral(".hex"));
        QCOMPARE(r.defaultSuffix, QStringLiteral("hex"));
        QCOMPARE(r.filters, (QStringList{"Update Hex Files (*.hex)", "All Files (*.*)"}));
        // a cancelled dialog changes nothing, the settings included
        QCOMPARE(Stored(update::kDownloadPathKey), QStringLiteral("<none>"));
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QString());
    }

    // "reader.1.hex" is accepted. The label and the stored file key get the title "reader.1",
    // while the engine and the stored path key get the full path.
    void acceptedFileIsRememberedAndShown() {
        const QString path = MakeFile(m_dir, QStringLiteral("reader.1.hex"));
        ChooserAnswers(path);
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QStringLiteral("reader.1"));
        QCOMPARE(m_h->Dlg().Engine().m_strUpdateFile, path);
        QCOMPARE(Stored(update::kDownloadPathKey), path);
        QCOMPARE(Stored(update::kDownloadFileKey), QStringLiteral("reader.1"));
        // the next file dialog starts in that file's folder
        ChooserAnswers(QString());
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        QCOMPARE(m_requests.back().initialFolder, QFileInfo(path).absolutePath());
    }

    // The "*.hex" filter does not restrict what the chooser returns. A name with no extension is
    // taken, and its title is the whole name.
    void fileWithoutHexExtensionIsAccepted() {
        const QString path = MakeFile(m_dir, QStringLiteral("firmware"));
        ChooserAnswers(path);
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QStringLiteral("firmware"));
        QCOMPARE(Stored(update::kDownloadFileKey), QStringLiteral("firmware"));
    }

    void cancelledSecondChoiceKeepsTheFirst() {
        const QString first = MakeFile(m_dir, QStringLiteral("first.hex"));
        ChooserAnswers(first);
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        ChooserAnswers(QString());
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QStringLiteral("first"));
        QCOMPARE(m_h->Dlg().Engine().m_strUpdateFile, first);
        QCOMPARE(Stored(update::kDownloadPathKey), first);
    }

    // "gone.hex" is never created. "folder.hex" exists but is a directory.
    void unreadableChoiceIsReportedAndDropped_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "gone.hex";
        QTest::newRow("a folder") << "folder.hex";
    }
    void unreadableChoiceIsReportedAndDropped() {
        QFETCH(QString, name);
        // Made for every row. On the second row mkdir fails because the folder is already there,
        // which the test ignores.
        QDir(m_dir.path()).mkdir(QStringLiteral("folder.hex"));
        const QString first = MakeFile(m_dir, QStringLiteral("first.hex"));
        ChooserAnswers(first);
        m_h->Click(IDC_BUTTON_SELECT_FILE);

        // The recorder is created after the first, valid choice, so it holds only what the second
        // click reports. Exactly one message is expected.
        platform::ScopedErrorRecorder errors;
        ChooserAnswers(m_dir.filePath(name));
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        QCOMPARE(errors.Texts(), QStringList{"Can't open download file"});
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QStringLiteral("first"));
        QCOMPARE(m_h->Dlg().Engine().m_strUpdateFile, first);
        QCOMPARE(Stored(update::kDownloadPathKey), first);
        QCOMPARE(Stored(update::kDownloadFileKey), QStringLiteral("first"));
    }

    // After Close, a new harness on the same link and settings shows no file and an empty engine
    // path. The stored path survives in the settings.
    void reopenedDialogStartsWithoutAFile() {
        const QString path = MakeFile(m_dir, QStringLiteral("reader.hex"));
        ChooserAnswers(path);
        m_h->Click(IDC_BUTTON_SELECT_FILE);
        // This button is labelled "Close".
        m_h->Click(IDC_BUTTON_CANCEL);  // "Close"
        m_h = std::make_unique<DialogHarness>(*m_link, *m_settings);
        QCOMPARE(m_h->Text(IDC_STATIC_UPDATE_FILE), QString());
        QVERIFY(m_h->Dlg().Engine().m_strUpdateFile.isEmpty());
        QCOMPARE(Stored(update::kDownloadPathKey), path);
    }

    void fileDialogIsSetUpAsRequested() {
        // The real file dialog, run modally: its settings, then the operator picks a file.
        const QString path = MakeFile(m_dir, QStringLiteral("pick.hex"));
        update::UpdateFileRequest request;
        request.initialFolder = m_dir.path();
        QString seenFolder, seenFilter, seenName, seenSuffix;
        QStringList seenFilters;
        bool seenOpen = false;
        // Runs once a QFileDialog becomes modal. It records the dialog's setup, selects the file
        // and accepts, so RunUpdateFileDialog returns without anyone at the screen.
        OnModal<QFileDialog> pick([&](QFileDialog* fd) {
            seenFolder = fd->directory().absolutePath();
            seenFilter = fd->selectedNameFilter();
            seenFilters = fd->nameFilters();
            seenSuffix = fd->defaultSuffix();
            seenOpen = fd->acceptMode() == QFileDialog::AcceptOpen && fd->fileMode() == QFileDialog::ExistingFile;
            // The name of the line edit in Qt's own non-native dialog. If it is not found,
            // seenName stays empty and the ".hex" check fails.
            if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) seenName = edit->text();
            fd->selectFile(path);
            // accept is protected in QFileDialog, so it is called through QDialog. Virtual
            // dispatch still reaches the file dialog's own accept.
            static_cast<QDialog*>(fd)->accept();  // as the Open button does
        });
        const QString chosen = update::RunUpdateFileDialog(&m_h->Dlg(), request);
        // Only the folder is set on this request, yet the dialog must show the same filters,
        // suffix and name as the select-file button's request.
        QVERIFY(pick.Seen());
        QCOMPARE(seenFolder, QDir(m_dir.path()).absolutePath());
        QCOMPARE(seenFilter, QStringLiteral("Update Hex Files (*.hex)"));
        QCOMPARE(seenFilters, (QStringList{"Update Hex Files (*.hex)", "All Files (*.*)"}));
        QCOMPARE(seenSuffix, QStringLiteral("hex"));
        QCOMPARE(seenName, QStringLiteral(".hex"));
        QVERIFY(seenOpen);
        QCOMPARE(chosen, path);

        // A rejected dialog gives an empty string, which callers read as a cancel.
        OnModal<QFileDialog> cancel([](QFileDialog* fd) { fd->reject(); });
        QCOMPARE(update::RunUpdateFileDialog(&m_h->Dlg(), request), QString());
        QVERIFY(cancel.Seen());
    }
};
TESSARO_QTEST(UpdateFileChoiceTest);

}  // namespace tessaro::test

#include "file_choice_test.moc"
