/*
 * Checks the frame builders against fixed byte sequences and their size limits, then feeds
 * CFrameAssembler answer bytes whole or in small pieces to show how it finds frames. The helpers
 * build answers in the layout the builders use: STX, a LEN counting the command byte plus payload,
 * the command, the payload, a check byte from FrameCheck over command and payload, and ETX. Feed
 * hands bytes to Append and drains NextFrame after every Append, so tests can vary how the stream
 * is split and whether the assembler has room.
 */
#include "update/download_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "update/frame_assembler.h"

namespace tessaro::update {
namespace {

std::vector<uint8_t> Frame(const FrameBuffer& buf, size_t length) {
    // Copies only the first `length` bytes, the count the builder returned, out of the fixed-size
    // buffer.
    return std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<long>(length));
}

TEST(DownloadFrames, TheDocumentedExamplesByteForByte) {
    FrameBuffer f{};
    // Each short command is five bytes: STX, LEN 1, the command, a check byte equal to the
    // command, and ETX.
    EXPECT_EQ(Frame(f, BuildShortCommand(f, CMD_SYNC)), (std::vector<uint8_t>{0x02, 0x01, 0x06, 0x06, 0x03}));
    EXPECT_EQ(Frame(f, BuildShortCommand(f, CMD_IDENTIFY)), (std::vector<uint8_t>{0x02, 0x01, 0xAC, 0xAC, 0x03}));
    EXPECT_EQ(Frame(f, BuildShortCommand(f, CMD_START_APPLICATION)),
              (std::vector<uint8_t>{0x02, 0x01, 0xA4, 0xA4, 0x03}));
    // Erase values travel as two hex digits each, so 4 and 4 become "0404" and LEN is 5.
    EXPECT_EQ(Frame(f, BuildErase(f, 4, 4)),
              (std::vector<uint8_t>{0x02, 0x05, 0xA1, 0x30, 0x34, 0x30, 0x34, 0xA1, 0x03}));
    const uint8_t data[] = {0x12, 0xAB};
    // LEN 0x0D is 13: the command, eight hex digits of the address 0x08010010 and four digits for
    // the two data bytes.
    EXPECT_EQ(Frame(f, BuildProgramText(f, 0x08010010, data, 2)),
              (std::vector<uint8_t>{0x02, 0x0D, 0xA9, 0x30, 0x38, 0x30, 0x31, 0x30, 0x30, 0x31, 0x30, 0x31,
                                    0x32, 0x41, 0x42, 0xA1, 0x03}));
    // The raw form carries the address as four big-endian bytes and the data unchanged, so LEN is
    // 7 for the same two bytes.
    EXPECT_EQ(Frame(f, BuildProgramBinary(f, 0x08010010, data, 2)),
              (std::vector<uint8_t>{0x02, 0x07, 0xA6, 0x08, 0x01, 0x00, 0x10, 0x12, 0xAB, 0x06, 0x03}));
}

TEST(DownloadFrames, VerifyCarriesBothAddressesAsHexText) {
    FrameBuffer f{};
    const size_t n = BuildVerify(f, 0x08010000, 0x08012710);
    // 21 bytes are STX, LEN 17 (the command plus two 8-digit addresses), those 17 bytes, the check
    // byte over them and ETX.
    ASSERT_EQ(n, 21u);
    EXPECT_EQ(f[1], 17);
    EXPECT_EQ(std::string(f.begin() + 3, f.begin() + 19), "0801000008012710");
    EXPECT_EQ(f[19], FrameCheck(f.data() + 2, 17));
    EXPECT_EQ(f[20], ETX);
}

TEST(DownloadFrames, ProgramFramesStopAtTheFrameLimit) {
    FrameBuffer f{};
    std::vector<uint8_t> data(247, 0x5A);
    const size_t text = BuildProgramText(f, 0x08010000, data.data(), 121);
    // 121 bytes make LEN 9 + 242 = 251 and 255 bytes in all; 122 would make 257, so the builder
    // returns 0.
    EXPECT_EQ(text, 255u);
    EXPECT_EQ(f[1], 9 + 2 * 121);
    EXPECT_EQ(BuildProgramText(f, 0x08010000, data.data(), 122), 0u);
    const size_t raw = BuildProgramBinary(f, 0x08010000, data.data(), 246);
    // 246 raw bytes make LEN 251 and 255 bytes in all; one byte more is refused with 0.
    EXPECT_EQ(raw, 255u);
    EXPECT_EQ(f[1], 5 + 246);
    EXPECT_EQ(BuildProgramBinary(f, 0x08010000, data.data(), 247), 0u);
}

TEST(DownloadFrames, EraseRefusesValuesThatDoNotFitTwoDigits) {
    FrameBuffer f{};
    // 0x80 in either place is refused with 0, while 96 and 32 are written as the hex text "60" and
    // "20".
    EXPECT_EQ(BuildErase(f, 0x80, 0), 0u);
    EXPECT_EQ(BuildErase(f, 1, 0x80), 0u);
    const size_t n = BuildErase(f, 96, 32);
    EXPECT_EQ(std::string(f.begin() + 3, f.begin() + 7), "6020");
    EXPECT_EQ(n, 9u);
}

// --- The receiver's frame assembly ---

std::vector<AnswerFrame> Feed(CFrameAssembler& rx, const std::vector<uint8_t>& bytes, size_t piece = 0) {
    // Splits the input into pieces of `piece` bytes, or one piece when 0; Append may take fewer
    // bytes than offered when the assembler is full, so the inner loop repeats, draining finished
    // frames after each Append to make room.
    std::vector<AnswerFrame> out;
    if (piece == 0) piece = bytes.size();
    for (size_t i = 0; i < bytes.size(); i += piece) {
        const size_t n = std::min(piece, bytes.size() - i);
        size_t taken = 0;
        while (taken < n) {
            taken += rx.Append(bytes.data() + i + taken, n - taken);
            AnswerFrame f;
            while (rx.NextFrame(f)) out.push_back(f);
        }
    }
    return out;
}

std::vector<uint8_t> AnswerBytes(uint8_t cmd, const std::string& payload) {
    std::vector<uint8_t> b(payload.size() + 5);
    b[0] = STX;
    b[1] = static_cast<uint8_t>(payload.size() + 1);
    b[2] = cmd;
    std::copy(payload.begin(), payload.end(), b.begin() + 3);
    // The check covers the command and payload, LEN bytes from index 2, not STX or LEN.
    b[b.size() - 2] = FrameCheck(b.data() + 2, payload.size() + 1);
    b[b.size() - 1] = ETX;
    return b;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameAssembler, AckFrameAndTheSameWithItsCheckByteChanged) {
    CFrameAssembler rx;
    auto good = Feed(rx, {0x02, 0x01, 0x06, 0x06, 0x03});
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0].cmd, ANSWER_ACK);
    // A frame that is returned is also removed from the buffer.
    EXPECT_EQ(rx.Size(), 0u);

    // Only the check byte differs from the good ACK, and no frame comes out.
    EXPECT_TRUE(Feed(rx, {0x02, 0x01, 0x06, 0x07, 0x03}).empty());
    EXPECT_EQ(rx.Size(), 0u);  // dropped, not kept to confuse the next answer
    EXPECT_EQ(Feed(rx, {0x02, 0x01, 0x15, 0x15, 0x03}).at(0).cmd, ANSWER_NAK);
}

