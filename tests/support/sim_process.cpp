#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

#include "tests/support/test_env.h"

namespace tessaro::test {
namespace {

QString UniquePortName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("QUENDA_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

void SetError(QString* error, const QString& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

SimProcess::SimProcess(QStringList args) : args_(std::move(args)) {}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Start(QString* error) {
    const QString program = ToolPath("QUENDA_SIM");
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("QUENDA_SIM is not set"));
        return false;
    }
    QStringList args = args_;
    if (!args.contains(QStringLiteral("--name")))
        args << QStringLiteral("--name") << UniquePortName();
    if (!args.contains(QStringLiteral("--exit-on-eof"))) args << QStringLiteral("--exit-on-eof");

    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    process_->setArguments(args);
    process_->start();
    if (!process_->waitForStarted(5000)) {
        SetError(error,
                 QStringLiteral("cannot start %1: %2").arg(program, process_->errorString()));
        return false;
    }
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        while (process_->canReadLine()) {
            const QString line = QString::fromUtf8(process_->readLine()).trimmed();
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 3 && parts[0] == QLatin1String("READY")) {
                portName_ = parts[1];
                ptyPath_ = parts[2];
                return true;
            }
        }
        if (process_->state() == QProcess::NotRunning) break;
        process_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    SetError(error, QStringLiteral("quenda-sim did not report READY: %1").arg(StdErr()));
    Stop();
    return false;
}

QString SimProcess::LinkPath() const {
    return RuntimeDir() + QStringLiteral("/tessaro-ports/") + portName_;
}

qint64 SimProcess::ProcessId() const { return process_ ? process_->processId() : 0; }

void SimProcess::Stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    StdErr();
}

bool SimProcess::IsRunning() const {
    if (!process_ || process_->state() == QProcess::NotRunning) return false;
    return !process_->waitForFinished(0);
}

void SimProcess::CloseInput() {
    if (process_) process_->closeWriteChannel();
}

bool SimProcess::WaitForExit(int ms) {
    if (!process_ || process_->state() == QProcess::NotRunning) return true;
    return process_->waitForFinished(ms);
}

QString HexgenPath() {
    const QString sim = ToolPath("QUENDA_SIM");
    return sim.isEmpty() ? QString()
                         : QFileInfo(sim).absolutePath() + QStringLiteral("/quenda-hexgen");
}

int SimProcess::ExitCode() const { return process_ ? process_->exitCode() : -1; }

QString SimProcess::StdErr() const {
    if (process_) stderr_ += QString::fromLocal8Bit(process_->readAllStandardError());
    return stderr_;
}

}  // namespace tessaro::test
