// The real bitmap loader: image files on disk, BMP through our own decoder, PNG through Qt.
#pragma once

#include "bitmap_loader.h"

class FileBitmapLoader final : public BitmapLoader {
public:
    int GUI_OpenBitmapFile(const std::string& path, Bitmap* bitmap, Palette* palette) override;
    std::uint32_t GUI_OpenProtectedBitmapFile(int requestCode, const std::string& path,
                                              Bitmap* bitmap, Palette* palette) override;
};

// Files larger than this are not read at all.
constexpr std::size_t BITMAP_FILE_MAX_BYTES = 64 * 1024 * 1024;
