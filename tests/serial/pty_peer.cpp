/*
 * Makes the far end of a test port from a pseudo-terminal: the slave's path is published as a
 * symlink under the port name in the virtual-port directory, and the test drives the master
 * descriptor. Write, Read, ReadUntil and Drain all go through m_master. Writes block until done,
 * and each read waits through poll with its own timeout. The line-state calls read and change the
 * slave's termios through the master. StartResponder runs a thread that also uses m_master and
 * Write, so the destructor stops that thread before closing the master and removing the link.
 */
#include "tests/serial/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "serial/port_paths.h"
#include "tests/support/test_env.h"

namespace tessaro::test {

// When openpty fails, m_master keeps its -1 default. Ok() then reports false, no link is made, and
// m_linkPath stays empty, so the destructor removes nothing.
PtyPeer::PtyPeer(const QString& portName) : m_portName(portName) {
    // The link has to land where the port layer will look, whatever the fixture's order.
    IsolateEnvironment();
    int slave = -1;
    char name[128] = {};
    if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0) return;
    m_slavePath = QString::fromLocal8Bit(name);
    // The port layer opens the slave by its path; the test keeps no slave descriptor, so
    // closing the master is seen as a hang-up.
    ::close(slave);
    const QString dir = VirtualPortDirectory();
    QDir().mkpath(dir);
    m_linkPath = dir + QLatin1Char('/') + portName;
    // QFile::link fails when a file of that name already exists, so a link left by an earlier run
    // is removed first.
    QFile::remove(m_linkPath);
    QFile::link(m_slavePath, m_linkPath);
}

// The responder is joined before the master is closed, so its thread never polls, reads or writes
// a closed descriptor.
PtyPeer::~PtyPeer() {
    StopResponder();
    CloseMaster();
    if (!m_linkPath.isEmpty()) QFile::remove(m_linkPath);
}

// Partial writes move done forward, and EINTR, EAGAIN or a zero return simply retry. Any other
// error ends the call without a report. The loop also stops once CloseMaster has set m_master to
// -1.
void PtyPeer::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

// Every poll waits the full timeoutMs, so the timeout restarts after each chunk. Each read asks
// only for what is still missing, at most 512 bytes. A timeout, a hang-up without POLLIN, an error
// or end of file returns whatever came, which may be fewer than n bytes.
QByteArray PtyPeer::Read(int n, int timeoutMs) {
    QByteArray out;
    while (m_master >= 0 && out.size() < n) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) break;
        char buf[512];
        const ssize_t got = ::read(m_master, buf, std::min<qsizetype>(sizeof buf, n - out.size()));
        if (got <= 0) break;
        out.append(buf, got);
    }
    return out;
}

// Reading one byte at a time consumes nothing past end. On a timeout the partial bytes are
// returned without end.
QByteArray PtyPeer::ReadUntil(char end, int timeoutMs) {
    QByteArray out;
    while (!out.endsWith(end)) {
        const QByteArray one = Read(1, timeoutMs);
        if (one.isEmpty()) break;
        out += one;
    }
    return out;
}

// 1 << 20 is 1048576 bytes, so the read in practice ends only when waitMs passes with no new byte.
QByteArray PtyPeer::Drain(int waitMs) { return Read(1 << 20, waitMs); }

termios PtyPeer::SlaveTermios() const {
    termios t{};
    // On a pty master the terminal calls address the slave's line state.
    tcgetattr(m_master, &t);
    return t;
}

void PtyPeer::SetSlaveTermios(const termios& t) { tcsetattr(m_master, TCSANOW, &t); }

// Setting -1 makes a second call or the destructor's call do nothing, and it ends the Write and
// Read loops.
void PtyPeer::CloseMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

// Any running responder is stopped first, so only one thread reads the master. The 5 ms poll
// bounds how long StopResponder waits for the flag to be seen.
void PtyPeer::StartResponder(std::function<QByteArray(const QByteArray&)> respond) {
    StopResponder();
    m_stop = false;
    m_responder = std::thread([this, respond = std::move(respond)] {
        QByteArray pending;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[256];
            const ssize_t got = ::read(m_master, buf, sizeof buf);
            if (got <= 0) continue;
            pending.append(buf, got);
            qsizetype cr;
            // Complete commands are cut at each CR, and the CR is dropped. For example "AT\rATZ"
            // answers "AT" and keeps "ATZ" pending until its CR arrives in a later read.
            while ((cr = pending.indexOf('\r')) >= 0) {
                const QByteArray command = pending.left(cr);
                pending.remove(0, cr + 1);
                const QByteArray answer = respond(command);
                if (!answer.isEmpty()) Write(answer);
            }
        }
    });
}

// With no thread running, this only sets the flag, since join is skipped.
void PtyPeer::StopResponder() {
    m_stop = true;
    if (m_responder.joinable()) m_responder.join();
}

}  // namespace tessaro::test
