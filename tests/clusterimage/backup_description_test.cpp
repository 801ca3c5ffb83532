// SPDX-License-Identifier: GPL-3.0-or-later
// What a backup holds, read from the images of a real backup: the volume's fields, the
// clusters in use, the checksum state, the mkfs.fat line and the JSON object; and images
// that are cut, damaged or of two backups give an error instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clusterimage/backup_description.h"
#include "clusterimage/cluster_image.h"
#include "fat/little_endian.h"
#include "imagesums/sums_file.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

using testing::CommandOutput;
using testing::Quote;
using testing::ReadFileBytes;
using testing::RunCommand;

// The three files of one backup, as bytes.
struct Backup {
    // Tests edit these copies in place and describe them again, without a new run of the program.
    // The parsed sums reach the description only while has_sums is true, so a test can withhold
    // them by clearing the flag.
    std::string system, clusters, sums_text;
    imagesums::SumsFile sums;
    bool has_sums = false;

    // The pointers handed over borrow from this object's strings and sums, so the Backup has to
    // stay alive and unchanged during the call.
    base::Result<clusterimage::BackupDescription, clusterimage::DescriptionError> Describe() const {
        clusterimage::BackupBytes bytes;
        bytes.system_image = reinterpret_cast<const uint8_t*>(system.data());
        bytes.system_bytes = system.size();
        // The bytes at hand and the length of the image are separate fields. Here the whole file
        // is in memory, so both come from the same size, for the cluster image as well, although
        // its field is named for the header.
        bytes.system_image_length = static_cast<int64_t>(system.size());
        bytes.cluster_header = reinterpret_cast<const uint8_t*>(clusters.data());
        bytes.cluster_header_bytes = clusters.size();
        bytes.cluster_image_length = static_cast<int64_t>(clusters.size());
        // A null pointer stands for a backup without checksums; the state then reads None for both
        // images.
        bytes.sums = has_sums ? &sums : nullptr;
        return clusterimage::DescribeBackup(bytes);
    }
};

class BackupDescriptionTest : public ::testing::Test {
protected:
    testing::ScratchDir scratch;

    // A volume made with `options`, filled with files, backed up by the program.
    Backup BackUp(uint64_t kib, const std::string& options, int files) {
        const std::string volume = scratch / "volume.img";
        const std::string folder = scratch / "backup";
        // A test may call this several times with the same names, so the volume and folder of the
        // last call have to go first. Otherwise an old VELMORAK.SUM could be taken for part of the
        // new backup.
        RunCommand("rm -rf " + Quote(volume) + " " + Quote(folder));
        testing::MakeFatImage(volume, kib, options);
        for (int i = 0; i < files; ++i) {
            // Sizes grow by 1000 bytes from 3000 and the pattern takes the index, so the files
            // differ in length. The one host file is overwritten each time, while the names inside
            // the volume stay distinct.
            testing::WriteFileBytes(scratch / "file.bin", testing::PatternBytes(3000 + 1000 * i, i));
            testing::McopyInto(volume, scratch / "file.bin", "FILE" + std::to_string(i) + ".BIN");
        }
        std::filesystem::create_directory(folder);
        // Input from /dev/null keeps a question from waiting on the terminal. This is EXPECT and
        // not ASSERT because a function that returns a value cannot use GoogleTest's fatal
        // assertions; the caller goes on with whatever files were written.
        EXPECT_EQ(RunCommand(Quote(VELMORAK_BINARY) + " backup " + Quote(volume) + " " + Quote(folder) +
                             " </dev/null >/dev/null 2>&1"),
                  0);
        Backup b;
        b.system = ReadFileBytes(folder + "/VELMORAK.SYS");
        b.clusters = ReadFileBytes(folder + "/VELMORAK.DAT");
        // A missing sums file is no failure here: has_sums stays false, and tests that count on
        // checksums notice it in the states.
        if (std::filesystem::exists(folder + "/VELMORAK.SUM")) {
            b.sums_text = ReadFileBytes(folder + "/VELMORAK.SUM");
            std::string error;
            b.has_sums = imagesums::ParseSumsFile(b.sums_text, b.sums, error);
            EXPECT_TRUE(b.has_sums) << error;
        }
        return b;
    }
};

