#include "file_bitmap_loader.h"

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "bmp_codec.h"
#include "protected_bitmap.h"

namespace {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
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

std::optional<DecodedBmp> DecodeImage(const std::vector<std::uint8_t>& data) {
    if (IsPng(data)) {
        QImage image;
        if (!image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG"))
            return std::nullopt;
        if (image.width() > BMP_MAX_SIDE || image.height() > BMP_MAX_SIDE) return std::nullopt;
        DecodedBmp result;
        result.image = image.convertToFormat(QImage::Format_RGB32);
        return result;
    }
    return DecodeBmp(data);
}

void Deliver(DecodedBmp& decoded, Bitmap* bitmap, Palette* palette) {
    if (bitmap) *bitmap = Bitmap(std::move(decoded.image));
    if (palette) palette->colors = std::move(decoded.palette);
}

}  // namespace

int FileBitmapLoader::GUI_OpenBitmapFile(const std::string& path, Bitmap* bitmap,
                                         Palette* palette) {
    const auto data = ReadWholeFile(path);
    if (!data) return 0;
    auto decoded = DecodeImage(*data);
    if (!decoded) return 0;
    Deliver(*decoded, bitmap, palette);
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
    if (!decoded) return GUI_PROTECTED_BAD_IMAGE;
    Deliver(*decoded, bitmap, palette);
    return GUI_PROTECTED_OK;
}
