// Windows BMP files: our own decoder, hardened against malformed input, and a 24-bit writer.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Images larger than this are refused before any pixel memory is taken.
constexpr int BMP_MAX_SIDE = 16384;
constexpr std::int64_t BMP_MAX_PIXELS = 16 * 1024 * 1024;

struct DecodedBmp {
    QImage image;                        // Format_RGB32, opaque
    std::vector<std::uint32_t> palette;  // 0xRRGGBB; empty for true-colour images
};

// Decodes a BMP held in memory: 1, 2, 4, 8 bits indexed (RLE4, RLE8), 16, 24 and 32 bits with
// default or explicit bit masks, top-down and bottom-up, Windows and OS/2 headers. Returns
// nothing for anything it cannot decode safely; never reads outside `data`.
std::optional<DecodedBmp> DecodeBmp(std::span<const std::uint8_t> data);

// A bottom-up 24-bit BI_RGB file of the image (alpha dropped). Empty for a null image.
std::vector<std::uint8_t> EncodeBmp24(const QImage& image);
