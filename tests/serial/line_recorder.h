#pragma once
// Records what the receive thread hands over, for tests of the link without a console.

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>

#include "serial/com_link.h"

namespace tessaro::test {

class LineRecorder : public IRxLineSink {
  public:
    void ProcessRxLine(const char* line) override {
        std::lock_guard lock(m_mutex);
        m_lines << QString::fromLatin1(line);
    }
    void OnReadThreadStart() override { ++starts; }
    // A list of its own: the thread's next append must not find its storage shared.
    QStringList Lines() const {
        std::lock_guard lock(m_mutex);
        QStringList copy;
        for (const QString& line : m_lines) copy << QString(line.constData(), line.size());
        return copy;
    }
    std::atomic<int> starts{0};

  private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace tessaro::test
