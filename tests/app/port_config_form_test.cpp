/*
 * Unit tests for the conversion between a DCB record and a PortConfigForm. FormFromDcb reads the
 * fields the dialog shows and sorts the flow bits into a choice, and ApplyFormToDcb writes a form
 * back into an existing record. ParseBaudRate turns typed text into a speed, and StandardBaudRates
 * gives the offered list. The checks require that reading then writing leaves a record unchanged,
 * that every consistent form survives writing then reading, and that fields outside the form are
 * kept.
 */
#include <gtest/gtest.h>

#include "app/port_config_form.h"

using namespace tessaro;

namespace {

// Builds a record in which only the four members that decide the flow choice are set; everything
// else keeps its default-constructed value.
DCB Flow(bool outX, bool inX, bool cts, uint32_t rts) {
    DCB dcb;
    dcb.fOutX = outX;
    dcb.fInX = inX;
    dcb.fOutxCtsFlow = cts;
    dcb.fRtsControl = rts;
    return dcb;
}

}  // namespace

TEST(PortConfigForm, ConstructionValuesShowAsNineteenTwoHundredEightNOne) {
    const PortConfigForm form = FormFromDcb(DCB{});
    EXPECT_EQ(form.baudRate, 19200u);
    EXPECT_EQ(form.byteSize, 8);
    EXPECT_EQ(form.parity, NOPARITY);
    EXPECT_EQ(form.stopBits, ONESTOPBIT);
    EXPECT_EQ(form.flow, FlowControl::None);
    EXPECT_EQ(form.dtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(form.rtsControl, RTS_CONTROL_DISABLE);
}

TEST(PortConfigForm, FlowBitsAreRecognised) {
    struct Case {
        DCB dcb;
        FlowControl flow;
    };
    // Only two exact mixes name a choice. Both Xon bits with no CTS is Xon / Xoff, and CTS with
    // RTS handshake and no Xon bits is Hardware. All three bits clear is None, even under RTS
    // handshake. Any other mix, such as a single Xon bit or CTS with RTS enable, is Custom.
    const Case cases[] = {
        {Flow(false, false, false, RTS_CONTROL_DISABLE), FlowControl::None},
        {Flow(false, false, false, RTS_CONTROL_HANDSHAKE), FlowControl::None},
        {Flow(true, true, false, RTS_CONTROL_ENABLE), FlowControl::XonXoff},
        {Flow(false, false, true, RTS_CONTROL_HANDSHAKE), FlowControl::Hardware},
        {Flow(true, false, false, RTS_CONTROL_DISABLE), FlowControl::Custom},
        {Flow(false, true, false, RTS_CONTROL_DISABLE), FlowControl::Custom},
        {Flow(false, false, true, RTS_CONTROL_ENABLE), FlowControl::Custom},
        {Flow(true, true, true, RTS_CONTROL_HANDSHAKE), FlowControl::Custom},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FormFromDcb(cases[i].dcb).flow, cases[i].flow) << "case " << i;
}

TEST(PortConfigForm, ConfirmingUnchangedLeavesTheRecordAsItWas) {
    std::vector<DCB> dcbs;
    dcbs.push_back(DCB{});
    // These four flow mixes give one Xon / Xoff, one Hardware and two Custom records, each
    // combined with non-default line settings and DTR handshake.
    for (const DCB& flow : {Flow(true, true, false, 1), Flow(false, false, true, 2),
                            Flow(true, false, true, 3), Flow(false, true, false, 2)}) {
        DCB dcb = flow;
        dcb.BaudRate = 115200;
        dcb.ByteSize = 7;
        dcb.Parity = EVENPARITY;
        dcb.StopBits = TWOSTOPBITS;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcbs.push_back(dcb);
    }
    DCB odd;  // values from a store written elsewhere
    odd.ByteSize = 4;
    odd.Parity = 9;
    odd.StopBits = 7;
    odd.fDtrControl = 3;
    // ParseBaudRate refuses speed 0, yet it must still pass unchanged through the form and back
    // into the record.
    odd.BaudRate = 0;
    dcbs.push_back(odd);
    for (size_t i = 0; i < dcbs.size(); ++i) {
        DCB dcb = dcbs[i];
        // The form read from a record must restore that same record exactly. So a Custom flow must
        // leave the flow bits as they were, and out-of-list values must not be altered.
        ApplyFormToDcb(FormFromDcb(dcb), dcb);
        EXPECT_EQ(dcb, dcbs[i]) << "record " << i;
    }
}

TEST(PortConfigForm, EveryConsistentFormRoundTrips) {
    int checked = 0;
    // The loops give 3 × 4 × 5 × 3 = 180 line settings. For each there are 12 None, 12 Xon / Xoff
    // and 3 Hardware forms, one Hardware form per DTR value, making 4860 forms in all.
    for (uint32_t baud : {300u, 19200u, 921600u})
        for (uint8_t bits : {5, 6, 7, 8})
            for (uint8_t parity = NOPARITY; parity <= SPACEPARITY; ++parity)
                for (uint8_t stop : {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS})
                    for (FlowControl flow :
                         {FlowControl::None, FlowControl::XonXoff, FlowControl::Hardware})
                        for (uint32_t dtr = 0; dtr <= 2; ++dtr)
                            for (uint32_t rts = 0; rts <= 3; ++rts) {
                                if (flow == FlowControl::Hardware && rts != RTS_CONTROL_HANDSHAKE)
                                    continue;  // the dialog forces RTS handshake there
                                const PortConfigForm form{baud, bits, parity, stop, flow, dtr, rts};
                                DCB dcb;
                                ApplyFormToDcb(form, dcb);
                                // ASSERT stops the test at the first failing form, and the message
                                // names that form's values.
                                ASSERT_EQ(FormFromDcb(dcb), form)
                                    << baud << " " << int(bits) << " " << int(parity) << " "
                                    << int(stop) << " flow " << int(flow) << " dtr " << dtr
                                    << " rts " << rts;
                                ++checked;
                            }
    // Guards against the loops running zero times and the test passing without checking anything.
    EXPECT_GT(checked, 0);
}

// Every field outside the form gets a non-default value. After the write, only the fields the form
// maps to may differ from the copy.
TEST(PortConfigForm, FieldsTheDialogDoesNotShowAreKept) {
    DCB dcb;
    dcb.fBinary = 0;
    dcb.fParity = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDsrSensitivity = 1;
    dcb.fTXContinueOnXoff = 1;
    dcb.fErrorChar = 1;
    dcb.fNull = 1;
    dcb.fAbortOnError = 1;
    dcb.XonLim = 11;
    dcb.XoffLim = 22;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '\r';
    const DCB before = dcb;
    ApplyFormToDcb({57600, 7, ODDPARITY, TWOSTOPBITS, FlowControl::XonXoff, 1, 1}, dcb);
    DCB expected = before;
    expected.BaudRate = 57600;
    expected.ByteSize = 7;
    expected.Parity = ODDPARITY;
    expected.StopBits = TWOSTOPBITS;
    expected.fOutX = expected.fInX = 1;
    expected.fDtrControl = 1;
    expected.fRtsControl = 1;
    EXPECT_EQ(dcb, expected);
}

TEST(PortConfigForm, ChoosingAFlowControlSetsAndClearsItsBits) {
    // Switching from Xon / Xoff to Hardware clears both Xon bits and sets CTS. It also sets RTS
    // handshake, overriding the RTS enable that the form read from the record.
    DCB dcb = Flow(true, true, false, RTS_CONTROL_ENABLE);
    PortConfigForm form = FormFromDcb(dcb);
    form.flow = FlowControl::Hardware;
    ApplyFormToDcb(form, dcb);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE) << "hardware flow drives RTS";

    form = FormFromDcb(dcb);
    // Going back to None clears CTS and takes the RTS mode from the form again.
    form.flow = FlowControl::None;
    form.rtsControl = RTS_CONTROL_ENABLE;
    ApplyFormToDcb(form, dcb);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
    EXPECT_EQ(FormFromDcb(dcb).flow, FlowControl::None);

    // A mix no choice describes is kept while the operator leaves it alone.
    DCB custom = Flow(true, false, true, RTS_CONTROL_ENABLE);
    form = FormFromDcb(custom);
    ASSERT_EQ(form.flow, FlowControl::Custom);
    form.baudRate = 9600;
    ApplyFormToDcb(form, custom);
    EXPECT_EQ(custom.fOutX, 1u);
    EXPECT_EQ(custom.fInX, 0u);
    EXPECT_EQ(custom.fOutxCtsFlow, 1u);
    EXPECT_EQ(custom.BaudRate, 9600u);
}

TEST(PortConfigForm, SpeedTextIsParsedStrictly) {
    struct Case {
        const char* text;
        std::optional<uint32_t> rate;
    };
    const Case cases[] = {
        {"19200", 19200}, {" 9600 ", 9600}, {"4000000", 4000000}, {"1", 1},
        {"", {}},         {"  ", {}},       {"abc", {}},          {"-1", {}},
        {"+5", {}},       {"0", {}},        {"4000001", {}},      {"1e5", {}},
        {"96 00", {}},    {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseBaudRate(c.text), c.rate) << '"' << c.text << '"';
}

TEST(PortConfigForm, TheUsualSpeedsAreOfferedInOrder) {
    const auto& rates = StandardBaudRates();
    EXPECT_TRUE(rates.contains(19200u));
    EXPECT_TRUE(rates.contains(115200u));
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
}
