// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fault_device.h"

#include "host/sector_faults.h"
#include "host/transfer_failure.h"

namespace velmorak::host {

namespace {
// Faults are set in units of the medium, so the byte range is converted first; a zero error from
// MediumFault becomes a good status.
fat::DeviceStatus TransferFault(int drive, MediumStep step, uint64_t offset, size_t bytes) {
    uint64_t first = 0;
    uint64_t count = 0;
    MediumUnits(offset, bytes, first, count);
    return {MediumFault(drive, step, first, count)};
}
}  // namespace

fat::DeviceStatus FaultDevice::ReadFault(uint64_t offset, size_t bytes) const {
    // A range outside the device is refused before MediumFault is asked, so it uses up none of a
    // fault's strikes.
    if (!fat::InsideDevice(size(), offset, bytes)) return {EIO};
    return TransferFault(drive_, reads_, offset, bytes);
}

fat::DeviceStatus FaultDevice::WriteFault(uint64_t offset, size_t bytes) const {
    // Read-only is tested before the range, so a write that breaks both rules answers EROFS.
    if (read_only()) return {EROFS};
    if (!fat::InsideDevice(size(), offset, bytes)) return {EIO};
    return TransferFault(drive_, MediumStep::Write, offset, bytes);
}

// A failed transfer of the bytes [offset, offset + bytes), kept as the drive's last failure.
fat::DeviceStatus FaultDevice::Noted(fat::DeviceStatus status, uint64_t offset, size_t bytes) const {
    if (!status) NoteFailedBytes(drive_, status.error, offset, bytes);
    return status;
}

fat::DeviceStatus FaultDevice::ReadAt(uint64_t offset, void* buffer, size_t bytes) const {
    // A fault ends the read before the inner device is reached, leaving the buffer untouched.
    if (const fat::DeviceStatus fault = ReadFault(offset, bytes); !fault) return Noted(fault, offset, bytes);
    return Noted(inner_->ReadAt(offset, buffer, bytes), offset, bytes);
}

fat::DeviceStatus FaultDevice::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    if (const fat::DeviceStatus fault = WriteFault(offset, bytes); !fault) return Noted(fault, offset, bytes);
    // Set before the write and whatever its outcome, since a write that fails may still have put
    // down part of its bytes.
    written_ = true;
    return Noted(inner_->WriteAt(offset, buffer, bytes), offset, bytes);
}

fat::DeviceStatus FaultDevice::Flush() {
    if (written_)
        if (const fat::DeviceStatus fault{MediumFault(drive_, MediumStep::Flush)}; !fault) return Noted(fault, 0, 0);
    const fat::DeviceStatus flushed = inner_->Flush();
    // A failed flush leaves `written_` set, so the next flush still counts as having bytes to put
    // away and can meet a flush fault again.
    if (flushed) written_ = false;
    // A flush has no byte range of its own, hence 0 and 0.
    return Noted(flushed, 0, 0);
}

fat::DeviceStatus FaultDevice::CopyFrom(const fat::VolumeDevice& source, uint64_t source_offset, uint64_t offset,
                                        size_t bytes) {
    // Unlike in WriteAt, a failure of a copy is handed back without being kept as the drive's last
    // failure.
    if (const fat::DeviceStatus fault = WriteFault(offset, bytes); !fault) return fault;
    const fat::DeviceStatus copied = inner_->CopyFrom(source, source_offset, offset, bytes);
    // NotCopyable means that nothing was moved. Any other answer, an error part way included, may
    // have changed the device, so the next flush has to count it.
    if (!copied.NotCopyable()) written_ = true;
    return copied;
}

fat::DeviceStatus FaultDevice::CopyToHostFile(uint64_t offset, int fd, uint64_t fd_offset, size_t bytes) const {
    // The device is the source here, so the copy meets the read faults and `written_` stays as it
    // is.
    if (const fat::DeviceStatus fault = ReadFault(offset, bytes); !fault) return fault;
    return inner_->CopyToHostFile(offset, fd, fd_offset, bytes);
}

fat::DeviceStatus FaultDevice::CopyFromHostFile(int fd, uint64_t fd_offset, uint64_t offset, size_t bytes) {
    if (const fat::DeviceStatus fault = WriteFault(offset, bytes); !fault) return fault;
    const fat::DeviceStatus copied = inner_->CopyFromHostFile(fd, fd_offset, offset, bytes);
    if (!copied.NotCopyable()) written_ = true;
    return copied;
}

std::unique_ptr<fat::VolumeDevice> FaultDevice::OpenReader() const {
    if (AnyFaultSet()) return nullptr;
    std::unique_ptr<fat::VolumeDevice> reader = inner_->OpenReader();
    if (!reader) return nullptr;
    // The reader is wrapped under the same drive number but with ReadAgain, so its reads meet only
    // that step's faults. It also makes ChangeCount of the reader answer nothing.
    return std::make_unique<FaultDevice>(std::shared_ptr<fat::VolumeDevice>(std::move(reader)), drive_,
                                         MediumStep::ReadAgain);
}

std::optional<uint64_t> FaultDevice::ChangeCount() const {
    // A second reader's reads meet the `again` faults, which AnyFaultSet leaves out.
    if (reads_ != MediumStep::Read || AnyFaultSet()) return std::nullopt;
    return inner_->ChangeCount();
}

}  // namespace velmorak::host
