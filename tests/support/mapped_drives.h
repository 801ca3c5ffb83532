// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers of the platform tests: a drive map set through the command line for one
// test and the host state reset afterwards, and small wrappers over the file services.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/disk_services.h"
#include "host/drive_map.h"
#include "host/host_state.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

class MappedDrives : public ::testing::Test {
protected:
    // Closes what a failed test left open and unmaps its drives.
    void TearDown() override { host::ResetHostState(); }
    void Map(const std::vector<std::string>& arguments) {
        const auto command = host::ApplyCommandLine(arguments);
        ASSERT_EQ(command.action, host::CommandLine::Action::Run) << command.message;
    }

    // Writes a whole file through the file services, in 32768-byte calls. The error of the
    // first failing call, or 0; `written` counts the bytes written.
    static int WriteFile(const std::string& name, const std::string& bytes, uint32_t* written = nullptr) {
        uint16_t handle;
        if (const int error = host::HostCreate(name, 0, handle); error != 0) return error;
        uint32_t total = 0;
        int result = 0;
        while (total < bytes.size()) {
            const uint32_t chunk = std::min<uint32_t>(32768, static_cast<uint32_t>(bytes.size() - total));
            uint32_t done = 0;
            result = host::HostWrite(handle, bytes.data() + total, chunk, done);
            total += done;
            if (result != 0 || done < chunk) break;
        }
        const int closed = host::HostClose(handle);
        if (written) *written = total;
        return result != 0 ? result : closed;
    }
    // Reads a whole file; the error of the first failing call, or 0.
    static int ReadFile(const std::string& name, std::string& bytes) {
        bytes.clear();
        uint16_t handle;
        if (const int error = host::HostOpen(name, 0, handle); error != 0) return error;
        std::string chunk(32768, '\0');
        int result = 0;
        for (;;) {
            uint32_t done = 0;
            result = host::HostRead(handle, chunk.data(), 32768, done);
            bytes.append(chunk.data(), done);
            if (result != 0 || done == 0) break;
        }
        (void)host::HostClose(handle);  // only read; the read's answer is what is returned
        return result;
    }
    // A 24 MiB disk image with two partitions of 10 MiB: a FAT16 volume from sector 2048
    // (partition 1), a FAT12 volume from sector 24576 (partition 2).
    static void MakeTwoPartitionDisk(const std::string& disk) {
        ASSERT_EQ(RunCommand("truncate -s 24M " + Quote(disk) +
                             " && printf 'start=2048, size=20480, type=6\\n"
                             "start=24576, size=20480, type=6\\n' | sfdisk -q " +
                             Quote(disk) +
                             " >/dev/null 2>&1 && "
                             "mkfs.fat -i 1234ABCD -F 16 --offset=2048 " +
                             Quote(disk) +
                             " 10240 >/dev/null 2>&1 && "
                             "mkfs.fat -i 5678ABCD -F 12 --offset=24576 " +
                             Quote(disk) + " 10240 >/dev/null 2>&1"),
                  0);
    }
    static host::DiskFreeSpace Free(char letter) {
        host::DiskFreeSpace space;
        EXPECT_EQ(host::QueryDiskFree(letter - 'A' + 1, space), 0) << letter;
        return space;
    }

    ScratchDir scratch_;
};

}  // namespace velmorak::testing
