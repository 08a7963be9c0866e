#include "platform/qt_message_target.h"

#include <QCoreApplication>
#include <atomic>

namespace tessaro::platform {
namespace {
// Released by each post after the event is made, acquired before an event is read.
std::atomic<uint64_t> g_postedMessages{0};
}  // namespace

QEvent::Type WindowMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

const WindowMessageEvent* WindowMessageEvent::From(const QEvent* e) {
    g_postedMessages.load(std::memory_order_acquire);
    return e->type() == EventType() ? static_cast<const WindowMessageEvent*>(e) : nullptr;
}

void QtMessageTarget::PostMessage(uint32_t msg, uintptr_t wParam) {
    auto* event = new WindowMessageEvent(msg, wParam);
    g_postedMessages.fetch_add(1, std::memory_order_release);
    // postEvent is thread-safe and takes ownership; Qt drops it if the receiver is gone.
    QCoreApplication::postEvent(m_receiver, event);
}

}  // namespace tessaro::platform
