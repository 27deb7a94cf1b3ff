/*
 * Loads image files from disk into Bitmap and Palette values, with limits on file size, image
 * dimensions and decoded bytes held at one time. Both entry points read the whole file, decode it
 * and finish in Deliver, which reserves the bytes in a shared counter before copying the pixels.
 * The plain path chooses PNG or BMP by content, while the protected path unwraps its payload first
 * and takes BMP only. The count drops again in ReleaseCounted, which Qt calls when the last copy
 * of an image goes.
 */
#include "file_bitmap_loader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "bmp_codec.h"
#include "protected_bitmap.h"

namespace {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
    std::error_code error;
    // The error_code overload turns a failed lookup into false instead of an exception;
    // directories and devices stop here too.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // Opening with ios::ate puts the position at the end, so tellg gives the size. It is -1 on
    // failure, hence the sign test before the unsigned cast.
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > BITMAP_FILE_MAX_BYTES) return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
    return data;
}

bool IsPng(const std::vector<std::uint8_t>& d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return d.size() >= 8 && std::equal(sig, sig + 8, d.begin());
}

// Counts four bytes per pixel in 64-bit arithmetic. 4096 x 4096 is exactly 64 MiB and passes; 8192
// x 8192 meets the side limit but needs 256 MiB and is refused.
bool WithinImageBounds(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= BITMAP_MAX_SIDE && height <= BITMAP_MAX_SIDE &&
           width * height * 4 <= BITMAP_MAX_IMAGE_BYTES;
}

std::optional<DecodedBmp> DecodeImage(const std::vector<std::uint8_t>& data) {
    if (IsPng(data)) {
        QByteArray bytes(reinterpret_cast<const char*>(data.data()),
                         static_cast<qsizetype>(data.size()));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "PNG");
        // The size from the header, before any pixel memory is taken.
        const QSize size = reader.size();
        // When the header yields no size, Qt returns an invalid QSize of -1 x -1, which fails the
        // positive-side test.
        if (!WithinImageBounds(size.width(), size.height())) return std::nullopt;
        QImage image;
        if (!reader.read(&image)) return std::nullopt;
        DecodedBmp result;
        result.image = image.convertToFormat(QImage::Format_RGB32);
        return result;
    }
    auto decoded = DecodeBmp(data);
    // BMP_MAX_SIDE is twice BITMAP_MAX_SIDE, so a decoded BMP still has to meet this loader's own
    // limit.
    if (decoded && !WithinImageBounds(decoded->image.width(), decoded->image.height())) {
        return std::nullopt;
    }
    return decoded;
}

// Holds its own reference to the counter, so an image released after the loader is gone still has
// a counter to subtract from.
struct Counted {
    std::shared_ptr<std::atomic<std::int64_t>> inUse;
    std::int64_t bytes;
    uchar* data;
};

void ReleaseCounted(void* info) {
    auto* counted = static_cast<Counted*>(info);
    *counted->inUse -= counted->bytes;
    delete[] counted->data;
    delete counted;
}

}  // namespace

FileBitmapLoader::FileBitmapLoader(std::int64_t skinBudgetBytes)
    : budget_(skinBudgetBytes), inUse_(std::make_shared<std::atomic<std::int64_t>>(0)) {}

bool FileBitmapLoader::Deliver(QImage image, std::vector<std::uint32_t> colors, Bitmap* bitmap,
                               Palette* palette) {
    const std::int64_t bytes = image.sizeInBytes();
    std::int64_t held = inUse_->load();
    // A failed exchange reloads held, so the budget is tested again with the current total and two
    // threads cannot both claim the last room. With a budget of 100 and 60 held, an image of 50 is
    // refused.
    do {
        if (held + bytes > budget_) return false;
    } while (!inUse_->compare_exchange_weak(held, held + bytes));
    // The pixels live in a buffer of our own, so that the count goes down when the last
    // copy of the image lets go of them.
    auto* counted = new Counted{inUse_, bytes, new uchar[static_cast<std::size_t>(bytes)]};
    std::memcpy(counted->data, image.constBits(), static_cast<std::size_t>(bytes));
    // The copy kept the source's row padding, so its bytesPerLine must be passed along with it.
    QImage tracked(counted->data, image.width(), image.height(), image.bytesPerLine(),
                   image.format(), ReleaseCounted, counted);
    // With a null bitmap, tracked dies on return and gives its bytes back to the budget.
    if (bitmap) *bitmap = Bitmap(std::move(tracked));
    if (palette) palette->colors = std::move(colors);
    return true;
}

int FileBitmapLoader::GUI_OpenBitmapFile(const std::string& path, Bitmap* bitmap,
                                         Palette* palette) {
    const auto data = ReadWholeFile(path);
    if (!data) return 0;
    auto decoded = DecodeImage(*data);
    if (!decoded) return 0;
    if (!Deliver(std::move(decoded->image), std::move(decoded->palette), bitmap, palette)) {
        return 0;
    }
    return 1;
}

std::uint32_t FileBitmapLoader::GUI_OpenProtectedBitmapFile(int requestCode,
                                                            const std::string& path, Bitmap* bitmap,
                                                            Palette* palette) {
    if (requestCode != GUI_PROTECTED_REQUEST) return GUI_PROTECTED_BAD_REQUEST;
    const auto data = ReadWholeFile(path);
    if (!data) return GUI_PROTECTED_UNREADABLE;
    auto plain = UnprotectPayload(*data);
    if (plain.error) {
        return *plain.error == UnprotectError::NotProtected ? GUI_PROTECTED_NOT_PROTECTED
                                                            : GUI_PROTECTED_DAMAGED;
    }
    auto decoded = DecodeBmp(plain.payload);
    // The order matters: Deliver reserves budget only after decoding and bounds have passed.
    // Running over budget is reported as a bad image too.
    if (!decoded || !WithinImageBounds(decoded->image.width(), decoded->image.height()) ||
        !Deliver(std::move(decoded->image), std::move(decoded->palette), bitmap, palette)) {
        return GUI_PROTECTED_BAD_IMAGE;
    }
    return GUI_PROTECTED_OK;
}
