#pragma once
// Posts a window message to a QObject's thread as a queued Qt event that carries the value.

#include <QEvent>
#include <QObject>
#include <QPointer>

#include "platform/messages.h"

namespace tessaro::platform {

class WindowMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    WindowMessageEvent(uint32_t msg, uintptr_t wParam) : QEvent(EventType()), m_message{msg, wParam} {}
    const Message& message() const { return m_message; }

    // The window message that e carries, or nullptr. A window's event() asks this before it
    // reads anything of e: the event was made on the posting thread, and ThreadSanitizer
    // cannot see the hand-over through Qt's own (uninstrumented) queue lock, so this adds
    // one it can see.
    static const WindowMessageEvent* From(const QEvent* e);

private:
    Message m_message;
};

class QtMessageTarget : public MessageTarget {
public:
    explicit QtMessageTarget(QObject* receiver) : m_receiver(receiver) {}
    void PostMessage(uint32_t msg, uintptr_t wParam) override;

private:
    QObject* m_receiver;  // outlives every thread that posts (they are stopped first)
};

}  // namespace tessaro::platform
