// SPDX-License-Identifier: GPL-3.0-or-later
// The medium faults of one drive (see sector_faults.h) as a device that wraps the drive's
// own: its transfers, copies and flushes fail as the faults set for the drive say, and
// everything else goes through to the device inside.
#pragma once

#include <memory>

#include "fat/volume_device.h"
#include "host/sector_faults.h"

namespace velmorak::host {

class FaultDevice final : public fat::VolumeDevice {
public:
    // The faults of drive `drive` (A = 0) over `inner`; its reads meet the faults of
    // `reads` (a second reader's: MediumStep::ReadAgain).
    FaultDevice(std::shared_ptr<fat::VolumeDevice> inner, int drive, MediumStep reads = MediumStep::Read)
        : inner_(std::move(inner)), drive_(drive), reads_(reads) {}

    const std::shared_ptr<fat::VolumeDevice>& inner() const { return inner_; }

    bool read_only() const override { return inner_->read_only(); }
    uint64_t size() const override { return inner_->size(); }
    [[nodiscard]] fat::DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override;
    [[nodiscard]] fat::DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override;
    // A flush fault strikes only a flush with written bytes to put away.
    [[nodiscard]] fat::DeviceStatus Flush() override;
    [[nodiscard]] fat::DeviceStatus CopyFrom(const fat::VolumeDevice& source, uint64_t source_offset, uint64_t offset,
                                             size_t bytes) override;
    [[nodiscard]] fat::DeviceStatus CopyToHostFile(uint64_t offset, int fd, uint64_t fd_offset,
                                                   size_t bytes) const override;
    [[nodiscard]] fat::DeviceStatus CopyFromHostFile(int fd, uint64_t fd_offset, uint64_t offset,
                                                     size_t bytes) override;
    // The inner device's reader while no fault but `again` faults is set, else none: the
    // reader serves a thread of its own, and the other faults belong to the program's
    // main thread. The reader meets the drive's `again` faults.
    std::unique_ptr<fat::VolumeDevice> OpenReader() const override;
    std::optional<fat::BytesIdentity> Identity() const override { return inner_->Identity(); }
    // The inner device's count while no fault is set that a read could meet: a read left
    // out must not leave out a fault (nor its count of strikes).
    std::optional<uint64_t> ChangeCount() const override;

private:
    // The fault a read (or write) of the range meets, or none; ranges outside the device
    // and writes to a read-only one are refused first, as the inner device refuses them.
    [[nodiscard]] fat::DeviceStatus Noted(fat::DeviceStatus status, uint64_t offset, size_t bytes) const;
    [[nodiscard]] fat::DeviceStatus ReadFault(uint64_t offset, size_t bytes) const;
    [[nodiscard]] fat::DeviceStatus WriteFault(uint64_t offset, size_t bytes) const;

    std::shared_ptr<fat::VolumeDevice> inner_;
    int drive_;
    MediumStep reads_;
    bool written_ = false;  // written since the last flush
};

}  // namespace velmorak::host
