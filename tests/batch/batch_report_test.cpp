// SPDX-License-Identifier: GPL-3.0-or-later
// The lines and JSON objects a batch command writes about its operations: numbers, sizes
// and times as people read them, the operation line for each ending, the error line, and
// JSON that a JSON reader takes and decodes back to the paths given.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "batch/batch_report.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

using testing::CommandOutput;
using testing::Quote;
using testing::ScratchDir;

TEST(ReportFigures, GroupNumbersSizeBytesAndTellTimes) {
    // The lowest int64_t has no positive counterpart in that type, so its row catches a formatter
    // that negates first and then groups. The two rows with 1000 pin the first separator and show
    // that the sign takes no place in a group.
    const std::vector<std::pair<int64_t, std::string>> numbers = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {23456, "23,456"},
        {1234567, "1,234,567"},
        {-1000, "-1,000"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [number, text] : numbers) EXPECT_EQ(batch::GroupedNumber(number), text) << number;

    // The value is scaled by 1024 and shown with one decimal: 1536 / 1024 gives "1.5 KiB". TiB is
    // the last unit here, so 2000 of them stay TiB and take a separator instead of moving up. A
    // single byte has its own singular, and a negative size reads as nothing.
    const std::vector<std::pair<int64_t, std::string>> sizes = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"},  // 1023.999 KiB rounds up into the next unit, never "1024.0 KiB"
        {96049562, "91.6 MiB"},
        {int64_t{5} << 30, "5.0 GiB"},
        {int64_t{2000} << 40, "2,000.0 TiB"},
        {-5, "0 bytes"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(batch::ByteSize(bytes), text) << bytes;

    // The unit is chosen after rounding: 59.96 would round to 60.0 s, so it becomes "1 min 0 s",
    // and 3599.6 rounds to 3600 and becomes "1 h 00 min". From an hour on the seconds are dropped,
    // so 3725 (1 h 2 min 5 s) shows no 5. NaN has its own row because it compares false with every
    // number, so a test for "below zero" alone would let it through.
    const std::vector<std::pair<double, std::string>> times = {
        {0, "0.0 s"},           {0.44, "0.4 s"},
        {59.94, "59.9 s"},      {59.96, "1 min 0 s"},
        {125, "2 min 5 s"},     {3599.4, "59 min 59 s"},
        {3599.6, "1 h 00 min"}, {3725, "1 h 02 min"},
        {-1, "0.0 s"},          {std::numeric_limits<double>::quiet_NaN(), "0.0 s"},
    };
    for (const auto& [seconds, text] : times) EXPECT_EQ(batch::Duration(seconds), text) << seconds;
}

// The figures are given in the order sectors, clusters, bytes, differing. The exit status is
// derived from the ending, so no row can hold a pair that disagrees. Unreadable sectors, closing
// text, notes and error keep their defaults; a test that needs them sets them on the returned
// object.
batch::ReportedOperation Operation(batch::BatchVerb verb, batch::ReportedPart part, std::vector<std::string> paths,
                                   base::Ending ending, base::OutcomeFigures figures, double seconds) {
    batch::ReportedOperation operation;
    operation.verb = verb;
    operation.part = part;
    operation.paths = std::move(paths);
    operation.outcome.ending = ending;
    operation.outcome.figures = figures;
    operation.seconds = seconds;
    operation.exit_status = base::ExitStatusOf(ending);
    return operation;
}

TEST(OperationLine, NamesPathsWhatWasDoneAndHowLong) {
    using B = batch::BatchVerb;
    using P = batch::ReportedPart;
    // 2048000 bytes are 1.95 MiB, which the line rounds to "2.0 MiB", and 12.34 s becomes "12.3
    // s".
    batch::ReportedOperation unreadable = Operation(B::Backup, P::Clusters, {"/dev/sdb1", "bk"},
                                                    base::Ending::Succeeded, {0, 1000, 2048000, 0}, 12.34);
    // The line tells how many sectors there are, not which: three numbers here, two of them
    // adjacent, must give "3 sectors unreadable".
    unreadable.unreadable_sectors = {77, 78, 1000};
    // A figure of zero is left out, and each noun follows its own count ("1 cluster", "1
    // differs"). The ending picks the wording around the figures: success with nothing counted
    // says "done", a failure says "failed after" what was reached, and a refusal names neither
    // part nor figures. Compare joins its paths with "with" where backup and restore use an arrow.
    const std::vector<std::pair<batch::ReportedOperation, std::string>> cases = {
        {Operation(B::Backup, P::Clusters, {"disk.img", "/srv/bk"}, base::Ending::Succeeded, {0, 23456, 96049562, 0},
                   0.4),
         "velmorak: backup: disk.img -> /srv/bk: 23,456 clusters, 91.6 MiB in 0.4 s"},
        {Operation(B::Backup, P::SystemArea, {"disk.img", "/srv/bk"}, base::Ending::Succeeded, {33, 0, 16896, 0}, 0.01),
         "velmorak: backup: disk.img -> /srv/bk: system area, 33 sectors, 16.5 KiB in 0.0 s"},
        {Operation(B::Restore, P::Clusters, {"bk", "blank.img"}, base::Ending::Succeeded, {0, 1, 512, 0}, 1),
         "velmorak: restore: bk -> blank.img: 1 cluster, 512 bytes in 1.0 s"},
        {Operation(B::Compare, P::Clusters, {"disk.img", "bk"}, base::Ending::DifferencesFound, {0, 5000, 0, 12}, 2),
         "velmorak: compare: disk.img with bk: 5,000 clusters in 2.0 s; 12 differ"},
        {Operation(B::Compare, P::SystemArea, {"disk.img", "bk"}, base::Ending::DifferencesFound, {33, 0, 0, 1}, 0),
         "velmorak: compare: disk.img with bk: system area, 33 sectors in 0.0 s; 1 differs"},
        {Operation(B::Verify, P::Whole, {"bk"}, base::Ending::ImageDamaged, {0, 0, 3 << 20, 0}, 0.2),
         "velmorak: verify: bk: 3.0 MiB in 0.2 s; image damaged"},
        {Operation(B::Verify, P::Whole, {"bk"}, base::Ending::Succeeded, {}, 0.2),
         "velmorak: verify: bk: done in 0.2 s"},
        {Operation(B::Backup, P::Clusters, {"a", "b"}, base::Ending::Failed, {0, 12, 49152, 0}, 0.1),
         "velmorak: backup: a -> b: failed after 12 clusters, 48.0 KiB in 0.1 s"},
        // What was not counted is not named: a system area that failed before a sector,
        // the sectors of a cluster restore that counted no clusters.
        {Operation(B::Backup, P::SystemArea, {"a", "b"}, base::Ending::Failed, {}, 0),
         "velmorak: backup: a -> b: failed after system area in 0.0 s"},
        {Operation(B::Restore, P::Clusters, {"bk", "t.img"}, base::Ending::Succeeded, {26, 0, 0, 0}, 0),
         "velmorak: restore: bk -> t.img: 26 sectors in 0.0 s"},
        {Operation(B::Restore, P::SystemArea, {"a", "b"}, base::Ending::Refused, {}, 0),
         "velmorak: restore: a -> b: refused in 0.0 s"},
        {Operation(B::Backup, P::Whole, {"a", "b"}, base::Ending::Abandoned, {}, 3),
         "velmorak: backup: a -> b: abandoned after 3.0 s"},
        {unreadable, "velmorak: backup: /dev/sdb1 -> bk: 1,000 clusters, 2.0 MiB in 12.3 s; 3 sectors unreadable"},
        // A file name with a line end in it stays on its one line.
        {Operation(B::Info, P::Whole, {"odd\nname"}, base::Ending::Succeeded, {}, 0),
         "velmorak: info: odd?name: done in 0.0 s"},
    };
    // The whole string is compared, so a line end added by OperationLine would fail too.
    for (const auto& [operation, line] : cases) EXPECT_EQ(batch::OperationLine(operation), line);
}

TEST(ErrorLine, NamesOperationPathWhatWhereAndTheSystemError) {
    using U = batch::ReportedRange::Unit;
    // Both ends of a range are inclusive: 0-16777215 covers 16 MiB, and a range with equal ends is
    // told as one "sector 64". An empty path, a missing range and an error number of 0 each drop
    // their piece together with its punctuation. Line ends are replaced in the path and in the
    // message alike. The system texts are the C library's, so these rows need one that words EIO
    // as "Input/output error".
    const std::vector<std::pair<batch::ReportedError, std::string>> cases = {
        {{batch::BatchVerb::Backup, "disk.img", "cannot read", batch::ReportedRange{U::Sectors, 12, 15}, EIO},
         "velmorak: backup: disk.img: cannot read (sectors 12-15): Input/output error"},
        {{batch::BatchVerb::Restore, "blank.img", "cannot write", batch::ReportedRange{U::Sectors, 64, 64}, ENOSPC},
         "velmorak: restore: blank.img: cannot write (sector 64): No space left on device"},
        {{batch::BatchVerb::Verify, "bk/VELMORAK.DAT", "does not match its checksum",
          batch::ReportedRange{U::Bytes, 0, 16777215}, 0},
         "velmorak: verify: bk/VELMORAK.DAT: does not match its checksum (bytes 0-16777215)"},
        {{batch::BatchVerb::Compare, "", "standard output cannot be written", std::nullopt, EPIPE},
         "velmorak: compare: standard output cannot be written: Broken pipe"},
        {{batch::BatchVerb::Backup, "/srv/bk\r", "cannot create the folder\n", std::nullopt, ENOENT},
         "velmorak: backup: /srv/bk?: cannot create the folder?: No such file or directory"},
    };
    for (const auto& [error, line] : cases) EXPECT_EQ(batch::ErrorLine(error), line);
}

// Reads `json` with Python's JSON reader and prints what `expression` (of the object `d`)
// gives, as JSON with only ASCII in it.
std::string ReadBack(const std::string& json, const std::string& expression) {
    // Declared first so that the folder outlives the command that reads from it.
    ScratchDir scratch;
    const std::string file = scratch / "object.json";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before
    // Python opens it. A named stream would still be open, with its text possibly unflushed.
    std::ofstream(file, std::ios::binary) << json;
    // The file is opened as bytes so that Python decodes the JSON itself, whatever the locale.
    // Errors go to the same output, so a rejected object shows up as a traceback in the failed
    // comparison. The print adds the line end that the expected texts carry.
    return CommandOutput(
        "python3 -c " +
        Quote("import json,sys; d=json.load(open(sys.argv[1],'rb')); print(json.dumps(" + expression + "))") + " " +
        Quote(file) + " 2>&1");
}

TEST(OperationJson, IsOneLineOfJsonThatDecodesToWhatWasReported) {
    // The paths stay empty here because each check below sets its own before it writes the JSON.
    batch::ReportedOperation operation = Operation(batch::BatchVerb::Backup, batch::ReportedPart::Clusters, {},
                                                   base::Ending::Failed, {1, 23456, 96049562, 0}, 0.4);
    operation.outcome.closing = "Cluster load error: 1";
    operation.outcome.notes = {"VELMORAK.SYS has no checksums: not verified"};
    // 4000000000 is above 2147483647, so a sector number squeezed through a signed 32-bit integer
    // would come back changed.
    operation.unreadable_sectors = {77, 4000000000};
    operation.error = batch::ReportedError{batch::BatchVerb::Backup, "disk.img", "cannot read",
                                           batch::ReportedRange{batch::ReportedRange::Unit::Sectors, 77, 78}, EIO};
    // Paths as a file system may hold them: quotes, backslashes, control characters, UTF-8
    // and bytes that are no UTF-8 (replaced, never passed through).
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"plain/disk.img", "\"plain/disk.img\""},
        {"say \"hi\"\\there", "\"say \\\"hi\\\"\\\\there\""},
        {"tab\tnl\ncr\r\x01\x1f\x7f", "\"tab\\tnl\\ncr\\r\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\\u00e9 \\ud83d\\ude00\""},
        {"caf\xe9", "\"caf\\ufffd\""},
        {"cut\xe2\x82", "\"cut\\ufffd\""},
        // An overlong form, a surrogate and a code point above U+10FFFF: one replacement for
        // each byte, as the byte after each lead is out of its range.
        {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& [path, decoded] : paths) {
        operation.paths = {path, "bk"};
        const std::string json = batch::OperationJson(operation);
        // One of the paths holds a raw line end, so this fails if it is written unescaped and
        // splits the object over two lines.
        EXPECT_EQ(json.find('\n'), std::string::npos) << json;
        EXPECT_EQ(ReadBack(json, "d['paths'][0]"), decoded + "\n") << json;
    }
    operation.paths = {"disk.img", "-"};
    // The expression lists the members by name, so their order in the object does not matter. The
    // nested "figures" and "error" objects are printed whole, and there the order of keys does
    // count. The "line" inside the error is the same text that ErrorLine gives.
    EXPECT_EQ(ReadBack(batch::OperationJson(operation),
                       "[d['operation'], d['part'], d['outcome'], d['exit_status'], d['paths'], d['seconds'], "
                       "d['figures'], d['unreadable_sectors'], d['closing'], d['notes'], d['error']]"),
              "[\"backup\", \"clusters\", \"failed\", 2, [\"disk.img\", \"-\"], 0.4, "
              "{\"sectors\": 1, \"clusters\": 23456, \"bytes\": 96049562, \"differing\": 0}, [77, 4000000000], "
              "\"Cluster load error: 1\", [\"VELMORAK.SYS has no checksums: not verified\"], "
              "{\"path\": \"disk.img\", \"what\": \"cannot read\", \"range\": {\"unit\": \"sectors\", \"first\": 77, "
              "\"last\": 78}, \"system_error\": \"Input/output error\", \"line\": \"velmorak: backup: disk.img: "
              "cannot read (sectors 77-78): Input/output error\"}]\n");
    // Without an error the member must still be there as null; if it were left out, the lookup in
    // Python would raise KeyError.
    operation.error.reset();
    EXPECT_EQ(ReadBack(batch::OperationJson(operation), "d['error']"), "null\n");
}

}  // namespace
}  // namespace velmorak
