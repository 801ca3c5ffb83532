// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_file.h"

#include <optional>

namespace velmorak {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
// Enough digits for kMaxSummedImageBytes; more is refused before any arithmetic.
constexpr size_t kMaxDecimalDigits = 10;

size_t Index(SummedImage image) { return image == SummedImage::System ? 0 : 1; }

std::optional<SummedImage> ImageNamed(std::string_view name) {
    for (SummedImage image : kSummedImages)
        if (SummedImageName(image) == name) return image;
    return std::nullopt;
}

// A decimal count without sign or leading zeros, at most kMaxSummedImageBytes.
std::optional<int64_t> ReadCount(std::string_view field) {
    if (field.empty() || field.size() > kMaxDecimalDigits) return std::nullopt;
    if (field.size() > 1 && field[0] == '0') return std::nullopt;
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxSummedImageBytes) return std::nullopt;
    return value;
}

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
        const size_t blank = i + 1 < count ? line.find(' ') : std::string_view::npos;
        if (i + 1 < count && blank == std::string_view::npos) return false;
        fields[i] = line.substr(0, blank);
        if (fields[i].empty()) return false;
        line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    }
    return fields[count - 1].find(' ') == std::string_view::npos;
}

class SumsReader {
public:
    SumsReader(int64_t blockBytes, std::string& error) : blockBytes_(blockBytes), error_(error) {}

    bool Read(std::string_view text, SumsFile& out) {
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
            if (end == std::string_view::npos) return Fail("cut short (no line feed at its end)");
            text.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') return Fail("ends in a carriage return");
            if (lineNumber_ == 1) {
                if (!ReadFormatLine(line)) return false;
                continue;
            }
            std::string_view fields[4];
            if (!SplitFields(line, fields, 4)) return Fail("not four fields separated by single blanks");
            const std::optional<SummedImage> image = ImageNamed(fields[0]);
            if (!image) return Fail("unknown image \"" + std::string(fields[0]) + "\"");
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
        if (lineNumber_ == 0) return Fail("empty");
        out = std::move(file);
        return true;
    }

private:
    bool Fail(const std::string& why) {
        error_ = std::string(kSumsFileName);
        if (lineNumber_ > 0) error_ += " line " + std::to_string(lineNumber_);
        error_ += ": " + why;
        return false;
    }

    bool ReadFormatLine(std::string_view line) {
        if (line == kSumsFormatLine) return true;
        const std::string_view name = kSumsFormatLine.substr(0, kSumsFormatLine.find(' ') + 1);
        if (line.substr(0, name.size()) == name)
            return Fail("version \"" + std::string(line.substr(name.size())) + "\", this program reads " +
                        std::string(kSumsFormatLine));
        return Fail("not a sums file (it does not start with " + std::string(kSumsFormatLine) + ")");
    }

    bool AddBlock(ImageSums& sums, SummedImage image, const BlockSum& block) {
        const std::string name(SummedImageName(image));
        if (image == SummedImage::System && !sums.empty()) return Fail(name + " has more than one line");
        if (block.Offset != SummedLength(sums))
            return Fail("offset " + std::to_string(block.Offset) + " of " + name + " does not follow byte " +
                        std::to_string(SummedLength(sums)));
        if (block.Length == 0) return Fail("a block of 0 bytes");
        const int64_t longest = image == SummedImage::System ? kMaxSummedImageBytes : blockBytes_;
        if (block.Length > longest)
            return Fail("a block of " + std::to_string(block.Length) + " bytes, longer than " +
                        std::to_string(longest));
        if (!sums.empty() && sums.back().Length != blockBytes_)
            return Fail("a block of " + name + " follows one shorter than " + std::to_string(blockBytes_) + " bytes");
        if (block.Offset + block.Length > kMaxSummedImageBytes)
            return Fail("more blocks of " + name + " than its largest image has");
        sums.push_back(block);
        return true;
    }

    int64_t blockBytes_;
    std::string& error_;
    int64_t lineNumber_ = 0;
};

}  // namespace

std::string_view SummedImageName(SummedImage image) {
    return image == SummedImage::System ? "VELMORAK.SYS" : "VELMORAK.DAT";
}

int64_t SummedLength(const ImageSums& sums) { return sums.empty() ? 0 : sums.back().Offset + sums.back().Length; }

const ImageSums& SumsOf(const SumsFile& file, SummedImage image) { return file.Images[Index(image)]; }

void ReplaceImageSums(SumsFile& file, SummedImage image, ImageSums sums) {
    file.Images[Index(image)] = std::move(sums);
}

void RemoveImageSums(SumsFile& file, SummedImage image) { file.Images[Index(image)].clear(); }

bool SumsFileEmpty(const SumsFile& file) {
    for (const ImageSums& sums : file.Images)
        if (!sums.empty()) return false;
    return true;
}

bool SumsFileSizeAcceptable(int64_t fileBytes, std::string& error) {
    if (fileBytes <= kMaxSumsFileBytes) return true;
    error = std::string(kSumsFileName) + ": " + std::to_string(fileBytes) + " bytes, larger than " +
            std::to_string(kMaxSumsFileBytes) + " (not a sums file)";
    return false;
}

bool ParseSumsFile(std::string_view text, SumsFile& out, std::string& error, int64_t blockBytes) {
    return SumsReader(blockBytes, error).Read(text, out);
}

std::string SerializeSumsFile(const SumsFile& file) {
    std::string text(kSumsFormatLine);
    text += '\n';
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

}  // namespace velmorak
