// quenda-hexgen: writes a sample update image in Intel HEX for the simulated reader.
//
// The image starts at the region's base with a 16-byte record (the loader holds that one
// back and programs it last), uses upper-case digits and extended linear address records,
// and lays its records so that none but the very last is shorter than 16 bytes and none
// crosses a 64 KiB boundary: the loader pads short records to 16 bytes, and padding in
// the middle of an image would no longer match the flash when it is verified.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/crc32_mpeg2.h"
#include "sim/flash_layout.h"

namespace {

using quenda_sim::ImageRegion;
using quenda_sim::Target;

struct Options {
    Target target = Target::F401;
    bool bootloader = false;
    uint32_t size = 0;
    unsigned recordLen = 16;
    uint64_t seed = 1;
    std::string output;
};

struct Piece {
    uint32_t address;
    uint32_t length;
};

const char kUsage[] =
    "usage: quenda-hexgen --target f401|l452 --size BYTES [--record-len N] [--bootloader]\n"
    "                     [--seed N] -o FILE\n";

bool ParseUnsigned(const char* text, uint64_t max, uint64_t* value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (*text == '\0' || *end != '\0' || errno != 0 || v > max || text[0] == '-') return false;
    *value = v;
    return true;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    bool haveSize = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool last = i + 1 >= argc;
        uint64_t v = 0;
        if (arg == "--bootloader") {
            o->bootloader = true;
        } else if (last) {
            std::fprintf(stderr, "quenda-hexgen: %s needs a value\n", arg.c_str());
            return false;
        } else if (arg == "--target") {
            const auto t = quenda_sim::ParseTarget(argv[++i]);
            if (!t) return false;
            o->target = *t;
        } else if (arg == "--size" && ParseUnsigned(argv[++i], 0xFFFFFFFF, &v)) {
            o->size = static_cast<uint32_t>(v);
            haveSize = true;
        } else if (arg == "--record-len" && ParseUnsigned(argv[++i], 255, &v) && v > 0) {
            o->recordLen = static_cast<unsigned>(v);
        } else if (arg == "--seed" && ParseUnsigned(argv[++i], UINT64_MAX, &v)) {
            o->seed = v;
        } else if (arg == "-o") {
            o->output = argv[++i];
        } else {
            std::fprintf(stderr, "quenda-hexgen: bad argument %s\n", arg.c_str());
            return false;
        }
    }
    return haveSize && !o->output.empty();
}

// Splits one stretch within a 64 KiB segment into records of at most `maxLen` bytes, none
// shorter than 16 unless `mayEndShort` and it is the last one.
std::vector<uint32_t> SplitStretch(uint32_t length, uint32_t maxLen, bool mayEndShort) {
    std::vector<uint32_t> pieces;
    for (uint32_t left = length; left > 0;) {
        const uint32_t take = left < maxLen ? left : maxLen;
        pieces.push_back(take);
        left -= take;
    }
    if (maxLen < 16 || mayEndShort || pieces.back() >= 16) return pieces;
    // Spread evenly instead: with k records each gets length/k, which is at least 16.
    const uint32_t k = (length + maxLen - 1) / maxLen;
    pieces.assign(k, length / k);
    for (uint32_t i = 0; i < length % k; ++i) ++pieces[i];
    return pieces;
}

bool PlanRecords(const Options& o, const ImageRegion& region, std::vector<Piece>* plan,
                 std::string* error) {
    plan->push_back({region.base, 16});
    uint32_t at = region.base + 16;
    const uint32_t end = region.base + o.size;
    while (at < end) {
        const uint32_t segmentEnd = (at & 0xFFFF0000u) + 0x10000u;
        const uint32_t stretchEnd = end < segmentEnd ? end : segmentEnd;
        for (uint32_t len : SplitStretch(stretchEnd - at, o.recordLen, stretchEnd == end)) {
            plan->push_back({at, len});
            at += len;
        }
    }
    // A short last record is padded to 16 bytes below the fill limit; the padding must not
    // reach into the CRC entry.
    const Piece& tail = plan->back();
    if (tail.length < 16 && tail.address + 16 < region.fillLimit &&
        tail.address + 16 > region.crcEntry) {
        *error = "the last record would be padded into the CRC entry; choose another size";
        return false;
    }
    return true;
}

std::vector<uint8_t> SampleData(uint32_t size, uint64_t seed) {
    std::vector<uint8_t> data(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    for (uint8_t& b : data) {  // xorshift64*
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        b = static_cast<uint8_t>((x * 0x2545F4914F6CDD1Dull) >> 56);
    }
    return data;
}

std::string Record(uint8_t type, uint16_t offset, const uint8_t* data, size_t count) {
    std::string line = ":";
    char buf[8];
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum = static_cast<uint8_t>(sum + b);
    };
    put(static_cast<uint8_t>(count));
    put(static_cast<uint8_t>(offset >> 8));
    put(static_cast<uint8_t>(offset));
    put(type);
    for (size_t i = 0; i < count; ++i) put(data[i]);
    put(static_cast<uint8_t>(0x100 - sum));
    return line + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const ImageRegion region = quenda_sim::RegionOf(o.target, o.bootloader);
    const uint32_t maxSize = region.crcEntry - region.base;
    if (o.size < 16 || o.size > maxSize) {
        std::fprintf(stderr,
                     "quenda-hexgen: the size must lie between 16 and %" PRIu32
                     " bytes for this region\n",
                     maxSize);
        return 2;
    }
    if (o.recordLen < 16) {
        std::fprintf(stderr,
                     "quenda-hexgen: warning: records under 16 bytes are padded by the "
                     "loader; this image will not verify\n");
    }
    std::vector<Piece> plan;
    std::string error;
    if (!PlanRecords(o, region, &plan, &error)) {
        std::fprintf(stderr, "quenda-hexgen: %s\n", error.c_str());
        return 2;
    }
    const std::vector<uint8_t> data = SampleData(o.size, o.seed);

    std::string text;
    uint32_t upper = 0xFFFFFFFF;
    for (const Piece& p : plan) {
        if ((p.address >> 16) != upper) {
            upper = p.address >> 16;
            const uint8_t ela[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
            text += Record(0x04, 0, ela, 2);
        }
        text += Record(0x00, static_cast<uint16_t>(p.address), &data[p.address - region.base],
                       p.length);
    }
    const uint32_t entry = region.base | 0x101;  // a Thumb entry point, as linkers write it
    const uint8_t start[4] = {static_cast<uint8_t>(entry >> 24), static_cast<uint8_t>(entry >> 16),
                              static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)};
    text += Record(0x05, 0, start, 4);
    text += ":00000001FF\n";

    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "quenda-hexgen: cannot write %s: %s\n", o.output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // What the loader will compute: each record as it stores it, short ones padded to 16
    // bytes below the fill limit.
    std::vector<uint8_t> stored;
    for (const Piece& p : plan) {
        const auto* first = &data[p.address - region.base];
        stored.insert(stored.end(), first, first + p.length);
        if (p.length < 16 && p.address + 16 < region.fillLimit)
            stored.resize(stored.size() + 16 - p.length, 0xFF);
    }
    std::printf("%s: %" PRIu32 " bytes at 0x%08" PRIX32 " in %zu records, image CRC 0x%08" PRIX32
                ", verify end 0x%08" PRIX32 "\n",
                o.output.c_str(), o.size, region.base, plan.size(),
                quenda_sim::Crc32Mpeg2(stored.data(), stored.size()),
                static_cast<uint32_t>(region.base + stored.size()));
    return 0;
}
