// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_file.h"

#include <sys/random.h>

#include <cerrno>
#include <optional>

namespace velmorak::imagesums {

namespace {

// Turns a SumsFile into its text form and back. SerializeSumsFile writes the format line, then the
// origin lines, then the block lines; ParseSumsFile hands a text to one SumsReader, which checks
// it line by line against that same order. The field readers take a number, digest, serial, label
// or time only in the spelling the writers use, and answer nullopt otherwise. The reader carries
// its line number and format version from line to line and fills a local SumsFile, so the caller's
// object changes only when the whole text has passed.
constexpr std::string_view kHexDigits = "0123456789abcdef";
// Enough digits for kMaxSummedImageBytes; more is refused before any arithmetic.
constexpr size_t kMaxDecimalDigits = 10;

// The one mapping from image to slot: Images, Origins and the reader's `seen` flags all go through
// it, so a change here moves them together.
size_t Index(SummedImage image) { return image == SummedImage::System ? 0 : 1; }

std::optional<SummedImage> ImageNamed(std::string_view name) {
    for (SummedImage image : kSummedImages)
        if (SummedImageName(image) == name) return image;
    return std::nullopt;
}

// A decimal number without sign or leading zeros, at most `most`.
std::optional<int64_t> ReadDecimal(std::string_view field, int64_t most) {
    // Ten digits give at most 9999999999, so the arithmetic below cannot overflow int64_t; `most`
    // is compared only after the whole field is read.
    if (field.empty() || field.size() > kMaxDecimalDigits) return std::nullopt;
    // "0" is a number but "00" and "07" are not, which leaves one spelling for each value.
    if (field.size() > 1 && field[0] == '0') return std::nullopt;
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

// A byte count, at most kMaxSummedImageBytes.
std::optional<int64_t> ReadCount(std::string_view field) { return ReadDecimal(field, kMaxSummedImageBytes); }
// UINT32_MAX, 4294967295, has ten digits and so passes the digit limit; callers may cast the
// result to uint32_t without loss.
std::optional<int64_t> ReadSectorNumber(std::string_view field) { return ReadDecimal(field, UINT32_MAX); }

constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// Fills from the last digit back, so a small value keeps its leading zeros: 0x1F with 8 digits
// gives "0000001F". Digits beyond `digits` would be dropped, hence 8 for a uint32_t and 2 for a
// byte.
std::string UpperHex(uint32_t value, int digits) {
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kUpperHexDigits[value & 0xf];
    return text;
}

// Lower-case letters give -1, so the serial number and the label escapes are refused when written
// in lower case.
int UpperHexValue(char c) {
    const size_t at = kUpperHexDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The serial number: exactly 8 upper-case hex digits.
std::optional<uint32_t> ReadSerial(std::string_view field) {
    // Eight digits of four bits fill the 32 bits exactly, so the shifts below lose nothing.
    if (field.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : field) {
        const int digit = UpperHexValue(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// A label byte that is written as %XX.
bool EscapedLabelByte(uint8_t byte) { return byte <= 0x20 || byte >= 0x7f || byte == '%'; }

// A blank has to be escaped since blanks separate the fields, and '%' since it begins an escape:
// the bytes "A B%" become "A%20B%25". The result has 11 to 33 characters and is never empty, as
// SplitFields requires of a field.
std::string EscapeLabel(const std::array<uint8_t, 11>& label) {
    std::string text;
    for (const uint8_t byte : label) {
        if (!EscapedLabelByte(byte)) {
            text += static_cast<char>(byte);
            continue;
        }
        text += '%';
        text += UpperHex(byte, 2);
    }
    return text;
}

// The label field: 11 bytes, each either itself or %XX, in the one spelling EscapeLabel
// gives.
std::optional<std::array<uint8_t, 11>> ReadLabel(std::string_view field) {
    std::array<uint8_t, 11> label{};
    size_t count = 0;
    for (size_t i = 0; i < field.size(); ++i) {
        // Checked before each byte is stored, so a field of more than 11 bytes is refused before
        // it could write past the array.
        if (count == label.size()) return std::nullopt;
        auto byte = static_cast<uint8_t>(field[i]);
        if (byte == '%') {
            // The '%' and its two digits must all be there before the digits are indexed.
            if (field.size() - i < 3) return std::nullopt;
            const int high = UpperHexValue(field[i + 1]);
            const int low = UpperHexValue(field[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            byte = static_cast<uint8_t>(high << 4 | low);
            // An escape of a byte that needs none is refused: "%41" is not accepted for "A", since
            // EscapeLabel would write the letter itself.
            if (!EscapedLabelByte(byte)) return std::nullopt;
            i += 2;
        } else if (EscapedLabelByte(byte)) {
            return std::nullopt;
        }
        label[count++] = byte;
    }
    if (count != label.size()) return std::nullopt;
    return label;
}

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so that a leap day is the last day of its year and shifts no
    // month after it; January and February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = year / 400;
    const int64_t year_of_era = year - era * 400;
    // Days from 1 March, which is 0: the factor 153/5 follows the month lengths of 31 and 30 days
    // from March on. January is month 10 of this count, so 1 January gives 1532 / 5 = 306.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 is the count at 1970-01-01. For that day:
    // era 4, year_of_era 369, day_of_era 134685 + 92 - 3 + 306 = 135080, and 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

struct CivilDay {
    int64_t year;
    int64_t month;
    int64_t day;
};

// The inverse of DaysFromCivil, for days not before 1970 as both callers give them; the plain
// divisions rely on a count that is not negative.
CivilDay CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters only on the era's
    // final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where without it 146000 / 365 would
    // give 400.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Inverts the month formula of DaysFromCivil: day 306 gives 1532 / 153 = 10, which is January,
    // and the day then comes out as 306 - 306 + 1 = 1.
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr int64_t kSecondsPerDay = 86400;
// 9999-12-31T23:59:59Z, the last second four year digits can write.
constexpr int64_t kLastIsoSecond = 253402300799;

// Digests are read in lower case only, the case DigestHex writes; UpperHexValue is its counterpart
// for the serial number and label.
int HexValue(char c) {
    const size_t at = kHexDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::optional<BlockDigest> ReadDigest(std::string_view field) {
    BlockDigest digest{};
    if (field.size() != 2 * digest.size()) return std::nullopt;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(field[2 * i]);
        const int low = HexValue(field[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return digest;
}

// Splits `line` at single blanks into exactly `count` non-empty fields.
bool SplitFields(std::string_view line, std::string_view* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The last field takes the whole rest of the line, so that surplus fields or a trailing
        // blank stay in it and are found by the check at the end. Two blanks in a row make an
        // empty field, refused in the loop.
        const size_t blank = i + 1 < count ? line.find(' ') : std::string_view::npos;
        if (i + 1 < count && blank == std::string_view::npos) return false;
        fields[i] = line.substr(0, blank);
        if (fields[i].empty()) return false;
        line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    }
    return fields[count - 1].find(' ') == std::string_view::npos;
}

// Serves one parse only: the line number and version are never reset. It keeps a reference to the
// caller's error string, which has to outlive it.
class SumsReader {
public:
    SumsReader(int64_t blockBytes, std::string& error) : blockBytes_(blockBytes), error_(error) {}

    bool Read(std::string_view text, SumsFile& out) {
        // Tested before any line is looked at. For such a size SumsFileSizeAcceptable sets the
        // error and returns false, so this return is a refusal.
        if (text.size() > static_cast<uint64_t>(kMaxSumsFileBytes))
            return SumsFileSizeAcceptable(static_cast<int64_t>(text.size()), error_);
        SumsFile file;
        std::optional<SummedImage> current;
        bool seen[2] = {false, false};
        while (!text.empty()) {
            ++lineNumber_;
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            if (line.size() > kMaxSumsLineBytes)
                return Fail("line longer than " + std::to_string(kMaxSumsLineBytes) + " characters");
            // Each line, the last one too, must end in a line feed; this catches a file cut off
            // within a line, whose shortened last field might still look valid.
            if (end == std::string_view::npos) return Fail("cut short (no line feed at its end)");
            text.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') return Fail("ends in a carriage return");
            if (lineNumber_ == 1) {
                if (!ReadFormatLine(line)) return false;
                continue;
            }
            // In version 1 these words are not known: such a line goes on to the block path and
            // fails there, an UNREADABLE line for instance as an unknown image.
            if (version_ == 2 && (line.rfind("BACKUP ", 0) == 0 || line.rfind("UNREADABLE ", 0) == 0 ||
                                  line.rfind("OTHERCOPY ", 0) == 0)) {
                // `current` is set by the first block line, so from then on no origin line is
                // accepted for either image.
                if (current) return Fail("a line of where an image came from after the lines of the images");
                if (!ReadOriginLine(line, file)) return false;
                continue;
            }
            std::string_view fields[4];
            if (!SplitFields(line, fields, 4)) return Fail("not four fields separated by single blanks");
            const std::optional<SummedImage> image = ImageNamed(fields[0]);
            if (!image) return Fail("unknown image \"" + std::string(fields[0]) + "\"");
            // Entered when the lines change to another image. The images may come in either order,
            // but each in one run: after SYS, DAT, a further SYS line finds its flag set and is
            // refused.
            if (image != current) {
                if (seen[Index(*image)]) return Fail("lines of " + std::string(fields[0]) + " appear twice");
                seen[Index(*image)] = true;
                current = image;
            }
            const std::optional<int64_t> offset = ReadCount(fields[1]);
            if (!offset) return Fail("bad offset \"" + std::string(fields[1]) + "\"");
            const std::optional<int64_t> length = ReadCount(fields[2]);
            if (!length) return Fail("bad length \"" + std::string(fields[2]) + "\"");
            const std::optional<BlockDigest> digest = ReadDigest(fields[3]);
            if (!digest) return Fail("the digest is not 32 lower-case hex digits");
            if (!AddBlock(file.Images[Index(*image)], *image, BlockSum{*offset, *length, *digest})) return false;
        }
        // Only a text of 0 bytes gets here without a line. A file with nothing but its format line
        // is accepted and holds no sums.
        if (lineNumber_ == 0) return Fail("empty");
        out = std::move(file);
        return true;
    }

private:
    // Returns false in every case so that a check can end with `return Fail(...)`. The line number
    // is left out when no line was begun.
    bool Fail(const std::string& why) {
        error_ = std::string(kSumsFileName);
        if (lineNumber_ > 0) error_ += " line " + std::to_string(lineNumber_);
        error_ += ": " + why;
        return false;
    }

    // BACKUP IMAGE ID TIME SERIAL SECTORS LABEL, or UNREADABLE (OTHERCOPY) IMAGE FIRST COUNT.
    bool ReadOriginLine(std::string_view line, SumsFile& file) {
        const bool backup = line.rfind("BACKUP ", 0) == 0;
        std::string_view fields[7];
        const size_t count = backup ? 7 : 4;
        if (!SplitFields(line, fields, count))
            return Fail(std::string("not ") + (backup ? "seven" : "four") + " fields separated by single blanks");
        const std::optional<SummedImage> image = ImageNamed(fields[1]);
        if (!image) return Fail("unknown image \"" + std::string(fields[1]) + "\"");
        const std::string name(fields[1]);
        // A reference into the file being built: a BACKUP line fills this slot, and the range
        // lines after it add to the same origin.
        std::optional<ImageOrigin>& origin = file.Origins[Index(*image)];
        if (backup) {
            if (origin) return Fail(name + " has more than one backup line");
            const std::optional<BackupId> id = ReadDigest(fields[2]);
            if (!id) return Fail("the backup id is not 32 lower-case hex digits");
            const std::optional<int64_t> started = ParseIsoUtcTime(fields[3]);
            if (!started) return Fail("bad time \"" + std::string(fields[3]) + "\"");
            const std::optional<uint32_t> serial = ReadSerial(fields[4]);
            if (!serial) return Fail("the serial number is not 8 upper-case hex digits");
            const std::optional<int64_t> sectors = ReadSectorNumber(fields[5]);
            if (!sectors) return Fail("bad total sectors \"" + std::string(fields[5]) + "\"");
            const auto label = ReadLabel(fields[6]);
            if (!label) return Fail("the label is not 11 bytes written as the format says");
            origin = ImageOrigin{BackupIdentity{*id, *started, *serial, static_cast<uint32_t>(*sectors), *label},
                                 {},
                                 {}};
            return true;
        }
        const bool otherCopy = line.rfind("OTHERCOPY ", 0) == 0;
        const std::string what = otherCopy ? "sectors from the other copy" : "unreadable sectors";
        // The BACKUP line must come first, since it makes the origin that holds the ranges and
        // gives the sector count that bounds them.
        if (!origin) return Fail(what + " of " + name + " before its backup line");
        std::vector<SectorRange>& ranges = otherCopy ? origin->FromOtherCopy : origin->Unreadable;
        // All UNREADABLE lines of an image come before its OTHERCOPY lines, the order
        // SerializeSumsFile writes.
        if (!otherCopy && !origin->FromOtherCopy.empty())
            return Fail("unreadable sectors of " + name + " after its sectors from the other copy");
        const std::optional<int64_t> first = ReadSectorNumber(fields[2]);
        const std::optional<int64_t> length = ReadSectorNumber(fields[3]);
        if (!first || !length || *length == 0) return Fail("bad sector range");
        // Added as int64_t, so two values near UINT32_MAX do not wrap. With 100 source sectors,
        // first 98 and count 2 ends at sector 99 and passes; first 99 and count 2 is refused.
        if (*first + *length > origin->Backup.SourceSectors)
            return Fail("sectors " + std::to_string(*first) + " to " + std::to_string(*first + *length - 1) +
                        " lie past the source's " + std::to_string(origin->Backup.SourceSectors));
        if (!ranges.empty()) {
            const SectorRange& last = ranges.back();
            // `<=` refuses ranges that touch as well as those that overlap: after sectors 10 to 14
            // the next range may begin at 16, not at 15, which belongs in the earlier range. The
            // cast keeps the sum from wrapping at 32 bits.
            if (*first <= static_cast<int64_t>(last.First) + last.Count)
                return Fail(what + " of " + name + " not ascending and apart");
        }
        ranges.push_back(SectorRange{static_cast<uint32_t>(*first), static_cast<uint32_t>(*length)});
        return true;
    }

    bool ReadFormatLine(std::string_view line) {
        if (line == kSumsFormatLine) return true;
        if (line == kSumsFormatLine2) {
            version_ = 2;
            return true;
        }
        // The format's name with the blank after it. A line that begins so but has another version
        // is told apart from a file of some other kind.
        const std::string_view name = kSumsFormatLine.substr(0, kSumsFormatLine.find(' ') + 1);
        if (line.substr(0, name.size()) == name)
            return Fail("version \"" + std::string(line.substr(name.size())) + "\", this program reads " +
                        std::string(kSumsFormatLine) + " and 2");
        return Fail("not a sums file (it does not start with " + std::string(kSumsFormatLine) + ")");
    }

    bool AddBlock(ImageSums& sums, SummedImage image, const BlockSum& block) {
        const std::string name(SummedImageName(image));
        if (image == SummedImage::System && !sums.empty()) return Fail(name + " has more than one line");
        // Each block starts where the last one ended and the first at 0, so the blocks cover the
        // image without gap or overlap; SummedLength depends on this.
        if (block.Offset != SummedLength(sums))
            return Fail("offset " + std::to_string(block.Offset) + " of " + name + " does not follow byte " +
                        std::to_string(SummedLength(sums)));
        if (block.Length == 0) return Fail("a block of 0 bytes");
        // The system image is one block of any permitted length, while the other image is cut into
        // blocks of `blockBytes_`.
        const int64_t longest = image == SummedImage::System ? kMaxSummedImageBytes : blockBytes_;
        if (block.Length > longest)
            return Fail("a block of " + std::to_string(block.Length) + " bytes, longer than " +
                        std::to_string(longest));
        // Only the last block may be short. With blocks of 1000 bytes, lengths 1000, 1000, 300
        // pass, and a fourth block is refused because the one before it has 300.
        if (!sums.empty() && sums.back().Length != blockBytes_)
            return Fail("a block of " + name + " follows one shorter than " + std::to_string(blockBytes_) + " bytes");
        // Both values were already held to kMaxSummedImageBytes by ReadCount, so the sum cannot
        // overflow.
        if (block.Offset + block.Length > kMaxSummedImageBytes)
            return Fail("more blocks of " + name + " than its largest image has");
        sums.push_back(block);
        return true;
    }

    int64_t blockBytes_;
    std::string& error_;
    int64_t lineNumber_ = 0;
    int version_ = 1;
};

}  // namespace

std::string_view SummedImageName(SummedImage image) {
    return image == SummedImage::System ? "VELMORAK.SYS" : "VELMORAK.DAT";
}

// Looks at the last block alone, which gives the image's length only for blocks that follow each
// other from 0, as AddBlock enforces for parsed files.
int64_t SummedLength(const ImageSums& sums) { return sums.empty() ? 0 : sums.back().Offset + sums.back().Length; }

// The reference points into `file` and is valid only as long as it is; the same holds for
// OriginOf.
const ImageSums& SumsOf(const SumsFile& file, SummedImage image) { return file.Images[Index(image)]; }

// Drops the origin too, since it described the image whose sums are replaced. A new origin must
// therefore be set with SetImageOrigin after this call, not before it.
void ReplaceImageSums(SumsFile& file, SummedImage image, ImageSums sums) {
    file.Images[Index(image)] = std::move(sums);
    file.Origins[Index(image)].reset();
}

void RemoveImageSums(SumsFile& file, SummedImage image) {
    file.Images[Index(image)].clear();
    file.Origins[Index(image)].reset();
}

const std::optional<ImageOrigin>& OriginOf(const SumsFile& file, SummedImage image) {
    return file.Origins[Index(image)];
}

void SetImageOrigin(SumsFile& file, SummedImage image, ImageOrigin origin) {
    file.Origins[Index(image)] = std::move(origin);
}

// Compares the ids alone, not time, serial or label. One missing origin is enough for Unknown, so
// images without origin lines are never reported as Different.
PairIdentity IdentifyPair(const SumsFile& file) {
    const auto& system = OriginOf(file, SummedImage::System);
    const auto& cluster = OriginOf(file, SummedImage::Cluster);
    if (!system || !cluster) return PairIdentity::Unknown;
    return system->Backup.Id == cluster->Backup.Id ? PairIdentity::SameBackup : PairIdentity::Different;
}

std::optional<BackupId> NewBackupId() {
    BackupId id{};
    size_t done = 0;
    while (done < id.size()) {
        // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop
        // asks for the remaining bytes until the id is full. On any other failure the partly
        // filled id is discarded.
        const ssize_t n = getrandom(id.data() + done, id.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return id;
}

std::string IsoUtcTime(int64_t started) {
    // The limits keep the divisions below free of negative values and the year at four digits, so
    // the text always has the 20 characters ParseIsoUtcTime demands.
    if (started < 0) started = 0;
    if (started > kLastIsoSecond) started = kLastIsoSecond;
    const CivilDay day = CivilFromDays(started / kSecondsPerDay);
    // Example: 90061 is day 1 and second 3661, written as 1970-01-02T01:01:01Z.
    const int64_t second = started % kSecondsPerDay;
    const auto two = [](int64_t value) { return std::string(1, char('0' + value / 10)) + char('0' + value % 10); };
    return std::to_string(day.year) + "-" + two(day.month) + "-" + two(day.day) + "T" + two(second / 3600) + ":" +
           two(second / 60 % 60) + ":" + two(second % 60) + "Z";
}

std::optional<int64_t> ParseIsoUtcTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, nothing else.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape stands for any digit and every other character for itself. After this
        // loop `number` can subtract '0' without a check of its own.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [text](size_t at, size_t digits) {
        int64_t value = 0;
        for (size_t i = 0; i < digits; ++i) value = value * 10 + (text[at + i] - '0');
        return value;
    };
    const int64_t year = number(0, 4);
    const int64_t month = number(5, 2);
    const int64_t day = number(8, 2);
    const int64_t hour = number(11, 2);
    const int64_t minute = number(14, 2);
    const int64_t second = number(17, 2);
    // The day's upper limit is left to the round trip below, which knows the month lengths and
    // leap years. A second of 60 is refused.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const int64_t days = DaysFromCivil(year, month, day);
    // A day past the month's end comes back as another date.
    const CivilDay back = CivilFromDays(days);
    // 2023-02-30 gives the same count as 2023-03-02 and comes back as that, so the month differs
    // and the text is refused.
    if (back.year != year || back.month != month || back.day != day) return std::nullopt;
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// Looks at the block lines only: a file with origins but no sums counts as empty.
bool SumsFileEmpty(const SumsFile& file) {
    for (const ImageSums& sums : file.Images)
        if (!sums.empty()) return false;
    return true;
}

// Takes a length and not the text, so a size can be judged before the file is loaded. The limit
// itself is accepted, and `error` is left alone on success.
bool SumsFileSizeAcceptable(int64_t fileBytes, std::string& error) {
    if (fileBytes <= kMaxSumsFileBytes) return true;
    error = std::string(kSumsFileName) + ": " + std::to_string(fileBytes) + " bytes, larger than " +
            std::to_string(kMaxSumsFileBytes) + " (not a sums file)";
    return false;
}

// On failure `out` keeps what it held and `error` names the line; on success `error` is not
// touched.
bool ParseSumsFile(std::string_view text, SumsFile& out, std::string& error, int64_t blockBytes) {
    return SumsReader(blockBytes, error).Read(text, out);
}

std::string SerializeSumsFile(const SumsFile& file) {
    // One origin is enough for version 2; without any the file is written as version 1, whose
    // reader path knows no origin lines.
    const bool origins = file.Origins[0] || file.Origins[1];
    std::string text(origins ? kSumsFormatLine2 : kSumsFormatLine);
    text += '\n';
    // The origins of both images are written before any block line, hence two loops over the
    // images: the reader refuses an origin line once blocks have begun.
    for (SummedImage image : kSummedImages) {
        const std::optional<ImageOrigin>& origin = OriginOf(file, image);
        if (!origin) continue;
        const BackupIdentity& backup = origin->Backup;
        text += "BACKUP " + std::string(SummedImageName(image)) + ' ' + DigestHex(backup.Id) + ' ' +
                IsoUtcTime(backup.Started) + ' ' + UpperHex(backup.SourceSerial, 8) + ' ' +
                std::to_string(backup.SourceSectors) + ' ' + EscapeLabel(backup.SourceLabel) + '\n';
        for (const SectorRange& range : origin->Unreadable)
            text += "UNREADABLE " + std::string(SummedImageName(image)) + ' ' + std::to_string(range.First) + ' ' +
                    std::to_string(range.Count) + '\n';
        for (const SectorRange& range : origin->FromOtherCopy)
            text += "OTHERCOPY " + std::string(SummedImageName(image)) + ' ' + std::to_string(range.First) + ' ' +
                    std::to_string(range.Count) + '\n';
    }
    for (SummedImage image : kSummedImages) {
        for (const BlockSum& block : SumsOf(file, image)) {
            text += SummedImageName(image);
            text += ' ' + std::to_string(block.Offset) + ' ' + std::to_string(block.Length) + ' ';
            text += DigestHex(block.Digest);
            text += '\n';
        }
    }
    return text;
}

std::string DigestHex(const BlockDigest& digest) {
    std::string hex;
    hex.reserve(2 * digest.size());
    for (uint8_t byte : digest) {
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0x0f];
    }
    return hex;
}

}  // namespace velmorak::imagesums
