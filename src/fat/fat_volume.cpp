// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "fat/fat_table.h"
#include "fat/file_errors.h"
#include "fat/little_endian.h"

namespace velmorak::fat {

namespace {

constexpr uint32_t kMaxFileBytes = 0xFFFFFFFFu;

bool SameLayout(const FatGeometry& a, const FatGeometry& b) {
    return a.bytes_per_sector == b.bytes_per_sector && a.sectors_per_cluster == b.sectors_per_cluster &&
           a.first_data_sector == b.first_data_sector && a.cluster_count == b.cluster_count &&
           a.fat_bits == b.fat_bits && a.first_root_sector == b.first_root_sector && a.root_entries == b.root_entries;
}

// A live file entry of the root: not free, no long-name part, no label.
bool IsLiveEntry(const uint8_t* e) {
    const uint8_t first = e[dirent::kName];
    if (first == dirent::kEndMark || first == dirent::kFreeMark) return false;
    const uint8_t attribute = e[dirent::kAttribute];
    if ((attribute & dirent::kLongName) == dirent::kLongName) return false;
    return (attribute & dirent::kVolumeLabel) == 0;
}

ShortName EntryName(const uint8_t* e) {
    ShortName name;
    std::memcpy(name.data(), e + dirent::kName, name.size());
    if (static_cast<uint8_t>(name[0]) == 0x05) name[0] = static_cast<char>(0xE5);  // escaped E5 byte
    return name;
}

// The first of the long-name parts right before root entry `entry` (`entry` itself when it
// has none).
uint32_t FirstLongNamePart(const std::vector<uint8_t>& root, uint32_t entry) {
    uint32_t first = entry;
    while (first > 0) {
        const uint8_t* before = root.data() + static_cast<size_t>(first - 1) * dirent::kBytes;
        if (before[dirent::kAttribute] != dirent::kLongName || before[dirent::kName] == dirent::kFreeMark ||
            before[dirent::kName] == dirent::kEndMark)
            break;
        --first;
    }
    return first;
}

}  // namespace

void DosTimeNow(uint16_t& time, uint16_t& date, uint8_t& tenths) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) year = 1980;
    if (year > 2107) year = 2107;
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    tenths = static_cast<uint8_t>((local.tm_sec % 2) * 100 + now.tv_nsec / 10000000);
}

FatVolume::FatVolume(std::shared_ptr<VolumeDevice> device) : device_(std::move(device)) {}

FatVolume::~FatVolume() {
    // Files still open are written out; the handles that own them go with the volume.
    for (FatFile* file : open_files_)
        if (file->written) file->entry_dirty = true;
    // Nobody is left to hear of a failure here.
    (void)FlushPending();
    (void)device_->Flush();
}

base::Result<FatGeometry, FileErrorNumber> FatVolume::ReadGeometry() {
    uint8_t sector[kMaxSectorBytes];
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(sizeof sector, device_->size()));
    if (bytes < 512) return base::Failure(kGeneralFailure);
    if (const DeviceStatus read = device_->ReadAt(0, sector, bytes); !read)
        return base::Failure(FileErrorFromErrno(read.error, Transfer::Read));
    auto geometry = DecodeFatGeometry(sector, bytes, device_->size());
    if (!geometry) return base::Failure(kGeneralFailure);
    return std::move(geometry).value();
}

