#pragma once
// Everything of one reader update except its window: the options, the update file, the
// bootloader entry, the image, the download thread and the download link. The update dialog
// and the command-line tool own one of these, set its options, call OnUpdateReader to start,
// StopDownload to stop, and show what it posts:
//   WM_DOWNLOAD_PROGRESS  percent 0..100 (ProgressLabelText for the label)
//   WM_DOWNLOAD_STATUS    status index; DownloadStatusText gives the line, or none for an
//                         index that leaves the line as it is
//   WM_DOWNLOAD_EVENT     198 when the download thread has ended; the owner then calls
//                         StopDownload, which returns the engine to idle. A 198 that arrives
//                         after the owner has stopped already is harmless.
// The owner's one-second clock shows ElapsedClockText(ElapsedSince(StartTick(), now)) while
// ShowElapsed() holds; the engine starts it when the bootloader has answered the sync, and
// stops it when the download ends or is stopped.
// Events are created on the thread that calls OnUpdateReader, inside its event namespace.

#include <QFile>
#include <QString>
#include <atomic>
#include <cstdint>

#include "platform/event.h"
#include "platform/messages.h"
#include "platform/worker_thread.h"
#include "serial/com_link.h"
#include "serial/dcb.h"
#include "update/download_link.h"
#include "update/hex_image.h"

namespace tessaro::update {

// m_nConnection values.
inline constexpr int32_t kConnectionSerial = 0;
inline constexpr int32_t kConnectionKelto = 1;

// Download thread states.
inline constexpr int32_t kStateIdle = 0;
inline constexpr int32_t kStateWaitTarget = 1;
inline constexpr int32_t kStateErasing = 2;
inline constexpr int32_t kStateProgramming = 3;
inline constexpr int32_t kStateVerifying = 4;
inline constexpr int32_t kStateStartApplication = 5;

// Writes "0FLASH<channel>\r" to Kelto through the reader link and gives it 500 ms.
void SendKeltoChannel(CComLink& mainLink, int channel);

class CUpdateEngine {
public:
    // mainLink: the main window's link, whose open port the update borrows (m_hCom is taken
    // from it here) and whose receive thread the entry stops; it must outlive the engine.
    // dialog: receives the download messages. parent: receives WM_DOWNLOAD_EVENT 14 when the
    // update file cannot be read; may be nullptr. Both must outlive the engine.
    CUpdateEngine(CComLink& mainLink, platform::MessageTarget* dialog,
                  platform::MessageTarget* parent = nullptr);
    // Stops both threads before anything they use goes away.
    ~CUpdateEngine();
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;

    // --- Options: set by the owner while idle ---
    QString m_strUpdateFile;
    int32_t m_nDownloadBaud = 38400;
    int32_t m_nNormalBaud = 38400;  // the owner sets the port's speed before the update
    int32_t m_nConnection = kConnectionSerial;
    int32_t m_nKeltoChannel = 0;  // selected item of the channel list, 0..3; -1 for none
    int32_t m_nTarget = kTargetF401;
    int32_t m_bBootloader = 0;

    // --- Start and stop (owner's thread) ---
    // The bootloader entry: opens the file, sends the firmware its texts at the normal
    // speed, switches to the download speed, starts the link, finds and identifies the
    // bootloader and starts the download thread. Blocks for up to about 9 s. On a refusal
    // the reason has gone to platform::ReportError, the engine is idle again and the result
    // is false.
    bool OnUpdateReader();
    // Ends the download thread and the link, closes the update file; idle afterwards.
    // Safe to call at any time, also when nothing runs.
    void StopDownload();

    bool StartDownloadThread();
    bool IsDownloadThreadRunning() const { return m_hDownloadThread != nullptr; }

    // --- What the owner may read while busy ---
    // The clock runs while ShowElapsed(); the elapsed time is ElapsedSince(StartTick(), now).
    bool ShowElapsed() const { return m_bShowElapsed; }
    uint32_t StartTick() const { return m_dwStartTick; }
    bool BinaryFrames() const { return m_bBinaryFrames; }
    int32_t DownloadState() const { return m_nDownloadState; }
    // The parser's verdict on the last update file (HEX_ code, -1 before any parse) and the
    // line of the record that decided it (0 for none).
    int LastParseResult() const { return m_nParseResult; }
    int LastParseErrorLine() const { return m_nParseErrorLine; }

    // --- The update's own state (names shared with the dialog's documentation) ---
    CComLink& m_mainLink;
    platform::MessageTarget* m_pDialog;
    platform::MessageTarget* m_pParentWnd;
    ComHandle m_hCom;
    DCB m_dcb;
    QFile m_fileUpdate;
    CHexImage m_image;
    CDownloadLink m_link;
    std::atomic<bool> m_bBinaryFrames{false};
    std::atomic<bool> m_bShowElapsed{false};
    std::atomic<uint32_t> m_dwStartTick{0};

    std::atomic<uint8_t> m_bDownloadStop{0};
    std::atomic<int32_t> m_nDownloadState{kStateIdle};
    platform::EventHandle m_hEventDlPause, m_hEventDlExit, m_hEventDlRunning, m_hEventDlError;

private:
    // What the download thread works with, fixed when it starts.
    struct DownloadJob {
        int32_t target = kTargetF401;
        int32_t bootloader = 0;
        bool binaryFrames = false;
        int32_t normalBaud = 38400;
        DCB dcb;
    };

    bool RefuseStart(const QString& message, bool linkStarted);
    bool WakeReaderIntoBootloader();
    bool FindBootloader();

    void DownloadThreadProc();
    void Post(uint32_t msg, uintptr_t wParam);
    // Sleeps, but wakes at once when StopDownload asks the thread to end.
    void Pause(uint32_t ms);
    // The thread's answer waits: remembered for the pause after the turn, cut short by a stop.
    int WaitAnswer(uint32_t timeoutMs);
    void Fail(int statusIndex);
    void TurnWaitTarget(int& attempt);
    void TurnErase(int& attempt, uint64_t& progress, uint32_t& ackTotal);
    void TurnProgram(int& attempt, uint64_t& progress, uint32_t& ackTotal);
    void TurnVerify(int& attempt, uint32_t ackTotal);
    bool TurnStartApplication();

    DownloadJob m_job;
    int m_nLastWait = kAnswerAck;  // the thread's last answer wait
    platform::Event m_stopRequest{std::string()};
    platform::ThreadHandle m_hDownloadThread;
    std::atomic<int> m_nParseResult{-1};
    std::atomic<int> m_nParseErrorLine{0};
};

}  // namespace tessaro::update
