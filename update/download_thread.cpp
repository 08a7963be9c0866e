// The download thread: reads and parses the update file, then erases, programs entry by
// entry, verifies and starts the application, one frame and one answer wait per turn.

#include <vector>

#include "platform/error_report.h"
#include "platform/tick.h"
#include "update/download_status.h"
#include "update/update_engine.h"

namespace tessaro::update {
namespace {

// Each erase, program or verify frame is sent at most this many times: attempt runs 1, 2, 3, 4,
// and a fourth timeout or NAK ends the download.
constexpr int kMaxAttempts = 4;

// An erase command's unit count and first unit index.
struct EraseRange {
    uint8_t count;
    uint8_t first;
};

// Sectors of the STM32F401, 2 KiB pages of the STM32L452.
EraseRange EraseRangeFor(int32_t target, int32_t bootloader) {
    // Only bootloader == 1 selects the bootloader range, and any target other than kTargetL452
    // gets the F401 numbers. For the L452 application, 96 pages from page 32 is 0x08010000 up to
    // 0x08040000, which is the region GetImageRegion accepts.
    if (target == kTargetL452) return bootloader == 1 ? EraseRange{8, 0} : EraseRange{96, 32};
    return bootloader == 1 ? EraseRange{1, 0} : EraseRange{4, 4};
}

// Only a timeout or a NAK earns a retry; any other answer fails at once in the Turn methods.
bool Unanswered(int wait) { return wait == kAnswerTimeout || wait == kAnswerNak; }

}  // namespace

// Creates the four named events only on the first call and keeps them across runs, clearing
// m_bDownloadStop even when the call is refused.
bool CUpdateEngine::StartDownloadThread() {
    m_bDownloadStop = 0;
    if (!m_hEventDlPause) m_hEventDlPause = platform::CreateNamedEvent("Download_ThreadEvent_Pause");
    if (!m_hEventDlExit) m_hEventDlExit = platform::CreateNamedEvent("Download_ThreadEvent_Exit");
    if (!m_hEventDlRunning) m_hEventDlRunning = platform::CreateNamedEvent("Download_ThreadEvent_Running");
    if (!m_hEventDlError) m_hEventDlError = platform::CreateNamedEvent("Download_ThreadEvent_ERROR");
    // While a thread object is still held, no second thread starts.
    if (m_hDownloadThread) return false;
    m_stopRequest.Reset();
    // The thread reads this copy and never the engine's live fields, so dialog changes during a
    // run do not reach it.
    m_job = DownloadJob{m_nTarget, m_bBootloader, m_bBinaryFrames, m_nNormalBaud, m_dcb};
    // The lambda captures this, so the engine must outlive the worker.
    m_hDownloadThread = std::make_unique<platform::WorkerThread>([this] { DownloadThreadProc(); });
    return true;
}

// With no dialog attached, status and progress messages are dropped.
void CUpdateEngine::Post(uint32_t msg, uintptr_t wParam) {
    if (m_pDialog) m_pDialog->PostMessage(msg, wParam);
}

// Waits on m_stopRequest for up to ms instead of sleeping, so the pause is tied to the stop
// request.
void CUpdateEngine::Pause(uint32_t ms) { m_stopRequest.Wait(ms); }

// The result is also kept in m_nLastWait, which the loop reads after the turn to choose a 500 ms
// or 5 ms pause.
int CUpdateEngine::WaitAnswer(uint32_t timeoutMs) {
    m_nLastWait = m_link.WaitForAnswer(timeoutMs, &m_stopRequest);
    return m_nLastWait;
}

// Posts the failure status and sets the stop flag, so the loop leaves after this turn; the state
// drops to idle.
void CUpdateEngine::Fail(int statusIndex) {
    Post(platform::WM_DOWNLOAD_STATUS, static_cast<uintptr_t>(statusIndex));
    m_bDownloadStop = 1;
    m_nDownloadState = kStateIdle;
}

// Sends one sync per turn and has no attempt limit. A timeout cycles attempt 1→2→3→4→1 and shows
// kStatusWaiting0 to kStatusWaiting0+3; any other answer just pauses and tries again.
void CUpdateEngine::TurnWaitTarget(int& attempt) {
    m_link.SendShortCommand(CMD_SYNC);
    const int wait = WaitAnswer(50);
    if (wait == kWaitCancelled) return;
    if (wait == kAnswerAck) {
        Post(platform::WM_DOWNLOAD_STATUS, kStatusErasing);
        m_nDownloadState = kStateErasing;
        attempt = 1;
    } else if (wait == kAnswerTimeout) {
        // The dots of "Waiting for target" advance with each unanswered sync; no limit.
        if (attempt >= 1 && attempt <= 4) {
            // For example, attempt 4 posts kStatusWaiting0+3 and wraps to 1.
            Post(platform::WM_DOWNLOAD_STATUS, static_cast<uintptr_t>(kStatusWaiting0 + attempt - 1));
            attempt = attempt == 4 ? 1 : attempt + 1;
        } else {
            Post(platform::WM_DOWNLOAD_STATUS, kStatusWaiting0);
            attempt = 1;
        }
    } else {
        Pause(5);
    }
}

// The erase gets 5 s for its answer. An ACK resets the counters that TurnProgram and TurnVerify
// build on.
void CUpdateEngine::TurnErase(int& attempt, uint64_t& progress, uint32_t& ackTotal) {
    const EraseRange range = EraseRangeFor(m_job.target, m_job.bootloader);
    m_link.SendErase(range.count, range.first);
    const int wait = WaitAnswer(5000);
    if (wait == kWaitCancelled) return;
    if (wait == kAnswerAck) {
        Post(platform::WM_DOWNLOAD_STATUS, kStatusProgramming);
        // The progress counter starts at 200 and then rises by one per acknowledged entry.
        progress = 200;
        ackTotal = 0;
        m_nDownloadState = kStateProgramming;
        attempt = 1;
    } else if (Unanswered(wait) && attempt < kMaxAttempts) {
        ++attempt;
        Pause(100);
    } else {
        Fail(kStatusEraseFailed);
    }
}

// Programs one entry per turn in table order. m_nNextRecord moves only on an ACK, so a retry
// resends the same entry.
void CUpdateEngine::TurnProgram(int& attempt, uint64_t& progress, uint32_t& ackTotal) {
    if (m_image.m_nNextRecord >= m_image.m_nRecords) {
        m_nDownloadState = kStateVerifying;
        Post(platform::WM_DOWNLOAD_STATUS, kStatusVerifying);
        attempt = 1;
        Pause(10);
        return;
    }
    const HexRecord& entry = m_image.m_records[static_cast<size_t>(m_image.m_nNextRecord)];
    // ParseHexImage limited the entry lengths to this frame form (121 text bytes or 246 raw), so
    // every entry fits one frame.
    if (m_job.binaryFrames)
        m_link.SendProgramBinary(entry.address, entry.data.data(), entry.length);
    else
        m_link.SendProgramText(entry.address, entry.data.data(), entry.length);
    const int wait = WaitAnswer(2000);
    if (wait == kWaitCancelled) return;
    if (wait == kAnswerAck) {
        // The sum includes the CRC entry, because it is the table's last entry; TurnVerify
        // subtracts it again.
        ackTotal += entry.length;
        ++m_image.m_nNextRecord;
        ++progress;
        attempt = 1;
    } else if (Unanswered(wait) && attempt < kMaxAttempts) {
        ++attempt;
        Pause(200);
    } else {
        Fail(kStatusProgrammingFailed);
        if (!Unanswered(wait)) Pause(5);
    }
}

// The verify range starts at the region base. For the F401 application with 0x100 data bytes plus
// a 4-byte CRC entry, ackTotal is 0x104, so the end is 0x08010000 + 0x104 − 4 = 0x08010100.
void CUpdateEngine::TurnVerify(int& attempt, uint32_t ackTotal) {
    const ImageRegion region = GetImageRegion(m_job.target, m_job.bootloader);
    const uint32_t start = region.base;
    const uint32_t end = start + ackTotal - region.crcLength;
    m_link.SendVerify(start, end);
    const int wait = WaitAnswer(5000);
    if (wait == kWaitCancelled) return;
    if (wait == kAnswerAck) {
        // After the ACK, a 200 ms pause comes before the "starting" status.
        m_nDownloadState = kStateStartApplication;
        Pause(200);
        Post(platform::WM_DOWNLOAD_STATUS, kStatusStarting);
        attempt = 1;
        Pause(10);
    } else if (Unanswered(wait) && attempt < kMaxAttempts) {
        ++attempt;
        Pause(200);
    } else {
        Fail(kStatusVerifyFailed);
        Pause(10);
    }
}

// Returns false only when the port is gone or refuses the line state, after reporting it; a
// cancelled wait returns true without completing.
bool CUpdateEngine::TurnStartApplication() {
    m_link.SendShortCommand(CMD_START_APPLICATION);
    // Whatever the answer: the bootloader may already be gone into the application.
    if (WaitAnswer(1000) == kWaitCancelled) return true;
    Post(platform::WM_DOWNLOAD_PROGRESS, 100);
    Post(platform::WM_DOWNLOAD_STATUS, kStatusComplete);
    m_bDownloadStop = 1;
    m_nDownloadState = kStateIdle;
    Pause(10);
    // The port goes back to m_job.normalBaud, with the other line settings taken from the snapshot
    // made at start.
    DCB dcb = m_job.dcb;
    dcb.BaudRate = static_cast<uint32_t>(m_job.normalBaud);
    if (!m_hCom || !m_hCom->SetCommState(dcb)) {
        platform::ReportError(QStringLiteral("No Port access !"));
        return false;
    }
    return true;
}

void CUpdateEngine::DownloadThreadProc() {
    m_nDownloadState = kStateIdle;
    m_image.m_nNextRecord = 0;
    std::vector<char> text;

    // Every way out passes through the end below.
    [&] {
        // The file is closed by the read either way; an unreadable file is reported to the parent
        // window, not to the dialog.
        if (!CHexImage::ReadUpdateFile(m_fileUpdate, text)) {
            if (m_pParentWnd) m_pParentWnd->PostMessage(platform::WM_DOWNLOAD_EVENT, kDownloadFileUnreadable);
            return;
        }
        m_image.m_nTarget = m_job.target;
        m_image.m_bBootloader = m_job.bootloader;
        // The record size must match the frame form before parsing, since entries are cut to it.
        m_image.m_nMaxRecordData = m_job.binaryFrames ? kMaxRawProgramData : kMaxTextProgramData;
        const int parsed = m_image.ParseHexImage(text.data(), text.size());
        // The parse result and error line are kept on the engine even on success, for the caller
        // to show.
        m_nParseErrorLine = m_image.m_nErrorLine;
        m_nParseResult = parsed;
        if (parsed != HEX_OK) {
            Post(platform::WM_DOWNLOAD_STATUS, kStatusProgrammingFailed);
            return;
        }

        const DownloadProgress progress(m_image.m_nRecords);
        uint64_t counter = 0;
        uint32_t ackTotal = 0;
        int attempt = 1;
        // Seeded with ACK so that the first turn's closing pause is 5 ms, not a stale timeout's
        // 500 ms.
        m_nLastWait = kAnswerAck;
        m_nDownloadState = kStateWaitTarget;
        Post(platform::WM_DOWNLOAD_STATUS, kStatusWaiting0);

        for (;;) {
            // Set on every turn, whatever the state.
            platform::SetEvent(m_hEventDlRunning);
            switch (m_nDownloadState.load()) {
            case kStateWaitTarget: TurnWaitTarget(attempt); break;
            case kStateErasing: TurnErase(attempt, counter, ackTotal); break;
            case kStateProgramming: TurnProgram(attempt, counter, ackTotal); break;
            case kStateVerifying: TurnVerify(attempt, ackTotal); break;
            case kStateStartApplication:
                if (!TurnStartApplication()) return;
                break;
            // Idle, which is reached after Fail or completion, only pauses.
            default: Pause(10); break;
            }
            if (progress.IsPostTurn(counter)) {
                Post(platform::WM_DOWNLOAD_PROGRESS, static_cast<uintptr_t>(progress.Percent(counter)));
            }
            // After a timeout the next turn waits 500 ms; after any other answer it waits 5 ms.
            Pause(m_nLastWait == kAnswerTimeout ? 500 : 5);
            // The flag is tested only after the progress post and pause, so a turn that ends the
            // run still reports its progress.
            if (m_bDownloadStop) break;
        }
    }();

    // Every path, including a failed read or parse, frees the text and the table and hides the
    // elapsed clock.
    text.clear();
    text.shrink_to_fit();
    m_image.Clear();
    m_bShowElapsed = false;
    // The dialog answers this event with its StopDownload, which re-enables its options.
    Post(platform::WM_DOWNLOAD_EVENT, kDownloadThreadEnded);
    platform::Sleep(5);
    // The exit event is set last, after the end event has been posted.
    platform::SetEvent(m_hEventDlExit);
}

}  // namespace tessaro::update
