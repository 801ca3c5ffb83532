// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT12/FAT16 volume driver: files in the root directory of a volume drive, on the
// same device object that absolute sector access uses.
//
// Coherence with sector access: every create, open, delete and free-space query reads the
// boot sector, the first FAT and the root directory afresh from the device, so sector
// writes made in between are seen; unless the device's change count shows that nothing
// was written to it since they were last read. An open file keeps the cluster chain it had when it
// was opened and keeps reading its data even when the FAT and root are rewritten under it.
// FAT changes of files being written are kept in memory and written into every FAT copy
// (merged entry by entry into the FAT as it is then on the device) before the next query
// and when the file is closed; the directory entry follows, then the device is flushed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fat/dos_name.h"
#include "base/result.h"
#include "fat/fat_geometry.h"
#include "fat/file_errors.h"
#include "fat/volume_device.h"

namespace velmorak::fat {

// Directory entry fields.
namespace dirent {
inline constexpr uint32_t kBytes = 32;
inline constexpr uint32_t kName = 0;
inline constexpr uint32_t kAttribute = 11;
inline constexpr uint32_t kCreateTenths = 13;
inline constexpr uint32_t kCreateTime = 14;
inline constexpr uint32_t kCreateDate = 16;
inline constexpr uint32_t kAccessDate = 18;
inline constexpr uint32_t kClusterHigh = 20;
inline constexpr uint32_t kWriteTime = 22;
inline constexpr uint32_t kWriteDate = 24;
inline constexpr uint32_t kFirstCluster = 26;
inline constexpr uint32_t kSize = 28;

inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
inline constexpr uint8_t kLongName = 0x0F;

inline constexpr uint8_t kFreeMark = 0xE5;
inline constexpr uint8_t kEndMark = 0x00;
}  // namespace dirent

// One open file of a volume.
struct FatFile {
    FatGeometry geometry;         // the layout when the file was opened
    uint32_t entry = 0;           // its index in the root directory
    std::vector<uint32_t> chain;  // its clusters in order
    uint32_t size = 0;
    uint64_t position = 0;  // 0-based
    bool can_read = false;
    bool can_write = false;
    bool written = false;      // data written since open
    bool entry_dirty = false;  // the directory entry needs its size and chain
};

class FatVolume {
public:
    explicit FatVolume(std::shared_ptr<VolumeDevice> device);
    ~FatVolume();
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    const std::shared_ptr<VolumeDevice>& device() const { return device_; }

    // Reads the boot sector: the layout when it describes a FAT12/FAT16 volume, otherwise
    // a file error number (31 for a medium that holds no such volume).
    [[nodiscard]] base::Result<FatGeometry, FileErrorNumber> ReadGeometry();

    // Allocation figures from the boot sector and the first FAT.
    [[nodiscard]] base::Result<AllocationFigures, FileErrorNumber> QueryFree();

