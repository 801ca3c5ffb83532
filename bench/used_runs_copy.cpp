// SPDX-License-Identifier: GPL-3.0-or-later
// The practical limit of a cluster backup: reads the FAT of a FAT12/FAT16 volume image and
// copies exactly its runs of consecutive used clusters, back to back, into an output file
// with copy_file_range, letting the kernel move the bytes. Nothing else is written.
//
//   used_runs_copy VOLUME OUTPUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Builds the value byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters: bytes 00 02 give 512.
uint32_t Load16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Load32(const uint8_t* p) { return Load16(p) | (Load16(p + 2) << 16); }

// pread may return fewer bytes than asked, so the loop goes on from where it stopped. End of file
// before the last byte counts as failure, as an error does.
bool ReadAll(int fd, void* buffer, size_t bytes, off_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t n = pread(fd, p, bytes, offset);
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The kernel advances source itself, while the null output offset makes it use and move out's own
// file position. That is what puts successive runs back to back.
bool CopyRun(int in, int out, off_t from, uint64_t bytes) {
    off_t source = from;
    while (bytes > 0) {
        const ssize_t n = copy_file_range(in, &source, out, nullptr, bytes, 0);
        if (n <= 0) return false;
        bytes -= static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: used_runs_copy VOLUME OUTPUT\n");
        return 2;
    }
    const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::perror("open");
        return 1;
    }
    uint8_t boot[512];
    if (!ReadAll(in, boot, sizeof boot, 0)) return 1;
    const uint32_t bytesPerSector = Load16(boot + 11);
    const uint32_t sectorsPerCluster = boot[13];
    const uint32_t reserved = Load16(boot + 14);
    const uint32_t fats = boot[16];
    const uint32_t rootEntries = Load16(boot + 17);
    // A zero 16-bit count means the volume keeps its sector count in the 32-bit field.
    const uint32_t totalSectors = Load16(boot + 19) != 0 ? Load16(boot + 19) : Load32(boot + 32);
    const uint32_t sectorsPerFat = Load16(boot + 22);
    if (bytesPerSector == 0 || sectorsPerCluster == 0) return 1;
    // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes.
    const uint64_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    const uint64_t firstData = reserved + uint64_t{fats} * sectorsPerFat + rootSectors;
    const uint64_t clusters = (totalSectors - firstData) / sectorsPerCluster;
    const bool twelve = clusters < 4085;
    std::vector<uint8_t> fat(uint64_t{sectorsPerFat} * bytesPerSector);
    if (!ReadAll(in, fat.data(), fat.size(), static_cast<off_t>(reserved) * bytesPerSector)) return 1;
    // FAT12 packs two entries into three bytes. Entry 2 is the low 12 bits of the pair at byte 3,
    // entry 3 the high 12 bits of the pair at byte 4.
    auto entry = [&](uint64_t n) -> uint32_t {
        if (!twelve) return Load16(&fat[2 * n]);
        const uint32_t pair = Load16(&fat[n + n / 2]);
        return (n & 1) ? pair >> 4 : pair & 0xFFF;
    };
    const uint32_t bad = twelve ? 0xFF7 : 0xFFF7;
    const uint64_t clusterBytes = uint64_t{bytesPerSector} * sectorsPerCluster;
    uint64_t runStart = 0;
    uint64_t runLength = 0;
    // Copies the pending run and empties it; with none pending it succeeds at once. Data starts at
    // cluster 2, hence the subtraction: with firstData 33 and one 512-byte sector per cluster, a
    // run from cluster 5 starts at byte 18432.
    auto flush = [&] {
        if (runLength == 0) return true;
        const off_t from = static_cast<off_t>((firstData * bytesPerSector) + (runStart - 2) * clusterBytes);
        const bool ok = CopyRun(in, out, from, runLength * clusterBytes);
        runLength = 0;
        return ok;
    };
    for (uint64_t n = 2; n < clusters + 2; ++n) {
        const uint32_t value = entry(n);
        if (value == 0 || value == bad) {
            if (!flush()) return 1;
            continue;
        }
        if (runLength == 0) runStart = n;
        ++runLength;
    }
    // A run that reaches the last cluster has no free or bad entry after it to flush it.
    if (!flush()) return 1;
    return close(out) == 0 ? 0 : 1;
}
