/*
 * Implements a thread-safe FIFO: PostMessage appends under the lock and wakes waiters, and Get
 * waits up to the time-out for the oldest message.
 */
#include "platform/messages.h"

#include <chrono>

namespace tessaro::platform {

void MessageQueue::PostMessage(uint32_t msg, uintptr_t wParam) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({msg, wParam});
    }
    // Notifying after the lock is released lets a woken reader take the mutex at once.
    m_cond.notify_all();
}

std::optional<Message> MessageQueue::Get(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !m_queue.empty(); })) {
        return std::nullopt;
    }
    Message m = m_queue.front();
    m_queue.pop_front();
    return m;
}

size_t MessageQueue::Size() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

}  // namespace tessaro::platform
