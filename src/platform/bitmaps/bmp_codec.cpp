/*
 * Decodes BMP data held in memory into 32-bit RGB images plus their colour table, and encodes
 * images as 24-bit BMP. Decoding runs in a fixed order: ReadHeader parses the fields and bounds
 * the sides, ValidFormat accepts the pairing of depth and compression, ReadPalette collects the
 * colours, and then DecodeRle or DecodeUncompressed writes the pixels. The later steps count on
 * the limits set by the earlier ones. Encoding is independent of all this and appends its bytes to
 * a vector in file order.
 */
#include "bmp_codec.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;
constexpr std::size_t FILE_HEADER_SIZE = 14;

// Bounds-checked little-endian reads; a read past the end yields nothing.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool Has(std::size_t offset, std::size_t count) const {
        // Subtracting instead of adding keeps a huge offset or count from wrapping round. With 10
        // bytes of data, offset 8 and count 3 fail because 3 is more than the 2 left.
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    // Neither this nor the wider reads check the offset, so the caller must have asked Has for the
    // whole range first.
    std::uint8_t U8(std::size_t o) const { return data_[o]; }
    std::uint16_t U16(std::size_t o) const {
        return static_cast<std::uint16_t>(data_[o] | (data_[o + 1] << 8));
    }
    std::uint32_t U32(std::size_t o) const {
        // Each byte is widened before it is shifted; as a plain int, a top byte of 0x80 or more
        // would be shifted into the sign bit.
        return static_cast<std::uint32_t>(data_[o]) |
               (static_cast<std::uint32_t>(data_[o + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[o + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[o + 3]) << 24);
    }
    std::int32_t I32(std::size_t o) const { return static_cast<std::int32_t>(U32(o)); }
    std::size_t Size() const { return data_.size(); }

private:
    std::span<const std::uint8_t> data_;
};

struct Header {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // positive; see topDown
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
    // Counted from the start of the file, and moved on when colour masks stand between a 40-byte
    // header and the table.
    std::size_t paletteOffset = 0;
    int paletteEntrySize = 4;
    std::uint32_t dataOffset = 0;
};

// One colour channel described by a bit mask, scaled to 0..255.
struct Channel {
    int shift = 0;
    // The channel's largest raw value once shifted down; 0 marks an absent channel, which reads as
    // 0.
    std::uint64_t max = 0;
    // The mask 0x03E0 gives shift 5 and max 31. A zero mask must return early, since its count of
    // trailing zeros is 32 and shifting by that much is undefined.
    explicit Channel(std::uint32_t mask) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    std::uint32_t Get(std::uint32_t v, std::uint32_t mask) const {
        if (max == 0) return 0;
        const std::uint64_t raw = (v & mask) >> shift;
        // Half of max is added to round to the nearest value: 16 in a 5-bit channel gives (4080 +
        // 15) / 31 = 132. The 64-bit type leaves room for the product when a mask is very wide.
        return static_cast<std::uint32_t>((raw * 255 + max / 2) / max);
    }
};

// Moved down to bit 0, an unbroken run of ones shares no bit with the number after it: 0x03E0
// becomes 31, and 31 & 32 is 0, while a gapped 5 & 6 leaves 4. A full 32-bit mask wraps to 0 and
// passes too.
bool ContiguousMask(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

std::optional<Header> ReadHeader(const Reader& r) {
    // These 18 bytes cover the file header and the size field after it, which decides how the rest
    // is laid out.
    if (!r.Has(0, FILE_HEADER_SIZE + 4) || r.U8(0) != 'B' || r.U8(1) != 'M') return std::nullopt;
    Header h;
    h.dataOffset = r.U32(10);
    h.headerSize = r.U32(14);
    const std::size_t info = FILE_HEADER_SIZE;
    if (h.headerSize == 12) {
        if (!r.Has(info, 12)) return std::nullopt;
        // This short header has unsigned 16-bit sides and no compression or colour count, so the
        // image is bottom-up, BI_RGB and has a full-size table.
        h.width = r.U16(info + 4);
        h.height = r.U16(info + 6);
        if (r.U16(info + 8) != 1) return std::nullopt;
        h.bitCount = r.U16(info + 10);
        h.paletteEntrySize = 3;
    } else if (h.headerSize == 16 || h.headerSize == 40 || h.headerSize == 52 ||
               h.headerSize == 56 || h.headerSize == 64 || h.headerSize == 108 ||
               h.headerSize == 124) {
        if (!r.Has(info, h.headerSize) || !r.Has(info, 16)) return std::nullopt;
        h.width = r.I32(info + 4);
        // Widened to 64 bits before the sign is dropped, because negating -2147483648 would
        // overflow in 32.
        const std::int64_t height = r.I32(info + 8);
        h.topDown = height < 0;
        h.height = height < 0 ? -height : height;
        if (r.U16(info + 12) != 1) return std::nullopt;
        h.bitCount = r.U16(info + 14);
        // A 16-byte header ends before these two fields, which then keep their defaults.
        if (h.headerSize >= 20) h.compression = r.U32(info + 16);
        if (h.headerSize >= 36) h.colorsUsed = r.U32(info + 32);
        // OS/2 2.x headers (16 or 64 bytes) number their compressions differently; we only
        // take the uncompressed and RLE forms they share with Windows.
        const bool os2 = h.headerSize == 16 || h.headerSize == 64;
        if (os2 && h.compression != BI_RGB && h.compression != BI_RLE8 &&
            h.compression != BI_RLE4) {
            return std::nullopt;
        }
        // From 52 bytes on the masks are part of the header itself, and from 56 on there is a
        // fourth one for alpha.
        if (h.headerSize >= 52 && !os2) {
            for (int i = 0; i < (h.headerSize >= 56 ? 4 : 3); ++i)
                h.masks[i] = r.U32(info + 40 + 4 * i);
            h.hasMasks = true;
        }
    } else {
        return std::nullopt;
    }
    h.paletteOffset = info + h.headerSize;
    if ((h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) &&
        h.headerSize == 40) {
        const int count = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        if (!r.Has(h.paletteOffset, 4u * count)) return std::nullopt;
        for (int i = 0; i < count; ++i) h.masks[i] = r.U32(h.paletteOffset + 4 * i);
        h.hasMasks = true;
        h.paletteOffset += 4u * count;
    }
    // The area is multiplied only after each side has passed its own limit. An image with a zero
    // side is refused here as well.
    if (h.width <= 0 || h.height <= 0 || h.width > BMP_MAX_SIDE || h.height > BMP_MAX_SIDE ||
        h.width * h.height > BMP_MAX_PIXELS) {
        return std::nullopt;
    }
    return h;
}

bool ValidFormat(const Header& h) {
    switch (h.compression) {
        case BI_RGB:
            return h.bitCount == 1 || h.bitCount == 2 || h.bitCount == 4 || h.bitCount == 8 ||
                   h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32;
        // Run-length images must be bottom-up, because DecodeRle counts rows from the bottom and
        // does not look at topDown.
        case BI_RLE8:
            return h.bitCount == 8 && !h.topDown;
        case BI_RLE4:
            return h.bitCount == 4 && !h.topDown;
        case BI_BITFIELDS:
        case BI_ALPHABITFIELDS:
            // The alpha mask is not tested, since no decoder uses it and the pixels come out
            // opaque.
            return (h.bitCount == 16 || h.bitCount == 32) && ContiguousMask(h.masks[0]) &&
                   ContiguousMask(h.masks[1]) && ContiguousMask(h.masks[2]);
        default:
            return false;
    }
}

// Gives an empty table for depths above 8. Otherwise an entry is kept only if its three colour
// bytes end before the pixel data: with the table at 54, 4-byte entries and pixels at 60, the
// entry at 54 stays and the one at 58 is dropped.
std::vector<std::uint32_t> ReadPalette(const Reader& r, const Header& h) {
    std::vector<std::uint32_t> palette;
    if (h.bitCount > 8) return palette;
    const std::uint32_t full = 1u << h.bitCount;
    // Zero stands for a full table, and a count beyond what the depth can index is cut back: at 4
    // bits, both 0 and 300 give 16.
    const std::uint32_t count = (h.colorsUsed == 0 || h.colorsUsed > full) ? full : h.colorsUsed;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t o = h.paletteOffset + static_cast<std::size_t>(i) * h.paletteEntrySize;
        // A table cut short by the pixel data or the end of the file keeps what is there.
        if (!r.Has(o, h.paletteEntrySize) ||
            (h.dataOffset >= h.paletteOffset && o + 3 > h.dataOffset))
            break;
        // Entries are stored blue, green, red; the fourth byte of the longer form is ignored.
        palette.push_back((static_cast<std::uint32_t>(r.U8(o + 2)) << 16) |
                          (static_cast<std::uint32_t>(r.U8(o + 1)) << 8) | r.U8(o));
    }
    return palette;
}

// Index beyond the table: black, rather than reading past it.
inline QRgb PaletteColor(const std::vector<std::uint32_t>& palette, std::uint32_t index) {
    return 0xFF000000u | (index < palette.size() ? palette[index] : 0u);
}

bool DecodeUncompressed(const Reader& r, const Header& h, const std::vector<std::uint32_t>& palette,
                        QImage& image) {
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, which take 32
    // bytes.
    const std::int64_t stride = ((h.width * h.bitCount + 31) / 32) * 4;
    // This one check covers every row with its padding, so the reads in the loops below need none
    // of their own.
    if (!r.Has(h.dataOffset, static_cast<std::size_t>(stride * h.height))) return false;
    const std::uint32_t defaultMasks16[3] = {0x7C00, 0x03E0, 0x001F};
    const std::uint32_t defaultMasks32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const std::uint32_t* masks =
        h.compression == BI_RGB ? (h.bitCount == 16 ? defaultMasks16 : defaultMasks32) : h.masks;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const int width = static_cast<int>(h.width);
    for (std::int64_t row = 0; row < h.height; ++row) {
        const int y = static_cast<int>(h.topDown ? row : h.height - 1 - row);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::size_t base = h.dataOffset + static_cast<std::size_t>(row * stride);
        for (int x = 0; x < width; ++x) {
            switch (h.bitCount) {
                case 1:
                case 2:
                case 4:
                case 8: {
                    const std::size_t bit = static_cast<std::size_t>(x) * h.bitCount;
                    const std::uint8_t byte = r.U8(base + bit / 8);
                    // The leftmost pixel sits in the highest bits. At 2 bits per pixel, x = 2
                    // starts at bit 4 and needs a shift of 8 - 2 - 4 = 2.
                    const int shift = 8 - h.bitCount - static_cast<int>(bit % 8);
                    const std::uint32_t index = (byte >> shift) & ((1u << h.bitCount) - 1);
                    out[x] = PaletteColor(palette, index);
                    break;
                }
                case 16: {
                    const std::uint32_t v = r.U16(base + 2 * static_cast<std::size_t>(x));
                    out[x] =
                        qRgb(red.Get(v, masks[0]), green.Get(v, masks[1]), blue.Get(v, masks[2]));
                    break;
                }
                case 24: {
                    const std::size_t o = base + 3 * static_cast<std::size_t>(x);
                    out[x] = qRgb(r.U8(o + 2), r.U8(o + 1), r.U8(o));
                    break;
                }
                // Only 32 bits is left here, as ValidFormat has refused other depths.
                default: {
                    const std::uint32_t v = r.U32(base + 4 * static_cast<std::size_t>(x));
                    out[x] =
                        qRgb(red.Get(v, masks[0]), green.Get(v, masks[1]), blue.Get(v, masks[2]));
                    break;
                }
            }
        }
    }
    return true;
}

// Run-length data is decoded up to its end marker or the end of the file, whichever comes
// first; pixels it never reaches keep colour 0 of the table.
void DecodeRle(const Reader& r, const Header& h, const std::vector<std::uint32_t>& palette,
               QImage& image) {
    const std::int64_t width = h.width;
    const std::int64_t height = h.height;
    const bool four = h.compression == BI_RLE4;
    std::int64_t x = 0;
    std::int64_t row = 0;  // counted from the bottom
    auto put = [&](std::uint32_t index) {
        if (x < width && row < height) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(height - 1 - row)));
            out[x] = PaletteColor(palette, index);
        }
        // The position advances even when the pixel was dropped, so a run that is too long stays
        // off the right edge and does not spill into the next row.
        ++x;
    };
    std::size_t o = h.dataOffset;
    // Codes come in byte pairs: a nonzero count repeats the value, and a zero count makes the
    // value an escape.
    while (r.Has(o, 2) && row < height) {
        const std::uint8_t count = r.U8(o);
        const std::uint8_t value = r.U8(o + 1);
        o += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                // With 4-bit pixels the two halves of the value alternate, high half first: count
                // 5 and value 0x1A give 1, A, 1, A, 1.
                put(four ? ((i % 2 == 0) ? value >> 4 : value & 0x0F) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (!r.Has(o, 2)) break;
            // Moves right and up without drawing; the skipped pixels keep the fill colour set by
            // DecodeBmp.
            x += r.U8(o);
            row += r.U8(o + 1);
            o += 2;
        } else {  // literal run, padded to a 16-bit boundary
            // Five 4-bit pixels take 3 bytes, and the offset then moves by 4 to step over the
            // padding byte.
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            // A literal run that the file cuts short is dropped whole, and decoding ends with what
            // has been drawn so far.
            if (!r.Has(o, bytes)) break;
            for (int i = 0; i < value; ++i) {
                const std::uint8_t byte = r.U8(o + (four ? i / 2 : i));
                put(four ? ((i % 2 == 0) ? byte >> 4 : byte & 0x0F) : byte);
            }
            o += bytes + (bytes & 1);
        }
    }
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Low byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<DecodedBmp> DecodeBmp(std::span<const std::uint8_t> data) {
    const Reader r(data);
    const auto header = ReadHeader(r);
    if (!header || !ValidFormat(*header)) return std::nullopt;
    const Header& h = *header;
    // Checked here because DecodeRle reports no failure: with no data to read it would leave a
    // plain filled image that looked like a success.
    if (h.dataOffset >= r.Size()) return std::nullopt;
    DecodedBmp result;
    result.palette = ReadPalette(r, h);
    // An indexed image without a single colour is refused, as every pixel would come out black.
    if (h.bitCount <= 8 && result.palette.empty()) return std::nullopt;
    result.image =
        QImage(static_cast<int>(h.width), static_cast<int>(h.height), QImage::Format_RGB32);
    // QImage is null when its memory could not be allocated.
    if (result.image.isNull()) return std::nullopt;
    if (h.compression == BI_RLE4 || h.compression == BI_RLE8) {
        // A new QImage has uninitialised pixels, and run-length data may leave some unwritten, so
        // the fill must come first.
        result.image.fill(PaletteColor(result.palette, 0));
        DecodeRle(r, h, result.palette, result.image);
    } else if (!DecodeUncompressed(r, h, result.palette, result.image)) {
        return std::nullopt;
    }
    return result;
}

