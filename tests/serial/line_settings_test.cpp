// The DCB <-> termios translation, without a device.

#include "serial/line_settings.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

namespace tessaro {
namespace {

// A terminal as a freshly opened pty or adapter presents it: cooked, echoing.
termios CookedTerminal() {
    // Value-initialised, so fields and control characters not set below are zero.
    termios t{};
    // CR-to-NL translation, XON output flow and break interrupt are on, as cooked input; the
    // conversion must clear them or replace them from the DCB.
    t.c_iflag = ICRNL | IXON | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
    // The device's own start and stop characters, against which the flow-character test compares.
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // 9600 differs from the DCB default of 19200, so a mapped speed visibly comes from the DCB.
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

// One expected mapping of a DCB onto termios: bits that must be set or clear in c_cflag and
// c_iflag, the speed constant, whether the rate needs termios2, and the DTR and RTS levels.
struct MappingCase {
    std::string label;
    DCB dcb;
    tcflag_t cflagSet;    // these bits must be set
    tcflag_t cflagClear;  // these must be clear
    tcflag_t iflagSet;
    tcflag_t iflagClear;
    speed_t speed;  // expected Bxxx, or B38400 with customBaud
    bool customBaud;
    bool dtr, rts;
};

// Builds a default DCB and lets the lambda change only the fields a case is about.
DCB With(auto change) {
    DCB d;
    change(d);
    return d;
}

std::vector<MappingCase> MappingCases() {
    // The bits that must all be clear when no parity is used: PARENB, PARODD and the mark/space
    // bit CMSPAR.
    const tcflag_t noParity = PARENB | PARODD | CMSPAR;
    return {
        {"defaults 19200 8N1, no handshake, DTR and RTS off", DCB{}, CS8 | CREAD | CLOCAL,
         noParity | CSTOPB | CRTSCTS, 0, IXON | IXOFF | INPCK | ICRNL, B19200, false, false, false},
        {"7 data bits, even parity checked", With([](DCB& d) {
             d.ByteSize = 7;
             d.Parity = EVENPARITY;
             // fParity turns on input parity checking, hence INPCK must be set.
             d.fParity = 1;
         }),
         CS7 | PARENB, PARODD | CMSPAR, INPCK, 0, B19200, false, false, false},
        {"5 data bits, odd parity", With([](DCB& d) {
             d.ByteSize = 5;
             // Without fParity, INPCK must stay clear even though parity is generated.
             d.Parity = ODDPARITY;
         }),
         CS5 | PARENB | PARODD, CMSPAR, 0, INPCK, B19200, false, false, false},
        {"6 data bits, mark parity", With([](DCB& d) {
             d.ByteSize = 6;
             // Mark parity is PARENB with CMSPAR and PARODD; the space case below keeps CMSPAR but
             // must drop PARODD.
             d.Parity = MARKPARITY;
         }),
         CS6 | PARENB | CMSPAR | PARODD, 0, 0, 0, B19200, false, false, false},
        {"space parity, two stop bits", With([](DCB& d) {
             d.Parity = SPACEPARITY;
             d.StopBits = TWOSTOPBITS;
         }),
         PARENB | CMSPAR | CSTOPB, PARODD, 0, 0, B19200, false, false, false},
        {"XON/XOFF both ways at 115200", With([](DCB& d) {
             // 115200 has a Bxxx constant, so customBaud stays false.
             d.BaudRate = 115200;
             d.fOutX = 1;
             d.fInX = 1;
         }),
         CS8, CRTSCTS, IXON | IXOFF, 0, B115200, false, false, false},
        {"CTS watched: hardware flow control", With([](DCB& d) { d.fOutxCtsFlow = 1; }), CRTSCTS, 0,
         0, IXON | IXOFF, B19200, false, false, false},
        {"RTS handshake: hardware flow control, RTS raised",
         With([](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }), CRTSCTS, 0, 0, 0, B19200,
         false, false, true},
        {"DTR and RTS enabled", With([](DCB& d) {
             // ENABLE raises the lines without hardware flow control, so CRTSCTS stays clear.
             d.fDtrControl = DTR_CONTROL_ENABLE;
             d.fRtsControl = RTS_CONTROL_ENABLE;
         }),
         0, CRTSCTS, 0, 0, B19200, false, true, true},
        {"DTR handshake raises DTR; RTS toggle keeps RTS low", With([](DCB& d) {
             // Only CTS flow and RTS handshake map to CRTSCTS; DTR handshake just raises DTR and
             // RTS toggle leaves RTS low.
             d.fDtrControl = DTR_CONTROL_HANDSHAKE;
             d.fRtsControl = RTS_CONTROL_TOGGLE;
         }),
         0, CRTSCTS, 0, 0, B19200, false, true, false},
        {"a rate without a constant goes through termios2",
         With([](DCB& d) { d.BaudRate = 250000; }), CS8, 0, 0, 0, B38400, true, false, false},
        {"the slowest standard rate", With([](DCB& d) { d.BaudRate = 50; }), 0, 0, 0, 0, B50, false,
         false, false},
        {"the fastest standard rate", With([](DCB& d) { d.BaudRate = 4000000; }), 0, 0, 0, 0,
         B4000000, false, false, false},
    };
}

TEST(DcbToLineState, MapsEachSettingOntoTheTerminal) {
    for (const MappingCase& c : MappingCases()) {
        SCOPED_TRACE(c.label);
        LineState s;
        QString reason;
        // reason is printed only when the conversion fails.
        ASSERT_TRUE(DcbToLineState(c.dcb, CookedTerminal(), &s, &reason)) << reason.toStdString();
        // Mask tests: every bit in cflagSet must be present and every bit in cflagClear absent;
        // bits in neither are not checked.
        EXPECT_EQ(s.tio.c_cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(s.tio.c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(s.tio.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(s.tio.c_iflag & c.iflagClear, 0u);
        // Input and output speeds must both be the expected constant, which for a rate without one
        // is B38400 with customBaud set.
        EXPECT_EQ(cfgetospeed(&s.tio), c.speed);
        EXPECT_EQ(cfgetispeed(&s.tio), c.speed);
        EXPECT_EQ(s.customBaud, c.customBaud);
        // s.baud carries the numeric rate in every case, standard or custom, so 250000 survives
        // though the termios speed reads B38400.
        EXPECT_EQ(s.baud, c.dcb.BaudRate);
        EXPECT_EQ(s.dtr, c.dtr);
        EXPECT_EQ(s.rts, c.rts);
    }
}

TEST(DcbToLineState, AlwaysMakesTheLineRawAndEightBitClean) {
    LineState s;
    ASSERT_TRUE(DcbToLineState(DCB{}, CookedTerminal(), &s, nullptr));
    // The cooked settings from CookedTerminal are gone whatever the DCB: no canonical mode, echo
    // or signals, no CR or LF rewriting or stripping, no output processing.
    EXPECT_EQ(s.tio.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(s.tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(s.tio.c_oflag & OPOST, 0u);
    // CREAD and CLOCAL are both set, so the receiver is on and the modem status lines do not gate
    // the port.
    EXPECT_EQ(s.tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    // VMIN 1 with VTIME 0 makes a read wait for at least one byte, with no timer between bytes.
    EXPECT_EQ(s.tio.c_cc[VMIN], 1);
    EXPECT_EQ(s.tio.c_cc[VTIME], 0);
}

TEST(DcbToLineState, TakesOwnFlowControlCharactersAndKeepsTheDevicesOtherwise) {
    LineState s;
    DCB d;
    d.fOutX = 1;
    ASSERT_TRUE(DcbToLineState(d, CookedTerminal(), &s, nullptr));
    EXPECT_EQ(s.tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(s.tio.c_cc[VSTOP], 0x13);
    // Changing XonChar and XoffChar shows that VSTART and VSTOP are written from the DCB when
    // fOutX is on.
    d.XonChar = 0x21;
    d.XoffChar = 0x23;
    ASSERT_TRUE(DcbToLineState(d, CookedTerminal(), &s, nullptr));
    EXPECT_EQ(s.tio.c_cc[VSTART], 0x21);
    EXPECT_EQ(s.tio.c_cc[VSTOP], 0x23);
}

TEST(DcbToLineState, RefusesWhatTheLineCannotDoWithAReason) {
    struct Refusal {
        std::string label;
        DCB dcb;
        std::string reasonPart;
    };
    const std::vector<Refusal> refusals = {
        {"1.5 stop bits", With([](DCB& d) { d.StopBits = ONE5STOPBITS; }), "1.5 stop bits"},
        {"unknown stop bits", With([](DCB& d) { d.StopBits = 3; }), "stop-bit"},
        {"4 data bits", With([](DCB& d) { d.ByteSize = 4; }), "4 data bits"},
        {"9 data bits", With([](DCB& d) { d.ByteSize = 9; }), "9 data bits"},
        {"parity 5", With([](DCB& d) { d.Parity = 5; }), "parity"},
        {"rate 0", With([](DCB& d) { d.BaudRate = 0; }), "baud rate of 0"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        LineState s;
        // A sentinel baud shows whether a refusal leaves s untouched.
        s.baud = 12345;
        QString reason;
        EXPECT_FALSE(DcbToLineState(r.dcb, CookedTerminal(), &s, &reason));
        // Only part of the reason is matched, so the wording around it may change.
        EXPECT_NE(reason.toStdString().find(r.reasonPart), std::string::npos)
            << reason.toStdString();
        EXPECT_EQ(s.baud, 12345u) << "a refused record leaves the output alone";
    }
}

// Whatever was applied reads back unchanged, the fields a terminal has no room for
// included: the device layer keeps those beside the device.
TEST(LineStateToDcb, RoundTripKeepsEveryField) {
    std::vector<DCB> records;
    // Every mapping case, plus one record full of fields that termios has no place for.
    for (const MappingCase& c : MappingCases()) records.push_back(c.dcb);
    records.push_back(With([](DCB& d) {
        d.XonLim = 2048;
        d.XoffLim = 512;
        d.fNull = 1;
        d.fErrorChar = 1;
        d.ErrorChar = '?';
        d.EofChar = 0x1A;
        d.EvtChar = 0x0A;
        d.fDsrSensitivity = 1;
        d.fTXContinueOnXoff = 1;
        d.fOutxDsrFlow = 1;
        d.fAbortOnError = 1;
        d.fBinary = 0;
    }));
    for (const DCB& applied : records) {
        SCOPED_TRACE(applied.BaudRate);
        LineState s;
        ASSERT_TRUE(DcbToLineState(applied, CookedTerminal(), &s, nullptr));
        // The modem bits are rebuilt from the converted DTR and RTS levels, as the device would
        // report them.
        const int modem = (s.dtr ? TIOCM_DTR : 0) | (s.rts ? TIOCM_RTS : 0);
        for (std::optional<int> modemBits : {std::optional<int>(modem), std::optional<int>()}) {
            DCB back = applied;
            // back starts as a copy of applied, so the fields with no termios counterpart survive
            // only if LineStateToDcb leaves them as they are.
            LineStateToDcb(s.tio, applied.BaudRate, modemBits, &back);
            EXPECT_TRUE(back == applied) << "modem lines " << (modemBits ? "known" : "unknown");
        }
    }
}

// What another program changed on the device shows in the record read back.
TEST(LineStateToDcb, ReportsWhatTheDeviceRunsAt) {
    termios t = CookedTerminal();
    // CS7 with PARENB and PARODD, two stop bits and CRTSCTS, while the input side has IXOFF but
    // not IXON.
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    t.c_iflag = IXOFF | INPCK;
    DCB d;
    // Modem bits with only DTR up.
    LineStateToDcb(t, 9600, TIOCM_DTR, &d);
    EXPECT_EQ(d.BaudRate, 9600u);
    EXPECT_EQ(d.ByteSize, 7);
    EXPECT_EQ(d.Parity, ODDPARITY);
    EXPECT_EQ(d.fParity, 1u);
    EXPECT_EQ(d.StopBits, TWOSTOPBITS);
    // IXON absent gives fOutX 0 while IXOFF gives fInX 1: the two directions are read apart.
    EXPECT_EQ(d.fOutX, 0u);
    EXPECT_EQ(d.fInX, 1u);
    EXPECT_EQ(d.fOutxCtsFlow, 1u);
    // With CRTSCTS set, RTS reads as handshake though the modem bits show it low.
    EXPECT_EQ(d.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(d.fDtrControl, DTR_CONTROL_ENABLE);

    // Hardware flow control switched off: the handshake goes, RTS follows its level.
    t.c_cflag &= ~CRTSCTS;
    // Rate 0 keeps the 9600 already in d; RTS up and DTR down now read as ENABLE and DISABLE.
    LineStateToDcb(t, 0, TIOCM_RTS, &d);
    EXPECT_EQ(d.BaudRate, 9600u) << "an unknown rate leaves the stored one";
    EXPECT_EQ(d.fOutxCtsFlow, 0u);
    EXPECT_EQ(d.fRtsControl, RTS_CONTROL_ENABLE);
    EXPECT_EQ(d.fDtrControl, DTR_CONTROL_DISABLE);
}

// A device that adjusts what it is given (a pty keeps 8 data bits, no parity) must not cost
// the applied record its fields; a later change by someone else must show.
TEST(MergeDeviceChanges, KeepsWhatTheDeviceAdjustedAndTakesWhatChangedSince) {
    // applied is what was asked for, asSet what the device reported right after applying it (8
    // bits, no parity, as a pty keeps), and now what it reports later.
    DCB applied;
    applied.ByteSize = 7;
    applied.Parity = EVENPARITY;
    applied.BaudRate = 57600;
    applied.XonLim = 10;
    DCB asSet = applied;
    asSet.ByteSize = 8;
    asSet.Parity = NOPARITY;
    DCB now = asSet;
    // With now equal to asSet nothing changed since the apply, so the applied 7-bit even-parity
    // record returns whole, XonLim included.
    EXPECT_EQ(MergeDeviceChanges(applied, asSet, now), applied);

    now.BaudRate = 9600;
    now.StopBits = TWOSTOPBITS;
    now.fOutX = 1;
    now.fDtrControl = DTR_CONTROL_ENABLE;
    DCB expected = applied;
    expected.BaudRate = 9600;
    expected.StopBits = TWOSTOPBITS;
    expected.fOutX = 1;
    expected.fDtrControl = DTR_CONTROL_ENABLE;
    // Fields where now differs from asSet take now's values; ByteSize and Parity, unchanged since
    // asSet, keep the applied 7 and EVENPARITY.
    EXPECT_EQ(MergeDeviceChanges(applied, asSet, now), expected);
}

TEST(StandardSpeed, KnowsTheUsualRatesOnly) {
    // StandardSpeed yields a Bxxx constant only for rates that have one; 250000 has none.
    EXPECT_EQ(StandardSpeed(19200), std::optional<speed_t>(B19200));
    EXPECT_EQ(StandardSpeed(921600), std::optional<speed_t>(B921600));
    EXPECT_EQ(StandardSpeed(250000), std::nullopt);
    EXPECT_EQ(SpeedToBaud(B57600), 57600u);
    // B0 converts to 0, the rate that LineStateToDcb treats as unknown and leaves the stored one
    // for.
    EXPECT_EQ(SpeedToBaud(B0), 0u);
}

}  // namespace
}  // namespace tessaro
