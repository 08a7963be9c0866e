#pragma once
// Helpers of the window tests: a registry that lets several QtTest classes share one
// executable, and a watcher that acts on a modal window once it is running.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tessaro::test {

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<QtTestFactory>& QtTests();

template <class T>
struct RegisterQtTest {
    RegisterQtTest() { QtTests().push_back([] { return std::make_unique<T>(); }); }
};
#define TESSARO_QTEST(Class) static ::tessaro::test::RegisterQtTest<Class> s_register##Class

// Waits in the event loop for a modal window of type T and calls act on it once. A modal
// run blocks its caller, so a call that returns with Seen() false opened no such window.
template <class T>
class OnModal : public QObject {
public:
    explicit OnModal(std::function<void(T*)> act) : m_act(std::move(act)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!w || !w->isVisible()) return;
            m_timer.stop();
            m_seen = true;
            m_act(w);
        });
        m_timer.start(5);
    }
    bool Seen() const { return m_seen; }

private:
    std::function<void(T*)> m_act;
    QTimer m_timer;
    bool m_seen = false;
};

}  // namespace tessaro::test
