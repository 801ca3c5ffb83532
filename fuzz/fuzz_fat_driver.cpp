// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT driver on a volume image from outside: the free-space figures, the root
// directory with deleted, long-name and damaged entries, files whose chains loop, leave
// the volume or end early, or disagree with their size; then a file created, written and
// deleted on it. Nothing may be read beyond the volume or written past its end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "host/disk_services.h"
#include "fat/dos_name.h"
#include "host/drive_map.h"
#include "fat/fat_geometry.h"
#include "fat/fat_volume.h"

using namespace velmorak;

namespace {

using fuzz::Expect;

constexpr int kDriveC = 3;  // drive number of the queries, A = 1

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    if (image.size() < 512) image.resize(512, 0);
    // A volume the start-up refuses (FAT32, a partition table) never reaches the driver.
    const auto volume = std::make_shared<fat::MemoryDevice>(image);
    if (!fuzz::TryMapMemoryVolume({}, 'C', volume)) return 0;

    // The answers of the calls below that are not checked may be anything on a damaged
    // volume: what the target looks for is a crash, a leak or a broken promise, not a status.
    (void)host::ProbeDrive(kDriveC);
    host::DiskFreeSpace space;
    if (host::QueryDiskFree(kDriveC, space) == 0) {
        Expect(space.free_clusters <= space.total_clusters, "more free clusters than clusters");
    }

    // Every name in the root, as the volume's own entries spell it, opened and read to its
    // end; deleted and long-name entries included (they must not open).
    std::vector<fat::ShortName> names;
    const auto decoded = fat::DecodeFatGeometry(image.data(), image.size(), image.size());
    const fat::FatGeometry geometry = decoded.ok() ? *decoded : fat::FatGeometry{};
    if (decoded) {
        for (uint32_t entry = 0; entry < geometry.root_entries && names.size() < 16; ++entry) {
            const uint64_t at = geometry.RootOffset() + uint64_t{entry} * fat::dirent::kBytes;
            if (at + fat::dirent::kBytes > image.size()) break;
            if (image[at] == fat::dirent::kEndMark) break;
            fat::ShortName name{};
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), name.size(), name.begin());
            names.push_back(name);
        }
    }
    std::vector<uint8_t> buffer(32768);
    for (const fat::ShortName& entry : names) {
        const std::string name = "C:\\" + fat::ShortNameText(entry);
        uint16_t handle = 0;
        if (host::HostOpen(name, 0, handle) != 0) continue;
        uint64_t total = 0;
        for (int reads = 0; reads < 4096; ++reads) {
            uint32_t done = 0;
            if (host::HostRead(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), done) != 0 || done == 0)
                break;
            total += done;
        }
        // Even a chain that loops is cut at as many clusters as the data area has.
        Expect(total <= uint64_t{geometry.cluster_count} * geometry.cluster_bytes,
               "a file read for longer than the data area is");
        (void)host::HostClose(handle);
    }

    // A file made, written across clusters, closed, opened again and deleted.
    uint16_t handle = 0;
    if (host::HostCreate("C:\\FUZZ.DAT", 0, handle) == 0) {
        std::vector<uint8_t> bytes(5000, 0xA5);
        uint32_t done = 0;
        (void)host::HostWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
        (void)host::HostWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
        (void)host::HostClose(handle);
        if (host::HostOpen("C:\\FUZZ.DAT", 0, handle) == 0) {
            (void)host::HostRead(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
            (void)host::HostClose(handle);
        }
        (void)host::HostDelete("C:\\FUZZ.DAT");
    }
    (void)host::HostDelete("C:\\*.BIN");
    fuzz::MapDrives({});
    return 0;
}
