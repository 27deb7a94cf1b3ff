// The bitmap loader the panel reads its skin images with: plain image files and the protected
// form in which the skin's logo is shipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/graphics.h"

// The colour table of an indexed image, 0xRRGGBB per entry; empty for true-colour images.
struct Palette {
    std::vector<std::uint32_t> colors;
    bool IsNull() const { return colors.empty(); }
    void Reset() { colors.clear(); }
};

// The only request code the protected loader answers, and its answer when the file is sound.
constexpr int GUI_PROTECTED_REQUEST = 0x51;
constexpr std::uint32_t GUI_PROTECTED_OK = 0x4B4F5351u;
// Failure answers of the protected loader.
constexpr std::uint32_t GUI_PROTECTED_BAD_REQUEST = 1;
constexpr std::uint32_t GUI_PROTECTED_UNREADABLE = 2;     // missing or unreadable file
constexpr std::uint32_t GUI_PROTECTED_NOT_PROTECTED = 3;  // no protected header
constexpr std::uint32_t GUI_PROTECTED_DAMAGED = 4;        // length or checksum does not match
constexpr std::uint32_t GUI_PROTECTED_BAD_IMAGE = 5;      // sound wrapper, undecodable image

class BitmapLoader {
public:
    virtual ~BitmapLoader() = default;
    // Reads the image file at `path` (full path). On success writes the bitmap and, when
    // `palette` is given, the image's colour table (empty for true-colour images), and returns
    // non-zero; on failure returns 0 and leaves both untouched. Blocks on file I/O; any thread.
    virtual int GUI_OpenBitmapFile(const std::string& path, Bitmap* bitmap, Palette* palette) = 0;
    // Reads a protected image. Returns GUI_PROTECTED_OK and writes the bitmap (and palette)
    // only when `requestCode` is GUI_PROTECTED_REQUEST and the file is an intact protected
    // image; otherwise one of the failure answers, leaving both untouched.
    virtual std::uint32_t GUI_OpenProtectedBitmapFile(int requestCode, const std::string& path,
                                                      Bitmap* bitmap, Palette* palette) = 0;
};
