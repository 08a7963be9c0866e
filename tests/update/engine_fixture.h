#pragma once
// An update engine on the main window's link to a scripted reader, with the dialog's and the
// main window's message queues, and helpers to run an update and look at what it did.

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/messages.h"
#include "serial/com_link.h"
#include "tests/update/scripted_reader.h"
#include "update/update_engine.h"

namespace tessaro::test {

// A program frame taken apart.
struct ProgramFrame {
    uint32_t address = 0;
    std::vector<uint8_t> data;
};
std::optional<ProgramFrame> DecodeProgramFrame(const ReceivedFrame& frame);

std::vector<uintptr_t> Statuses(const std::vector<platform::Message>& messages);
std::vector<uint8_t> Commands(const std::vector<ReceivedFrame>& frames);
size_t CountCommand(const std::vector<ReceivedFrame>& frames, uint8_t cmd);

// Answers like a bootloader that takes everything: the identification to identify, ACK to
// the rest; the override may answer a frame differently (index counts all frames from 0).
using FrameOverride = std::function<std::optional<Reply>(const ReceivedFrame&, int index)>;
ScriptedReader::FrameHandler AgreeableBootloader(const std::string& identity, FrameOverride override = {});

class UpdateEngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the text to a file in a fresh folder and returns its path.
    QString WriteFile(const std::string& text, const char* name = "image.hex");
    // Leaves the engine as a successful entry does: file open, link running, thread started.
    void StartDownloadOnly(const QString& path);
    // Collects what the dialog receives up to the end message 198, then stops as the dialog
    // does. Fails the test if the end message does not come.
    std::vector<platform::Message> RunToEnd(int timeoutMs = 60000);
    // Waits for the next status message, skipping progress.
    std::optional<uintptr_t> NextStatus(int timeoutMs = 10000);

    QTemporaryDir dir;
    std::unique_ptr<ScriptedReader> reader;
    ComHandle port;
    std::unique_ptr<CComLink> mainLink;
    platform::MessageQueue dialog;
    platform::MessageQueue parent;
    std::unique_ptr<update::CUpdateEngine> engine;
    platform::ScopedErrorRecorder errors;
};

}  // namespace tessaro::test
