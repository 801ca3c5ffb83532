// SPDX-License-Identifier: GPL-3.0-or-later
// The menu paths frame for frame: each path runs the program in scripted mode over the same
// small volumes and keys, and every frame it writes must match the one recorded in
// tests/program/frames/NAME.txt. A change meant to alter a screen records them afresh:
//     VELMORAK_RECORD_FRAMES=1 build/program_tests --gtest_filter='Paths/MenuFrames*'
// VELMORAK_FRAMES_PROGRAM names another build of the program to run instead of this one
// (to record the frames of an earlier release, or to hold one against them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

// One menu path. The drives are files and folders of the path's scratch folder, named
// relative to it (the program runs there, so the title rows show these names).
struct FramePath {
    std::string name;         // tests/program/frames/NAME.txt
    std::string description;  // the file's first line
    std::string drives;       // LETTER=PATH words
    std::string prepare;      // keys of an earlier run whose frames are not kept (the images the path needs)
    std::string keys;
    bool change_source = false;  // after `prepare`, a file rewritten and one added on the source volume
    bool drop_sums = false;      // after `prepare`, the folder drive's VELMORAK.SUM removed
};

void PrintTo(const FramePath& path, std::ostream* out) { *out << path.name; }

// Esc is written as "\033" so that a key after it is never read as part of the escape.
const FramePath kPaths[] = {
    {"title_and_menu", "The title screen, the menu, keys outside it, and key 9.", "D=folder", "", "xq0\r9"},
    {"help", "The help narrative, its three pages, back to the menu.", "D=folder", "", "xhabc9"},
    {"drive_letter_errors",
     "Key 1: a letter that names no drive, Exit answered N; a key that is no letter, Exit answered Y.",
     "C=source.img D=folder", "", " 1QNC5Y9"},
    {"drive_errors", "Key 4: a drive that does not exist, Exit answered Y; a folder as the SOURCE drive.",
     "C=source.img D=folder", "", " 4ZY4DC\r9"},
    {"image_missing", "Keys 2, 3, 5 and 6 on a BACKUP folder without images.", "C=source.img D=folder E=target.img", "",
     " 2DC\r3DE\r5DC\r6DE\r9"},
    {"folder_backup", "Keys 1 and 4 onto a folder BACKUP drive.", "C=source.img D=folder", "", " 1CD\r4CD\r9"},
    {"folder_compare", "Keys 2 and 5 with the images of a folder BACKUP drive.", "C=source.img D=folder",
     " 1CD\r4CD\r9", " 2DC\r5DC\r9"},
    {"folder_compare_differences", "Keys 2 and 5 after a file was rewritten and one added on the SOURCE drive.",
     "C=source.img D=folder", " 1CD\r4CD\r9", " 2DC\r5DC\r9", true},
    {"folder_restore_system", "Key 3 from a folder: delete answered N, then again answered Y, then key 2.",
     "D=folder E=target.img C=source.img", " 1CD\r9", " 3DEN3DEY2DE\r9"},
    {"folder_restore_clusters", "Key 6 from a folder: delete answered N, then again answered Y, then key 5.",
     "D=folder E=target.img C=source.img", " 4CD\r9", " 6DEN6DEY5DE\r9"},
    {"volume_backup", "Keys 1 and 4 onto a FAT volume BACKUP drive.", "C=source.img G=volume.img", "", " 1CG\r4CG\r9"},
    {"volume_compare", "Keys 2 and 5 with the images of a FAT volume BACKUP drive.", "C=source.img G=volume.img",
     " 1CG\r4CG\r9", " 2GC\r5GC\r9"},
    {"volume_restore", "Keys 3 and 6 from a FAT volume: delete answered Y, then N; then keys 2 and 5.",
     "C=source.img E=target.img G=volume.img", " 1CG\r4CG\r9", " 3GEY6GEN2GE\r5GE\r9"},
    {"floppy_backup", "Keys 1 and 4 onto a floppy in A:, with its insert prompts.", "A=floppy.img C=source.img", "",
     " 1CA\r\r4CA\r\r9"},
    {"floppy_source", "Keys 1, 4, 2 and 5 between a floppy in A: and a folder, with the insert prompts.",
     "A=floppy.img D=folder", "", " 1A\rD\r4A\rD\r2DA\r\r5DA\r\r9"},
    {"floppy_restore", "Keys 3 and 6 from a floppy in A:, deletes answered N, with its insert prompts.",
     "A=floppy.img C=source.img E=target.img", " 1CA\r\r4CA\r\r9", " 3A\rEN6A\rEN9"},
    {"floppy_to_floppy", "Key 4 from the floppy in A: onto A: itself, the disks swapped at each prompt.",
     "A=floppy.img", "", " 4A\rA\r\r\r\r\r\r\r\r\r\r\r\r9"},
    {"folder_without_sums",
     "Keys 2, 5, 3 and 6 with images whose VELMORAK.SUM is gone (an earlier release's), deletes answered N.",
     "C=source.img D=folder E=target.img", " 1CD\r4CD\r9", " 2DC\r5DC\r3DEN6DEN9", false, true},
    {"other_cluster_size", "Keys 3 and 6 onto a target with another cluster size.", "C=source.img D=folder F=other.img",
     " 1CD\r4CD\r9", " 3DF\r6DF\r9"},
    {"exit_popup", "Esc during key 4 answered N (it goes on), during key 1 answered Y (back to the menu).",
     "C=source.img D=folder", "", " 4C\033DN\r1C\033DY9"},
};