// A null source gives an empty vector. Alpha is not stored.
std::vector<std::uint8_t> EncodeBmp24(const QImage& source) {
    std::vector<std::uint8_t> out;
    if (source.isNull()) return out;
    // The conversion guarantees 32-bit pixels, which the QRgb access to the scan lines below
    // depends on.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const std::uint32_t width = static_cast<std::uint32_t>(image.width());
    const std::uint32_t height = static_cast<std::uint32_t>(image.height());
    // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    const std::uint32_t stride = (width * 3 + 3) & ~3u;
    const std::uint32_t dataSize = stride * height;
    const std::uint32_t offset = FILE_HEADER_SIZE + 40;
    out.reserve(offset + dataSize);
    out.push_back('B');
    out.push_back('M');
    PutU32(out, offset + dataSize);
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, width);
    // A positive height declares the rows bottom-up, so the loop below has to start from the
    // image's last line.
    PutU32(out, height);
    PutU16(out, 1);
    PutU16(out, 24);
    PutU32(out, BI_RGB);
    PutU32(out, dataSize);
    PutU32(out, 2835);  // 72 dpi
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        const auto* in =
            reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(height - 1 - row)));
        for (std::uint32_t x = 0; x < width; ++x) {
            out.push_back(static_cast<std::uint8_t>(qBlue(in[x])));
            out.push_back(static_cast<std::uint8_t>(qGreen(in[x])));
            out.push_back(static_cast<std::uint8_t>(qRed(in[x])));
        }
        // Fills the row up to the stride, keeping the bytes written equal to the dataSize in the
        // header.
        for (std::uint32_t pad = width * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}
