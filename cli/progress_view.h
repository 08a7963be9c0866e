#pragma once
// How tessaro-cli update shows its readers: on a terminal one live line per port with a
// bar, the percent, the elapsed time and the status; otherwise plain lines, one per status
// change and per tenth of progress, for logs and pipes.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>

#include "cli/update_runner.h"

namespace tessaro::cli {

class ProgressView : public IUpdateObserver {
public:
    ProgressView(const QStringList& ports, bool terminal);
    void OnProgress(const QString& port, int percent) override;
    void OnStatus(const QString& port, const QString& status) override;
    void OnError(const QString& port, const QString& text) override;
    // Redraws the clocks; the main thread calls it a few times a second.
    void Tick();
    // The finished port's clock stops.
    void Finished(const QString& port);

private:
    struct Row {
        int percent = 0;
        int lastPrintedTenth = -1;
        QString status = "Starting";
        QElapsedTimer clock;
        qint64 stoppedAtMs = -1;
    };
    QString Prefix(const QString& port) const;
    QString Line(const QString& port, const Row& row) const;
    void RedrawLocked();
    void PrintAboveLocked(const QString& text, bool toStderr);

    std::mutex m_mutex;
    QStringList m_ports;
    std::map<QString, Row> m_rows;
    bool m_terminal;
    bool m_drawn = false;
    int m_nameWidth = 0;
};

}  // namespace tessaro::cli
