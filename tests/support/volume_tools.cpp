// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/volume_tools.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/scratch_dir.h"

namespace velmorak::testing {

// Makes, alters and reads FAT images by running mkfs.fat, fsck.fat and mtools through a shell and
// by editing image bytes directly. Paths pass through Quote before they join a command; a quote
// inside a word closes the string, adds an escaped quote and opens it again. Making an image and
// copying into it go through Must, which throws on a nonzero status, while the reading helpers
// hand back output.
std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {
void Must(const std::string& command) {
    if (RunCommand(command) != 0) throw std::runtime_error("command failed: " + command);
}
const std::string kMtoolsEnv = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";
}  // namespace

void MakeFatImage(const std::string& path, uint64_t kib, const std::string& options) {
    // The -C option creates the file and refuses one that exists, hence the rm first. `options`
    // stays unquoted so that the shell splits it into separate words.
    Must("rm -f " + Quote(path) + " && mkfs.fat -C -i 1234ABCD " + options + " " + Quote(path) + " " +
         std::to_string(kib) + " >/dev/null 2>&1");
}

void MakeFloppyImage(const std::string& path) { MakeFatImage(path, 1440, "-f 2 -F 12"); }

void SetClusterCount(const std::string& path, uint32_t clusters) {
    std::string volume = ReadFileBytes(path);
    if (volume.size() < 512) throw std::runtime_error("no boot sector in " + path);
    // Little-endian; the casts keep a byte of 0x80 or more from being sign-extended where char is
    // signed.
    auto load16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(volume[at]) | (static_cast<uint8_t>(volume[at + 1]) << 8));
    };
    auto store = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) volume[at + i] = static_cast<char>(value >> (8 * i));
    };
    const uint32_t bytes_per_sector = load16(11);
    const uint32_t sectors_per_cluster = static_cast<uint8_t>(volume[13]);
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512.
    const uint32_t root_sectors = (load16(17) * 32 + bytes_per_sector - 1) / bytes_per_sector;
    // Reserved sectors, the FAT copies and the root; for a 1.44 MB floppy 1 + 2 * 9 + 14 = 33.
    // Offset 22 is the 16-bit FAT size of FAT12 and FAT16.
    const uint32_t system = load16(14) + static_cast<uint8_t>(volume[16]) * load16(22) + root_sectors;
    const uint32_t total = system + clusters * sectors_per_cluster;
    // The total goes in one of two fields and the other is zeroed: 65535 still fits the 16-bit
    // one, 65536 needs the 32-bit one.
    store(19, total < 65536 ? total : 0, 2);
    store(32, total < 65536 ? 0 : total, 4);
    volume.resize(static_cast<size_t>(total) * bytes_per_sector, '\0');
    WriteFileBytes(path, volume);
}

bool FsckClean(const std::string& image, std::string* report) {
    // The exit status is appended to the output, so one string carries both the report and the
    // verdict.
    const std::string output = CommandOutput("fsck.fat -n " + Quote(image) + " 2>&1; echo \"status=$?\"");
    if (report) *report = output;
    return output.find("status=0") != std::string::npos;
}

void McopyInto(const std::string& image, const std::string& host_file, const std::string& dos_path) {
    Must(kMtoolsEnv + "mcopy -o -i " + Quote(image) + " " + Quote(host_file) + " " + Quote("::" + dos_path));
}

std::string MtypeBytes(const std::string& image, const std::string& dos_path) {
    return CommandOutput(kMtoolsEnv + "mtype -i " + Quote(image) + " " + Quote("::" + dos_path));
}

std::string MdirTree(const std::string& image) {
    return CommandOutput(kMtoolsEnv + "mdir -/ -b -i " + Quote(image) + " :: 2>/dev/null | sort");
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileHead(const std::string& path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cuts the buffer to what was read; a file that cannot be opened gives an empty string.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The added 1 starts seed 0 at 1; from a state of zero, xorshift yields nothing but zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

}  // namespace velmorak::testing
