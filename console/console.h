#pragma once
// The command console without the window: the texts behind the receive log, the two byte
// protocols and the answer time, the line processing the receive thread runs for every
// answer line, and the data side of the window's console handlers. The window owns one,
// forwards its handlers here and shows what they hand back.
//
// Threads: ProcessRxLine runs on the receive thread, everything else on the window thread.
// One mutex covers all texts and the send time, so appends of the two threads never
// interleave; WriteCom is always called with that mutex released.

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "console/endurance_test.h"
#include "serial/com_link.h"

namespace tessaro {

inline constexpr int kReceiveLogLimit = 7680;

// What OnSendCmd hands back: on success the window shows txByteProtocol in its label
// ("Transmit Byte Protocol:") and selects and focuses the command entry. On failure
// "Faild to send at " + port has already been reported and nothing changes.
struct SendCmdResult {
    bool sent = false;
    QString txByteProtocol;
};

// What OnRxLine hands back. showLog false (display on hold): leave the log edit alone.
struct RxLineDisplay {
    bool showLog = false;
    QString receiveLog;      // put into the log edit and scroll to its end
    QString timeText;        // the answer time label, also while on hold
    QString rxByteProtocol;  // the "Receive Byte Protocol:" label
};

class CConsole : public IRxLineSink {
  public:
    // Only the link's address is kept: the owner may declare the link before or after.
    explicit CConsole(CComLink* link);

    // --- Receive thread (IRxLineSink) ---
    void ProcessRxLine(const char* line) override;
    void OnReadThreadStart() override;

    // --- Window thread ---
    // "Send Cmd" and Enter: commandText is the command entry's text, without CR.
    SendCmdResult OnSendCmd(const QString& commandText);
    // The operator changed the log edit; editText is its whole text. What was typed behind
    // the log goes to the reader, and the edit's text becomes the log.
    void OnChangeReceiveLog(const QString& editText);
    // WM_COM_RX_LINE.
    RxLineDisplay OnRxLine();
    // Appends to the log and returns the whole log for the edit (scroll to its end).
    QString AppendLog(const QString& text);
    // The log as the window puts it into the edit. Every path that shows the log takes it
    // from here (or from OnRxLine / AppendLog): the console then knows what the edit holds.
    QString ReceiveLogForDisplay();
    // The clear button and the window's initialisation.
    void ClearReceiveLog();

    // The endurance tests, run to the end on the calling thread; view may be nullptr.
    void OnTestRead(IEnduranceView* view);
    void OnTestWrite(IEnduranceView* view);
    EnduranceTiming m_enduranceTiming;

    // Check box "Log Processing Time" and the hold button; read by the receive thread.
    std::atomic<bool> m_bHoldDisplay{false};
    std::atomic<bool> m_bLogProcessingTime{false};

    // Copies of the texts, for the window's labels and for the tests.
    QString ReceiveLog() const;
    QString Command() const;
    QString TimeText() const;
    QString RxByteProtocol() const;
    QString TxByteProtocol() const;
    QString LastRxLine() const;
    QString TestPattern() const;
    uint32_t SendTick() const;

    // Used by the endurance tests.
    void SetTestPattern(const QString& pattern);
    void SetSendTick(uint32_t tick);
    void SetTxByteProtocol(const QString& text);
    void ClearRxByteProtocol();

    CComLink& Link() { return *m_link; }

  private:
    QString Copy(const QString& member) const;
    void AppendLocked(const QString& text);
    QString TakeLogLocked();

    CComLink* m_link;
    mutable std::mutex m_mutex;  // everything below
    QString m_strReceiveLog;
    QString m_strCommand;
    QString m_strTimeText;
    QString m_strRxByteProtocol;
    QString m_strTxByteProtocol;
    QString m_strLastRxLine;
    QString m_strTestPattern;
    uint32_t m_dwSendTick;
    uint64_t m_nLinesProcessed = 0;  // lets a send see an answer that beat it
    // What the log edit holds, as far as the console knows: the length of the text last
    // handed to the window, and what was appended since.
    qsizetype m_nShownLength = 0;
    QString m_strUnshown;
};

}  // namespace tessaro
