#pragma once
// Window messages, always posted, never sent.

#include <cstdint>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tessaro::platform {

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;
inline constexpr uint32_t WM_COM_RX_LINE = WM_APP + 100;        // 0x8064
inline constexpr uint32_t WM_DOWNLOAD_PROGRESS = WM_USER + 100;  // 1124
inline constexpr uint32_t WM_DOWNLOAD_STATUS = WM_USER + 101;    // 1125
inline constexpr uint32_t WM_DOWNLOAD_EVENT = WM_USER + 102;     // 1126

struct Message {
    uint32_t msg = 0;
    uintptr_t wParam = 0;
};

// Where a background thread posts to. Post never blocks on the receiver.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void PostMessage(uint32_t msg, uintptr_t wParam) = 0;
};

// The plain queue of the command-line tool and the tests.
class MessageQueue : public MessageTarget {
public:
    void PostMessage(uint32_t msg, uintptr_t wParam) override;
    // The oldest message, waiting at most timeoutMs for one.
    std::optional<Message> Get(uint32_t timeoutMs);
    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Message> m_queue;
};

}  // namespace tessaro::platform
