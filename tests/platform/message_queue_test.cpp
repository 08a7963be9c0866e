/*
 * Checks that MessageQueue delivers messages posted from another thread in posting order with
 * their wParam intact, that Get returns nothing once its timeout passes on an empty queue, and
 * that the message constants keep their fixed numeric values.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/messages.h"

using namespace tessaro::platform;

TEST(MessageQueue, KeepsOrderAndValuesAcrossThreads) {
    EXPECT_EQ(WM_COM_RX_LINE, 0x8064u);
    EXPECT_EQ(WM_DOWNLOAD_PROGRESS, 1124u);
    EXPECT_EQ(WM_DOWNLOAD_STATUS, 1125u);
    EXPECT_EQ(WM_DOWNLOAD_EVENT, 1126u);
    MessageQueue q;
    std::thread t([&] {
        for (uintptr_t i = 0; i <= 100; ++i) q.PostMessage(WM_DOWNLOAD_PROGRESS, i);
        q.PostMessage(WM_DOWNLOAD_EVENT, 198);
    });
    for (uintptr_t i = 0; i <= 100; ++i) {
        auto m = q.Get(5000);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->msg, WM_DOWNLOAD_PROGRESS);
        EXPECT_EQ(m->wParam, i);
    }
    auto end = q.Get(5000);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->wParam, 198u);
    // All 102 posted messages have been taken, so the queue is empty and Get(10) times out.
    EXPECT_FALSE(q.Get(10));
    t.join();
}
