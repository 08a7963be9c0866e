#pragma once
// Whole updates against quenda-sim with one fault switched on, through the engine as the
// update dialog drives it: the simulator's flash file is read back after every run, and
// a run that reports "Programming complete" without the image and its CRC in the flash
// fails whatever test it belongs to.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "serial/com_link.h"
#include "tests/support/sim_process.h"
#include "update/update_engine.h"

namespace tessaro::faults {

// The numbers quenda-sim gives the bootloader frames of one update without repeats,
// counted from 1 after FLASH (--nak-frame, --drop-frame, --vanish-after).
struct FrameNumbers {
    explicit FrameNumbers(int entries)
        : lastEntry(4 + entries), verify(5 + entries), start(6 + entries) {}
    int entrySync = 1;     // the first sync of the bootloader entry
    int identify = 2;
    int downloadSync = 3;  // the download thread's wait for the target
    int erase = 4;
    int firstEntry = 5;
    int lastEntry;         // the CRC entry
    int verify;
    int start;
};

// What one update did, as the dialog saw it.
struct UpdateOutcome {
    bool started = false;  // the bootloader entry handed over to the download thread
    QStringList errors;    // the message boxes of the run
    std::vector<uintptr_t> statuses;
    bool ended = false;      // the end message came
    bool cancelled = false;  // the test stopped it
    bool Completed() const;  // "Programming complete" was posted
    uintptr_t LastStatus() const { return statuses.empty() ? uintptr_t(-1) : statuses.back(); }
};

// When a run is to be cancelled: asked between the dialog's messages and every few
// milliseconds while none come.
using CancelWhen = std::function<bool(const update::CUpdateEngine&, const UpdateOutcome&)>;
CancelWhen InState(int32_t state);

// The update dialog's share of one test: the main window's link on the simulator's port,
// lent to one engine for as many updates as the test runs.
class UpdateSession {
public:
    UpdateSession(const QString& port, const QString& file);
    ~UpdateSession();  // takes the port back as the main window does
    bool Ok() const { return m_saved.has_value(); }
    UpdateOutcome Run(const CancelWhen& cancel = {});
    update::CUpdateEngine& Engine() { return *m_engine; }

private:
    CComLink m_link{nullptr, nullptr};
    std::optional<DCB> m_saved;
    platform::MessageQueue m_dialog;
    std::unique_ptr<update::CUpdateEngine> m_engine;
};

class FaultTest : public testing::Test {
protected:
    void SetUp() override;

    // Starts the simulator with these options and the test's flash file.
    bool StartSim(const QStringList& args);
    // One update on a fresh session; checks the flash after a reported success.
    UpdateOutcome Update(const CancelWhen& cancel = {});

    std::vector<uint8_t> Flash() const;
    // Every entry of the image and the CRC over it are in the flash.
    bool FlashHoldsImage() const;
    // Neither the image base nor the CRC word is written: nothing the bootloader would start.
    bool NoStartableImage() const;
    bool FlashUntouched() const;
    // The engine is idle: no thread of the update left, the update file closed.
    static void ExpectIdle(update::CUpdateEngine& engine);
    // A reported success must be backed by the flash.
    void ExpectNoFalseSuccess(const UpdateOutcome& outcome) const;

    QTemporaryDir m_dir;
    QString m_flashFile;
    QString m_imageFile;
    std::string m_imageText;
    int m_entries = 0;
    std::unique_ptr<test::SimProcess> m_sim;
};

// A sample image from quenda-hexgen; empty on failure.
QString MakeImage(const QString& path, const QStringList& hexgenArgs);

// Readable names for statuses in failure messages.
std::string StatusList(const std::vector<uintptr_t>& statuses);

}  // namespace tessaro::faults
