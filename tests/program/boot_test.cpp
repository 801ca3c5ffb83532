// SPDX-License-Identifier: GPL-3.0-or-later
// A boot loader that keeps a list of sector numbers, followed through a backup and a
// restore: syslinux installed with a fragmented LDLINUX.SYS on a FAT16 volume and a FAT12
// floppy, booted headless in qemu until its configuration prints a marker on the serial
// line. The volume boots as made, again as the new image of restore --create, and again
// after a restore onto the blank volume that the mkfs.fat line of velmorak info makes; a
// restore onto a volume whose data area starts at another sector keeps every file's
// clusters but moves them all: it says so before it writes, and the boot loader stops.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/little_endian.h"
#include "batch_run.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

constexpr const char* kMarker = "VELMORAK-BOOT-MARKER";
// The COM32 modules of syslinux-common.
constexpr const char* kModules = "/usr/lib/syslinux/modules/bios";
// Each boot is given this long before qemu is stopped; syslinux prints the marker within
// a few seconds under emulation.
constexpr int kBootSeconds = 20;

bool ToolPresent(const std::string& name) { return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0; }

struct Boot {
    bool marker = false;
    std::string screen;       // the BIOS screen as qemu copies it to the first serial port
    std::string serial_line;  // what syslinux wrote on the second serial port
    std::string Transcript() const { return screen + "\n--- serial line ---\n" + serial_line; }
    bool KvmStopped() const { return screen.find("KVM internal error") != std::string::npos; }
};

// Boots the image in qemu with the accelerator `accel` until the marker appears on the
// second serial port (where the configuration sends syslinux's output), the screen shows
// the boot sector's "Boot error" or KVM stops, or the time is up; qemu is killed then. The
// screen, which qemu copies to the first port, holds the same text mixed with cursor
// moves, so the marker is looked for on the second port alone.
Boot BootWith(const char* accel, const std::string& image, bool floppy, const std::string& serial_file) {
    std::filesystem::remove(serial_file);
    const std::string drive = "file=" + image + ",format=raw,if=" + (floppy ? "floppy" : "ide");
    std::vector<std::string> words = {
        "qemu-system-i386",    "-accel",   accel,  "-display",   "none", "-nographic", "-serial", "stdio", "-serial",
        "file:" + serial_file, "-monitor", "none", "-no-reboot", "-nic", "none",       "-m",      "32",    "-boot",
        floppy ? "a" : "c",    "-drive",   drive};
    int out[2];
    Boot boot;
    if (pipe(out) != 0) return boot;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBootSeconds);
    bool screen_open = true;
    while (!boot.marker && boot.screen.find("Boot error") == std::string::npos && !boot.KvmStopped() &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0) boot.screen.append(buffer, static_cast<size_t>(got));
            if (got <= 0) screen_open = false;  // qemu has ended
        }
        if (std::filesystem::exists(serial_file)) boot.serial_line = ReadFileBytes(serial_file);
        boot.marker = boot.serial_line.find(kMarker) != std::string::npos;
        if (!screen_open) break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    return boot;
}

// KVM where the machine has it and it runs the boot loader; inside a virtual machine it may
// stop in the boot loader's real-mode code ("KVM internal error"), and a boot that gives
// neither the marker nor "Boot error" with it is tried again with qemu's own emulator
// (tcg, about a second a boot), which every later boot then uses.
Boot BootImage(const std::string& image, bool floppy, const std::string& serial_file) {
    static bool kvm = access("/dev/kvm", R_OK | W_OK) == 0;
    if (kvm) {
        Boot boot = BootWith("kvm", image, floppy, serial_file);
        if (boot.marker || (boot.screen.find("Boot error") != std::string::npos && !boot.KvmStopped())) return boot;
        kvm = false;
    }
    return BootWith("tcg", image, floppy, serial_file);
}

// The clusters of a root directory file, in chain order.
std::vector<uint32_t> ChainOf(const std::string& image, const std::string& name83) {
    const std::string bytes = ReadFileBytes(image);
    const auto* v = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto decoded = fat::DecodeFatGeometry(v, bytes.size(), bytes.size());
    if (!decoded.ok()) return {};
    const fat::FatGeometry& g = *decoded;
    std::vector<uint32_t> chain;
    for (uint32_t i = 0; i < g.root_entries; ++i) {
        const uint8_t* entry = v + g.RootOffset() + i * 32;
        if (entry[0] == 0) break;
        if (std::string(reinterpret_cast<const char*>(entry), 11) != name83) continue;
        uint32_t cluster = fat::Load16(entry + 26);
        while (cluster >= 2 && cluster < g.cluster_count + 2 && chain.size() <= g.cluster_count) {
            chain.push_back(cluster);
            const uint8_t* fat = v + g.FatOffset(0);
            cluster = g.fat_bits == 16 ? fat::Load16(fat + 2 * cluster)
                                       : (cluster & 1 ? fat::Load16(fat + cluster * 3 / 2) >> 4
                                                      : fat::Load16(fat + cluster * 3 / 2) & 0xfff);
        }
    }
    return chain;
}

