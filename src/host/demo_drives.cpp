// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/demo_drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fat/fat_formatter.h"
#include "host/fat_image_file.h"
#include "fat/fat_volume.h"
#include "host/sector_device.h"
#include "host/user_folders.h"

namespace velmorak::host {

namespace {

// C: and E: share this size and the cluster size below. 24 MiB in clusters of 2048 bytes is at
// most 12288, well inside FAT16's range of 4085 to 65524, so either value can change only within
// those bounds.
constexpr uint64_t kDemoVolumeBytes = 24u * 1024 * 1024;
constexpr uint32_t kDemoClusterBytes = 2048;  // 12280 clusters: FAT16

// Any failure of stat counts as absent, not only a missing file.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

fat::ShortName NameOf(const std::string& text) {
    fat::ShortName name;
    (void)fat::ShortNameOf(text, name);  // the demo's own names, all valid 8.3 names
    return name;
}

// Driver errors come back as EIO, because the callers up to PrepareDemoDrives pass on errno
// values.
[[nodiscard]] int WriteSample(fat::FatVolume& volume, const std::string& name, const std::string& bytes) {
    auto file = volume.Create(NameOf(name), 0);
    if (!file) return EIO;
    uint32_t done = 0;
    const fat::FileErrorNumber error = volume.Write(**file, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
    // The file is closed even after a failed write. A write that reports no error but moved fewer
    // bytes than asked still fails the sample, through `done`.
    const fat::FileErrorNumber closed = volume.Close(**file);
    return error != fat::kNoError || closed != fat::kNoError || done != bytes.size() ? EIO : 0;
}

std::string PatternData(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // A xorshift generator whose state is 0 gives zeros for ever. The seeds used here, 1 to 4, all
    // start from another value, and the same seed gives the same bytes on each run.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// The sample volume: a few text and data files, one deleted so that a later file is
// split across the hole it left.
int FillSampleVolume(const std::string& image) {
    auto device = SectorDevice::Open(image, 0, 0);
    if (!device) return device.error().errno_value;
    fat::FatVolume volume(std::shared_ptr<fat::VolumeDevice>(std::move(device).value()));
    const std::string readme =
        "This is velmorak's demo drive C:, a small FAT16 volume.\r\n"
        "Back it up onto D: (a folder), compare it, and restore it onto E:.\r\n";
    std::string letter;
    for (int line = 1; line <= 200; ++line)
        letter += "Line " + std::to_string(line) + " of a letter kept on drive C: for the demo.\r\n";
    // Each step runs only while error is 0, so the first failure skips the rest and is the one
    // returned.
    int error = 0;
    if (!error) error = WriteSample(volume, "README.TXT", readme);
    if (!error) error = WriteSample(volume, "LETTER.TXT", letter);
    if (!error) error = WriteSample(volume, "SCRATCH.TMP", PatternData(300 * 1024, 1));
    if (!error) error = WriteSample(volume, "DATA1.BIN", PatternData(1536 * 1024, 2));
    // SCRATCH.TMP leaves a hole of 150 clusters (300 KiB / 2048) in front of DATA1.BIN. DATA2.BIN
    // needs 350 and cannot fit in it whole.
    if (!error && volume.Delete(NameOf("SCRATCH.TMP")) != 0) error = EIO;
    if (!error) error = WriteSample(volume, "DATA2.BIN", PatternData(700 * 1024, 3));
    // The odd 123 bytes make the file end inside a cluster: 1024 full ones and a part of the next.
    if (!error) error = WriteSample(volume, "PHOTO.RAW", PatternData(2 * 1024 * 1024 + 123, 4));
    return error;
}

// Makes one image under a temporary name and renames it into place, so that an image is
// either whole or absent.
int MakeImage(const std::string& path, const fat::FatFormat& format, bool samples) {
    // The temporary name is in the same folder, so the rename stays within one file system and
    // replaces the name in one step.
    const std::string temporary = path + ".making";
    int error = CreateFatImage(temporary, format).error().errno_value;
    if (!error && samples) error = FillSampleVolume(temporary);
    if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    // The error was saved before this call, so unlink cannot change what is reported.
    if (error) unlink(temporary.c_str());
    return error;
}

}  // namespace

std::string DemoFolder() { return UserFolder("XDG_DATA_HOME", ".local/share") + "/demo"; }

base::Result<std::array<std::optional<DriveSpec>, kDriveCount>, DemoDriveError> PrepareDemoDrives(
    const std::string& folder) {
    const auto failed = [](int error, const std::string& path) { return base::Failure(DemoDriveError{{error}, path}); };
    const std::string c = folder + "/c-volume.img";
    const std::string d = folder + "/d-folder";
    const std::string e = folder + "/e-blank.img";
    const std::string a = folder + "/a-floppy.img";
    fat::FatFormat volume = fat::HardDiskFormat(kDemoVolumeBytes, kDemoClusterBytes);
    // The folder comes first, as the four demo paths all lie in it.
    if (const int error = MakeFolders(folder, 0777); error != 0) return failed(error, folder);
    // EEXIST is the normal case from the second run on.
    if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno, d);
    // Each image is tested by itself, so a deleted one is made anew while the others keep their
    // changes.
    if (!Exists(c)) {
        volume.label = "DEMO C";
        volume.volume_id = 0x0DE30C00;
        if (const int error = MakeImage(c, volume, true); error != 0) return failed(error, c);
    }
    if (!Exists(e)) {
        // `volume` may still carry C:'s label and number, so both are set again; size and cluster
        // size stay equal to C:'s.
        volume.label = "DEMO E";
        volume.volume_id = 0x0DE30E00;
        if (const int error = MakeImage(e, volume, false); error != 0) return failed(error, e);
    }
    if (!Exists(a)) {
        fat::FatFormat floppy = fat::FloppyFormat1440();
        floppy.label = "DEMO A";
        floppy.volume_id = 0x0DE30A00;
        if (const int error = MakeImage(a, floppy, false); error != 0) return failed(error, a);
    }
    // The index is the drive number, A = 0. B: and the letters after E: stay empty and so are not
    // mapped.
    std::array<std::optional<DriveSpec>, kDriveCount> specs{};
    specs[0] = DriveSpec{a, 0};
    specs[2] = DriveSpec{c, 0};
    specs[3] = DriveSpec{d, 0};
    specs[4] = DriveSpec{e, 0};
    return specs;
}

}  // namespace velmorak::host
