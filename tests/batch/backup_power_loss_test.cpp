// SPDX-License-Identifier: GPL-3.0-or-later
// A power loss at any point of a batch backup: the calls the backup makes at the lowest
// layer (writes, renames, deletes and the flushes that put them on stable storage) are
// recorded, and for every point in that record the BACKUP is built as a loss there can
// leave it, every write, rename or delete not yet flushed lost. In each such state the
// BACKUP holds last night's pair or tonight's, and it verifies.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/batch_command.h"
#include "host/folder_drive.h"
#include "host/host_state.h"
#include "host/sector_device.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

constexpr const char* kImages[] = {"VELMORAK.SYS", "VELMORAK.DAT"};

int RunBatch(const std::vector<std::string>& arguments) {
    host::ResetHostState();
    std::vector<std::string> quiet = {arguments.front(), "-q"};
    quiet.insert(quiet.end(), arguments.begin() + 1, arguments.end());
    return batch::RunBatchCommand(quiet);
}

// The folder after a loss: the entries its last flush made lasting, each file as its last
// flush left it (a file never flushed since it was made is empty).
class FolderModel {
public:
    explicit FolderModel(const std::string& folder) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const int id = next_++;
            contents_[id] = lasting_[id] = ReadFileBytes(entry.path().string());
            names_[entry.path().filename().string()] = id;
        }
        lastingNames_ = names_;
    }
    void Apply(const host::FolderCall& call) {
        using Kind = host::FolderCall::Kind;
        switch (call.kind) {
            case Kind::Create: {
                const int id = next_++;
                names_[call.name] = id;
                contents_[id].clear();
                lasting_[id].clear();
                break;
            }
            case Kind::Write: {
                std::string& bytes = contents_[names_.at(call.name)];
                if (bytes.size() < call.offset + call.bytes.size()) bytes.resize(call.offset + call.bytes.size());
                bytes.replace(call.offset, call.bytes.size(), call.bytes);
                break;
            }
            case Kind::FlushFile: lasting_[names_.at(call.name)] = contents_[names_.at(call.name)]; break;
            case Kind::Rename:
                names_[call.to] = names_.at(call.name);
                names_.erase(call.name);
                break;
            case Kind::Delete: names_.erase(call.name); break;
            case Kind::FlushFolder: lastingNames_ = names_; break;
        }
    }
    // Writes the state a loss now leaves into `folder` (emptied first).
    void Leave(const std::string& folder) const {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        for (const auto& [name, id] : lastingNames_) WriteFileBytes(folder + "/" + name, lasting_.at(id));
    }

private:
    int next_ = 0;
    std::map<std::string, int> names_, lastingNames_;
    std::map<int, std::string> contents_, lasting_;
};

class BackupPowerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFatImage(source_, 8192, "-F 16 -s 2");
        for (int i = 0; i < 6; ++i) {
            WriteFileBytes(scratch_ / "f.bin", PatternBytes(30000 + 7000 * i, i));
            McopyInto(source_, scratch_ / "f.bin", "F" + std::to_string(i) + ".BIN");
        }
    }
    // Tonight's SOURCE differs from last night's.
    void ChangeSource() {
        WriteFileBytes(scratch_ / "n.bin", PatternBytes(90000, 42));
        McopyInto(source_, scratch_ / "n.bin", "NEW.BIN");
    }
    std::vector<std::string> FolderPair(const std::string& folder) const {
        std::vector<std::string> pair;
        for (const char* name : kImages) {
            const std::string path = folder + "/" + name;
            pair.push_back(std::filesystem::exists(path) ? ReadFileBytes(path) : std::string());
        }
        return pair;
    }
    std::vector<std::string> VolumePair(const std::string& volume) const {
        std::vector<std::string> pair;
        const std::string tree = MdirTree(volume);
        for (const char* name : kImages)
            pair.push_back(tree.find(name) != std::string::npos ? MtypeBytes(volume, name) : "");
        return pair;
    }

    ScratchDir scratch_;
    const std::string source_ = scratch_ / "source.img";
};

