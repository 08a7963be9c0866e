/*
 * Implements manual-reset events that all share one mutex and one condition variable. Any Set
 * wakes every waiter, and each waiter rechecks its own predicate. Named events sit in a registry
 * of weak pointers, so a name opens the same Event only while some handle keeps it alive. A
 * thread-local scope prefixes names to keep separate sets apart.
 */
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tessaro::platform {
namespace {

// One mutex and condition for all events keeps "wait for the first of several" simple;
// the event traffic of this program is a few hundred per second at most.
std::mutex& Mutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& Cond() {
    static std::condition_variable c;
    return c;
}

template <typename Pred>
bool WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Pred pred) {
    // kInfinite skips the deadline arithmetic. wait_until returns the predicate's final value, so
    // a signal that lands right at the deadline still counts.
    if (timeoutMs == kInfinite) {
        Cond().wait(lock, pred);
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return Cond().wait_until(lock, deadline, pred);
}

thread_local std::string t_scope;

}  // namespace

ScopedEventNamespace::ScopedEventNamespace(const std::string& scope) : m_previous(t_scope) {
    // The constructor saves the outer scope and the destructor restores it, so scopes nest on one
    // thread.
    t_scope = scope;
}

ScopedEventNamespace::~ScopedEventNamespace() { t_scope = m_previous; }

void Event::Set() {
    std::lock_guard lock(Mutex());
    m_signalled = true;
    // notify_all is needed because the single condition is shared by waiters on unrelated events
    // and by WaitForFirst.
    Cond().notify_all();
}

void Event::Reset() {
    std::lock_guard lock(Mutex());
    m_signalled = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(Mutex());
    return m_signalled;
}

bool Event::Wait(uint32_t timeoutMs) const {
    std::unique_lock lock(Mutex());
    return WaitLocked(lock, timeoutMs, [this] { return m_signalled; });
}

EventHandle CreateNamedEvent(const std::string& baseName) {
    // An empty name is never scoped or registered, so it always yields a fresh event; scope "A"
    // with base "Ready" gives "A\Ready".
    const std::string name = baseName.empty() || t_scope.empty() ? baseName : t_scope + "\\" + baseName;
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<Event>> registry;
    std::lock_guard lock(registryMutex);
    if (!name.empty()) {
        // An expired entry locks to null, so a fresh event replaces it.
        if (auto live = registry[name].lock()) return live;
    }
    auto ev = std::make_shared<Event>(name);
    if (!name.empty()) registry[name] = ev;
    return ev;
}

bool WaitEvent(const EventHandle& ev, uint32_t timeoutMs) {
    if (!ev) return true;
    return ev->Wait(timeoutMs);
}

int WaitForFirst(const std::vector<const Event*>& events, uint32_t timeoutMs) {
    std::unique_lock lock(Mutex());
    int found = kWaitTimeout;
    // The scan follows the given order, so the lowest set index wins; found stays kWaitTimeout
    // when the wait times out.
    auto anySet = [&] {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i] && events[i]->m_signalled) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    WaitLocked(lock, timeoutMs, anySet);
    return found;
}

}  // namespace tessaro::platform
