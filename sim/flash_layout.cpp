/*
 * Maps each target to its erase units and image regions. Only F401 is checked for; any other
 * target gets the L452 values.
 */
#include "sim/flash_layout.h"

namespace quenda_sim {

FlashGeometry GeometryOf(Target target) {
    FlashGeometry g;
    if (target == Target::F401) {
        constexpr uint32_t kKiB = 1024;
        // Four 16 KiB, one 64 KiB and three 128 KiB sectors make 512 KiB, which matches the
        // 0x08080000 application end below.
        g.unitSizes = {16 * kKiB, 16 * kKiB,  16 * kKiB,  16 * kKiB,
                       64 * kKiB, 128 * kKiB, 128 * kKiB, 128 * kKiB};
    } else {
        g.unitSizes.assign(128, 2048);
    }
    for (uint32_t s : g.unitSizes) g.size += s;
    return g;
}

ImageRegion RegionOf(Target target, bool bootloader) {
    const bool f401 = target == Target::F401;
    ImageRegion r;
    r.base = bootloader ? kFlashBase : kApplicationBase;
    r.end = bootloader ? 0x08004000 : (f401 ? 0x08080000 : 0x08040000);
    // The CRC entry is the last 4 bytes on F401 and the last 8 on L452, in the bootloader region
    // as well.
    r.crcEntry = r.end - (f401 ? 4 : 8);
    r.fillLimit = f401 ? 0x0807FFFC : 0x0803FFFC;
    return r;
}

std::optional<Target> ParseTarget(std::string_view text) {
    if (text == "f401" || text == "F401") return Target::F401;
    if (text == "l452" || text == "L452") return Target::L452;
    return std::nullopt;
}

const char* TargetName(Target target) { return target == Target::F401 ? "F401" : "L452"; }

}  // namespace quenda_sim
