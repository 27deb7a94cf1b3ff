// The real bitmap loader: image files on disk, BMP through our own decoder, PNG through Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "bitmap_loader.h"

// Bounds on what a skin may cost once decoded: one image at most BITMAP_MAX_SIDE on each side
// and BITMAP_MAX_IMAGE_BYTES, and all the images of one loader still in use at most
// BITMAP_MAX_SKIN_BYTES. A small compressed file can decode to gigabytes.
constexpr int BITMAP_MAX_SIDE = 8192;
constexpr std::int64_t BITMAP_MAX_IMAGE_BYTES = 64 * 1024 * 1024;
constexpr std::int64_t BITMAP_MAX_SKIN_BYTES = 256 * 1024 * 1024;

class FileBitmapLoader final : public BitmapLoader {
public:
    // `skinBudgetBytes`: the decoded bytes this loader's images may hold at one time. An image
    // that would pass it is refused as if damaged; its memory comes back when the last copy
    // of an image goes.
    explicit FileBitmapLoader(std::int64_t skinBudgetBytes = BITMAP_MAX_SKIN_BYTES);

    int GUI_OpenBitmapFile(const std::string& path, Bitmap* bitmap, Palette* palette) override;
    std::uint32_t GUI_OpenProtectedBitmapFile(int requestCode, const std::string& path,
                                              Bitmap* bitmap, Palette* palette) override;

    // Decoded bytes of this loader's images still in use. Any thread.
    std::int64_t BytesInUse() const { return inUse_->load(); }

private:
    // Hands the image over counted against the budget; false (nothing written) when over it.
    bool Deliver(QImage image, std::vector<std::uint32_t> colors, Bitmap* bitmap, Palette* palette);

    std::int64_t budget_;
    // Shared with the images handed out, which may outlive the loader.
    std::shared_ptr<std::atomic<std::int64_t>> inUse_;
};

// Files larger than this are not read at all.
constexpr std::size_t BITMAP_FILE_MAX_BYTES = 64 * 1024 * 1024;