FileErrorNumber FatVolume::Refresh() {
    // Changes dropped because another volume is now on the device (loaded_ cleared) are
    // no reason to refuse the new one.
    if (const FileErrorNumber error = FlushPending(); error != kNoError && loaded_) return error;
    // The copies in memory are the device's bytes while its change count stands where it
    // stood when they were read: every change made here since is a write, and moved it.
    const std::optional<uint64_t> changes = device_->ChangeCount();
    if (loaded_ && changes && changes == loaded_changes_) return kNoError;
    const auto read = ReadGeometry();
    if (!read) {
        loaded_ = false;
        return read.error();
    }
    const FatGeometry& geometry = *read;
    // Only the part of the FAT that entries reach is read; the rest of each copy is slack.
    const uint32_t needed = FatBytesNeeded(geometry.fat_bits, geometry.cluster_count);
    const uint32_t fat_bytes = std::min(geometry.FatBytes(), (needed + geometry.bytes_per_sector - 1) /
                                                                 geometry.bytes_per_sector * geometry.bytes_per_sector);
    // Read over the copies in memory, which keep their storage from one look to the next;
    // until a read succeeds nothing is taken from them.
    loaded_ = false;
    fat_.resize(fat_bytes);
    root_.resize(static_cast<size_t>(geometry.root_entries) * dirent::kBytes);
    if (const DeviceStatus read = device_->ReadAt(geometry.FatOffset(0), fat_.data(), fat_.size()); !read)
        return FileErrorFromErrno(read.error, Transfer::Read);
    if (const DeviceStatus read = device_->ReadAt(geometry.RootOffset(), root_.data(), root_.size()); !read)
        return FileErrorFromErrno(read.error, Transfer::Read);
    geometry_ = geometry;
    dirty_mark_.assign(static_cast<size_t>(geometry.cluster_count) + 2, 0);
    free_clusters_.reset();
    if (cursor_ < 2 || cursor_ >= geometry.cluster_count + 2) cursor_ = 2;
    loaded_changes_ = changes;
    loaded_ = true;
    return kNoError;
}

uint32_t& FatVolume::FreeClusters() {
    if (!free_clusters_) free_clusters_ = CountFreeEntries(fat_, geometry_.fat_bits, 2, geometry_.cluster_count + 2);
    return *free_clusters_;
}

void FatVolume::MarkDirty(uint32_t cluster) {
    if (!dirty_mark_[cluster]) {
        dirty_mark_[cluster] = 1;
        dirty_.push_back(cluster);
    }
}

FileErrorNumber FatVolume::FlushPending() {
    if (!loaded_) return kNoError;
    const FatGeometry& g = geometry_;
    if (!dirty_.empty() ||
        std::any_of(open_files_.begin(), open_files_.end(), [](const FatFile* f) { return f->entry_dirty; })) {
        // Sector writes may have put another volume here (a restored system area): the
        // changes belong to the layout they were made in, and are dropped for any other.
        const auto now = ReadGeometry();
        if (!now || !SameLayout(*now, g)) {
            for (uint32_t cluster : dirty_) dirty_mark_[cluster] = 0;
            dirty_.clear();
            for (FatFile* file : open_files_) file->entry_dirty = false;
            loaded_ = false;
            return kGeneralFailure;
        }
    }
    if (!dirty_.empty()) {
        // Merge the changed entries into the FAT as it is on the device now, so that
        // sector writes made to other entries in the meantime stay.
        std::vector<uint8_t> fat(fat_.size());
        if (const DeviceStatus read = device_->ReadAt(g.FatOffset(0), fat.data(), fat.size()); !read)
            return FileErrorFromErrno(read.error, Transfer::Read);
        uint32_t low = UINT32_MAX, high = 0;
        for (uint32_t cluster : dirty_) {
            SetFatEntry(fat, g.fat_bits, cluster, FatEntry(fat_, g.fat_bits, cluster));
            low = std::min(low, FatEntryFirstByte(g.fat_bits, cluster));
            high = std::max(high, FatEntryLastByte(g.fat_bits, cluster));
            dirty_mark_[cluster] = 0;
        }
        dirty_.clear();
        fat_ = std::move(fat);
        const uint32_t first = low / g.bytes_per_sector * g.bytes_per_sector;
        const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(fat_.size()),
                                                (high / g.bytes_per_sector + 1) * g.bytes_per_sector);
        for (uint32_t copy = 0; copy < g.number_of_fats; ++copy) {
            if (const DeviceStatus written = device_->WriteAt(g.FatOffset(copy) + first, fat_.data() + first,
                                                              end - first);
                !written)
                return FileErrorFromErrno(written.error, Transfer::Write);
        }
    }
    for (FatFile* file : open_files_) {
        if (!file->entry_dirty) continue;
        uint8_t* e = EntryBytes(file->entry);
        uint16_t time, date;
        uint8_t tenths;
        DosTimeNow(time, date, tenths);
        Store16(e + dirent::kFirstCluster, static_cast<uint16_t>(file->chain.empty() ? 0 : file->chain.front()));
        Store16(e + dirent::kClusterHigh, 0);
        Store32(e + dirent::kSize, file->size);
        Store16(e + dirent::kWriteTime, time);
        Store16(e + dirent::kWriteDate, date);
        Store16(e + dirent::kAccessDate, date);
        e[dirent::kAttribute] |= dirent::kArchive;
        if (const FileErrorNumber error = WriteEntry(file->entry); error != kNoError) return error;
        file->entry_dirty = false;
    }
    return kNoError;
}