TEST_F(BackupDescriptionTest, FieldsOfTheVolumeAndItsClusters) {
    struct Case {
        const char* options;
        uint64_t kib;
        int files;
        const char* label;  // nullptr: none
        int fat_bits;
        uint32_t bytes_per_sector, sectors_per_cluster, fats;
    };
    // The rows vary FAT width, sector size, cluster size and number of FATs. With 4096-byte
    // sectors, 60000 KiB make 15000 sectors of one cluster each, enough for FAT16. The last row
    // has a label but no files, as a label entry takes up no cluster.
    const Case cases[] = {
        {"-F 16 -s 4 -n 'BOOT DISK'", 16384, 5, "BOOT DISK", 16, 512, 4, 2},
        {"-F 12", 1440, 3, nullptr, 12, 512, 1, 2},
        {"-a -F 16 -S 4096 -s 1 -f 1", 60000, 2, nullptr, 16, 4096, 1, 1},
        {"-F 12 -n EMPTY", 720, 0, "EMPTY", 12, 512, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Backup b = BackUp(c.kib, c.options, c.files);
        const auto described = b.Describe();
        // The description is dereferenced next, so a failure has to stop here; it ends the whole
        // test, not just this row.
        ASSERT_TRUE(described.ok()) << described.error().reason;
        const clusterimage::BackupDescription& d = *described;
        EXPECT_EQ(d.label.has_value(), c.label != nullptr);
        EXPECT_EQ(d.label.value_or("(none)"), c.label ? c.label : "(none)");
        EXPECT_EQ(d.serial_number.value_or(""), "1234-ABCD");  // the id MakeFatImage gives
        EXPECT_EQ(d.fat_bits, c.fat_bits);
        EXPECT_EQ(d.bytes_per_sector, c.bytes_per_sector);
        EXPECT_EQ(d.sectors_per_cluster, c.sectors_per_cluster);
        EXPECT_EQ(d.fat_count, c.fats);
        // The system image is everything before the data area, so the first data sector must fall
        // exactly at its end.
        EXPECT_EQ(uint64_t{d.first_data_sector} * d.bytes_per_sector, b.system.size());
        EXPECT_EQ(uint64_t{d.total_sectors} * d.bytes_per_sector, c.kib * 1024);
        // One slot per cluster in use follows the header block.
        const uint64_t cluster_bytes = uint64_t{d.bytes_per_sector} * d.sectors_per_cluster;
        // The same figure is checked two ways: from the length of the file without its header, and
        // from the count of clusters. The header's length depends on the sectors per cluster, so a
        // wrong cluster size shows up here as well.
        EXPECT_EQ(d.bytes_used,
                  b.clusters.size() - clusterimage::ImageHeaderBytes(static_cast<int32_t>(d.sectors_per_cluster)));
        EXPECT_EQ(d.bytes_used, d.clusters_used * cluster_bytes);
        EXPECT_EQ(d.clusters_used == 0, c.files == 0);
        EXPECT_EQ(d.system_checksums, clusterimage::ChecksumState::Present);
        EXPECT_EQ(d.cluster_checksums, clusterimage::ChecksumState::Present);
        // When no mkfs.fat line can be given, mkfs_refusal is printed as the reason.
        ASSERT_TRUE(d.mkfs_line.has_value()) << d.mkfs_refusal;

        const auto lines = clusterimage::DescriptionLines(d);
        const std::string json = clusterimage::DescriptionJson(d);
        // Every value lines up in one column, and the JSON reads back with the same figures.
        const size_t column = lines.front().find_first_not_of(' ', lines.front().find(':') + 1);
        // The search starts after the first colon, so colons inside a value do not disturb it.
        for (const std::string& line : lines)
            EXPECT_EQ(line.find_first_not_of(' ', line.find(':') + 1), column) << line;
        // printf %s passes the JSON on without interpreting its backslashes, which echo might do.
        // The Python program sits in single quotes for the shell, so it uses only double quotes
        // itself.
        const std::string read_back = CommandOutput(
            "printf %s " + Quote(json) +
            " | python3 -c 'import json,sys; o=json.load(sys.stdin); "
            "print(o[\"fat_type\"], o[\"clusters_used\"], o[\"first_data_sector\"], o[\"label\"], o[\"mkfs_fat\"])'");
        // Python prints a JSON null as None, which is what a volume without a label must give.
        EXPECT_EQ(read_back, "FAT" + std::to_string(c.fat_bits) + " " + std::to_string(d.clusters_used) + " " +
                                 std::to_string(d.first_data_sector) + " " + (c.label ? c.label : "None") + " " +
                                 *d.mkfs_line + "\n")
            << json;
    }
}

TEST_F(BackupDescriptionTest, ChecksumStates) {
    Backup b = BackUp(1440, "-F 12", 2);
    b.has_sums = false;
    auto none = b.Describe();
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->system_checksums, clusterimage::ChecksumState::None);
    EXPECT_EQ(none->cluster_checksums, clusterimage::ChecksumState::None);

    b.has_sums = true;
    // Only the cluster image's lines go, which shows that each image has a state of its own.
    imagesums::RemoveImageSums(b.sums, imagesums::SummedImage::Cluster);
    auto one = b.Describe();
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->system_checksums, clusterimage::ChecksumState::Present);
    EXPECT_EQ(one->cluster_checksums, clusterimage::ChecksumState::None);

    // Lines for a longer image than the one there: damage.
    imagesums::ImageSums longer = imagesums::SumsOf(b.sums, imagesums::SummedImage::System);
    // One more sector in the last entry makes the entries cover 512 bytes more than the image has.
    // The entry exists because the state was Present just above; back() on an empty list would be
    // undefined.
    longer.back().Length += 512;
    imagesums::ReplaceImageSums(b.sums, imagesums::SummedImage::System, longer);
    auto other = b.Describe();
    // A mismatch in length is a state within the description, not an error that prevents one.
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->system_checksums, clusterimage::ChecksumState::OtherLength);
}

