/*
 * Shows the update progress of one or more ports that run at the same time, all behind one mutex.
 * On a terminal it keeps one line per port and repaints them in place with ANSI cursor moves.
 * Otherwise it prints a percent line when the tenth changes, and each status change. Text printed
 * above the block erases the block first and redraws it afterwards. The *Locked helpers expect the
 * public caller to hold m_mutex.
 */
#include "cli/progress_view.h"

#include <cstdio>

#include "update/download_status.h"

namespace tessaro::cli {

ProgressView::ProgressView(const QStringList& ports, bool terminal)
    : m_ports(ports), m_terminal(terminal) {
    for (const QString& p : ports) {
        // Each row's clock starts here, so a row's time counts from construction, not from its
        // first progress.
        m_rows[p].clock.start();
        m_nameWidth = std::max(m_nameWidth, static_cast<int>(p.size()));
    }
}

QString ProgressView::Prefix(const QString& port) const {
    // The port name is shown only when there are several ports, padded to the longest name.
    return m_ports.size() > 1 ? port.leftJustified(m_nameWidth) + "  " : QString();
}

QString ProgressView::Line(const QString& port, const Row& row) const {
    constexpr int kWidth = 30;
    // 45 % gives 45*30/100 = 13 '#' and 17 '-'. The clamp keeps the bar inside its width, while
    // the number shows the raw percent.
    const int filled = std::clamp(row.percent, 0, 100) * kWidth / 100;
    // A non-negative stoppedAtMs freezes the shown time once the port has finished.
    const qint64 ms = row.stoppedAtMs >= 0 ? row.stoppedAtMs : row.clock.elapsed();
    return Prefix(port) + "[" + QString(filled, '#') + QString(kWidth - filled, '-') + "] " +
           QStringLiteral("%1 %  ").arg(row.percent, 3) +
           update::ElapsedClockText(static_cast<uint32_t>(ms)) + "  " + row.status;
}

void ProgressView::RedrawLocked() {
    if (!m_terminal) return;
    // Moves the cursor up by the port count to overwrite the previous block; the first draw moves
    // nothing.
    if (m_drawn) std::fprintf(stdout, "\x1b[%dA", static_cast<int>(m_ports.size()));
    for (const QString& p : m_ports)
        std::fprintf(stdout, "\r\x1b[2K%s\n", qPrintable(Line(p, m_rows[p])));
    std::fflush(stdout);
    m_drawn = true;
}

void ProgressView::PrintAboveLocked(const QString& text, bool toStderr) {
    if (m_terminal && m_drawn) {
        // Moves up and clears to the end of the screen so the text lands where the block was.
        // m_drawn is reset so the redraw does not move up again.
        std::fprintf(stdout, "\x1b[%dA\x1b[J", static_cast<int>(m_ports.size()));
        std::fflush(stdout);
        m_drawn = false;
    }
    std::fprintf(toStderr ? stderr : stdout, "%s\n", qPrintable(text));
    std::fflush(toStderr ? stderr : stdout);
    RedrawLocked();
}

void ProgressView::OnProgress(const QString& port, int percent) {
    std::lock_guard lock(m_mutex);
    Row& row = m_rows[port];
    row.percent = percent;
    if (m_terminal) {
        RedrawLocked();
    } else if (percent / 10 != row.lastPrintedTenth) {
        row.lastPrintedTenth = percent / 10;
        std::fprintf(stdout, "%s%3d %%\n", qPrintable(Prefix(port)), percent);
        std::fflush(stdout);
    }
}

void ProgressView::OnStatus(const QString& port, const QString& status) {
    std::lock_guard lock(m_mutex);
    Row& row = m_rows[port];
    // Statuses are compared after trimming, so a repeated identical status does nothing.
    if (row.status == status.trimmed()) return;  // the waiting dots only animate the window
    // Consecutive "Waiting for target" statuses still update the row, but without a terminal only
    // the first is printed.
    const bool waitingAgain = row.status.startsWith("Waiting for target") &&
                              status.startsWith("Waiting for target");
    row.status = status.trimmed();
    if (m_terminal)
        RedrawLocked();
    else if (!waitingAgain)
        PrintAboveLocked(Prefix(port) + row.status, false);
}

void ProgressView::OnError(const QString& port, const QString& text) {
    std::lock_guard lock(m_mutex);
    // Errors always go to stderr, with or without a terminal.
    PrintAboveLocked(Prefix(port) + "Error: " + text, true);
}

void ProgressView::Tick() {
    std::lock_guard lock(m_mutex);
    RedrawLocked();
}

void ProgressView::Finished(const QString& port) {
    std::lock_guard lock(m_mutex);
    Row& row = m_rows[port];
    // Stops this row's clock so its time stays fixed while other ports continue.
    row.stoppedAtMs = row.clock.elapsed();
    RedrawLocked();
}

}  // namespace tessaro::cli