FileErrorNumber FatVolume::WriteEntry(uint32_t entry) {
    const DeviceStatus written = device_->WriteAt(geometry_.RootOffset() +
                                                      static_cast<uint64_t>(entry) * dirent::kBytes,
                                                  EntryBytes(entry), dirent::kBytes);
    return written ? kNoError : FileErrorFromErrno(written.error, Transfer::Write);
}

void FatVolume::FindEntry(const ShortName& name, int& found, int& free_slot) {
    found = -1;
    free_slot = -1;
    for (uint32_t i = 0; i < geometry_.root_entries; ++i) {
        const uint8_t* e = EntryBytes(i);
        if (e[dirent::kName] == dirent::kEndMark) {
            if (free_slot < 0) free_slot = static_cast<int>(i);
            break;
        }
        if (e[dirent::kName] == dirent::kFreeMark) {
            if (free_slot < 0) free_slot = static_cast<int>(i);
            continue;
        }
        if (IsLiveEntry(e) && EntryName(e) == name) {
            found = static_cast<int>(i);
            return;
        }
    }
}

bool FatVolume::ChainFrom(uint32_t first, std::vector<uint32_t>& chain, uint64_t expected) const {
    chain.clear();
    if (first == 0) return true;  // a file without clusters
    const uint32_t count = geometry_.cluster_count;
    const int bits = geometry_.fat_bits;
    chain.reserve(static_cast<size_t>(std::min<uint64_t>(expected, count)));
    std::vector<bool>& visited = visited_;
    visited.assign(static_cast<size_t>(count) + 2, false);
    for (uint32_t cluster = first;;) {
        if (!IsDataCluster(count, cluster) || visited[cluster]) return false;
        visited[cluster] = true;
        chain.push_back(cluster);
        const uint32_t next = FatEntry(fat_, bits, cluster);
        if (EndsChain(bits, next)) return true;
        cluster = next;
    }
}

void FatVolume::FreeChain(uint32_t first) {
    // A damaged chain gives back the clusters it reaches before the damage, each once.
    std::vector<uint32_t> chain;
    // A damaged chain is not an error here: what it reaches is freed all the same.
    (void)ChainFrom(first, chain);
    uint32_t& free = FreeClusters();
    for (uint32_t cluster : chain) {
        SetFatEntry(fat_, geometry_.fat_bits, cluster, 0);
        MarkDirty(cluster);
        ++free;
    }
}

base::Result<AllocationFigures, FileErrorNumber> FatVolume::QueryFree() {
    if (const FileErrorNumber error = Refresh(); error != kNoError) return base::Failure(error);
    return AllocationFigures{geometry_.sectors_per_cluster, FreeClusters(), geometry_.bytes_per_sector,
                             geometry_.cluster_count};
}