TEST_F(BackupPowerLoss, OnAFolderDriveLeavesTheOldPairOrTheNewOne) {
    const std::string backup = scratch_ / "backup";
    std::filesystem::create_directory(backup);
    ASSERT_EQ(RunBatch({"backup", source_, backup}), 0);
    const std::vector<std::string> old = FolderPair(backup);
    const std::string lastNight = scratch_ / "last-night";
    std::filesystem::copy(backup, lastNight);
    ChangeSource();

    std::vector<host::FolderCall> calls;
    host::RecordFolderCalls([&](const host::FolderCall& call) { calls.push_back(call); });
    host::RecordDeviceCalls([](const host::DeviceCall&) {});  // no kernel copies past the record
    const int status = RunBatch({"backup", source_, backup});
    host::RecordFolderCalls({});
    host::RecordDeviceCalls({});
    ASSERT_EQ(status, 0);
    const std::vector<std::string> fresh = FolderPair(backup);
    ASSERT_NE(fresh, old);
    ASSERT_GT(calls.size(), 4u);

    FolderModel model(lastNight);
    const std::string state = scratch_ / "state";
    for (size_t point = 0; point <= calls.size(); ++point) {
        if (point > 0) model.Apply(calls[point - 1]);
        SCOPED_TRACE("lost after call " + std::to_string(point) + " of " + std::to_string(calls.size()));
        model.Leave(state);
        EXPECT_EQ(RunBatch({"verify", state}), 0);
        const std::vector<std::string> left = FolderPair(state);
        EXPECT_TRUE(left == old || left == fresh) << "one of each, or neither";
    }
}

TEST_F(BackupPowerLoss, OnAFatVolumeDriveLeavesTheOldPairOrTheNewOne) {
    const std::string backup = scratch_ / "backup.img";
    MakeFatImage(backup, 16384, "-F 16 -s 2");
    ASSERT_EQ(RunBatch({"backup", source_, backup}), 0);
    const std::vector<std::string> old = VolumePair(backup);
    const std::string lastNight = ReadFileBytes(backup);
    ChangeSource();
    struct stat st {};
    ASSERT_EQ(stat(backup.c_str(), &st), 0);

    std::vector<host::DeviceCall> calls;
    host::RecordDeviceCalls([&](const host::DeviceCall& call) {
        if (call.inode == static_cast<uint64_t>(st.st_ino) && call.device == static_cast<uint64_t>(st.st_dev))
            calls.push_back(call);
    });
    const int status = RunBatch({"backup", source_, backup});
    host::RecordDeviceCalls({});
    ASSERT_EQ(status, 0);
    const std::vector<std::string> fresh = VolumePair(backup);
    ASSERT_NE(fresh, old);

    // The writes up to each flush last; those after the last flush before the loss do not.
    std::string lasting = lastNight;
    std::string written = lastNight;
    const std::string state = scratch_ / "state.img";
    size_t flushes = 0;
    const auto check = [&](const std::string& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        WriteFileBytes(state, bytes);
        EXPECT_EQ(RunBatch({"verify", state}), 0);
        const std::vector<std::string> left = VolumePair(state);
        EXPECT_TRUE(left == old || left == fresh) << "one of each, or neither";
    };
    check(lasting, "lost before the first flush");
    for (const host::DeviceCall& call : calls) {
        if (call.kind == host::DeviceCall::Kind::Write) {
            if (written.size() < call.offset + call.bytes.size()) written.resize(call.offset + call.bytes.size());
            written.replace(call.offset, call.bytes.size(), call.bytes);
            continue;
        }
        lasting = written;
        check(lasting, "lost after flush " + std::to_string(++flushes));
    }
    EXPECT_GT(flushes, 4u);
}

}  // namespace
}  // namespace velmorak::testing
