// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: scratch files in /dev/shm, a console that answers every
// key wait from a short script and then with "N", and the drive map set up afresh with
// the volumes in memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "drives/drive_selection.h"
#include "fat/memory_device.h"
#include "host/command_line.h"
#include "host/drive_map.h"
#include "ui/interrupt_keys.h"

namespace velmorak::fuzz {

// A path of this process in /dev/shm (several targets may run at once).
inline std::string ScratchPath(const std::string& name) {
    return "/dev/shm/velmorak-fuzz-" + std::to_string(getpid()) + "-" + name;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A property every input must keep: a broken one stops the run as a crash.
inline void Expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

inline void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "fuzz set-up failed: %s\n", command.c_str());
        std::abort();
    }
}

// Answers the key waits with `keys`, then with "N" (no to every question, any key
// elsewhere); ends the run after many waits, as scripted input that runs out would.
class ScriptConsole final : public console::ConsoleDevice {
public:
    explicit ScriptConsole(std::string keys) : keys_(std::move(keys)) {}
    void Show(const console::TextScreen&) override {}
    void BeginKeyWait(const console::TextScreen&) override {}
    std::optional<console::KeyPress> ReadKey(int timeout_ms) override {
        if (timeout_ms == 0) return std::nullopt;
        if (++waits_ > 200) throw console::InputExhausted();
        if (next_ < keys_.size()) return console::KeyPress{static_cast<uint8_t>(keys_[next_++]), 0};
        return console::KeyPress{'N', 0};
    }
    void Bell() override {}
    bool Paced() const override { return false; }

private:
    std::string keys_;
    size_t next_ = 0;
    int waits_ = 0;
};

// Runs one operation of the menu with its keys, as the menu does.
inline void RunOperation(void (*operation)(), const std::string& keys) {
    // A copy of a blank screen made once: cheaper than making one afresh every time.
    static const console::TextScreen blank{};
    console::Screen() = blank;
    auto previous = console::InstallConsole(std::make_unique<ScriptConsole>(keys));
    drives::ResetFloppyContents();
    ui::ArmInterruptKeys();
    try {
        operation();
    } catch (const console::InputExhausted&) {
    }
    ui::DisarmInterruptKeys();
    console::InstallConsole(std::move(previous));
}

// Maps drives the target made itself (folders, as the command line maps them), which must
// be taken; none for no arguments.
inline void MapDrives(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        host::ClearDriveMap();
        return;
    }
    const host::CommandLine line = host::ApplyCommandLine(arguments);
    if (line.action != host::CommandLine::Action::Run) {
        std::fprintf(stderr, "fuzz drive map refused: %s\n", line.message.c_str());
        std::abort();
    }
}

// Maps the drives of `arguments` and drive `letter` to `volume`, a volume in memory; false
// when the start-up would refuse what it holds, as it refuses a FAT32 volume or a disk
// with a partition table at the start.
inline bool TryMapMemoryVolume(const std::vector<std::string>& arguments, char letter,
                               std::shared_ptr<fat::VolumeDevice> volume) {
    using Kind = host::VolumeContents::Kind;
    const Kind kind = host::InspectDevice(*volume).kind;
    if (kind == Kind::Fat32Volume || kind == Kind::PartitionTable) return false;
    MapDrives(arguments);
    host::MapMemoryVolume(letter - 'A', std::move(volume), "memory");
    return true;
}

// The same for a volume the target made itself, which must be taken.
inline void MapMemoryVolume(const std::vector<std::string>& arguments, char letter,
                            std::shared_ptr<fat::VolumeDevice> volume) {
    if (!TryMapMemoryVolume(arguments, letter, std::move(volume))) {
        std::fprintf(stderr, "the fuzz target's own volume was refused\n");
        std::abort();
    }
}

}  // namespace velmorak::fuzz
