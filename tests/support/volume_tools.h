// SPDX-License-Identifier: GPL-3.0-or-later
// Real FAT volume images for tests, made and checked with Debian's dosfstools and mtools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmorak::testing {

// Makes an image of `kib` KiB with mkfs.fat and the given options (for instance
// "-F 16 -s 4"); the volume id is fixed so that images are reproducible.
void MakeFatImage(const std::string& path, uint64_t kib, const std::string& options);
// A 1.44 MB floppy image.
void MakeFloppyImage(const std::string& path);
// Sets the total sectors of a freshly made, empty volume so that it has exactly `clusters`
// data clusters, and the image file to that size. mkfs.fat keeps clear of 4084 to 4086
// clusters and of the top of FAT16 (65,504 to 65,524); this reaches them. The FAT the
// volume has must already hold that many entries.
void SetClusterCount(const std::string& path, uint32_t clusters);

// fsck.fat -n: true when the volume is clean; the report receives its output.
bool FsckClean(const std::string& image, std::string* report = nullptr);

// mcopy a host file into the image as `dos_path` (for instance "DIR/FILE.TXT").
void McopyInto(const std::string& image, const std::string& host_file, const std::string& dos_path);
// mtype of a file of the image, byte for byte.
std::string MtypeBytes(const std::string& image, const std::string& dos_path);
// mdir -/ -b of the whole image (a sorted listing of every path).
std::string MdirTree(const std::string& image);

std::string ReadFileBytes(const std::string& path);
// The first `count` bytes of a file (fewer when it is shorter), without reading the rest.
std::string ReadFileHead(const std::string& path, size_t count);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Bytes with a pattern that differs from file to file and from offset to offset.
std::string PatternBytes(size_t size, uint32_t seed);

// Shell-quotes a word.
std::string Quote(const std::string& word);

}  // namespace velmorak::testing