TEST(FrameAssembler, WrongEtxDropsTheFrame) {
    CFrameAssembler rx;
    // A wrong last byte is enough to drop the frame, and the well-formed ACK after it still comes
    // through.
    EXPECT_TRUE(Feed(rx, {0x02, 0x01, 0x06, 0x06, 0x04}).empty());
    EXPECT_EQ(Feed(rx, {0x02, 0x01, 0x06, 0x06, 0x03}).size(), 1u);
}

TEST(FrameAssembler, DataAnswerKeepsPayloadAndCheckByte) {
    CFrameAssembler rx;
    const auto bytes = AnswerBytes(ANSWER_DATA, "F401-BFH V1.2");
    auto frames = Feed(rx, bytes);
    ASSERT_EQ(frames.size(), 1u);
    // restLength equals LEN: the 13 payload characters plus the check byte, which stays as the
    // last byte of rest.
    EXPECT_EQ(frames[0].restLength, 14u);
    EXPECT_EQ(std::string(frames[0].rest.begin(), frames[0].rest.begin() + 13), "F401-BFH V1.2");
    EXPECT_EQ(frames[0].rest[13], bytes[bytes.size() - 2]);
}

// Answers that an early look at the first 0x03 would lose.
TEST(FrameAssembler, AnswersWithAnEtxByteInsideSurviveAnyPiecing) {
    // Each answer, fed whole and in 1-, 2- and 3-byte pieces, must yield exactly one frame with
    // its command and a restLength equal to its LEN.
    const std::vector<std::vector<uint8_t>> answers = {
        AnswerBytes(ANSWER_DATA, "L4"),                        // LEN = 3
        AnswerBytes(ANSWER_DATA, std::string("\x03\x03", 2)),  // 0x03 in the payload
        AnswerBytes(ANSWER_DATA, std::string("AB\x03x", 4)),
        AnswerBytes(ANSWER_ACK, ""),
    };
    for (const auto& answer : answers) {
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, answer.size()}) {
            CFrameAssembler rx;
            auto frames = Feed(rx, answer, piece);
            SCOPED_TRACE(testing::Message() << "LEN " << int(answer[1]) << " pieces of " << piece);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].cmd, answer[2]);
            EXPECT_EQ(frames[0].restLength, answer[1]);
        }
    }
}