// Which backup wrote the images, as VELMORAK.SUM names it, and the sectors it could not
// read: told only when both images name the same backup, the ranges of both in order.
TEST_F(BackupDescriptionTest, TheBackupAndItsUnreadableSectors) {
    Backup b = BackUp(1440, "-F 12", 2);
    b.has_sums = true;
    imagesums::ImageOrigin first;
    // Every byte of the id is the same, so its text is just "ab" repeated, two hex digits to a
    // byte.
    first.Backup.Id.fill(0xab);
    first.Backup.Started = 1798217407;  // 2026-12-25T16:50:07Z
    imagesums::ImageOrigin second = first;
    // Only one byte of the id differs and the start time is the same, so the two backups can be
    // told apart by the id alone.
    second.Backup.Id[0] = 0x01;
    imagesums::ImageOrigin unreadable = first;
    // A range is a first sector and a count: {2000, 3} is shown as 2000-2002. Together with the
    // single sector 5 of the system image that makes the 4 in the expected line.
    unreadable.Unreadable = {{2000, 3}};
    imagesums::ImageOrigin unreadable_system = first;
    unreadable_system.Unreadable = {{5, 1}};

    struct Case {
        const char* what;
        std::optional<imagesums::ImageOrigin> system, cluster;
        const char* backup_line;  // the value of "Backup:"
        const char* unreadable_line;
        const char* json;  // a part of the JSON object
    };
    const std::string id(32, 'a');
    // An origin on one image only is treated like two different backups, while none on either is
    // merely "not recorded". When the backups differ, the JSON gives null for time and id instead
    // of choosing one of them. Each JSON text is only a stretch of the object, so it also fixes
    // the order of the members within it.
    const Case cases[] = {
        {"no origins", std::nullopt, std::nullopt, "(not recorded)", "none",
         R"("backup_time":null,"backup_id":null,"images_of_different_backups":false,"unreadable_sectors":0,"unreadable_ranges":[])"},
        {"one backup", first, first, "2026-12-25T16:50:07Z, id abababababababababababababababab", "none",
         R"("backup_time":"2026-12-25T16:50:07Z","backup_id":"abababababababababababababababab")"},
        {"two backups", first, second, "the two images are of different backups", "none",
         R"("backup_time":null,"backup_id":null,"images_of_different_backups":true)"},
        {"one image named", std::nullopt, first, "the two images are of different backups", "none",
         R"("images_of_different_backups":true)"},
        {"unreadable sectors", unreadable_system, unreadable,
         "2026-12-25T16:50:07Z, id abababababababababababababababab", "4 (5, 2000-2002)",
         R"("unreadable_sectors":4,"unreadable_ranges":[[5,1],[2000,3]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The system image's origin comes first. The checksum entries stay as they were, so
        // nothing but the origins changes between rows.
        b.sums.Origins = {c.system, c.cluster};
        const auto described = b.Describe();
        ASSERT_TRUE(described.ok()) << described.error().reason;
        const auto lines = clusterimage::DescriptionLines(*described);
        // rfind with position 0 tests whether the line starts with the name. The colon is part of
        // the match so that "Backup" does not hit a longer name that begins the same way, and the
        // value starts at the first character after it that is not a space.
        auto value = [&](const std::string& name) {
            for (const std::string& line : lines)
                if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(' ', name.size() + 1));
            // A missing line gives a text that no row expects, so the comparison fails and shows
            // why.
            return std::string("(no line)");
        };
        EXPECT_EQ(value("Backup"), c.backup_line);
        EXPECT_EQ(value("Unreadable sectors"), c.unreadable_line);
        const std::string json = clusterimage::DescriptionJson(*described);
        EXPECT_NE(json.find(c.json), std::string::npos) << json;
    }
}

