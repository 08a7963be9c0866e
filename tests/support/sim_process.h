#pragma once
// Runs the simulated reader (quenda-sim, path in $QUENDA_SIM) for one test and tells
// where its port is. Each instance gets a port name of its own unless the arguments name
// one, and the simulator ends with the test process even when that dies (--exit-on-eof).

#include <QString>
#include <QStringList>
#include <memory>

namespace tessaro::test {

class SimProcess {
  public:
    explicit SimProcess(QStringList args = {});
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    // Starts the simulator and waits up to 5 s for its READY line.
    bool Start(QString* error = nullptr);
    QString PortName() const { return portName_; }
    QString PtyPath() const { return ptyPath_; }
    // The port's entry in the virtual-port directory.
    QString LinkPath() const;
    qint64 ProcessId() const;
    // SIGTERM, then waits for the exit (SIGKILL after 5 s).
    void Stop();
    bool IsRunning() const;
    // Closes the simulator's standard input, which ends it like a vanished test process.
    void CloseInput();
    // Waits up to `ms` for the simulator to end on its own; true when it has.
    bool WaitForExit(int ms);
    int ExitCode() const;
    QString StdErr() const;

  private:
    QStringList args_;
    struct Child;
    std::unique_ptr<Child> child_;
    QString portName_;
    QString ptyPath_;
    mutable QString stderr_;
};

// The sample-image generator quenda-hexgen, built beside quenda-sim.
QString HexgenPath();

}  // namespace tessaro::test
