#pragma once
// Starts one simulator per test and talks to it through a RawClient; frame builders and
// the CRC here are the tests' own, written from the protocol and not from the simulator.

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <string>

#include "tests/sim/raw_client.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_env.h"

namespace sim_test {

inline constexpr unsigned kNormalBaud = 19200;
inline constexpr unsigned kDownloadBaud = 38400;

const Bytes& AckFrame();  // 02 01 06 06 03
const Bytes& NakFrame();  // 02 01 15 15 03

Bytes MakeFrame(uint8_t command, const Bytes& payload = {});
Bytes SyncFrame();
Bytes IdentifyFrame();
Bytes StartFrame();
Bytes EraseFrame(unsigned count, unsigned first);
Bytes TextProgramFrame(uint32_t address, const Bytes& data);
Bytes RawProgramFrame(uint32_t address, const Bytes& data);
Bytes VerifyFrame(uint32_t start, uint32_t end);
Bytes DataFrame(const std::string& text);

uint32_t Crc32Mpeg2(const Bytes& data);

// Reads one whole frame; the bytes before its STX go to `before`. Empty on time-out.
Bytes ReadFrame(RawClient& client, Bytes* before = nullptr,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Sends a frame and reads the answer frame.
Bytes Exchange(RawClient& client, const Bytes& frame);

// The contents of a file, or empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

class SimTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { tessaro::test::IsolateEnvironment(); }

    // Starts the simulator with `args` and opens its port at `baud`. Fails the test when
    // either does not work.
    void Launch(const QStringList& args = {}, unsigned baud = kNormalBaud);
    // A file path in this test's private directory.
    std::string TempPath(const std::string& name) const;

    std::unique_ptr<tessaro::test::SimProcess> sim_;
    RawClient client_;
};

}  // namespace sim_test
