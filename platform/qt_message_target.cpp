#include "platform/qt_message_target.h"

#include <QCoreApplication>

namespace tessaro::platform {

QEvent::Type WindowMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtMessageTarget::PostMessage(uint32_t msg, uintptr_t wParam) {
    // postEvent is thread-safe and takes ownership; Qt drops it if the receiver is gone.
    QCoreApplication::postEvent(m_receiver, new WindowMessageEvent(msg, wParam));
}

}  // namespace tessaro::platform
