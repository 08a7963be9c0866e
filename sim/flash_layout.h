#pragma once
// The flash of the two microcontrollers the reader is built with, and the regions an
// update may fill. Shared by the simulated bootloader and the sample-image generator.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quenda_sim {

enum class Target { F401, L452 };

inline constexpr uint32_t kFlashBase = 0x08000000;
inline constexpr uint32_t kApplicationBase = 0x08010000;

struct FlashGeometry {
    uint32_t size = 0;                // bytes from kFlashBase
    std::vector<uint32_t> unitSizes;  // erase units in address order: sectors or pages
};

FlashGeometry GeometryOf(Target target);

// Where an application or a bootloader image lives, and where its CRC entry goes.
struct ImageRegion {
    uint32_t base = 0;       // first byte; the 16-byte record here is programmed last
    uint32_t end = 0;        // one past the last byte; the CRC fills end-4 .. end-1
    uint32_t crcEntry = 0;   // address of the CRC entry (4 or 8 bytes, ends at `end`)
    uint32_t fillLimit = 0;  // short records ending below this are padded to 16 bytes
};

ImageRegion RegionOf(Target target, bool bootloader);

std::optional<Target> ParseTarget(std::string_view text);
const char* TargetName(Target target);

}  // namespace quenda_sim