TEST(FrameAssembler, GarbageBeforeAFrameIsSkipped) {
    struct Case {
        const char* name;
        std::vector<uint8_t> noise;
    };
    // Each noise is followed by a real ACK; a false STX, a LEN of 0 or too long, or a frame with a
    // wrong check byte must not hide that ACK, whether bytes come one at a time or 64 at once.
    const Case cases[] = {
        {"plain bytes", {0x00, 0xFF, 0x41, 0x03}},
        {"a lone STX", {0x02}},
        {"an STX with a long LEN", {0x02, 0x40, 0x11, 0x22}},
        {"an STX with LEN 0", {0x02, 0x00, 0x03}},
        {"a broken short frame", {0x02, 0x01, 0x06, 0x00, 0x03}},
    };
    const auto ack = AnswerBytes(ANSWER_ACK, "");
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{64}}) {
            CFrameAssembler rx;
            auto frames = Feed(rx, Concat(c.noise, ack), piece);
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].cmd, ANSWER_ACK);
        }
    }
}

TEST(FrameAssembler, SeveralFramesInOneRead) {
    CFrameAssembler rx;
    auto frames = Feed(rx, Concat(Concat(AnswerBytes(ANSWER_NAK, ""), AnswerBytes(ANSWER_ACK, "")),
                                  AnswerBytes(0x77, "zz")));
    // Three frames back to back in one Append come out in arrival order.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].cmd, ANSWER_NAK);
    EXPECT_EQ(frames[1].cmd, ANSWER_ACK);
    EXPECT_EQ(frames[2].cmd, 0x77);  // well-formed, its code is for the link to judge
}

TEST(FrameAssembler, LenOf0x80AndMoreIsUnsigned) {
    CFrameAssembler rx;
    const auto bytes = AnswerBytes(ANSWER_DATA, std::string(200, 'x'));
    // LEN 201 has the top bit set and must be read as 201, not as a negative count.
    ASSERT_EQ(bytes[1], 201);
    auto frames = Feed(rx, bytes, 7);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].restLength, 201u);
}

TEST(FrameAssembler, NeverHoldsMoreThanItsCapacity) {
    CFrameAssembler rx;
    std::vector<uint8_t> noise(2000, 0x55);
    // Each STX is followed by 0x55, a LEN of 85, so the assembler keeps meeting frame starts that
    // never check out.
    for (size_t i = 0; i < noise.size(); i += 97) noise[i] = STX;  // STX every so often
    auto frames = Feed(rx, Concat(noise, AnswerBytes(ANSWER_ACK, "")), 300);
    EXPECT_LE(rx.Size(), CFrameAssembler::kCapacity);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().cmd, ANSWER_ACK);
    // a plain overfill takes only what fits
    CFrameAssembler full;
    std::vector<uint8_t> many(600, 0x55);
    // Of 600 bytes offered only kCapacity are taken, after which Space is 0.
    EXPECT_EQ(full.Append(many.data(), many.size()), CFrameAssembler::kCapacity);
    EXPECT_EQ(full.Space(), 0u);
    AnswerFrame f;
    // Bytes that hold no frame are discarded rather than kept, so the buffer ends empty.
    EXPECT_FALSE(full.NextFrame(f));
    EXPECT_EQ(full.Size(), 0u);
}

}  // namespace
}  // namespace tessaro::update
