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
    velmorak::imagesums::SumsFile file;
    std::string error;
    if (!velmorak::imagesums::ParseSumsFile(text, file, error, blockBytes)) {
        Require(!error.empty(), "a refusal without a reason");
        return;
    }
    velmorak::imagesums::SumsFile again;
    Require(velmorak::imagesums::ParseSumsFile(velmorak::imagesums::SerializeSumsFile(file), again, error, blockBytes),
            "a written file is refused");
    Require(again == file, "a written file reads back different");
    static_cast<void>(velmorak::imagesums::IdentifyPair(file));
    for (velmorak::imagesums::SummedImage image : velmorak::imagesums::kSummedImages) {
        const auto& origin = velmorak::imagesums::OriginOf(file, image);
        if (!origin) continue;
        uint64_t next = 0;  // the first sector a further range may start at
        for (const velmorak::imagesums::SectorRange& range : origin->Unreadable) {
            Require(range.Count > 0 && range.First >= next, "unreadable ranges out of order");
            next = uint64_t{range.First} + range.Count + 1;
            Require(next - 1 <= origin->Backup.SourceSectors, "an unreadable range past the source");
        }
    }
    for (velmorak::imagesums::SummedImage image : velmorak::imagesums::kSummedImages) {
        const velmorak::imagesums::ImageSums& sums = velmorak::imagesums::SumsOf(file, image);
        if (sums.empty()) continue;
        velmorak::imagesums::ImageVerifier verifier(sums);
        verifier.Feed(text.data(), text.size());
        const velmorak::imagesums::ImageCheck check = verifier.Finish();
        Require(check.ImageBytes == static_cast<int64_t>(text.size()), "bytes fed miscounted");
        Require(check.Damage == velmorak::imagesums::ImageDamage::None || check.First < check.End,
                "an empty damaged range");
        Require(!velmorak::imagesums::DescribeImageCheck(image, check).empty() ||
                    check.Damage == velmorak::imagesums::ImageDamage::None,
                "damage without a line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckParse(text, velmorak::imagesums::kSumBlockBytes);
    CheckParse(text, kFuzzBlockBytes);

    // Blocks of the input as an image: small ones for a short input, and never more than
    // 64, so that a long input costs no more lines than a short one.
    int64_t imageBlockBytes = kFuzzBlockBytes;
    while (static_cast<int64_t>(size) > 64 * imageBlockBytes) imageBlockBytes *= 2;
    velmorak::imagesums::SumsFile made;
    for (velmorak::imagesums::SummedImage image : velmorak::imagesums::kSummedImages) {
        velmorak::imagesums::ImageDigest digest(image, imageBlockBytes);
        digest.Feed(data, size / 2);
        digest.Feed(data + size / 2, size - size / 2);
        velmorak::imagesums::ReplaceImageSums(made, image, digest.Finish());
    }
    velmorak::imagesums::SumsFile read;
    std::string error;
    Require(velmorak::imagesums::ParseSumsFile(velmorak::imagesums::SerializeSumsFile(made), read, error,
                                               imageBlockBytes) &&
                read == made,
            "the lines of an image do not read back");
    return 0;
}
