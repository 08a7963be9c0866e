#pragma once
// Where the names of the machine's serial ports come from. The port list asks a source
// each time it is filled; tests hand it a source of their own.

#include <QString>
#include <QStringList>

namespace tessaro {

class IPortSource {
  public:
    virtual ~IPortSource() = default;
    // The port names in the source's order, empty entries included as they are.
    // False when the source cannot be read at all.
    virtual bool Enumerate(QStringList* names) = 0;
};

// The source in use on Linux: tty devices that have real hardware behind them, then every
// entry of the virtual-port directory.
class SystemPortSource : public IPortSource {
  public:
    // Both roots can be moved for tests; an empty virtualDir means VirtualPortDirectory()
    // at the time of each call.
    explicit SystemPortSource(QString sysClassTty = QStringLiteral("/sys/class/tty"),
                              QString virtualDir = {});
    bool Enumerate(QStringList* names) override;

  private:
    QString m_sysClassTty;
    QString m_virtualDir;
};

// A fixed list, for tests and for the command-line tool's --port handling.
class FixedPortSource : public IPortSource {
  public:
    explicit FixedPortSource(QStringList names, bool readable = true)
        : m_names(std::move(names)), m_readable(readable) {}
    bool Enumerate(QStringList* names) override {
        if (!m_readable) return false;
        *names = m_names;
        return true;
    }
    void SetNames(QStringList names) { m_names = std::move(names); }
    void SetReadable(bool readable) { m_readable = readable; }

  private:
    QStringList m_names;
    bool m_readable;
};

}  // namespace tessaro
