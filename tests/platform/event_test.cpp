/*
 * Exercises the platform event layer and the tick clock. Named events are manual-reset and start
 * unsignalled. While a name is live, every creation in the same namespace scope returns the same
 * object, and once all handles are released the name is made anew. WaitForFirst reports the lowest
 * signalled index in the order given, and the tick source can be swapped for a fixed function and
 * restored. Every wait has a short bound, so a failing case ends quickly instead of hanging.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/event.h"
#include "platform/tick.h"

using namespace tessaro::platform;

TEST(NamedEvent, CreatedNotSignalledAndManualReset) {
    auto ev = CreateNamedEvent("test_manual_reset");
    EXPECT_FALSE(ev->IsSet());
    EXPECT_FALSE(ev->Wait(0));
    ev->Set();
    EXPECT_TRUE(ev->Wait(0));
    EXPECT_TRUE(ev->Wait(0)) << "manual reset: stays set after a wait";
    ev->Reset();
    EXPECT_FALSE(ev->Wait(10));
}

TEST(NamedEvent, SameNameOpensTheLiveEventAndAFreshOneAfterwards) {
    auto a = CreateNamedEvent("test_shared_name");
    auto b = CreateNamedEvent("test_shared_name");
    // Two creations of a live name return the same object, so a Set through one handle shows
    // through the other.
    EXPECT_EQ(a.get(), b.get());
    a->Set();
    EXPECT_TRUE(b->IsSet());
    // Both handles are released here, so the third creation finds no live event and starts
    // unsignalled even though the old one was set.
    a.reset();
    b.reset();
    auto c = CreateNamedEvent("test_shared_name");
    EXPECT_FALSE(c->IsSet()) << "a closed name is created anew, not signalled";
}

// A null event counts as signalled, so even a kInfinite wait on it returns true at once instead of
// blocking.
TEST(NamedEvent, WaitOnNoneReturnsAtOnce) { EXPECT_TRUE(WaitEvent(nullptr, kInfinite)); }

TEST(NamedEvent, WaitWakesWhenAnotherThreadSets) {
    auto ev = CreateNamedEvent("");
    std::thread t([&] {
        // The 20 ms sleep lets the main thread enter Wait first, so the wake-up path is exercised
        // rather than an already-set event; the 5000 ms bound only limits a failure.
        Sleep(20);
        ev->Set();
    });
    EXPECT_TRUE(ev->Wait(5000));
    t.join();
}

TEST(NamedEvent, WaitForFirstReturnsLowestSignalledIndexOrTimeout) {
    // Events made with an empty name are separate: below, setting data and nak leaves ack clear.
    auto ack = CreateNamedEvent("");
    auto nak = CreateNamedEvent("");
    auto data = CreateNamedEvent("");
    std::vector<const Event*> set{ack.get(), nak.get(), data.get()};
    // Nothing is set yet, so all three stay clear for 10 ms and kWaitTimeout comes back rather
    // than an index.
    EXPECT_EQ(WaitForFirst(set, 10), kWaitTimeout);
    data->Set();
    nak->Set();
    EXPECT_EQ(WaitForFirst(set, 10), 1) << "the order given decides, not the order of setting";
    nak->Reset();
    // With nak reset, data at index 2 is the lowest entry still set.
    EXPECT_EQ(WaitForFirst(set, 10), 2);
    std::vector<const Event*> withNull{nullptr, data.get()};
    // A null entry at index 0 is passed over, though WaitEvent treats null as signalled; data at
    // index 1 is reported.
    EXPECT_EQ(WaitForFirst(withNull, 0), 1);
}

TEST(NamedEvent, WaitTimesOutAfterRoughlyTheTimeGiven) {
    auto ev = CreateNamedEvent("");
    uint64_t t0 = GetTickCount64();
    EXPECT_FALSE(ev->Wait(50));
    // Only a lower bound is checked: the wait must not end early, while a slow machine may
    // overrun.
    EXPECT_GE(GetTickCount64() - t0, 49u);
}

namespace {
// The value has bit 32 set and 5 in the low word, so GetTickCount32 must cut it to its low 32 bits
// and yield 5.
uint64_t FakeTick() { return 0x1'0000'0005ull; }
}  // namespace

TEST(Tick, ReplaceableClockAndLow32Bits) {
    SetTickSourceForTesting(&FakeTick);
    EXPECT_EQ(GetTickCount64(), 0x1'0000'0005ull);
    EXPECT_EQ(GetTickCount32(), 5u);
    // Passing nullptr restores the real clock, which is checked only by no longer returning the
    // fake value.
    SetTickSourceForTesting(nullptr);
    EXPECT_NE(GetTickCount64(), 0x1'0000'0005ull);
}

TEST(NamedEvent, ThreadScopesSeparateTheSameName) {
    auto plain = CreateNamedEvent("test_scoped");
    EventHandle scopedA, scopedA2, scopedB;
    std::thread a([&] {
        // The namespace holds for this thread while ns lives, so both creations in thread a share
        // one event, separate from thread b's and from the unscoped one.
        ScopedEventNamespace ns("A");
        scopedA = CreateNamedEvent("test_scoped");
        scopedA2 = CreateNamedEvent("test_scoped");
    });
    a.join();
    std::thread b([&] {
        ScopedEventNamespace ns("B");
        scopedB = CreateNamedEvent("test_scoped");
    });
    b.join();
    EXPECT_EQ(scopedA.get(), scopedA2.get()) << "one scope shares its names";
    EXPECT_NE(scopedA.get(), scopedB.get());
    EXPECT_NE(scopedA.get(), plain.get());
    EXPECT_EQ(CreateNamedEvent("test_scoped").get(), plain.get()) << "the scope ends with its object";
}
