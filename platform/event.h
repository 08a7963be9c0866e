#pragma once
// Manual-reset events with names, standing in for the Win32 named events.
// Process-local: opening a name that a live event carries returns that event.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaro::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr int kWaitTimeout = 258;  // same value as WAIT_TIMEOUT

class Event {
public:
    explicit Event(std::string name) : m_name(std::move(name)) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when signalled before the time-out ran out.
    bool Wait(uint32_t timeoutMs = kInfinite) const;
    const std::string& Name() const { return m_name; }

private:
    friend int WaitForFirst(const std::vector<const Event*>&, uint32_t);
    std::string m_name;
    bool m_signalled = false;  // guarded by the shared event mutex
};

using EventHandle = std::shared_ptr<Event>;

// Creates a manual-reset event, not signalled, or opens the live one of that name.
// The name is taken within the calling thread's event scope (see below).
EventHandle CreateNamedEvent(const std::string& name);

// Several readers updated at once from one process each need their own set of the fixed
// event names. A scope on a thread puts every name that thread creates in a namespace of
// its own; without one the names are shared process-wide.
class ScopedEventNamespace {
public:
    explicit ScopedEventNamespace(const std::string& scope);
    ~ScopedEventNamespace();
    ScopedEventNamespace(const ScopedEventNamespace&) = delete;
    ScopedEventNamespace& operator=(const ScopedEventNamespace&) = delete;

private:
    std::string m_previous;
};

// A wait on "none" returns at once, as WaitForSingleObject does on a null handle.
bool WaitEvent(const EventHandle& ev, uint32_t timeoutMs = kInfinite);
inline void SetEvent(const EventHandle& ev) { if (ev) ev->Set(); }
inline void ResetEvent(const EventHandle& ev) { if (ev) ev->Reset(); }

// Index of the first signalled event in the order given, or kWaitTimeout.
// Null entries never count as signalled.
int WaitForFirst(const std::vector<const Event*>& events, uint32_t timeoutMs);

}  // namespace tessaro::platform
