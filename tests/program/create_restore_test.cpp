// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak restore --create BACKUP NEW.img and velmorak info BACKUP on volumes made by
// mkfs.fat: the new image is the source volume again (its system area byte for byte,
// every used cluster on its own sector, zeros in the free ones, sparse), info's mkfs.fat
// line makes a volume that takes the backup with every cluster in place, a restore onto a
// volume whose data area starts elsewhere says so once, and what --create refuses leaves
// nothing behind.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"

namespace velmorak::testing {
namespace {

constexpr const char* kMovedLine = "Data area moves by ";

// Whether `restored` is `source` where a restore puts the backup: the system area whole,
// the clusters the FAT marks as used, and zeros in every free cluster. The first
// difference found, or empty.
std::string DifferenceFromSource(const std::string& source, const std::string& restored) {
    const auto* s = reinterpret_cast<const uint8_t*>(source.data());
    const auto decoded = fat::DecodeFatGeometry(s, source.size(), source.size());
    if (!decoded.ok()) return "the source is no FAT volume";
    const fat::FatGeometry& g = *decoded;
    if (restored.size() != source.size())
        return "the sizes differ: " + std::to_string(restored.size()) + " for " + std::to_string(source.size());
    const uint64_t system = uint64_t{g.first_data_sector} * g.bytes_per_sector;
    if (restored.compare(0, system, source, 0, system) != 0) return "the system areas differ";
    const std::vector<uint8_t> fat(s + g.FatOffset(0),
                                   s + g.FatOffset(0) + uint64_t{g.sectors_per_fat} * g.bytes_per_sector);
    const std::string zeros(g.cluster_bytes, '\0');
    for (uint32_t cluster = 2; cluster < g.cluster_count + 2; ++cluster) {
        const uint32_t entry = fat::FatEntry(fat, g.fat_bits, cluster);
        const bool used = entry != 0 && entry != fat::BadClusterMark(g.fat_bits);
        const std::string expected = used ? source.substr(g.ClusterOffset(cluster), g.cluster_bytes) : zeros;
        if (restored.compare(g.ClusterOffset(cluster), g.cluster_bytes, expected) != 0)
            return "cluster " + std::to_string(cluster) + (used ? " (used)" : " (free)") + " differs";
    }
    const uint64_t end = g.ClusterOffset(g.cluster_count + 2);
    if (restored.find_first_not_of('\0', end) != std::string::npos)
        return "the sectors after the last cluster are not zero";
    return {};
}

// The value of the "Name:" line of info's output.
std::string InfoValue(const std::string& out, const std::string& name) {
    const size_t at = out.find("\n" + name + ":");
    const size_t line = at == std::string::npos ? (out.rfind(name + ":", 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (line == std::string::npos) return {};
    const size_t value = out.find_first_not_of(' ', line + name.size() + 1);
    return out.substr(value, out.find('\n', value) - value);
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Geometry {
    const char* name;
    uint64_t kib;
    const char* options;  // mkfs.fat's
    int files;
    int most_kib;
};

const Geometry kGeometries[] = {
    {"FAT12 floppy", 1440, "-F 12", 24, 20},
    {"FAT12 one FAT", 4096, "-F 12 -f 1 -s 2", 30, 24},
    {"FAT12 1024-byte sectors", 8192, "-F 12 -S 1024 -s 2", 30, 40},
    {"FAT12 4096-byte sectors", 8192, "-F 12 -S 4096 -s 1", 30, 40},
    {"FAT16", 32768, "-F 16 -s 4", 40, 60},
    {"FAT16 one FAT", 16384, "-F 16 -f 1 -s 2", 40, 40},
    {"FAT16 2048-byte sectors", 32768, "-F 16 -S 2048 -s 1", 40, 40},
    {"FAT16 4096-byte sectors", 65536, "-F 16 -S 4096 -s 1", 40, 60},
};

class CreateRestoreTest : public BatchProgramTest, public ::testing::WithParamInterface<Geometry> {};

TEST_P(CreateRestoreTest, NewImageAndInfoLineGiveTheSourceBack) {
    const Geometry& c = GetParam();
    MakeFatImage(source, c.kib, c.options);
    FillFragmented(source, c.files, c.most_kib);
    ASSERT_TRUE(FsckClean(source));
    const std::string images = Folder("images");
    const BatchRun backup = Batch({"backup", source, images});
    ASSERT_EQ(backup.status, 0) << Transcript(backup);
    const std::string volume = ReadFileBytes(source);

    // --create: the volume at its own size, sparse, clean, with the source's files.
    const std::string created = Path("created.img");
    const BatchRun create = Batch({"restore", "--create", images, created});
    ASSERT_EQ(create.status, 0) << Transcript(create);
    EXPECT_EQ(create.err.find(kMovedLine), std::string::npos) << create.err;
    const std::string made = ReadFileBytes(created);
    EXPECT_EQ(DifferenceFromSource(volume, made), "");
    std::string report;
    EXPECT_TRUE(FsckClean(created, &report)) << report;
    EXPECT_EQ(MdirTree(created), MdirTree(source));
    EXPECT_TRUE(SameTrees(CopyOut(source, "out-source"), CopyOut(created, "out-created")));
    struct stat st;
    ASSERT_EQ(stat(created.c_str(), &st), 0);
    const auto decoded = fat::DecodeFatGeometry(reinterpret_cast<const uint8_t*>(volume.data()), volume.size(),
                                                volume.size());
    ASSERT_TRUE(decoded.ok());
    const uint64_t used = std::filesystem::file_size(images + "/VELMORAK.DAT");
    const uint64_t page = std::max<uint64_t>(decoded->cluster_bytes, 4096);
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512,
              uint64_t{decoded->first_data_sector} * decoded->bytes_per_sector + used / decoded->cluster_bytes * page +
                  2 * page)
        << "the new image is not sparse";
    // Nothing but the new image was added to its folder.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

    // info's mkfs.fat line, run as it is printed in an empty folder, makes the blank volume
    // that takes the backup with every cluster on its own sector.
    const BatchRun info = Batch({"info", images});
    ASSERT_EQ(info.status, 0) << Transcript(info);
    EXPECT_EQ(InfoValue(info.out, "First data sector"), std::to_string(decoded->first_data_sector)) << info.out;
    EXPECT_EQ(InfoValue(info.out, "VELMORAK.DAT checksums"), "present, they hold") << info.out;
    const std::string line = InfoValue(info.out, "mkfs.fat");
    ASSERT_NE(line.find("NEW.img"), std::string::npos) << info.out;
    const std::string blank_folder = Folder("blank");
    ASSERT_EQ(RunCommand("cd " + Quote(blank_folder) + " && " + line + " >/dev/null 2>&1"), 0) << line;
    const std::string blank_volume = blank_folder + "/NEW.img";
    const BatchRun restore = Batch({"restore", images, blank_volume});
    ASSERT_EQ(restore.status, 0) << Transcript(restore);
    EXPECT_EQ(restore.err.find(kMovedLine), std::string::npos) << restore.err;
    EXPECT_EQ(DifferenceFromSource(volume, ReadFileBytes(blank_volume)), "");

    // The same description as one JSON object, which a JSON reader takes.
    const BatchRun json = Batch({"info", "--json", images});
    ASSERT_EQ(json.status, 0) << Transcript(json);
    WriteFileBytes(Path("info.json"), json.out);
    EXPECT_EQ(CommandOutput("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                            "print(d[\"first_data_sector\"], d[\"mkfs_fat\"] == sys.argv[2])' " +
                            Quote(Path("info.json")) + " " + Quote(line)),
              std::to_string(decoded->first_data_sector) + " True\n")
        << json.out;
}

INSTANTIATE_TEST_SUITE_P(Geometries, CreateRestoreTest, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

using CreateRestoreRefusals = BatchProgramTest;

// What --create refuses ends with status 2 or 1 (damage), says why on standard error, and
// leaves the folder of NEW.img as it was: no new image, no temporary file.
TEST_F(CreateRestoreRefusals, NothingIsLeftBehind) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    const std::string sys = ReadFileBytes(images + "/VELMORAK.SYS");
    const std::string dat = ReadFileBytes(images + "/VELMORAK.DAT");
    // A backup of another volume of the same cluster size, for a pair of two backups.
    const std::string other = Path("other.img");
    MakeFatImage(other, 8192, "-F 16 -s 2");
    FillFragmented(other, 9, 30);
    const std::string others = Folder("others");
    ASSERT_EQ(Batch({"backup", other, others}).status, 0);

    struct Case {
        const char* what;
        std::string prepare;  // a shell command run in the folder of NEW.img first
        std::string target;   // NEW.img's name in that folder
        int status;
        const char* says;  // on standard error
        bool damage_dat = false;
        bool other_dat = false;
    };
    const Case cases[] = {
        {"an existing file", "echo keep > new.img", "new.img", 2, "new.img: exists already"},
        {"a dangling link", "ln -s nowhere new.img", "new.img", 2, "new.img: exists already"},
        {"a missing folder", "", "missing/new.img", 2, "new.img: cannot make the new target image: No such file"},
        {"a damaged cluster image", "", "new.img", 2, "VELMORAK.DAT is damaged in bytes", true},
        {"a cluster image of another backup", "", "new.img", 2, "VELMORAK.DAT does not belong with VELMORAK.SYS", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder(std::string("case-") + std::to_string(&c - cases));
        if (!c.prepare.empty()) {
            ASSERT_EQ(RunCommand("cd " + Quote(folder) + " && " + c.prepare), 0);
        }
        std::string damaged = dat;
        if (c.damage_dat) damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 1);
        if (c.other_dat) {
            damaged = ReadFileBytes(others + "/VELMORAK.DAT");
            // Its checksum lines go with it, so that only the pairing can tell.
            std::filesystem::remove(images + "/VELMORAK.SUM");
        }
        WriteFileBytes(images + "/VELMORAK.DAT", damaged);
        const std::string listing = CommandOutput("ls -la " + Quote(folder) + " | tail -n +2");

        const BatchRun run = Batch({"restore", "--create", images, folder + "/" + c.target});
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << Transcript(run);
        EXPECT_EQ(CommandOutput("ls -la " + Quote(folder) + " | tail -n +2"), listing);

        WriteFileBytes(images + "/VELMORAK.DAT", dat);
        if (c.other_dat) {
            ASSERT_EQ(Batch({"backup", source, images}).status, 0);
        }
    }

    // A restore that fails part way, here at the first write of a cluster, publishes nothing.
    const std::string failing = Folder("failing");
    const BatchRun broken = Batch({"restore", "--create", images, failing + "/new.img"}, "E:dw:300-16383");
    EXPECT_EQ(broken.status, 2) << Transcript(broken);
    EXPECT_TRUE(std::filesystem::is_empty(failing));

    // A dry run makes every check, the name's included, and nothing else.
    const std::string dry = Folder("dry");
    const BatchRun would = Batch({"restore", "-n", "--create", images, dry + "/new.img"});
    EXPECT_EQ(would.status, 0) << Transcript(would);
    EXPECT_TRUE(std::filesystem::is_empty(dry));
    WriteFileBytes(dry + "/new.img", "keep");
    const BatchRun taken = Batch({"restore", "-n", "--create", images, dry + "/new.img"});
    EXPECT_EQ(taken.status, 2) << Transcript(taken);
    EXPECT_NE(taken.err.find("new.img: exists already"), std::string::npos) << Transcript(taken);
    EXPECT_EQ(ReadFileBytes(dry + "/new.img"), "keep");
}

// A backup in a tar archive goes into a new image and is described as from its folder.
TEST_F(BatchProgramTest, CreateAndInfoFromAnArchive) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    const std::string archive = Path("backup.tar");
    ASSERT_EQ(RunCommand("tar -C " + Quote(images) + " -cf " + Quote(archive) +
                         " VELMORAK.SYS VELMORAK.DAT VELMORAK.SUM"),
              0);
    const std::string created = Path("created.img");
    const BatchRun create = Batch({"restore", "--create", archive, created});
    ASSERT_EQ(create.status, 0) << Transcript(create);
    EXPECT_EQ(DifferenceFromSource(ReadFileBytes(source), ReadFileBytes(created)), "");
    const BatchRun from_archive = Batch({"info", archive});
    const BatchRun from_folder = Batch({"info", images});
    EXPECT_EQ(from_archive.status, 0) << Transcript(from_archive);
    EXPECT_EQ(from_archive.out, from_folder.out);
}

// info on what is no whole backup: the reason on standard error and status 2; on images
// that do not match their checksums, the description with the damage and status 1.
TEST_F(BatchProgramTest, InfoOfWhatIsNoSoundBackup) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    const std::string dat = ReadFileBytes(images + "/VELMORAK.DAT");
    std::string flipped = dat;
    flipped[flipped.size() - 10] = static_cast<char>(flipped[flipped.size() - 10] ^ 1);

    struct Case {
        const char* what;
        std::string dat;  // VELMORAK.DAT as the case has it; empty: none
        int status;
        const char* out;  // a part of standard output
        const char* err;  // a part of standard error
    };
    const Case cases[] = {
        {"no cluster image", "", 2, "", ": VELMORAK.DAT cannot be opened"},
        {"a cut cluster image", dat.substr(0, dat.size() - 2048), 2, "", ": VELMORAK.DAT is cut"},
        {"a flipped byte", flipped, 1, "VELMORAK.DAT checksums: present, they do not hold (damaged)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(images + "/VELMORAK.DAT");
        if (!c.dat.empty()) WriteFileBytes(images + "/VELMORAK.DAT", c.dat);
        const BatchRun run = Batch({"info", images});
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        EXPECT_NE(run.out.find(c.out), std::string::npos) << Transcript(run);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << Transcript(run);
    }
}

// A target with the same cluster size whose FAT is larger: every cluster moves. Each
// restore of the command and the system-area compare say it, once, on standard error; the
// restore still goes ahead.
TEST_F(BatchProgramTest, ARestoreSaysWhenTheDataAreaMoves) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    const std::string larger = Path("larger.img");
    MakeFatImage(larger, 32768, "-F 16 -s 2");
    const auto first_data = [](const std::string& image) { return FirstDataSector(ReadFileHead(image, 4096)); };
    const int distance = std::abs(first_data(larger) - first_data(source));
    ASSERT_NE(distance, 0);
    const std::string line = "velmorak: Data area moves by " + std::to_string(distance) +
                             " sectors: boot loaders that record sector numbers fail.\n";

    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"restore", images, larger}, 0},
        {{"restore", "--clusters", images, larger}, 0},
        {{"compare", "--system", larger, images}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        const BatchRun run = Batch(c.arguments);
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        EXPECT_EQ(Occurrences(run.err, line), 1u) << Transcript(run);
        EXPECT_EQ(run.out.find(kMovedLine), std::string::npos) << run.out;
    }
    std::string report;
    EXPECT_TRUE(FsckClean(larger, &report)) << report;
    EXPECT_EQ(MdirTree(larger), MdirTree(source));

    // Onto a volume like the source: not a word of it.
    const BatchRun same = Batch({"restore", images, blank});
    EXPECT_EQ(same.status, 0) << Transcript(same);
    EXPECT_EQ(same.err.find(kMovedLine), std::string::npos) << same.err;
}

}  // namespace
}  // namespace velmorak::testing
