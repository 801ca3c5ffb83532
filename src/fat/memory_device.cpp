// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/memory_device.h"

#include <cstring>

namespace velmorak::fat {

// Serves a volume from a byte vector that sits with its change count in one shared block.
// OpenReader hands out a read-only device on the same block, so readers see later writes and
// replacements, and the bytes live until the last device is gone.
MemoryDevice::MemoryDevice(std::vector<uint8_t> bytes, bool read_only)
    : shared_(std::make_shared<Shared>(Shared{std::move(bytes), 0})), read_only_(read_only) {}

DeviceStatus MemoryDevice::ReadAt(uint64_t offset, void* buffer, size_t bytes) const {
    if (!InsideDevice(size(), offset, bytes)) return {EIO};
    // An empty transfer may come with a null buffer, which memcpy does not allow even for length
    // 0.
    if (bytes > 0) std::memcpy(buffer, shared_->bytes.data() + offset, bytes);
    return kDeviceDone;
}

DeviceStatus MemoryDevice::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    // Counted before the checks, so that a refused write moves the number too.
    ++shared_->changes;
    if (read_only_) return {EROFS};
    if (!InsideDevice(size(), offset, bytes)) return {EIO};
    if (bytes > 0) std::memcpy(shared_->bytes.data() + offset, buffer, bytes);
    return kDeviceDone;
}

std::unique_ptr<VolumeDevice> MemoryDevice::OpenReader() const {
    return std::unique_ptr<VolumeDevice>(new MemoryDevice(shared_, true));
}

bool MemoryDevice::Replace(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != shared_->bytes.size()) return false;
    ++shared_->changes;
    if (!bytes.empty()) std::memcpy(shared_->bytes.data(), bytes.data(), bytes.size());
    return true;
}

}  // namespace velmorak::fat