bool Contiguous(const std::vector<uint32_t>& chain) {
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i] != chain[i - 1] + 1) return false;
    return true;
}

int Velmorak(const std::vector<std::string>& arguments, const std::string& log) {
    std::string command = "timeout 120 " + Quote(VELMORAK_BINARY);
    for (const auto& argument : arguments) command += " " + Quote(argument);
    return RunCommand(command + " </dev/null >>" + Quote(log) + " 2>&1");
}

struct Volume {
    const char* name;
    bool floppy;
    const char* options;  // mkfs.fat's
    uint64_t kib;
    size_t filler;      // bytes of each file that fills the volume before half are deleted
    const char* moved;  // makes a target of the same cluster size whose data area starts elsewhere
};

const Volume kVolumes[] = {
    {"FAT16 16 MiB", false, "-F 16 -s 4", 16384, 2048,
     // mformat reserves 1 sector where mkfs.fat reserves 4
     "truncate -s 16M IMG && mformat -i IMG -t 64 -h 16 -s 32 -c 4 ::"},
    {"FAT12 floppy", true, "-F 12", 1440, 512,
     // 4000 sectors: a FAT of 12 sectors instead of 9
     "mkfs.fat -C -F 12 -s 1 -r 224 IMG 2000"},
};

void PrintTo(const Volume& v, std::ostream* out) { *out << v.name; }

class BootTest : public ::testing::TestWithParam<Volume> {
protected:
    void SetUp() override {
        for (const char* tool : {"qemu-system-i386", "syslinux", "mcopy", "mformat", "mkfs.fat"})
            if (!ToolPresent(tool)) GTEST_SKIP() << tool << " is not installed";
        if (!std::filesystem::exists(std::string(kModules) + "/cat.c32"))
            GTEST_SKIP() << "syslinux-common is not installed";
    }
    ScratchDir scratch;
    std::string Path(const std::string& name) const { return scratch / name; }
};

