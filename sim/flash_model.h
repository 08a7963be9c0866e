#pragma once
// The reader's flash as the bootloader sees it: erase units, bytes that can be programmed
// once after an erase, and an optional file that keeps the contents across runs. The file
// is mapped shared, so every change is visible to readers of the file at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/flash_layout.h"

namespace quenda_sim {

class FlashModel {
  public:
    FlashModel() = default;
    FlashModel(const FlashModel&) = delete;
    FlashModel& operator=(const FlashModel&) = delete;
    ~FlashModel();

    // Sets up an erased flash of the target's size, backed by `file` when it is not empty
    // (created erased when missing; an existing file must have the flash's size).
    bool Open(Target target, const std::string& file, std::string* error);

    // Erases `count` units starting at unit `first`; false when that runs past the flash.
    bool Erase(unsigned first, unsigned count);

    enum class ProgramResult { kOk, kOutOfRange, kNotErased };
    // All or nothing: a byte may only change when it is erased (0xFF); writing the value a
    // byte already holds is harmless, so a repeated frame after a lost answer succeeds.
    ProgramResult Program(uint32_t address, const uint8_t* data, size_t count);

    // CRC-32/MPEG-2 over [start, end), or nothing when the range is empty or outside.
    std::optional<uint32_t> Crc(uint32_t start, uint32_t end) const;
    std::optional<uint32_t> ReadWordMsbFirst(uint32_t address) const;

    uint32_t Size() const { return size_; }
    unsigned UnitCount() const { return static_cast<unsigned>(geometry_.unitSizes.size()); }

  private:
    bool Contains(uint32_t address, size_t count) const;

    FlashGeometry geometry_;
    uint32_t size_ = 0;
    uint8_t* bytes_ = nullptr;
    std::vector<uint8_t> memory_;  // when no file backs the flash
    void* mapping_ = nullptr;
};

}  // namespace quenda_sim
