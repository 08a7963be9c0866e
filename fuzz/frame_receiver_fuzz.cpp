// The bootloader's answers arrive in whatever pieces the line and the kernel make of them,
// with noise around them. The receiver takes what is queued, at most 511 bytes a read,
// into the frame assembler and evaluates after each read; this target does the same.
//
// Input: byte 0 chooses the mode, byte 1 seeds the piece sizes, the rest is the stream.
//   even mode: the stream as it is; whatever comes out must be a well-formed frame.
//   odd mode:  the stream is turned into noise without STX, one good answer frame (ETX
//              bytes allowed inside), and a tail; that frame must come out first, whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "update/download_frames.h"
#include "update/frame_assembler.h"

namespace {

using tessaro::update::AnswerFrame;
using tessaro::update::CFrameAssembler;
using tessaro::update::ETX;
using tessaro::update::FrameCheck;
using tessaro::update::STX;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "frame receiver broke its promise: %s\n", what);
    std::abort();
}

// The piece sizes a line might deliver: mostly small, sometimes more than one read takes.
class Pieces {
public:
    explicit Pieces(uint8_t seed) : m_state(seed * 2654435761u + 1u) {}
    size_t Next() {
        m_state = m_state * 1103515245u + 12345u;
        const uint32_t r = m_state >> 16;
        return (r & 7) == 0 ? 1 + r % 700 : 1 + r % 24;
    }

private:
    uint32_t m_state;
};

// As the receiver's pass: a read of at most 511 bytes, appended as far as it fits, every
// complete frame taken out after each append.
std::vector<AnswerFrame> Receive(const std::vector<uint8_t>& stream, uint8_t seed) {
    constexpr size_t kMaxRead = 511;
    CFrameAssembler assembler;
    std::vector<AnswerFrame> frames;
    Pieces pieces(seed);
    size_t at = 0;
    while (at < stream.size()) {
        const size_t piece = std::min(pieces.Next(), stream.size() - at);
        // one piece may need several reads
        for (size_t end = at + piece; at < end;) {
            const size_t read = std::min(kMaxRead, end - at);
            size_t taken = 0;
            while (taken < read) {
                const size_t appended = assembler.Append(stream.data() + at + taken, read - taken);
                taken += appended;
                AnswerFrame frame;
                while (assembler.NextFrame(frame)) {
                    frames.push_back(frame);
                    if (frames.size() > stream.size()) Broken("more frames than bytes");
                }
                if (assembler.Size() > CFrameAssembler::kCapacity) Broken("the buffer grew past its capacity");
                // a full buffer always has a complete or a hopeless frame at its front
                if (appended == 0 && assembler.Space() == 0) Broken("a full buffer that nothing drains");
                if (appended == 0) assembler.Clear();
            }
            at += read;
        }
    }
    return frames;
}

void CheckWellFormed(const AnswerFrame& f) {
    if (f.restLength < 1 || f.restLength > 255) Broken("a frame without a check byte or longer than LEN allows");
    uint8_t check = f.cmd;
    for (size_t i = 0; i < f.restLength; ++i) check ^= f.rest[i];
    if (check != 0) Broken("a frame whose check byte does not match");
}

uint8_t NotStx(uint8_t b) { return b == STX ? static_cast<uint8_t>(0x82) : b; }

// Noise without STX, then one good frame whose bytes contain no STX either (so no frame
// can begin inside it), then the tail as it is.
void GoodFrameAmidNoise(const uint8_t* data, size_t size, uint8_t seed) {
    if (size < 3) return;
    const size_t noiseLength = std::min<size_t>(data[0], size - 2);
    const uint8_t cmd = NotStx(data[1]);
    const uint8_t* rest = data + 2 + noiseLength;
    const size_t restSize = size - 2 - noiseLength;
    const size_t payloadLength = restSize == 0 ? 0 : std::min<size_t>(rest[0], std::min<size_t>(restSize - 1, 254));

    std::vector<uint8_t> payload;
    for (size_t i = 0; i < payloadLength; ++i) payload.push_back(NotStx(rest[1 + i]));
    if (payload.size() + 1 == STX) payload.push_back(0x41);  // LEN 2 would read as an STX
    uint8_t check = FrameCheck(&cmd, 1) ^ (payload.empty() ? 0 : FrameCheck(payload.data(), payload.size()));
    if (check == STX) {
        // change the last payload byte so that neither it nor the check byte is an STX
        if (payload.empty()) Broken("the command byte was an STX");
        const uint8_t flip = payload.back() == 0x03 ? 0x04 : 0x01;
        payload.back() ^= flip;
        check ^= flip;
    }

    std::vector<uint8_t> stream;
    for (size_t i = 0; i < noiseLength; ++i) stream.push_back(NotStx(data[2 + i]));
    const size_t frameStart = stream.size();
    stream.push_back(STX);
    stream.push_back(static_cast<uint8_t>(payload.size() + 1));  // LEN: CMD and payload
    stream.push_back(cmd);
    stream.insert(stream.end(), payload.begin(), payload.end());
    stream.push_back(check);
    stream.push_back(ETX);
    const size_t frameEnd = stream.size();
    // the tail: what the length byte and the payload did not use
    stream.insert(stream.end(), rest + std::min(restSize, 1 + payloadLength), rest + restSize);

    const std::vector<AnswerFrame> frames = Receive(stream, seed);
    for (const AnswerFrame& f : frames) CheckWellFormed(f);
    if (frames.empty()) Broken("a good frame after noise was not found");
    const AnswerFrame& first = frames.front();
    if (first.cmd != cmd || first.restLength != frameEnd - frameStart - 4 ||
        !std::equal(first.rest.begin(), first.rest.begin() + static_cast<long>(first.restLength),
                    stream.begin() + static_cast<long>(frameStart + 3)))
        Broken("the first frame out is not the good frame that went in");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint8_t seed = data[1];
    if (mode % 2 == 0) {
        const std::vector<uint8_t> stream(data + 2, data + size);
        for (const AnswerFrame& f : Receive(stream, seed)) CheckWellFormed(f);
    } else {
        GoodFrameAmidNoise(data + 2, size - 2, seed);
    }
    return 0;
}