// What a read of each image against its lines found, in the lines and the JSON object;
// an image without lines stays "none" whatever the check.
TEST_F(BackupDescriptionTest, ChecksumChecks) {
    Backup b = BackUp(1440, "-F 12", 2);
    auto described = b.Describe();
    ASSERT_TRUE(described.ok());
    struct Case {
        clusterimage::ChecksumCheck check;
        const char* line;
        const char* word;
    };
    const Case cases[] = {
        {clusterimage::ChecksumCheck::NotMade, "present", "not-made"},
        {clusterimage::ChecksumCheck::Hold, "present, they hold", "hold"},
        {clusterimage::ChecksumCheck::DoNotHold, "present, they do not hold (damaged)", "do-not-hold"},
        {clusterimage::ChecksumCheck::CouldNotCheck, "present, could not be checked", "could-not-check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The same description is used for all rows: each call replaces the result of the one
        // before.
        clusterimage::SetChecksumChecks(*described, c.check, c.check);
        const auto lines = clusterimage::DescriptionLines(*described);
        bool found = false;
        // 23 is the length of "VELMORAK.DAT checksums:", so the search for the value starts right
        // after the colon. If no such line exists, found stays false and the row fails.
        for (const std::string& line : lines)
            if (line.rfind("VELMORAK.DAT checksums:", 0) == 0)
                found = line.substr(line.find_first_not_of(' ', 23)) == c.line;
        EXPECT_TRUE(found);
        // The closing quote is not part of the search, which is enough because none of the four
        // words is the beginning of another.
        EXPECT_NE(clusterimage::DescriptionJson(*described).find(std::string("\"cluster_image_check\":\"") + c.word),
                  std::string::npos);
    }
    // The state is set by hand and the most favourable check is then applied, so that a line
    // reading "present, they hold" would show the check overriding the state.
    described->cluster_checksums = clusterimage::ChecksumState::None;
    clusterimage::SetChecksumChecks(*described, clusterimage::ChecksumCheck::Hold, clusterimage::ChecksumCheck::Hold);
    bool none = false;
    for (const std::string& line : clusterimage::DescriptionLines(*described))
        if (line.rfind("VELMORAK.DAT checksums:", 0) == 0)
            none = line.substr(line.find_first_not_of(' ', 23)) == "none";
    EXPECT_TRUE(none);
}

TEST_F(BackupDescriptionTest, LabelsAndTextsAreEscaped) {
    Backup b = BackUp(1440, "-F 12 -n PLAIN", 1);
    // The root directory's label entry is the label, in code page 437; quotes and
    // backslashes stay as they are in the lines and are escaped in JSON.
    const size_t root = 19 * 512;  // 1 reserved sector and two FATs of 9
    // This confirms that the computed offset really is the label entry before it is overwritten.
    // With another layout the next step would damage something else.
    ASSERT_EQ(b.system.substr(root, 5), "PLAIN");
    // The name field of a directory entry is 11 bytes, padded with spaces: six characters and five
    // spaces, so the image keeps its length. Byte 0x82 is é in code page 437. mkfs.fat also puts
    // the label in the boot sector, which still says PLAIN, so the result shows which of the two
    // is used.
    b.system.replace(root, 11, std::string("A\"B\\C\x82     ", 11));
    const auto described = b.Describe();
    ASSERT_TRUE(described.ok());
    EXPECT_EQ(described->label.value_or(""), "A\"B\\C\u00e9");
    const std::string json = clusterimage::DescriptionJson(*described);
    EXPECT_NE(json.find(R"("label":"A\"B\\Cé")"), std::string::npos) << json;
    EXPECT_EQ(CommandOutput("printf %s " + Quote(json) +
                            " | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"label\"])'"),
              "A\"B\\C\u00e9\n");

    // The text is a std::string because one row holds a NUL, at which a plain C string would end;
    // that row therefore gives its length of 5.
    struct Case {
        std::string text, literal;
    };
    for (const Case& c : {Case{"plain", "\"plain\""}, Case{"tab\there", "\"tab\\there\""},
                          Case{std::string("nul\0x", 5), "\"nul\\u0000x\""}, Case{"\x1b[0m", "\"\\u001b[0m\""},
                          Case{"line\n", "\"line\\n\""}})
        EXPECT_EQ(clusterimage::JsonString(c.text), c.literal);
}

TEST_F(BackupDescriptionTest, DamagedImagesGiveAnErrorNotADescription) {
    const Backup good = BackUp(16384, "-F 16 -s 4", 3);
    // The length fits the 4 sectors per cluster of the volume above. It is passed to each damage
    // function as a parameter because a lambda has to be without captures to become a plain
    // function pointer.
    const size_t header = static_cast<size_t>(clusterimage::ImageHeaderBytes(4));
    struct Case {
        const char* what;
        void (*damage)(Backup&, size_t header);
        const char* reason;  // a part of the reason
    };
    // The header starts with the sectors per cluster in two bytes, then the last cluster in four,
    // both little-endian. 0xfffc reads as -4 when signed, the right size with the wrong sign, and
    // 0xffffffff as -1. The bitmap's 8192 bytes hold entries 0 to 65535, so 70000 lies past it.
    // Cutting 2048 bytes takes exactly one slot of 4 sectors of 512 bytes.
    const Case cases[] = {
        {"system image cut to 300 bytes", [](Backup& b, size_t) { b.system.resize(300); },
         "shorter than a boot sector"},
        {"system image cut in its root", [](Backup& b, size_t) { b.system.resize(b.system.size() - 512); }, "holds"},
        {"system image longer", [](Backup& b, size_t) { b.system.append(512, '\0'); }, "holds"},
        {"boot sector of zeros", [](Backup& b, size_t) { std::fill(b.system.begin(), b.system.begin() + 512, '\0'); },
         "no FAT12/FAT16"},
        {"cluster image cut to 4 bytes", [](Backup& b, size_t) { b.clusters.resize(4); }, "shorter than its header"},
        {"cluster image cut in its bitmap", [](Backup& b, size_t h) { b.clusters.resize(h - 100); },
         "shorter than its header"},
        {"cluster image cut in its slots", [](Backup& b, size_t) { b.clusters.resize(b.clusters.size() - 2048); },
         "is cut"},
        {"cluster size of another backup", [](Backup& b, size_t) { b.clusters[0] = 8; }, "do not belong together"},
        {"negative sectors per cluster",
         [](Backup& b, size_t) { fat::Store16(reinterpret_cast<uint8_t*>(&b.clusters[0]), 0xfffc); },
         "do not belong together"},
        {"last cluster past the bitmap",
         [](Backup& b, size_t) { fat::Store32(reinterpret_cast<uint8_t*>(&b.clusters[2]), 70000); }, "as its last"},
        {"last cluster negative",
         [](Backup& b, size_t) { fat::Store32(reinterpret_cast<uint8_t*>(&b.clusters[2]), 0xffffffff); },
         "as its last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row damages a fresh copy, so the damage does not add up and the reason belongs to
        // this row alone.
        Backup b = good;
        c.damage(b, header);
        const auto described = b.Describe();
        ASSERT_FALSE(described.ok());
        EXPECT_NE(described.error().reason.find(c.reason), std::string::npos) << described.error().reason;
    }
    // Bitmap bits past the volume's last cluster are not counted as clusters in use.
    Backup extra = good;
    const auto before = extra.Describe();
    ASSERT_TRUE(before.ok());
    // The bitmap is the last 8192 bytes of the header, so this is its final byte and sets eight
    // entries.
    extra.clusters[header - 8192 + 8191] = '\xff';  // entries 65528 to 65535
    // The header now claims entries up to 65535, so only the volume's own size, at most 8192
    // clusters of 2 KiB in 16384 KiB, can rule the new bits out. No slots were added for them, so
    // counting them would also leave the image eight slots short.
    fat::Store32(reinterpret_cast<uint8_t*>(&extra.clusters[2]), 65535);
    const auto after = extra.Describe();
    ASSERT_TRUE(after.ok()) << after.error().reason;
    EXPECT_EQ(after->clusters_used, before->clusters_used);
}

// Bytes changed at random in the boot sector and the header block, and the files cut at
// random lengths: a description or an error, and a description always agrees with the
// bytes it came from.
TEST_F(BackupDescriptionTest, RandomDamageNeverGivesAWrongDescription) {
    const Backup good = BackUp(1440, "-F 12 -n RANDOM", 4);
    // The seed is fixed and the standard defines the generator's output, so each run makes the
    // same damage and a failing round can be repeated. Adding or moving a draw changes all the
    // rounds after it.
    std::mt19937 random(2412);
    for (int round = 0; round < 400; ++round) {
        Backup b = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            std::string& file = random() % 2 ? b.system : b.clusters;
            // Mostly the fields at the start, where the layout is read from.
            const size_t span = random() % 4 ? std::min<size_t>(64, file.size()) : file.size();
            file[random() % span] = static_cast<char>(random());
        }
        // The cuts come after the changes because a position is drawn modulo the file's size,
        // which must not be zero. The new length can be anything from 0 to the full size.
        if (random() % 8 == 0) b.system.resize(random() % (b.system.size() + 1));
        if (random() % 8 == 0) b.clusters.resize(random() % (b.clusters.size() + 1));
        const auto described = b.Describe();
        // An error is a good outcome for a damaged backup, provided it gives a reason; the checks
        // below are for the rounds that were accepted.
        if (!described.ok()) {
            EXPECT_FALSE(described.error().reason.empty());
            continue;
        }
        const clusterimage::BackupDescription& d = *described;
        // Besides labelling a failure, this writes the JSON for every accepted round, so damaged
        // fields pass through that code too.
        SCOPED_TRACE(clusterimage::DescriptionJson(d));
        EXPECT_EQ(uint64_t{d.first_data_sector} * d.bytes_per_sector, b.system.size());
        EXPECT_LE(d.first_data_sector, d.total_sectors);
        const uint64_t cluster_bytes = uint64_t{d.bytes_per_sector} * d.sectors_per_cluster;
        EXPECT_EQ(d.bytes_used, d.clusters_used * cluster_bytes);
        // This is a bound and not an equality, unlike the system image's length: a bitmap bit
        // cleared by chance leaves more slots in the file than clusters counted. What must not
        // happen is a description that claims more data than the file has.
        EXPECT_LE(clusterimage::ImageHeaderBytes(static_cast<int32_t>(d.sectors_per_cluster)) + d.bytes_used,
                  b.clusters.size());
        EXPECT_FALSE(clusterimage::DescriptionLines(d).empty());
    }
}

}  // namespace
}  // namespace velmorak
