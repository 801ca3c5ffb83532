// SPDX-License-Identifier: GPL-3.0-or-later
// A volume held in memory: the bytes of a volume without a file behind them, for the
// fuzz targets and the tests of the FAT driver. Its readers share the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fat/volume_device.h"

namespace velmorak::fat {

class MemoryDevice final : public VolumeDevice {
public:
    explicit MemoryDevice(std::vector<uint8_t> bytes, bool read_only = false);

    bool read_only() const override { return read_only_; }
    uint64_t size() const override { return bytes_->size(); }
    [[nodiscard]] DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override;
    [[nodiscard]] DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override;
    [[nodiscard]] DeviceStatus Flush() override { return kDeviceDone; }
    std::unique_ptr<VolumeDevice> OpenReader() const override;

    // The bytes as they now are; the size stays as made.
    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    // Puts `bytes` (of the same size) in place of the volume's, as a medium changed
    // between two runs; false, and nothing changed, for another size.
    [[nodiscard]] bool Replace(const std::vector<uint8_t>& bytes);

private:
    MemoryDevice(std::shared_ptr<std::vector<uint8_t>> bytes, bool read_only)
        : bytes_(std::move(bytes)), read_only_(read_only) {}

    std::shared_ptr<std::vector<uint8_t>> bytes_;
    bool read_only_;
};

}  // namespace velmorak::fat