base::Result<std::unique_ptr<FatFile>, FileErrorNumber> FatVolume::Create(const ShortName& name, uint16_t attribute) {
    if (device_->read_only()) return base::Failure(kWriteProtected);
    if (const FileErrorNumber error = Refresh(); error != kNoError) return base::Failure(error);
    int found, free_slot;
    FindEntry(name, found, free_slot);
    uint16_t time, date;
    uint8_t tenths;
    DosTimeNow(time, date, tenths);
    uint32_t entry;
    if (found >= 0) {
        entry = static_cast<uint32_t>(found);
        uint8_t* e = EntryBytes(entry);
        if (e[dirent::kAttribute] & (dirent::kDirectory | dirent::kReadOnly)) return base::Failure(kAccessDenied);
        for (const FatFile* other : open_files_)
            if (other->entry == entry && other->can_write) return base::Failure(kAccessDenied);
        const uint32_t old_first = Load16(e + dirent::kFirstCluster);
        Store16(e + dirent::kFirstCluster, 0);
        Store32(e + dirent::kSize, 0);
        Store16(e + dirent::kWriteTime, time);
        Store16(e + dirent::kWriteDate, date);
        e[dirent::kAttribute] = static_cast<uint8_t>((attribute & 0x07) | dirent::kArchive);
        // The entry lets go of the chain before the chain is freed: a stop in between
        // leaves lost clusters, never a file on free clusters.
        if (const FileErrorNumber error = WriteEntry(entry); error != kNoError) return base::Failure(error);
        FreeChain(old_first);
        if (const FileErrorNumber error = FlushPending(); error != kNoError) return base::Failure(error);
    } else {
        if (free_slot < 0) return base::Failure(kAccessDenied);  // the root directory is full
        entry = static_cast<uint32_t>(free_slot);
        uint8_t* e = EntryBytes(entry);
        std::memset(e, 0, dirent::kBytes);
        std::memcpy(e + dirent::kName, name.data(), name.size());
        if (static_cast<uint8_t>(e[0]) == 0xE5) e[0] = 0x05;
        e[dirent::kAttribute] = static_cast<uint8_t>((attribute & 0x07) | dirent::kArchive);
        e[dirent::kCreateTenths] = tenths;
        Store16(e + dirent::kCreateTime, time);
        Store16(e + dirent::kCreateDate, date);
        Store16(e + dirent::kAccessDate, date);
        Store16(e + dirent::kWriteTime, time);
        Store16(e + dirent::kWriteDate, date);
        if (const FileErrorNumber error = WriteEntry(entry); error != kNoError) return base::Failure(error);
    }
    auto file = std::make_unique<FatFile>();
    file->geometry = geometry_;
    file->entry = entry;
    file->can_read = true;
    file->can_write = true;
    file->written = true;  // a created file is flushed on close even when nothing was written
    open_files_.push_back(file.get());
    return file;
}

base::Result<std::unique_ptr<FatFile>, FileErrorNumber> FatVolume::Open(const ShortName& name, int access) {
    if (access < 0 || access > 2) return base::Failure(kInvalidAccessCode);
    const bool writing = access != 0;
    if (writing && device_->read_only()) return base::Failure(kWriteProtected);
    if (const FileErrorNumber error = Refresh(); error != kNoError) return base::Failure(error);
    int found, free_slot;
    FindEntry(name, found, free_slot);
    if (found < 0) return base::Failure(kFileNotFound);
    const uint8_t* e = EntryBytes(static_cast<uint32_t>(found));
    if (e[dirent::kAttribute] & dirent::kDirectory) return base::Failure(kAccessDenied);
    if (writing && (e[dirent::kAttribute] & dirent::kReadOnly)) return base::Failure(kAccessDenied);
    // One writer at a time: two would each grow their own chain.
    if (writing)
        for (const FatFile* other : open_files_)
            if (other->entry == static_cast<uint32_t>(found) && other->can_write) return base::Failure(kAccessDenied);
    // A chain that leaves the data area, visits a cluster twice or ends before the size is
    // covered cannot give the file back: the open fails, rather than any read coming up short.
    std::vector<uint32_t> chain;
    const uint32_t size = Load32(e + dirent::kSize);
    const uint64_t expected = geometry_.cluster_bytes == 0 ? 0 : size / geometry_.cluster_bytes + 1;
    if (!ChainFrom(Load16(e + dirent::kFirstCluster), chain, expected) ||
        static_cast<uint64_t>(chain.size()) * geometry_.cluster_bytes < size)
        return base::Failure(kDataError);
    auto file = std::make_unique<FatFile>();
    file->geometry = geometry_;
    file->entry = static_cast<uint32_t>(found);
    file->size = size;
    file->chain = std::move(chain);
    file->can_read = access != 1;
    file->can_write = writing;
    open_files_.push_back(file.get());
    return file;
}

