// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/memory_device.h"

#include <cstring>

namespace velmorak::fat {

MemoryDevice::MemoryDevice(std::vector<uint8_t> bytes, bool read_only)
    : bytes_(std::make_shared<std::vector<uint8_t>>(std::move(bytes))), read_only_(read_only) {}

DeviceStatus MemoryDevice::ReadAt(uint64_t offset, void* buffer, size_t bytes) const {
    if (!InsideDevice(size(), offset, bytes)) return {EIO};
    if (bytes > 0) std::memcpy(buffer, bytes_->data() + offset, bytes);
    return kDeviceDone;
}

DeviceStatus MemoryDevice::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    if (read_only_) return {EROFS};
    if (!InsideDevice(size(), offset, bytes)) return {EIO};
    if (bytes > 0) std::memcpy(bytes_->data() + offset, buffer, bytes);
    return kDeviceDone;
}

std::unique_ptr<VolumeDevice> MemoryDevice::OpenReader() const {
    return std::unique_ptr<VolumeDevice>(new MemoryDevice(bytes_, true));
}

bool MemoryDevice::Replace(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != bytes_->size()) return false;
    if (!bytes.empty()) std::memcpy(bytes_->data(), bytes.data(), bytes.size());
    return true;
}

}  // namespace velmorak::fat
