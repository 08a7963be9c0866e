#include "update/frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "update/download_frames.h"

namespace tessaro::update {

size_t CFrameAssembler::Append(const uint8_t* bytes, size_t count) {
    const size_t take = std::min(count, Space());
    if (take > 0) std::memcpy(m_rxFrame.data() + m_nRxFrameLen, bytes, take);
    m_nRxFrameLen += take;
    return take;
}

void CFrameAssembler::DropFront(size_t count) {
    count = std::min(count, m_nRxFrameLen);
    std::memmove(m_rxFrame.data(), m_rxFrame.data() + count, m_nRxFrameLen - count);
    m_nRxFrameLen -= count;
}

bool CFrameAssembler::NextFrame(AnswerFrame& out) {
    const uint8_t* buf = m_rxFrame.data();
    const size_t n = m_nRxFrameLen;
    // The first STX whose frame is still incomplete: the answer may be on its way. A later
    // STX that already closes a good frame wins over it, since then the earlier one was noise.
    size_t firstPending = n;
    for (size_t q = 0; q < n; ++q) {
        if (buf[q] != STX) continue;
        if (q + 1 >= n) {
            firstPending = std::min(firstPending, q);
            break;
        }
        const size_t len = buf[q + 1];
        if (len == 0) continue;  // no CMD: cannot be a frame
        const size_t total = len + 4;
        if (q + total > n) {
            firstPending = std::min(firstPending, q);
            continue;
        }
        const bool good = buf[q + total - 1] == ETX && FrameCheck(buf + q + 2, len + 1) == 0;
        if (!good) continue;
        out.cmd = buf[q + 2];
        out.restLength = len;
        std::memcpy(out.rest.data(), buf + q + 3, len);
        DropFront(q + total);
        return true;
    }
    DropFront(firstPending);
    return false;
}

}  // namespace tessaro::update
