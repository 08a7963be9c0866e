// Cancel in each state of the download, end to end against quenda-sim: the dialog's stop
// routine called while the download thread waits for the answer of that state. The
// engine must come back idle at once, report no success, leave no startable half image,
// and the next update from the same dialog must go through.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/faults/fault_fixture.h"
#include "update/download_status.h"

namespace tessaro::faults {
namespace {

struct CancelCase {
    const char* name;
    int32_t state;
    // the frame whose answer is lost, so that the thread is found waiting in the state
    std::function<int(const FrameNumbers&)> heldFrame;
    bool imageWritten;  // the state comes after the last entry: the image is in the flash
};

// Named in the test list by its case, not by its bytes.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelInState : public FaultTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelInState, StopsAtOnceAndTheNextUpdateGoesThrough) {
    const CancelCase& c = GetParam();
    ASSERT_TRUE(StartSim({"--drop-frame", QString::number(c.heldFrame(FrameNumbers(m_entries)))}));
    UpdateSession session(m_sim->PortName(), m_imageFile);
    ASSERT_TRUE(session.Ok());

    const UpdateOutcome cancelled = session.Run(InState(c.state));
    SCOPED_TRACE("statuses of the cancelled run " + StatusList(cancelled.statuses));
    ASSERT_TRUE(cancelled.started) << cancelled.errors.join("; ").toStdString();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.Completed());
    ExpectIdle(session.Engine());
    if (c.imageWritten) {
        EXPECT_TRUE(FlashHoldsImage());  // written, but not confirmed to the operator
    } else {
        EXPECT_TRUE(NoStartableImage());
    }

    const UpdateOutcome again = session.Run();
    EXPECT_EQ(again.LastStatus(), update::kStatusComplete) << StatusList(again.statuses);
    ExpectIdle(session.Engine());
    ExpectNoFalseSuccess(again);
    EXPECT_TRUE(FlashHoldsImage());
}

INSTANTIATE_TEST_SUITE_P(
    EachState, CancelInState,
    testing::Values(
        CancelCase{"WaitingForTheTarget", update::kStateWaitTarget, [](const FrameNumbers& f) { return f.downloadSync; }, false},
        CancelCase{"Erasing", update::kStateErasing, [](const FrameNumbers& f) { return f.erase; }, false},
        CancelCase{"Programming", update::kStateProgramming, [](const FrameNumbers& f) { return f.firstEntry + 10; }, false},
        CancelCase{"Verifying", update::kStateVerifying, [](const FrameNumbers& f) { return f.verify; }, true},
        CancelCase{"Starting", update::kStateStartApplication, [](const FrameNumbers& f) { return f.start; }, true}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaro::faults