TEST_P(BootTest, RestoredVolumeBootsWhereItsClustersKeepTheirSectors) {
    const Volume& v = GetParam();
    const std::string source = Path("source.img");
    const std::string log = Path("velmorak.log");
    MakeFatImage(source, v.kib, v.options);
    // The configuration has syslinux print the marker file on the serial line, with a COM32
    // module and its libraries loaded through the file system.
    WriteFileBytes(Path("syslinux.cfg"),
                   "SERIAL 1 115200\nPROMPT 0\nDEFAULT show\nLABEL show\n  COM32 cat.c32\n  APPEND MARKER.TXT\n");
    WriteFileBytes(Path("marker.txt"), std::string(kMarker) + "\n");
    McopyInto(source, Path("syslinux.cfg"), "SYSLINUX.CFG");
    McopyInto(source, Path("marker.txt"), "MARKER.TXT");
    for (const char* module : {"cat.c32", "libcom32.c32", "libutil.c32"})
        McopyInto(source, std::string(kModules) + "/" + module, module);
    // Files that fill the next clusters, every other one deleted: LDLINUX.SYS then lands in
    // the holes.
    WriteFileBytes(Path("fill.bin"), PatternBytes(v.filler, 7));
    for (int i = 1; i <= 80; ++i) McopyInto(source, Path("fill.bin"), "F" + std::to_string(i) + ".BIN");
    for (int i = 1; i <= 80; i += 2)
        ASSERT_EQ(RunCommand("mdel -i " + Quote(source) + " ::F" + std::to_string(i) + ".BIN"), 0);
    ASSERT_EQ(RunCommand("syslinux --install " + Quote(source) + " >/dev/null 2>&1"), 0);
    const auto chain = ChainOf(source, "LDLINUX SYS");
    ASSERT_GT(chain.size(), 2u);
    ASSERT_FALSE(Contiguous(chain)) << "LDLINUX.SYS should be fragmented";
    ASSERT_TRUE(FsckClean(source));

    const Boot original = BootImage(source, v.floppy, Path("serial.txt"));
    ASSERT_TRUE(original.marker) << "the volume as made does not boot:\n" << original.Transcript();

    std::filesystem::create_directory(Path("backup"));
    ASSERT_EQ(Velmorak({"backup", source, Path("backup")}, log), 0) << ReadFileBytes(log);

    // The backup as a new image file of its own.
    const std::string created = Path("created.img");
    const BatchRun create = RunBatch(scratch.path().string(), {"restore", "--create", Path("backup"), created});
    ASSERT_EQ(create.status, 0) << Transcript(create);
    EXPECT_EQ(create.err.find("Data area moves"), std::string::npos) << create.err;
    EXPECT_TRUE(FsckClean(created));
    const Boot recreated = BootImage(created, v.floppy, Path("serial.txt"));
    EXPECT_TRUE(recreated.marker) << "the image of restore --create does not boot:\n" << recreated.Transcript();

    // The blank volume of the mkfs.fat line that info prints, restored onto: every sector
    // in place.
    const BatchRun info = RunBatch(scratch.path().string(), {"info", Path("backup")});
    ASSERT_EQ(info.status, 0) << Transcript(info);
    const size_t label = info.out.find("\nmkfs.fat:");
    ASSERT_NE(label, std::string::npos) << info.out;
    const size_t value = info.out.find_first_not_of(' ', label + 10);
    const std::string line = info.out.substr(value, info.out.find('\n', value) - value);
    const std::string same_folder = Path("same");
    std::filesystem::create_directory(same_folder);
    ASSERT_EQ(RunCommand("cd " + Quote(same_folder) + " && " + line + " >/dev/null 2>&1"), 0) << line;
    const std::string same = same_folder + "/NEW.img";
    const BatchRun onto_same = RunBatch(scratch.path().string(), {"restore", Path("backup"), same});
    ASSERT_EQ(onto_same.status, 0) << Transcript(onto_same);
    EXPECT_EQ(onto_same.err.find("Data area moves"), std::string::npos) << onto_same.err;
    EXPECT_TRUE(FsckClean(same));
    const Boot restored = BootImage(same, v.floppy, Path("serial.txt"));
    EXPECT_TRUE(restored.marker) << "the restore onto the mkfs.fat line's volume does not boot:\n"
                                 << restored.Transcript();

    // A target with the same cluster size whose data area starts at another sector: the
    // restore says so before it writes and goes ahead, every file reads back, and the boot
    // loader finds nothing where it recorded LDLINUX.SYS.
    const std::string head = ReadFileHead(source, 4096);
    const std::string moved = Path("moved.img");
    std::string make = v.moved;
    for (size_t at = make.find("IMG"); at != std::string::npos; at = make.find("IMG", at + 1))
        make.replace(at, 3, Quote(moved));
    ASSERT_EQ(RunCommand(make + " >/dev/null 2>&1"), 0) << make;
    const std::string moved_head = ReadFileHead(moved, 4096);
    const auto source_layout = fat::DecodeFatGeometry(reinterpret_cast<const uint8_t*>(head.data()), head.size(),
                                                      UINT64_MAX);
    const auto moved_layout = fat::DecodeFatGeometry(reinterpret_cast<const uint8_t*>(moved_head.data()),
                                                     moved_head.size(), UINT64_MAX);
    ASSERT_TRUE(source_layout.ok() && moved_layout.ok());
    ASSERT_EQ(moved_layout->cluster_bytes, source_layout->cluster_bytes);
    ASSERT_NE(moved_layout->first_data_sector, source_layout->first_data_sector);
    const BatchRun onto_moved = RunBatch(scratch.path().string(), {"restore", Path("backup"), moved});
    ASSERT_EQ(onto_moved.status, 0) << Transcript(onto_moved);
    const int64_t distance = std::abs(int64_t{moved_layout->first_data_sector} - source_layout->first_data_sector);
    EXPECT_NE(onto_moved.err.find("velmorak: Data area moves by " + std::to_string(distance) +
                                  " sectors: boot loaders that record sector numbers fail.\n"),
              std::string::npos)
        << Transcript(onto_moved);
    EXPECT_EQ(MtypeBytes(moved, "F2.BIN"), PatternBytes(v.filler, 7));
    const Boot shifted = BootImage(moved, v.floppy, Path("serial.txt"));
    EXPECT_FALSE(shifted.marker) << "a restore whose data area moved still boots:\n" << shifted.Transcript();
    EXPECT_NE(shifted.screen.find("Boot error"), std::string::npos) << shifted.Transcript();
}

INSTANTIATE_TEST_SUITE_P(Volumes, BootTest, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace velmorak::testing