    // File services; each fails with a file error number.
    [[nodiscard]] base::Result<std::unique_ptr<FatFile>, FileErrorNumber> Create(const ShortName& name,
                                                                                 uint16_t attribute);
    [[nodiscard]] base::Result<std::unique_ptr<FatFile>, FileErrorNumber> Open(const ShortName& name, int access);
    [[nodiscard]] FileErrorNumber Close(FatFile& file);
    // A transfer at the file position: `done` is the bytes moved, also when it fails part way.
    [[nodiscard]] FileErrorNumber Read(FatFile& file, void* buffer, uint32_t count, uint32_t& done);
    [[nodiscard]] FileErrorNumber Write(FatFile& file, const void* buffer, uint32_t count, uint32_t& done);
    // Appends `bytes` to a file whose position stands at its end, copied inside the kernel
    // from byte `source_offset` of `source` (VolumeDevice::CopyFrom). The file is as it
    // was unless every byte was copied. Anything but a plain append that fits (EINVAL,
    // ENOSPC for a volume too full) is left to Write, as is a refused copy.
    [[nodiscard]] DeviceStatus CopyInto(FatFile& file, const VolumeDevice& source, uint64_t source_offset,
                                        uint64_t bytes);
    // Copies `bytes` of a file from its position to byte `target_offset` of `target` inside
    // the kernel (VolumeDevice::CopyFrom), and moves the position past them; on a failure
    // the position stays where it was. Bytes past the file's end (EINVAL) are left to Read.
    [[nodiscard]] DeviceStatus CopyOut(FatFile& file, VolumeDevice& target, uint64_t target_offset, uint64_t bytes);
    // Deletes every normal file matching the pattern ('?' wildcards).
    [[nodiscard]] FileErrorNumber Delete(const ShortName& pattern);
    // Gives the root file `from` the name `to`; a file already named `to` is replaced, its
    // clusters freed after the directory no longer holds them. Every step is flushed before
    // the next, so that after a power loss at any point `to` names the old file or the new
    // one, whole (see the order in the definition). kFileNotFound without `from`;
    // kAccessDenied for a folder, a read-only, hidden or system file in either role, or a
    // file open in either role; the same name twice is no change.
    [[nodiscard]] FileErrorNumber Rename(const ShortName& from, const ShortName& to);
    // The clusters a root file occupies, in chain order, as the FAT now on the device has
    // them, or the error number Open gives.
    [[nodiscard]] base::Result<std::vector<uint32_t>, FileErrorNumber> FileClusters(const ShortName& name);

private:
    [[nodiscard]] FileErrorNumber Refresh();
    // The free clusters of the FAT in memory; taken before the FAT is changed, and kept in
    // step with each change.
    uint32_t& FreeClusters();
    [[nodiscard]] FileErrorNumber FlushPending();
    [[nodiscard]] FileErrorNumber WriteEntry(uint32_t entry);
    void FindEntry(const ShortName& name, int& found, int& free_slot);
    // The clusters of the chain from `first`; false, with the clusters before the damage,
    // when a link leaves the data area (a bad-cluster mark included) or the chain loops.
    // `expected`: the clusters the chain is likely to have, room made for them at once.
    [[nodiscard]] bool ChainFrom(uint32_t first, std::vector<uint32_t>& chain, uint64_t expected = 0) const;
    void FreeChain(uint32_t first);
    void MarkDirty(uint32_t cluster);
    uint32_t Allocate(FatFile& file, uint32_t clusters);
    void TrimChain(FatFile& file, uint32_t keep);
    // Takes clusters for the chain to reach byte `end`, as far as the volume has them.
    void GrowChain(FatFile& file, uint64_t end);
    // Gives back the clusters past those that hold the file's size.
    void TrimToSize(FatFile& file);
    // Bytes written up to `end`: the position there, the size at least there.
    void Written(FatFile& file, uint64_t end);
    [[nodiscard]] FileErrorNumber WriteRange(FatFile& file, uint64_t position, const uint8_t* data, uint64_t bytes);
    uint8_t* EntryBytes(uint32_t entry) { return root_.data() + static_cast<size_t>(entry) * dirent::kBytes; }

    std::shared_ptr<VolumeDevice> device_;
    FatGeometry geometry_;
    bool loaded_ = false;
    std::optional<uint64_t> loaded_changes_;  // the device's change count when the copies were read
    std::vector<uint8_t> fat_;                // the first FAT copy as far as entries reach
    std::vector<uint32_t> dirty_;             // clusters whose entry changed in memory only
    std::vector<uint8_t> dirty_mark_;
    std::vector<uint8_t> root_;
    std::optional<uint32_t> free_clusters_;  // counted when first needed after a refresh
    uint32_t cursor_ = 2;                    // where the next free-cluster search starts
    std::vector<FatFile*> open_files_;
    mutable std::vector<bool> visited_;  // ChainFrom's marks, whose storage it keeps from one walk to the next
};

// The DOS time and date of now, in local time.
void DosTimeNow(uint16_t& time, uint16_t& date, uint8_t& tenths);

}  // namespace velmorak::fat