// A host file with fixed bytes and a fixed time copied into an image's root directory.
void CopyFixedFile(const std::filesystem::path& folder, const std::string& image, const std::string& name,
                   const std::string& bytes) {
    const std::string host = (folder / ("host-" + name)).string();
    WriteFileBytes(host, bytes);
    const std::string command = "touch -d '2001-02-03 04:05:06' " + Quote(host) +
                                " && MTOOLS_SKIP_CHECK=1 mcopy -m -o -i " + Quote(image) + " " + Quote(host) + " " +
                                Quote("::" + name) + " && rm " + Quote(host);
    ASSERT_EQ(RunCommand(command), 0) << command;
}

// The volumes and the folder every path may map, the same bytes on every run, each volume
// with a serial number of its own.
void MakeDrives(const std::filesystem::path& folder) {
    auto at = [&](const std::string& name) { return (folder / name).string(); };
    MakeFatImage(at("source.img"), 4096, "--invariant -i 00000C0C -F 16 -s 1 -n SOURCE");
    CopyFixedFile(folder, at("source.img"), "README.TXT", std::string(1500, 'r'));
    CopyFixedFile(folder, at("source.img"), "DATA.BIN", PatternBytes(9000, 1));
    MakeFatImage(at("target.img"), 4096, "--invariant -i 00000E0E -F 16 -s 1 -n TARGET");
    MakeFatImage(at("other.img"), 8192, "--invariant -i 00000F0F -F 16 -s 2 -n OTHER");
    MakeFatImage(at("volume.img"), 8192, "--invariant -i 00000606 -F 16 -s 2 -n BACKUP");
    MakeFatImage(at("floppy.img"), 1440, "--invariant -i 00000A0A -f 2 -F 12 -n FLOPPY");
    CopyFixedFile(folder, at("floppy.img"), "HELLO.TXT", "hello\r\n");
    std::filesystem::create_directories(folder / "folder");
}

// Keys as they are written in the table above.
std::string Escaped(const std::string& keys) {
    std::string text;
    for (const char c : keys) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (byte < 32 || byte > 126) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            text += octal;
        } else {
            text += c;
        }
    }
    return text;
}

