// Micro-benchmarks of the work the updater and the console do per byte and per line:
//   - parsing a full-region STM32F401 application image with its CRC, and the CRC alone;
//   - building program frames, text and raw;
//   - the console's line processing at a sustained line rate, with the log at its cap;
//   - the 5 ms pause of the download's turns.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/event.h"
#include "update/download_frames.h"
#include "update/hex_image.h"

namespace {

using namespace tessaro::update;

// The largest application image for the STM32F401 in 16-byte records: from the image base
// up to the CRC entry, 458748 bytes (448 KiB less the CRC word), as quenda-hexgen writes it.
std::string FullRegionImage() {
    constexpr uint32_t kBase = 0x08010000;
    constexpr uint32_t kEnd = 0x0807FFFC;
    std::string text;
    text.reserve(1400000);
    char line[64];
    uint32_t upper = 0xFFFFFFFF;
    uint32_t seed = 1;
    for (uint32_t address = kBase; address < kEnd; address += 16) {
        if ((address >> 16) != upper) {
            upper = address >> 16;
            const unsigned sum = (0x02 + 0x04 + (upper >> 8) + (upper & 0xFF)) & 0xFF;
            std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, (0x100 - sum) & 0xFF);
            text += line;
        }
        const unsigned count = std::min<uint32_t>(16, kEnd - address);
        unsigned sum = count + ((address >> 8) & 0xFF) + (address & 0xFF);
        int at = std::snprintf(line, sizeof line, ":%02X%04X00", count, address & 0xFFFF);
        for (unsigned i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned b = (seed >> 16) & 0xFF;
            sum += b;
            at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02X", b);
        }
        std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    text += ":00000001FF\n";
    return text;
}

void BM_ParseFullRegionImage(benchmark::State& state) {
    const std::string text = FullRegionImage();
    CHexImage image;
    for (auto _ : state) {
        const int result = image.ParseHexImage(text.data(), text.size());
        if (result != HEX_OK) state.SkipWithError("the image did not parse");
        benchmark::DoNotOptimize(image.m_dwCrc);
    }
    state.counters["records"] = image.m_nRecords;
    state.counters["image_KiB"] = static_cast<double>(image.DataSize()) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.DataSize());
}
BENCHMARK(BM_ParseFullRegionImage)->Unit(benchmark::kMillisecond);

void BM_ImageCrcOnly(benchmark::State& state) {
    std::vector<uint8_t> bytes(458748);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    for (auto _ : state) benchmark::DoNotOptimize(UpdateImageCrc(bytes.data(), bytes.size(), 0xFFFFFFFFu));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ImageCrcOnly)->Unit(benchmark::kMillisecond);

// 10 000 program frames of 16 bytes, as the download builds one per entry.
template <bool kRaw>
void BM_Build10000ProgramFrames(benchmark::State& state) {
    uint8_t data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0x30 + i * 11);
    FrameBuffer frame{};
    for (auto _ : state) {
        size_t total = 0;
        for (uint32_t i = 0; i < 10000; ++i) {
            const uint32_t address = 0x08010000 + 16 * i;
            total += kRaw ? BuildProgramBinary(frame, address, data, sizeof data)
                          : BuildProgramText(frame, address, data, sizeof data);
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["frames_per_s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_Build10000ProgramFrames, false)->Name("BM_Build10000ProgramFrames/text")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Build10000ProgramFrames, true)->Name("BM_Build10000ProgramFrames/raw")->Unit(benchmark::kMicrosecond);

// One answer line a pass, the log held at its 7680-character cap, so every line cuts the
// log's head. The window shows the texts after every line (argument 1) or after every
// 100 lines when it falls behind (argument 100); its share is part of the time.
void BM_ProcessRxLineAtTheCap(benchmark::State& state) {
    const int displayEvery = static_cast<int>(state.range(0));
    tessaro::CConsole console(nullptr);
    console.m_bLogProcessingTime = state.range(1) != 0;
    const char line[] = "QUENDA Z5 V2.14 RD 0005 AAAAAAAA";
    // enough lines to fill the log twice over: from here on every line cuts its head
    for (size_t i = 0; i < 2 * tessaro::kReceiveLogLimit / sizeof line; ++i) console.ProcessRxLine(line);
    console.OnRxLine();
    int sinceDisplay = 0;
    for (auto _ : state) {
        console.ProcessRxLine(line);
        if (++sinceDisplay == displayEvery) {
            benchmark::DoNotOptimize(console.OnRxLine());
            sinceDisplay = 0;
        }
    }
    // should never pass the cap; with the time prefix on, it does (docs/performance.md)
    state.counters["log_chars"] = static_cast<double>(console.ReceiveLog().size());
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessRxLineAtTheCap)
    ->ArgNames({"display_every", "log_time"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 0})
    ->Unit(benchmark::kMicrosecond);

// The timed wait behind every pause the download prescribes (5 ms per turn and the rest):
// what it costs beyond the 5 ms asked for is paid on every frame of an update.
void BM_Pause5ms(benchmark::State& state) {
    const tessaro::platform::Event never{std::string()};
    for (auto _ : state) benchmark::DoNotOptimize(never.Wait(5));
}
BENCHMARK(BM_Pause5ms)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