FileErrorNumber FatVolume::Close(FatFile& file) {
    FileErrorNumber result = kNoError;
    if (file.written && loaded_ && SameLayout(file.geometry, geometry_)) {
        file.entry_dirty = true;
        result = FlushPending();
        if (result == kNoError && !device_->Flush()) result = kWriteFault;
    } else if (file.written) {
        result = kGeneralFailure;  // the volume it was written on is no longer there
    }
    open_files_.erase(std::remove(open_files_.begin(), open_files_.end(), &file), open_files_.end());
    return result;
}

namespace {

// Gives put(device_offset, done, length) each run of consecutive clusters of `file` that
// bytes `position` to `position + bytes` lie in, `done` bytes into the range; stops at the
// first failure it gives. The reads, the writes and the kernel's copies of a file all walk
// its chain so.
template <typename Put>
DeviceStatus WalkClusters(const FatFile& file, uint64_t position, uint64_t bytes, Put put) {
    const uint64_t cluster_bytes = file.geometry.cluster_bytes;
    uint64_t done = 0;
    while (done < bytes) {
        const size_t index = static_cast<size_t>(position / cluster_bytes);
        const uint64_t within = position % cluster_bytes;
        size_t run = 1;
        while (index + run < file.chain.size() && file.chain[index + run] == file.chain[index] + run &&
               run * cluster_bytes - within < bytes - done)
            ++run;
        const uint64_t length = std::min<uint64_t>(bytes - done, run * cluster_bytes - within);
        if (const DeviceStatus moved = put(file.geometry.ClusterOffset(file.chain[index]) + within, done, length);
            !moved)
            return moved;
        position += length;
        done += length;
    }
    return kDeviceDone;
}

}  // namespace

FileErrorNumber FatVolume::Read(FatFile& file, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (!file.can_read) return kAccessDenied;
    if (file.position >= file.size || count == 0) return kNoError;
    const uint64_t cluster_bytes = file.geometry.cluster_bytes;
    // The chain covers the size (Open and Write see to it); a file whose data it does not
    // reach is damaged, never shorter.
    if (file.chain.size() * cluster_bytes < file.size) return kDataError;
    const uint64_t bytes = std::min<uint64_t>(count, file.size - file.position);
    auto* out = static_cast<uint8_t*>(buffer);
    const DeviceStatus read =
        WalkClusters(file, file.position, bytes, [&](uint64_t at, uint64_t moved, uint64_t length) {
            if (const DeviceStatus part = device_->ReadAt(at, out + moved, static_cast<size_t>(length)); !part)
                return part;
            done += static_cast<uint32_t>(length);
            file.position += length;
            return kDeviceDone;
        });
    return read ? kNoError : FileErrorFromErrno(read.error, Transfer::Read);
}

DeviceStatus FatVolume::CopyOut(FatFile& file, VolumeDevice& target, uint64_t target_offset, uint64_t bytes) {
    if (!file.can_read || bytes == 0 || file.position > file.size || bytes > file.size - file.position) return {EINVAL};
    if (file.chain.size() * file.geometry.cluster_bytes < file.size) return {EINVAL};  // Read tells the damage
    const DeviceStatus copied = WalkClusters(file, file.position, bytes,
                                             [&](uint64_t at, uint64_t done, uint64_t length) {
                                                 return target.CopyFrom(*device_, at, target_offset + done,
                                                                        static_cast<size_t>(length));
                                             });
    if (copied) file.position += bytes;
    return copied;
}

uint32_t FatVolume::Allocate(FatFile& file, uint32_t clusters) {
    const int bits = geometry_.fat_bits;
    const uint32_t last_cluster = geometry_.cluster_count + 1;
    // Next fit: right after the file's last cluster when that is free (the file stays
    // contiguous), else onward from where the last search stopped, once around.
    uint32_t cluster = file.chain.empty() ? cursor_ : file.chain.back() + 1;
    uint32_t got = 0;
    uint32_t looked = 0;
    uint32_t& free = FreeClusters();
    while (got < clusters && free > 0 && looked < geometry_.cluster_count) {
        if (cluster > last_cluster) cluster = 2;
        if (FatEntry(fat_, bits, cluster) == 0) {
            SetFatEntry(fat_, bits, cluster, EndOfChainMark(bits));
            MarkDirty(cluster);
            if (!file.chain.empty()) {
                SetFatEntry(fat_, bits, file.chain.back(), cluster);
                MarkDirty(file.chain.back());
            }
            file.chain.push_back(cluster);
            --free;
            ++got;
        }
        ++cluster;
        ++looked;
    }
    cursor_ = cluster > last_cluster ? 2 : cluster;
    return got;
}

