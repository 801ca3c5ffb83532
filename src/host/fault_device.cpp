// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fault_device.h"

#include "host/sector_faults.h"

namespace velmorak::platform {

namespace {
DeviceStatus TransferFault(int drive, MediumStep step, uint64_t offset, size_t bytes) {
    uint64_t first = 0;
    uint64_t count = 0;
    MediumUnits(offset, bytes, first, count);
    return {MediumFault(drive, step, first, count)};
}
}  // namespace

DeviceStatus FaultDevice::ReadFault(uint64_t offset, size_t bytes) const {
    if (!InsideDevice(size(), offset, bytes)) return {EIO};
    return TransferFault(drive_, MediumStep::Read, offset, bytes);
}

DeviceStatus FaultDevice::WriteFault(uint64_t offset, size_t bytes) const {
    if (read_only()) return {EROFS};
    if (!InsideDevice(size(), offset, bytes)) return {EIO};
    return TransferFault(drive_, MediumStep::Write, offset, bytes);
}

DeviceStatus FaultDevice::ReadAt(uint64_t offset, void* buffer, size_t bytes) const {
    if (const DeviceStatus fault = ReadFault(offset, bytes); !fault) return fault;
    return inner_->ReadAt(offset, buffer, bytes);
}

DeviceStatus FaultDevice::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    if (const DeviceStatus fault = WriteFault(offset, bytes); !fault) return fault;
    written_ = true;
    return inner_->WriteAt(offset, buffer, bytes);
}

DeviceStatus FaultDevice::Flush() {
    if (written_)
        if (const DeviceStatus fault{MediumFault(drive_, MediumStep::Flush)}; !fault) return fault;
    const DeviceStatus flushed = inner_->Flush();
    if (flushed) written_ = false;
    return flushed;
}

DeviceStatus FaultDevice::CopyFrom(const VolumeDevice& source, uint64_t source_offset, uint64_t offset, size_t bytes) {
    if (const DeviceStatus fault = WriteFault(offset, bytes); !fault) return fault;
    const DeviceStatus copied = inner_->CopyFrom(source, source_offset, offset, bytes);
    if (!copied.NotCopyable()) written_ = true;
    return copied;
}

DeviceStatus FaultDevice::CopyToHostFile(uint64_t offset, int fd, uint64_t fd_offset, size_t bytes) const {
    if (const DeviceStatus fault = ReadFault(offset, bytes); !fault) return fault;
    return inner_->CopyToHostFile(offset, fd, fd_offset, bytes);
}

DeviceStatus FaultDevice::CopyFromHostFile(int fd, uint64_t fd_offset, uint64_t offset, size_t bytes) {
    if (const DeviceStatus fault = WriteFault(offset, bytes); !fault) return fault;
    const DeviceStatus copied = inner_->CopyFromHostFile(fd, fd_offset, offset, bytes);
    if (!copied.NotCopyable()) written_ = true;
    return copied;
}

std::unique_ptr<VolumeDevice> FaultDevice::OpenReader() const {
    if (AnyFaultSet()) return nullptr;
    return inner_->OpenReader();
}

}  // namespace velmorak::platform
