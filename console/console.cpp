#include "console/console.h"

#include "console/byte_protocol.h"
#include "platform/error_report.h"
#include "platform/tick.h"

namespace tessaro {

using platform::GetTickCount32;

namespace {
// A copy with storage of its own. A plain QString copy shares the buffer (so does += on a
// null string), and the receive thread's next append would then decide whether to grow it
// in place from an unordered read of its use count. The texts behind the mutex therefore
// never share storage with a string outside it, in either direction.
QString Unshared(const QString& text) { return QString(text.constData(), text.size()); }
}  // namespace

CConsole::CConsole(CComLink* link)
    : m_link(link), m_strTestPattern(QStringLiteral("AAAAAAAA")), m_dwSendTick(GetTickCount32()) {}

void CConsole::AppendLocked(const QString& text) {
    m_strReceiveLog.append(text.constData(), text.size());
    m_strUnshown.append(text.constData(), text.size());
}

QString CConsole::TakeLogLocked() {
    m_nShownLength = m_strReceiveLog.size();
    m_strUnshown.clear();
    return Unshared(m_strReceiveLog);
}

void CConsole::ProcessRxLine(const char* line) {
    std::lock_guard lock(m_mutex);
    ++m_nLinesProcessed;
    const uint32_t now = GetTickCount32();
    const uint32_t elapsed = now >= m_dwSendTick ? now - m_dwSendTick : 0;
    // The next line without a new command is timed from this one.
    m_dwSendTick = GetTickCount32();
    m_strTimeText = QString::asprintf("%5u ms", elapsed);
    // The line holds only 0x20..0x7F, which Latin-1 widens to the same characters.
    m_strLastRxLine = QString::fromLatin1(line) + QLatin1Char('\r');
    if (m_bHoldDisplay) return;

    m_strRxByteProtocol += ByteProtocol(m_strLastRxLine);
    m_strLastRxLine += QLatin1Char('\n');
    // The time prefix counts into the cut like the line itself: cut before it was appended,
    // the log would grow by the prefix with every line and never stay within the limit.
    const QString entry = m_bLogProcessingTime
                              ? m_strTimeText + QStringLiteral(" : ") + m_strLastRxLine
                              : m_strLastRxLine;
    const qsizetype k = entry.size();
    const qsizetype length = m_strReceiveLog.size();
    // The oldest k characters go, wherever that cuts, so a log within the limit stays so.
    if (length + k > kReceiveLogLimit)
        m_strReceiveLog = length - k > 0 ? m_strReceiveLog.right(length - k) : QString();
    AppendLocked(entry);
}

void CConsole::OnReadThreadStart() {
    std::lock_guard lock(m_mutex);
    m_strLastRxLine.clear();
}

SendCmdResult CConsole::OnSendCmd(const QString& commandText) {
    const QString command = commandText + QLatin1Char('\r');
    uint32_t previousTick;
    qsizetype earlierRxBytes;
    uint64_t linesBefore;
    {
        std::lock_guard lock(m_mutex);
        m_strCommand = Unshared(command);
        // A fast reader can finish its answer before WriteCom returns. The time then counts
        // from the start of the write, and the answer's bytes are kept when the older ones
        // are cleared below.
        previousTick = m_dwSendTick;
        m_dwSendTick = GetTickCount32();
        earlierRxBytes = m_strRxByteProtocol.size();
        linesBefore = m_nLinesProcessed;
    }
    const int32_t result = m_link->WriteCom(command);
    std::unique_lock lock(m_mutex);
    const bool answeredMeanwhile = m_nLinesProcessed != linesBefore;
    if (result != 0) {
        if (!answeredMeanwhile) m_dwSendTick = previousTick;
        lock.unlock();
        platform::ReportError(QStringLiteral("Faild to send at ") + m_link->m_strComPort);
        return {};
    }
    if (!answeredMeanwhile) m_dwSendTick = GetTickCount32();
    m_strTxByteProtocol = ByteProtocol(command);  // a string of its own
    m_strRxByteProtocol.remove(0, earlierRxBytes);
    return {true, Unshared(m_strTxByteProtocol)};
}

void CConsole::OnChangeReceiveLog(const QString& editText) {
    QString typed;
    {
        std::lock_guard lock(m_mutex);
        // What the edit shows beyond the log it was given is what the operator added.
        typed = editText.mid(m_nShownLength);
    }
    m_link->WriteCom(typed);  // a deletion sends nothing and only re-arms the receiver
    std::lock_guard lock(m_mutex);
    // Lines that arrived after the edit was last filled are not in editText; keep them.
    m_strReceiveLog = Unshared(editText);
    m_strReceiveLog.append(m_strUnshown.constData(), m_strUnshown.size());
    m_nShownLength = editText.size();
}

RxLineDisplay CConsole::OnRxLine() {
    std::lock_guard lock(m_mutex);
    RxLineDisplay d;
    d.showLog = !m_bHoldDisplay;
    if (d.showLog) d.receiveLog = TakeLogLocked();
    d.timeText = Unshared(m_strTimeText);
    d.rxByteProtocol = Unshared(m_strRxByteProtocol);
    m_strRxByteProtocol.clear();
    return d;
}

QString CConsole::AppendLog(const QString& text) {
    std::lock_guard lock(m_mutex);
    AppendLocked(text);
    return TakeLogLocked();
}

QString CConsole::ReceiveLogForDisplay() {
    std::lock_guard lock(m_mutex);
    return TakeLogLocked();
}

void CConsole::ClearReceiveLog() {
    std::lock_guard lock(m_mutex);
    m_strReceiveLog.clear();
    m_strUnshown.clear();
    m_nShownLength = 0;
}

void CConsole::OnTestRead(IEnduranceView* view) {
    CEnduranceTest(*this, view, m_enduranceTiming).RunRead();
}

void CConsole::OnTestWrite(IEnduranceView* view) {
    CEnduranceTest(*this, view, m_enduranceTiming).RunWrite();
}

QString CConsole::Copy(const QString& member) const {
    std::lock_guard lock(m_mutex);
    return Unshared(member);
}
QString CConsole::ReceiveLog() const { return Copy(m_strReceiveLog); }
QString CConsole::Command() const { return Copy(m_strCommand); }
QString CConsole::TimeText() const { return Copy(m_strTimeText); }
QString CConsole::RxByteProtocol() const { return Copy(m_strRxByteProtocol); }
QString CConsole::TxByteProtocol() const { return Copy(m_strTxByteProtocol); }
QString CConsole::LastRxLine() const { return Copy(m_strLastRxLine); }
QString CConsole::TestPattern() const { return Copy(m_strTestPattern); }

uint32_t CConsole::SendTick() const {
    std::lock_guard lock(m_mutex);
    return m_dwSendTick;
}

void CConsole::SetTestPattern(const QString& pattern) {
    std::lock_guard lock(m_mutex);
    m_strTestPattern = Unshared(pattern);
}

void CConsole::SetSendTick(uint32_t tick) {
    std::lock_guard lock(m_mutex);
    m_dwSendTick = tick;
}

void CConsole::SetTxByteProtocol(const QString& text) {
    std::lock_guard lock(m_mutex);
    m_strTxByteProtocol = Unshared(text);
}

void CConsole::ClearRxByteProtocol() {
    std::lock_guard lock(m_mutex);
    m_strRxByteProtocol.clear();
}

}  // namespace tessaro