void FatVolume::TrimChain(FatFile& file, uint32_t keep) {
    const int bits = geometry_.fat_bits;
    if (file.chain.size() <= keep) return;
    uint32_t& free = FreeClusters();
    for (size_t i = keep; i < file.chain.size(); ++i) {
        SetFatEntry(fat_, bits, file.chain[i], 0);
        MarkDirty(file.chain[i]);
        ++free;
    }
    file.chain.resize(keep);
    if (!file.chain.empty()) {
        SetFatEntry(fat_, bits, file.chain.back(), EndOfChainMark(bits));
        MarkDirty(file.chain.back());
    }
    file.entry_dirty = true;
}

FileErrorNumber FatVolume::WriteRange(FatFile& file, uint64_t position, const uint8_t* data, uint64_t bytes) {
    static const uint8_t kZeros[kMaxClusterBytes] = {};
    const DeviceStatus written = WalkClusters(file, position, bytes, [&](uint64_t at, uint64_t done, uint64_t length) {
        if (data) return device_->WriteAt(at, data + done, static_cast<size_t>(length));
        for (uint64_t zeroed = 0; zeroed < length;) {  // a gap is filled with zeros
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length - zeroed, sizeof kZeros));
            if (const DeviceStatus part = device_->WriteAt(at + zeroed, kZeros, n); !part) return part;
            zeroed += n;
        }
        return kDeviceDone;
    });
    return written ? kNoError : FileErrorFromErrno(written.error, Transfer::Write);
}

void FatVolume::GrowChain(FatFile& file, uint64_t end) {
    const uint64_t cluster_bytes = geometry_.cluster_bytes;
    const uint64_t clusters_needed = (end + cluster_bytes - 1) / cluster_bytes;
    if (clusters_needed > file.chain.size()) Allocate(file, static_cast<uint32_t>(clusters_needed - file.chain.size()));
}

void FatVolume::TrimToSize(FatFile& file) {
    const uint64_t cluster_bytes = geometry_.cluster_bytes;
    TrimChain(file, static_cast<uint32_t>((file.size + cluster_bytes - 1) / cluster_bytes));
}

void FatVolume::Written(FatFile& file, uint64_t end) {
    file.position = end;
    if (end > file.size) file.size = static_cast<uint32_t>(end);
    file.written = true;
    file.entry_dirty = true;
}

DeviceStatus FatVolume::CopyInto(FatFile& file, const VolumeDevice& source, uint64_t source_offset, uint64_t bytes) {
    if (!file.can_write || device_->read_only() || bytes == 0) return {EINVAL};
    if (!loaded_ || !SameLayout(file.geometry, geometry_)) return {EINVAL};
    if (file.position != file.size || bytes > kMaxFileBytes - file.position) return {EINVAL};
    const uint64_t end = file.position + bytes;
    GrowChain(file, end);
    DeviceStatus copied{file.chain.size() * geometry_.cluster_bytes < end ? ENOSPC : 0};
    if (copied)
        copied = WalkClusters(file, file.position, bytes, [&](uint64_t at, uint64_t done, uint64_t length) {
            return device_->CopyFrom(source, source_offset + done, at, static_cast<size_t>(length));
        });
    if (!copied) {
        // The clusters taken go back: the chain matches the size, which stays.
        TrimToSize(file);
        return copied;
    }
    Written(file, end);
    return kDeviceDone;
}

