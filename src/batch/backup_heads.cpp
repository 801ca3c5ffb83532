// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/backup_heads.h"

#include <algorithm>

#include "clusterimage/cluster_image.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "imagesums/sums_store.h"

namespace velmorak::batch {

namespace {

// The sectors per cluster of the largest header block.
constexpr int32_t kMostClusterSectors = 128;

// The first `most` bytes of the file `name` (fewer when it is shorter) into `bytes`, its
// length into `length`; the line that says why not.
base::Result<base::Done, std::string> ReadHead(const std::string& name, int64_t most, std::vector<uint8_t>& bytes,
                                               int64_t& length) {
    // Drops everything up to and including the first backslash; with no backslash, `npos + 1`
    // wraps to 0 and the whole name is shown.
    const std::string shown = name.substr(name.find('\\') + 1);
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(name, 0, 0, handle, error);
    if (error != 0) return base::Failure(shown + " cannot be opened");
    drives::ImageFile image;
    // `image` takes the handle before any of the returns below, none of which closes it itself.
    image.Adopt(handle);
    // Preset to -1 so that a size query that leaves it untouched is caught by the check below.
    length = -1;
    drives::FileSize(handle, length);
    if (length < 0) return base::Failure(shown + " cannot be read");
    // A file shorter than `most` is wanted whole, and an empty one gives an empty buffer. Both
    // callers' caps must fit the 32-bit count of the read below: 64 << 20 is 67108864.
    bytes.resize(static_cast<size_t>(std::min(length, most)));
    drives::FileSeek(handle, 1);
    const drives::BlockTransfer read = drives::ReadFileBlock(handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A short read is an error too, so on success `bytes` holds exactly min(length, most) bytes.
    if (read.error != 0 || read.done != bytes.size()) return base::Failure(shown + " cannot be read");
    return base::Done{};
}

}  // namespace

// Hands out pointers into this object, so changing the vectors, or moving the heads after the
// call, can leave them stale.
clusterimage::BackupBytes BackupHeads::Bytes() const {
    return {system.data(),
            system.size(),
            system_length,
            cluster.data(),
            cluster.size(),
            cluster_length,
            has_sums ? &sums : nullptr};
}

base::Result<BackupHeads, std::string> ReadBackupHeads(drives::DriveLetter backup) {
    BackupHeads heads;
    if (auto read = ReadHead(drives::SystemImageName(backup), kSystemHeadBytes, heads.system, heads.system_length);
        !read)
        return base::Failure(read.error());
    // The real cluster size is not known before this read, so the cap is the header block for 128
    // sectors per cluster.
    if (auto read = ReadHead(drives::ClusterImageName(backup), clusterimage::ImageHeaderBytes(kMostClusterSectors),
                             heads.cluster, heads.cluster_length);
        !read)
        return base::Failure(read.error());
    std::string error;
    // A missing sums file is no error: `has_sums` stays false and Bytes() then passes a null
    // pointer. The other two failures return the text LoadSums left in `error`.
    switch (imagesums::LoadSums(backup, heads.sums, error)) {
        case imagesums::SumsLoad::Absent: break;
        case imagesums::SumsLoad::Loaded: heads.has_sums = true; break;
        case imagesums::SumsLoad::Malformed:
        case imagesums::SumsLoad::Failed: return base::Failure(error);
    }
    return heads;
}

}  // namespace velmorak::batch
