/*
 * Builds the engine on the main link's port with a 38400 download line state, and StopDownload
 * tears an update down in order: it signals and awaits the download thread, clears its events,
 * then stops the read thread, closes the file and returns to idle.
 */
#include "update/update_engine.h"

namespace tessaro::update {
namespace {

DCB DownloadLineState() {
    DCB dcb;
    dcb.BaudRate = 38400;
    return dcb;
}

}  // namespace

CUpdateEngine::CUpdateEngine(CComLink& mainLink, platform::MessageTarget* dialog,
                             platform::MessageTarget* parent)
    : m_mainLink(mainLink),
      m_pDialog(dialog),
      m_pParentWnd(parent),
      m_hCom(mainLink.m_hCom),
      m_dcb(DownloadLineState()),
      m_link(m_hCom) {}

CUpdateEngine::~CUpdateEngine() { StopDownload(); }

void CUpdateEngine::StopDownload() {
    if (m_hDownloadThread) {
        // Setting both the flag and the stop event lets a thread inside Pause or WaitAnswer wake
        // at once.
        m_bDownloadStop = 1;
        m_stopRequest.Set();
        platform::WaitEvent(m_hEventDlExit);
        m_hDownloadThread->Close();
        m_hDownloadThread.reset();
    }
    for (platform::EventHandle* ev :
         {&m_hEventDlPause, &m_hEventDlExit, &m_hEventDlRunning, &m_hEventDlError}) {
        platform::ResetEvent(*ev);
        ev->reset();
    }
    // Only after the download thread has gone: it sends through the link until its end.
    m_link.StopDownloadReadThread();
    if (m_fileUpdate.isOpen()) m_fileUpdate.close();
    m_nDownloadState = kStateIdle;
    m_bShowElapsed = false;
}

}  // namespace tessaro::update
