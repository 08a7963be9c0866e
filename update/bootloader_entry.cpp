// The start of an update: bring the reader from its firmware into its bootloader, find the
// bootloader at the download speed, check that it is the chosen target, and hand over to
// the download thread.

#include <QByteArray>

#include "platform/error_report.h"
#include "platform/tick.h"
#include "update/bootloader_identity.h"
#include "update/update_engine.h"

namespace tessaro::update {
namespace {

constexpr int kWakeUpAttempts = 3;
constexpr int kSyncAttempts = 32;

}  // namespace

void SendKeltoChannel(CComLink& mainLink, int channel) {
    mainLink.WriteCom(QString::asprintf("0FLASH%1d\r", channel));
    platform::Sleep(500);
}

bool CUpdateEngine::RefuseStart(const QString& message, bool linkStarted) {
    platform::ReportError(message);
    if (m_fileUpdate.isOpen()) m_fileUpdate.close();
    if (linkStarted) m_link.StopDownloadReadThread();
    m_bShowElapsed = false;
    return false;
}

// Asks the firmware, at the normal speed, to restart into its bootloader. A reader that
// does not answer may already be in its bootloader; the caller goes on either way.
bool CUpdateEngine::WakeReaderIntoBootloader() {
    const platform::EventHandle lineDone = m_mainLink.m_hEventCR;
    auto sendAndWait = [&](const QString& text, uint32_t timeoutMs) {
        platform::ResetEvent(lineDone);
        m_mainLink.WriteCom(text);
        return lineDone && lineDone->Wait(timeoutMs);
    };

    bool awake = false;
    for (int attempt = 0; attempt < kWakeUpAttempts && !awake; ++attempt) {
        m_hCom->PurgeComm();
        platform::Sleep(5);
        awake = sendAndWait(QStringLiteral("\r"), 200);
    }
    if (!awake) return false;

    m_hCom->PurgeComm();
    platform::Sleep(5);
    if (!sendAndWait(QStringLiteral("VER\r"), 500)) return false;

    platform::Sleep(100);
    m_hCom->PurgeComm();
    const bool answered =
        sendAndWait(m_bBootloader == 1 ? QStringLiteral("FLASH 1\r") : QStringLiteral("FLASH\r"), 1000);
    if (answered) m_mainLink.StopReadThread();
    // the bootloader needs about a second before it listens
    platform::Sleep(1000);
    return answered;
}

bool CUpdateEngine::FindBootloader() {
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        m_hCom->PurgeComm();
        m_link.SendShortCommand(CMD_SYNC);
        const int wait = m_link.WaitForAnswer(100);
        platform::Sleep(50);
        if (wait == kAnswerAck) return true;
    }
    return false;
}

bool CUpdateEngine::OnUpdateReader() {
    // The owner starts only from idle; a leftover run would otherwise share the port.
    StopDownload();

    m_fileUpdate.setFileName(m_strUpdateFile);
    if (m_strUpdateFile.isEmpty() || !m_fileUpdate.open(QIODevice::ReadOnly))
        return RefuseStart(QStringLiteral("Can't open download file"), false);
    if (!m_hCom) return RefuseStart(QStringLiteral("No COM Port Selected!"), false);
    if (!m_hCom->GetCommState(m_dcb)) return RefuseStart(QStringLiteral("No Port access !"), false);
    m_dcb.BaudRate = static_cast<uint32_t>(m_nNormalBaud);
    if (!m_hCom->SetCommState(m_dcb)) return RefuseStart(QStringLiteral("No Port access !"), false);

    if (!m_mainLink.IsReadThreadRunning()) m_mainLink.StartReadThread();
    m_hCom->PurgeComm();
    if (m_nConnection == kConnectionKelto && m_nKeltoChannel >= 0 && m_nKeltoChannel <= 3)
        SendKeltoChannel(m_mainLink, m_nKeltoChannel + 1);
    WakeReaderIntoBootloader();

    m_dcb.BaudRate = static_cast<uint32_t>(m_nDownloadBaud);
    if (!m_hCom->SetCommState(m_dcb)) return RefuseStart(QStringLiteral("No Port access !"), false);
    // From here on the link's receiver is the port's only reader.
    if (m_mainLink.IsReadThreadRunning()) m_mainLink.StopReadThread();
    m_link.StartDownloadReadThread();
    m_hCom->PurgeComm();

    if (!FindBootloader()) return RefuseStart(QStringLiteral("Failed connect to reader!"), true);

    platform::Sleep(100);
    m_dwStartTick = platform::GetTickCount32();
    m_bShowElapsed = true;
    m_hCom->PurgeComm();
    m_link.SendShortCommand(CMD_IDENTIFY);
    const int wait = m_link.WaitForAnswer(200);

    if (wait == kAnswerData) {
        const QByteArray identity = m_link.RxText();
        m_link.ClearRxText();
        m_link.m_bDataAnswer = 0;
        m_bBinaryFrames = AcceptsRawFrames(identity);
        if (!IdentityMatchesTarget(identity, m_nTarget))
            return RefuseStart(QStringLiteral("Wrong target selected !"), true);
    } else if (wait != kAnswerNak) {
        // A bootloader that answers the identify with a bare ACK cannot be checked either.
        return RefuseStart(QStringLiteral("No Reader Bootloader Communication!"), true);
    }
    if (!StartDownloadThread()) return RefuseStart(QStringLiteral("No Reader Bootloader Communication!"), true);
    return true;
}

}  // namespace tessaro::update
