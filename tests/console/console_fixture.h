#pragma once
// A console wired as the window wires it: the link with its receive thread on a pty peer,
// posting to a message queue that stands in for the window.

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>

#include "console/console.h"
#include "platform/error_report.h"
#include "platform/messages.h"
#include "platform/tick.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/test_env.h"

namespace tessaro::test {

// A clock the test moves by hand.
class ManualClock {
  public:
    ManualClock() { platform::SetTickSourceForTesting(&Now); }
    ~ManualClock() { platform::SetTickSourceForTesting(nullptr); }
    void Set(uint64_t ms) { s_now = ms; }

  private:
    static uint64_t Now() { return s_now.load(); }
    static inline std::atomic<uint64_t> s_now{0};
};

class ConsoleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        IsolateEnvironment();
        ASSERT_TRUE(peer.Ok());
        link.m_strComPort = peer.PortName();
        QString reason;
        link.m_hCom = link.OpenComPort(peer.PortName(), &reason);
        ASSERT_TRUE(link.m_hCom) << reason.toStdString();
        link.StartReadThread();
    }
    void TearDown() override {
        peer.StopResponder();
        link.StopReadThread();
    }
    // The next WM_COM_RX_LINE, as the window's queue would deliver it.
    bool NextLineMessage(uint32_t timeoutMs = 3000) {
        auto m = window.Get(timeoutMs);
        return m && m->msg == platform::WM_COM_RX_LINE;
    }

    platform::ScopedErrorRecorder errors;
    PtyPeer peer{"CONSOLEPORT"};
    platform::MessageQueue window;
    // Declared in the window's order: the console only keeps the link's address, and the
    // link (with its thread) goes first on destruction.
    CConsole console{&link};
    CComLink link{&console, &window};
};

}  // namespace tessaro::test