// What varies from run to run, and nothing else: the date line, times of day and
// durations, transfer rates, and the scratch folder's path.
std::string Normalised(std::string text, const std::string& scratch) {
    for (size_t at = text.find(scratch); at != std::string::npos; at = text.find(scratch, at)) {
        text.replace(at, scratch.size(), "<scratch>");
    }
    static const std::regex date(
        "(January|February|March|April|May|June|July|August|September|October|November|December) [0-9]{1,2}, "
        "[0-9]{4}");
    static const std::regex clock("[0-9]{1,3}:[0-9]{2}:[0-9]{2}( [AP]M)?");
    static const std::regex rate("(rate = ) *[0-9][0-9,.]* *(bytes per min)");
    // The menu's clock shows up beside the date only when a second passes while the menu is
    // drawn: the date line is kept without it.
    static const std::regex clock_beside_date("(<date>) +hh:mm:ss");
    text = std::regex_replace(text, date, "<date>");
    text = std::regex_replace(text, clock, "hh:mm:ss");
    text = std::regex_replace(text, clock_beside_date, "$1");
    return std::regex_replace(text, rate, "$1<rate> $2");
}

// A frame's rows down to its last one with text.
std::string FrameText(const Frame& frame, const std::string& scratch) {
    size_t last = frame.rows.size();
    while (last > 0 && frame.rows[last - 1].empty()) --last;
    std::string text;
    for (size_t row = 0; row < last; ++row) text += Normalised(frame.rows[row], scratch) + "\n";
    return text;
}

// The recorded form of one run: a header, then each frame that differs from the one
// before it, then what followed the last frame.
struct Section {
    std::string title;
    std::string text;
};

std::vector<Section> Sections(const FramePath& path, const ProgramRun& run, const std::string& scratch) {
    std::vector<Section> sections;
    std::string header = "# " + path.description + "\n";
    header += "# Recorded by menu_frames_test (VELMORAK_RECORD_FRAMES=1 records it again). Only frames that\n";
    header += "# differ from the frame before are kept, numbered among all frames written; trailing blank\n";
    header += "# rows are left out; dates, times, rates and the scratch folder are normalised.\n";
    header += "drives: " + path.drives + "\n";
    if (!path.prepare.empty()) header += "prepared with keys: \"" + Escaped(path.prepare) + "\"\n";
    if (path.change_source) header += "then: DATA.BIN rewritten and ADDED.TXT added on the SOURCE volume\n";
    if (path.drop_sums) header += "then: folder/VELMORAK.SUM removed\n";
    header += "keys: \"" + Escaped(path.keys) + "\"\n";
    header += "exit status: " + std::to_string(run.exit_status) + "\n";
    header += "frames written: " + std::to_string(run.frames.size()) + "\n";
    sections.push_back({"", header});
    std::string previous;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        std::string text = FrameText(run.frames[i], scratch);
        if (i > 0 && text == previous) continue;
        sections.push_back({"frame " + std::to_string(i + 1), text});
        previous = std::move(text);
    }
    const size_t end = run.standard_output.rfind("\n\f\n");
    const std::string after = end == std::string::npos ? run.standard_output : run.standard_output.substr(end + 3);
    if (!after.empty()) sections.push_back({"after the last frame", Normalised(after, scratch)});
    if (!run.standard_error.empty()) sections.push_back({"standard error", Normalised(run.standard_error, scratch)});
    return sections;
}

constexpr const char* kSectionMark = "---- ";

std::string Joined(const std::vector<Section>& sections) {
    std::string text;
    for (const Section& section : sections) {
        if (!section.title.empty()) text += kSectionMark + section.title + "\n";
        text += section.text;
        if (!text.empty() && text.back() != '\n') text += "\n";
    }
    return text;
}

std::vector<Section> Split(const std::string& text) {
    std::vector<Section> sections{{"", ""}};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kSectionMark, 0) == 0) {
            sections.push_back({line.substr(std::string(kSectionMark).size()), ""});
        } else {
            sections.back().text += line + "\n";
        }
    }
    return sections;
}

// Both texts row by row, each row that differs as "-" (recorded) and "+" (now).
std::string RowDiff(const std::string& recorded, const std::string& now) {
    auto rows = [](const std::string& text) {
        std::vector<std::string> result;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) result.push_back(line);
        return result;
    };
    const std::vector<std::string> a = rows(recorded), b = rows(now);
    std::string diff;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string* left = i < a.size() ? &a[i] : nullptr;
        const std::string* right = i < b.size() ? &b[i] : nullptr;
        const std::string number = (i < 9 ? " " : "") + std::to_string(i + 1) + "|";
        if (left && right && *left == *right) {
            diff += std::string("  ") + number + *left + "\n";
            continue;
        }
        if (left) diff += std::string("- ") + number + *left + "\n";
        if (right) diff += std::string("+ ") + number + *right + "\n";
    }
    return diff;
}

