#pragma once
// A thread handle: the owner stops the thread through a flag the thread polls and an exit
// event it sets; Close() then joins, which returns at once because the body has ended.

#include <functional>
#include <memory>
#include <thread>

namespace tessaro::platform {

class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> body) : m_thread(std::move(body)) {}
    ~WorkerThread() { Close(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Close() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

using ThreadHandle = std::unique_ptr<WorkerThread>;

}  // namespace tessaro::platform
