/*
 * Holds the simulated flash either in a heap vector or in a shared file mapping, and reaches both
 * through the one pointer bytes_. Open must succeed before any other call, because bytes_ stays
 * null until then. Program, Crc and ReadWordMsbFirst take absolute addresses counted from
 * kFlashBase, while Erase takes unit indexes from the target geometry. A mapping is flushed and
 * unmapped on destruction.
 */
#include "sim/flash_model.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/crc32_mpeg2.h"

namespace quenda_sim {
namespace {

std::string Reason(const std::string& what, const std::string& file) {
    return what + " " + file + ": " + std::strerror(errno);
}

// Writes `size` erased bytes from offset 0, retrying after EINTR and carrying on after short
// writes. A write of zero bytes counts as failure, so the loop cannot spin forever.
bool FillErased(int fd, uint32_t size) {
    std::vector<uint8_t> erased(size, 0xFF);
    size_t done = 0;
    while (done < erased.size()) {
        const ssize_t n =
            pwrite(fd, erased.data() + done, erased.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FlashModel::~FlashModel() {
    if (mapping_ != nullptr) {
        msync(mapping_, size_, MS_SYNC);
        munmap(mapping_, size_);
    }
}

bool FlashModel::Open(Target target, const std::string& file, std::string* error) {
    geometry_ = GeometryOf(target);
    size_ = geometry_.size;
    // With no file, the contents live only for this run.
    if (file.empty()) {
        memory_.assign(size_, 0xFF);
        bytes_ = memory_.data();
        return true;
    }
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = Reason("cannot open flash file", file);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    // An empty file is filled erased. Any size other than the flash's is refused; the file is
    // never grown or truncated.
    if (ok && st.st_size == 0) {
        ok = FillErased(fd, size_);
        if (!ok) *error = Reason("cannot fill flash file", file);
    } else if (ok && st.st_size != static_cast<off_t>(size_)) {
        *error = "flash file " + file + " has " + std::to_string(st.st_size) + " bytes; the " +
                 TargetName(target) + " flash has " + std::to_string(size_);
        ok = false;
    } else if (!ok) {
        *error = Reason("cannot read flash file", file);
    }
    if (ok) {
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
            *error = Reason("cannot map flash file", file);
            ok = false;
        } else {
            mapping_ = m;
            bytes_ = static_cast<uint8_t*>(m);
        }
    }
    // Runs on every path once open succeeded. The mapping stays valid after the descriptor is
    // closed.
    close(fd);
    return ok;
}

bool FlashModel::Erase(unsigned first, unsigned count) {
    // Compared as count against the units left, so the sum first + count is never formed. For
    // example, first 126 with count 3 on the 128-unit L452 gives 3 > 2 and is refused.
    if (count == 0 || first >= UnitCount() || count > UnitCount() - first) return false;
    uint32_t offset = 0;
    // The offset and length are sums of unit sizes. For example, F401 unit 4 starts after four 16
    // KiB sectors, at offset 0x10000, and is 64 KiB long.
    for (unsigned i = 0; i < first; ++i) offset += geometry_.unitSizes[i];
    uint32_t length = 0;
    for (unsigned i = first; i < first + count; ++i) length += geometry_.unitSizes[i];
    std::memset(bytes_ + offset, 0xFF, length);
    return true;
}

bool FlashModel::Contains(uint32_t address, size_t count) const {
    if (address < kFlashBase) return false;
    // Done in 64 bits, so an address near 0xFFFFFFFF plus a count cannot wrap around and pass the
    // check.
    const uint64_t offset = address - kFlashBase;
    return offset + count <= size_;
}

FlashModel::ProgramResult FlashModel::Program(uint32_t address, const uint8_t* data, size_t count) {
    if (count == 0) return ProgramResult::kOk;
    if (!Contains(address, count)) return ProgramResult::kOutOfRange;
    uint8_t* target = bytes_ + (address - kFlashBase);
    // Every byte is checked before any is written, so a refused program leaves the flash
    // unchanged.
    for (size_t i = 0; i < count; ++i) {
        if (target[i] != 0xFF && target[i] != data[i]) return ProgramResult::kNotErased;
    }
    std::memcpy(target, data, count);
    return ProgramResult::kOk;
}

std::optional<uint32_t> FlashModel::Crc(uint32_t start, uint32_t end) const {
    if (end <= start || !Contains(start, end - start)) return std::nullopt;
    return Crc32Mpeg2(bytes_ + (start - kFlashBase), end - start);
}

std::optional<uint32_t> FlashModel::ReadWordMsbFirst(uint32_t address) const {
    if (!Contains(address, 4)) return std::nullopt;
    const uint8_t* p = bytes_ + (address - kFlashBase);
    // p[0] is the most significant byte, so the bytes 12 34 56 78 give 0x12345678.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace quenda_sim