// The first section that differs, told readably; empty when all agree.
std::string FirstDifference(const std::vector<Section>& recorded, const std::vector<Section>& now) {
    for (size_t i = 0; i < std::max(recorded.size(), now.size()); ++i) {
        if (i >= recorded.size()) return "a section more than recorded: " + now[i].title + "\n" + now[i].text;
        if (i >= now.size()) return "a recorded section is missing: " + recorded[i].title + "\n" + recorded[i].text;
        if (recorded[i].title != now[i].title || recorded[i].text != now[i].text) {
            const std::string title = recorded[i].title.empty() ? "the header" : recorded[i].title;
            std::string told = "first difference at " + title;
            if (now[i].title != recorded[i].title)
                told += " (now " + (now[i].title.empty() ? "the header" : now[i].title) + ")";
            return told + ", - recorded, + now:\n" + RowDiff(recorded[i].text, now[i].text);
        }
    }
    return "";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) words.push_back(word);
    return words;
}

// Runs the program in `folder` (the drive paths are relative to it).
ProgramRun RunIn(const std::filesystem::path& folder, const std::string& drives, const std::string& keys) {
    struct WorkingFolder {
        std::filesystem::path before = std::filesystem::current_path();
        explicit WorkingFolder(const std::filesystem::path& to) { std::filesystem::current_path(to); }
        ~WorkingFolder() { std::filesystem::current_path(before); }
    } working_folder(folder);
    const char* other = std::getenv("VELMORAK_FRAMES_PROGRAM");
    return other && *other ? RunProgramFile(other, Words(drives), keys, {}, 60)
                           : RunProgram(Words(drives), keys, {}, 60);
}

std::filesystem::path RecordedFile(const std::string& name) {
    return std::filesystem::path(VELMORAK_SOURCE_DIR) / "tests" / "program" / "frames" / (name + ".txt");
}

class MenuFrames : public ::testing::TestWithParam<FramePath> {};

TEST_P(MenuFrames, AsRecorded) {
    const FramePath& path = GetParam();
    ScratchDir scratch;
    MakeDrives(scratch.path());
    if (HasFatalFailure()) return;
    if (!path.prepare.empty()) {
        const ProgramRun prepared = RunIn(scratch.path(), path.drives, path.prepare);
        ASSERT_EQ(prepared.exit_status, 0) << prepared.Transcript();
    }
    if (path.change_source) {
        CopyFixedFile(scratch.path(), scratch / "source.img", "DATA.BIN", PatternBytes(9000, 2));
        CopyFixedFile(scratch.path(), scratch / "source.img", "ADDED.TXT", std::string(700, 'a'));
    }
    if (path.drop_sums) {
        ASSERT_TRUE(std::filesystem::remove(scratch.path() / "folder" / "VELMORAK.SUM"));
    }
    const ProgramRun run = RunIn(scratch.path(), path.drives, path.keys);
    ASSERT_FALSE(run.timed_out) << run.Transcript();
    const std::vector<Section> now = Sections(path, run, scratch.path().string());

    const std::filesystem::path file = RecordedFile(path.name);
    const char* record = std::getenv("VELMORAK_RECORD_FRAMES");
    if (record && std::string(record) == "1") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << Joined(now);
        std::printf("recorded %s\n", file.string().c_str());
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing: VELMORAK_RECORD_FRAMES=1 records it";
    const std::string difference = FirstDifference(Split(ReadFileBytes(file.string())), Split(Joined(now)));
    if (!difference.empty()) ADD_FAILURE() << file.filename().string() << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(Paths, MenuFrames, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<FramePath>& info) { return info.param.name; });

}  // namespace
}  // namespace velmorak::testing
