// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM from outside: the parser must refuse or accept any text without a fault; an
// accepted file must read back the same after it is written out, its unreadable ranges must
// lie in order inside the source, and its lines must check any image without a fault. The lines of the input as an
// image must parse as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imagesums/image_digest.h"
#include "imagesums/image_verifier.h"
#include "imagesums/sums_file.h"

using namespace velmorak;

namespace {

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Small blocks, so that short inputs make files of several lines.
constexpr int64_t kFuzzBlockBytes = 64;

void CheckParse(std::string_view text, int64_t blockBytes) {
    SumsFile file;
    std::string error;
    if (!ParseSumsFile(text, file, error, blockBytes)) {
        Require(!error.empty(), "a refusal without a reason");
        return;
    }
    SumsFile again;
    Require(ParseSumsFile(SerializeSumsFile(file), again, error, blockBytes), "a written file is refused");
    Require(again == file, "a written file reads back different");
    static_cast<void>(IdentifyPair(file));
    for (SummedImage image : kSummedImages) {
        const auto& origin = OriginOf(file, image);
        if (!origin) continue;
        uint64_t next = 0;  // the first sector a further range may start at
        for (const SectorRange& range : origin->Unreadable) {
            Require(range.Count > 0 && range.First >= next, "unreadable ranges out of order");
            next = uint64_t{range.First} + range.Count + 1;
            Require(next - 1 <= origin->Backup.SourceSectors, "an unreadable range past the source");
        }
    }
    for (SummedImage image : kSummedImages) {
        const ImageSums& sums = SumsOf(file, image);
        if (sums.empty()) continue;
        ImageVerifier verifier(sums);
        verifier.Feed(text.data(), text.size());
        const ImageCheck check = verifier.Finish();
        Require(check.ImageBytes == static_cast<int64_t>(text.size()), "bytes fed miscounted");
        Require(check.Damage == ImageDamage::None || check.First < check.End, "an empty damaged range");
        Require(!DescribeImageCheck(image, check).empty() || check.Damage == ImageDamage::None,
                "damage without a line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckParse(text, kSumBlockBytes);
    CheckParse(text, kFuzzBlockBytes);

    // Blocks of the input as an image: small ones for a short input, and never more than
    // 64, so that a long input costs no more lines than a short one.
    int64_t imageBlockBytes = kFuzzBlockBytes;
    while (static_cast<int64_t>(size) > 64 * imageBlockBytes) imageBlockBytes *= 2;
    SumsFile made;
    for (SummedImage image : kSummedImages) {
        ImageDigest digest(image, imageBlockBytes);
        digest.Feed(data, size / 2);
        digest.Feed(data + size / 2, size - size / 2);
        ReplaceImageSums(made, image, digest.Finish());
    }
    SumsFile read;
    std::string error;
    Require(ParseSumsFile(SerializeSumsFile(made), read, error, imageBlockBytes) && read == made,
            "the lines of an image do not read back");
    return 0;
}
