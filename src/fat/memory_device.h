// SPDX-License-Identifier: GPL-3.0-or-later
// A volume held in memory: the bytes of a volume without a file behind them, for the
// fuzz targets and the tests of the FAT driver. Its readers share the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fat/volume_device.h"

namespace velmorak::fat {

class MemoryDevice final : public VolumeDevice {
public:
    explicit MemoryDevice(std::vector<uint8_t> bytes, bool read_only = false);

    bool read_only() const override { return read_only_; }
    uint64_t size() const override { return shared_->bytes.size(); }
    [[nodiscard]] DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override;
    [[nodiscard]] DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override;
    [[nodiscard]] DeviceStatus Flush() override { return kDeviceDone; }
    std::unique_ptr<VolumeDevice> OpenReader() const override;
    // Counts the writes and replacements of the bytes, which this device and its readers
    // share.
    std::optional<uint64_t> ChangeCount() const override { return shared_->changes; }

    // The bytes as they now are; the size stays as made.
    const std::vector<uint8_t>& bytes() const { return shared_->bytes; }
    // Puts `bytes` (of the same size) in place of the volume's, as a medium changed
    // between two runs; false, and nothing changed, for another size.
    [[nodiscard]] bool Replace(const std::vector<uint8_t>& bytes);

private:
    // The bytes and the count of their changes, shared with the readers.
    struct Shared {
        std::vector<uint8_t> bytes;
        uint64_t changes = 0;
    };

    MemoryDevice(std::shared_ptr<Shared> shared, bool read_only) : shared_(std::move(shared)), read_only_(read_only) {}

    std::shared_ptr<Shared> shared_;
    bool read_only_;
};

}  // namespace velmorak::fat