FileErrorNumber FatVolume::Write(FatFile& file, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (!file.can_write) return kAccessDenied;
    if (device_->read_only()) return kWriteProtected;
    if (count == 0) return kNoError;
    if (!loaded_ || !SameLayout(file.geometry, geometry_)) return kGeneralFailure;
    if (file.position >= kMaxFileBytes) return kNoError;
    const uint64_t start = std::min<uint64_t>(file.position, file.size);  // a gap is filled with zeros
    uint64_t end = std::min<uint64_t>(file.position + count, kMaxFileBytes);
    GrowChain(file, end);
    // A full volume: as much as the clusters hold.
    end = std::min<uint64_t>(end, file.chain.size() * geometry_.cluster_bytes);
    if (end <= file.position) {
        if (start < file.position && end > file.size) {
            // Only part of the gap fits; the size still grows to what was filled.
            if (const FileErrorNumber error = WriteRange(file, start, nullptr, end - start); error != kNoError)
                return error;
            file.size = static_cast<uint32_t>(end);
            file.written = file.entry_dirty = true;
        }
        return kNoError;
    }
    FileErrorNumber error = kNoError;
    if (start < file.position) error = WriteRange(file, start, nullptr, file.position - start);
    const uint64_t bytes = end - file.position;
    if (error == kNoError) error = WriteRange(file, file.position, static_cast<const uint8_t*>(buffer), bytes);
    if (error != kNoError) {
        // The size stays; clusters taken beyond it go back, so the chain matches the size.
        TrimToSize(file);
        return error;
    }
    Written(file, end);
    done = static_cast<uint32_t>(bytes);
    return kNoError;
}

FileErrorNumber FatVolume::Delete(const ShortName& pattern) {
    if (device_->read_only()) return kWriteProtected;
    if (const FileErrorNumber error = Refresh(); error != kNoError) return error;
    FileErrorNumber result = kFileNotFound;
    bool deleted = false;
    for (uint32_t i = 0; i < geometry_.root_entries; ++i) {
        uint8_t* e = EntryBytes(i);
        if (e[dirent::kName] == dirent::kEndMark) break;
        if (!IsLiveEntry(e) || !ShortNameMatches(EntryName(e), pattern)) continue;
        const uint8_t attribute = e[dirent::kAttribute];
        if (attribute & (dirent::kDirectory | dirent::kHidden | dirent::kSystem)) continue;
        bool open_for_writing = false;
        for (const FatFile* file : open_files_)
            if (file->entry == i && file->can_write) open_for_writing = true;
        if ((attribute & dirent::kReadOnly) || open_for_writing) {
            result = kAccessDenied;
            continue;
        }
        const uint32_t first = Load16(e + dirent::kFirstCluster);
        // The entry and the long-name parts that belong to it go first, then the chain.
        const uint32_t from = FirstLongNamePart(root_, i);
        for (uint32_t k = from; k <= i; ++k) EntryBytes(k)[dirent::kName] = dirent::kFreeMark;
        const DeviceStatus written = device_->WriteAt(geometry_.RootOffset() +
                                                          static_cast<uint64_t>(from) * dirent::kBytes,
                                                      EntryBytes(from),
                                                      static_cast<size_t>(i - from + 1) * dirent::kBytes);
        if (!written) return FileErrorFromErrno(written.error, Transfer::Write);
        FreeChain(first);
        deleted = true;
    }
    if (const FileErrorNumber error = FlushPending(); error != kNoError) return error;
    if (deleted && !device_->Flush()) return kWriteFault;
    return deleted ? kNoError : result;
}

