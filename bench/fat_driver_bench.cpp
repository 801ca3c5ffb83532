// SPDX-License-Identifier: GPL-3.0-or-later
// Copies a host file into the root of a FAT volume image through velmorak's FAT driver,
// the way the program writes an image file: 32768 bytes per write, flushed on close.
//
//   fat_driver_bench IMAGE HOST_FILE NAME.EXT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/disk_services.h"

int main(int argc, char** argv) {
    using namespace velmorak;
    if (argc != 4) {
        std::fprintf(stderr, "usage: fat_driver_bench IMAGE HOST_FILE NAME.EXT\n");
        return 2;
    }
    const velmorak::host::CommandLine command = velmorak::host::ApplyCommandLine({std::string("C=") + argv[1]});
    if (command.action != velmorak::host::CommandLine::Action::Run) {
        std::fprintf(stderr, "fat_driver_bench: %s\n", command.message.c_str());
        return 2;
    }
    const int in = open(argv[2], O_RDONLY);
    if (in < 0) {
        std::perror(argv[2]);
        return 1;
    }
    uint16_t handle;
    if (const int error = velmorak::host::HostCreate(std::string("C:\\") + argv[3], 0, handle); error != 0) {
        std::fprintf(stderr, "fat_driver_bench: create error %d\n", error);
        return 1;
    }
    // Read and written 32768 bytes at a time, as mcopy reads its source in small blocks.
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0) {
            std::perror("read");
            return 1;
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<ssize_t>(32768, got - at));
            uint32_t done = 0;
            const int error = velmorak::host::HostWrite(handle, buffer.data() + at, chunk, done);
            if (error != 0 || done != chunk) {
                std::fprintf(stderr, "fat_driver_bench: write error %d after %u bytes\n", error, done);
                return 1;
            }
            at += chunk;
        }
    }
    close(in);
    if (const int error = velmorak::host::HostClose(handle); error != 0) {
        std::fprintf(stderr, "fat_driver_bench: close error %d\n", error);
        return 1;
    }
    return 0;
}
