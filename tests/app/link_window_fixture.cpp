/*
 * Helpers for the main window's link tests. They are a profile that logs each write before passing
 * it on, a child process that holds a port's lock, a reader of a pty's current line settings, and
 * a check of the answer-time text. The fixture builds the window against an isolated settings
 * store, the test's own port source, and optional simulators or a pty peer. Qt Test calls init
 * before and cleanup after each test function, because of their slot names.
 */
#include "tests/app/link_window_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "app/controls.h"
#include "res/resource.h"
#include "tests/support/test_env.h"

namespace tessaro::test {

bool RecordingProfile::WriteProfileInt(const QString& section, const QString& entry,
                                       int32_t value) {
    // The write is recorded before the store call, so it appears in the list even if the store
    // refuses it.
    writes << entry + QLatin1Char('=') + QString::number(value);
    return SettingsProfileStore::WriteProfileInt(section, entry, value);
}

bool RecordingProfile::WriteProfileString(const QString& section, const QString& entry,
                                          const QString& value) {
    writes << entry + QLatin1Char('=') + value;
    return SettingsProfileStore::WriteProfileString(section, entry, value);
}

bool PortHolder::Hold(const QString& path) {
    // The name is encoded before fork, so the child needs no allocation.
    const QByteArray file = QFile::encodeName(path);
    // ready carries the child's one-byte answer to the parent; release stays open for as long as
    // the port should be held.
    int ready[2], release[2];
    if (pipe(ready) != 0) return false;
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // The child only makes system calls: the parent's threads do not exist here.
        close(ready[0]);
        close(release[1]);
        // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the port from
        // becoming the child's controlling terminal.
        const int fd = open(file.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // LOCK_NB makes a port that is already locked elsewhere answer '0' at once instead of
        // blocking.
        const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!write(ready[1], &held, 1);
        char c;
        (void)!read(release[0], &c, 1);  // returns when the parent closes its end
        // _exit skips the atexit handlers and static destructors that belong to the test process.
        _exit(0);
    }
    // The parent closes the child's ends, so a child that dies before answering makes the read
    // return 0 instead of blocking.
    close(ready[1]);
    close(release[0]);
    m_release = release[1];
    char held = '0';
    // A failed fork leaves m_pid at -1, so no read is tried and Hold returns false.
    const bool answered = m_pid > 0 && read(ready[0], &held, 1) == 1;
    close(ready[0]);
    return answered && held == '1';
}

void PortHolder::Release() {
    // Closing must come first: the child ends only when its read sees end of file, so waiting
    // before closing would hang.
    if (m_release >= 0) close(m_release);
    m_release = -1;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

LineState ReadLineState(const QString& ptyPath) {
    LineState state;
    // ok stays false when the path cannot be opened or does not act as a terminal.
    const int fd = open(QFile::encodeName(ptyPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return state;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        state.ok = true;
        // Only the output speed is reported.
        state.speed = cfgetospeed(&t);
        state.eightBits = (t.c_cflag & CSIZE) == CS8;
        state.parity = (t.c_cflag & PARENB) != 0;
        state.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    }
    close(fd);
    return state;
}

bool IsAnswerTime(const QString& text) {
    static const QRegularExpression format(QStringLiteral("^ *[0-9]+ ms$"));
    // "%5u ms" is eight characters for values of up to five digits, and longer values leave no
    // padding. So "   42 ms" and "123456 ms" pass, while "42 ms" (too short) and " 123456 ms"
    // (padded past eight) fail.
    return format.match(text).hasMatch() && text.size() >= 8 &&
           (text.size() == 8 || !text.startsWith(QLatin1Char(' ')));
}

void LinkWindowFixture::init() {
    IsolateEnvironment();
    // The port source reads this empty directory, so only ports the test makes itself appear in
    // the list.
    QVERIFY(m_noHardware.isValid());
    m_errors = std::make_unique<platform::ScopedErrorRecorder>();
    m_store = std::make_unique<platform::SettingsStore>(QStringLiteral("tessaro"));
    // Removing the store's file makes every test start with no stored settings.
    QFile::remove(m_store->FileName());
    m_profile = std::make_unique<RecordingProfile>(*m_store);
}

void LinkWindowFixture::cleanup() {
    // The window goes first because it refers to the store, the port source and the profile; the
    // profile goes before the store it writes through.
    m_dlg.reset();
    m_sims.clear();
    m_peer.reset();
    m_profile.reset();
    m_store.reset();
    m_errors.reset();
}

SimProcess* LinkWindowFixture::StartSim(QStringList args) {
    // With no simulator path set it returns nullptr, so tests can skip when the tool is absent.
    if (ToolPath("QUENDA_SIM").isEmpty()) return nullptr;
    auto sim = std::make_unique<SimProcess>(std::move(args));
    QString error;
    if (!sim->Start(&error)) {
        qWarning("quenda-sim: %s", qPrintable(error));
        return nullptr;
    }
    // The simulator is owned until cleanup, so the returned pointer stays valid across later
    // StartSim calls.
    m_sims.push_back(std::move(sim));
    return m_sims.back().get();
}

void LinkWindowFixture::MakeWindow() {
    m_dlg = std::make_unique<CTessaroDlg>(*m_store, m_ports, m_profile.get());
}

bool LinkWindowFixture::OpenOnPeer() {
    // The peer is made before the window, so its port exists when the window's initialisation
    // opens the port.
    m_peer = std::make_unique<PtyPeer>(QStringLiteral("PEER"));
    if (!m_peer->Ok()) return false;
    OpenWindow();
    return m_dlg->Link().IsOpen();
}

void LinkWindowFixture::ShowWindow() {
    m_dlg->show();
    m_dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
}

QString LinkWindowFixture::LogText() const {
    return Item<CLogEdit>(res::IDC_EDIT_RECEIVE_LOG)->Text();
}

void LinkWindowFixture::SendCommand(const QString& text) {
    auto* entry = Item<QLineEdit>(res::IDC_EDIT_COMMAND);
    entry->setFocus();
    entry->setText(text);
    QTest::keyClick(entry, Qt::Key_Return);
}

QString LinkWindowFixture::StoredString(const QString& key) const {
    return platform::SettingsStore(QStringLiteral("tessaro"))
        .GetProfileString(kComSettingsSection, key, QStringLiteral("<none>"));
}

int32_t LinkWindowFixture::StoredInt(const QString& key) const {
    // -12345 does the same for integers.
    return platform::SettingsStore(QStringLiteral("tessaro"))
        .GetProfileInt(kComSettingsSection, key, -12345);
}

}  // namespace tessaro::test