// The order of a rename that replaces a file, where a power loss may come between any two
// writes (each write is flushed before the next starts, so that none overtakes another):
//
//   - When the two entries lie in one sector of the root, that sector is written once with
//     the new file's entry in the old one's slot and its own slot freed: before the write
//     `to` is the old file, after it the new one.
//   - Otherwise the old file's slot takes the new file's entry first. Until the second
//     write the new file's clusters have two entries, `from` and `to`, and the old file's
//     chain is lost clusters: `to` is already the new file, whole. The second write frees
//     the `from` slot. A rename repeated after a loss at that point finds both entries on
//     one chain and frees no cluster of it.
//   - Only then is the old chain given back in every FAT copy: a loss before leaves lost
//     clusters, never a file on free clusters.
FileErrorNumber FatVolume::Rename(const ShortName& from, const ShortName& to) {
    if (device_->read_only()) return kWriteProtected;
    if (const FileErrorNumber error = Refresh(); error != kNoError) return error;
    int source = -1, target = -1, free_slot = -1;
    FindEntry(from, source, free_slot);
    if (source < 0) return kFileNotFound;
    if (from == to) return kNoError;
    FindEntry(to, target, free_slot);
    const auto refused = [this](int entry) {
        if (entry < 0) return false;
        const uint8_t attribute = EntryBytes(static_cast<uint32_t>(entry))[dirent::kAttribute];
        if (attribute & (dirent::kDirectory | dirent::kReadOnly | dirent::kHidden | dirent::kSystem)) return true;
        return std::any_of(open_files_.begin(), open_files_.end(),
                           [entry](const FatFile* file) { return file->entry == static_cast<uint32_t>(entry); });
    };
    if (refused(source) || refused(target)) return kAccessDenied;

    const uint32_t s = static_cast<uint32_t>(source);
    const uint32_t entries_per_sector = geometry_.bytes_per_sector / dirent::kBytes;
    // The long-name parts before the entry name the old name: they are freed with it.
    const uint32_t parts_from = FirstLongNamePart(root_, s);
    // Writes root entries [first, last] (within one sector each time it is called so) and
    // flushes them.
    const auto write_entries = [this](uint32_t first, uint32_t last) {
        const DeviceStatus written = device_->WriteAt(geometry_.RootOffset() +
                                                          static_cast<uint64_t>(first) * dirent::kBytes,
                                                      EntryBytes(first),
                                                      static_cast<size_t>(last - first + 1) * dirent::kBytes);
        if (!written) return FileErrorFromErrno(written.error, Transfer::Write);
        return device_->Flush() ? kNoError : kWriteFault;
    };
    const auto sector_of = [entries_per_sector](uint32_t entry) { return entry / entries_per_sector; };
    // Frees the source's long-name parts, a sector at a time from the last.
    const auto free_parts = [&]() {
        for (uint32_t k = parts_from; k < s; ++k) EntryBytes(k)[dirent::kName] = dirent::kFreeMark;
        uint32_t last = s;
        while (last > parts_from) {
            const uint32_t first = std::max(parts_from, sector_of(last - 1) * entries_per_sector);
            if (const FileErrorNumber error = write_entries(first, last - 1); error != kNoError) return error;
            last = first;
        }
        return kNoError;
    };

    uint8_t named[dirent::kBytes];
    std::memcpy(named, EntryBytes(s), dirent::kBytes);
    std::memcpy(named + dirent::kName, to.data(), to.size());
    if (named[dirent::kName] == 0xE5) named[dirent::kName] = 0x05;

    if (target < 0) {
        // No file to replace: the name changes in place, one write.
        std::memcpy(EntryBytes(s), named, dirent::kBytes);
        if (const FileErrorNumber error = write_entries(s, s); error != kNoError) return error;
        return free_parts();
    }

    const uint32_t t = static_cast<uint32_t>(target);
    const uint32_t old_first = Load16(EntryBytes(t) + dirent::kFirstCluster);
    const uint32_t new_first = Load16(named + dirent::kFirstCluster);
    std::memcpy(EntryBytes(t), named, dirent::kBytes);
    EntryBytes(s)[dirent::kName] = dirent::kFreeMark;
    if (sector_of(s) == sector_of(t)) {
        if (const FileErrorNumber error = write_entries(std::min(s, t), std::max(s, t)); error != kNoError)
            return error;
    } else {
        if (const FileErrorNumber error = write_entries(t, t); error != kNoError) return error;
        if (const FileErrorNumber error = write_entries(s, s); error != kNoError) return error;
    }
    if (const FileErrorNumber error = free_parts(); error != kNoError) return error;
    // A chain both entries held (a rename repeated after a loss) is the new file's own.
    if (old_first != new_first) FreeChain(old_first);
    if (const FileErrorNumber error = FlushPending(); error != kNoError) return error;
    return device_->Flush() ? kNoError : kWriteFault;
}

base::Result<std::vector<uint32_t>, FileErrorNumber> FatVolume::FileClusters(const ShortName& name) {
    auto file = Open(name, 0);
    if (!file) return base::Failure(file.error());
    std::vector<uint32_t> clusters = (*file)->chain;
    if (const FileErrorNumber error = Close(**file); error != kNoError) return base::Failure(error);
    return clusters;
}

}  // namespace velmorak::fat
