// Wraps a BMP file in the bitmap loader's protected form, as skins ship their logo.
//   protect_bitmap <plain.bmp> <protected file>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/bitmaps/bmp_codec.h"
#include "platform/bitmaps/protected_bitmap.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plain.bmp> <protected file>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "protect_bitmap: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> plain((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // Refuse what the loader could not read back, so a broken logo fails the build, not the panel.
    if (!DecodeBmp(plain)) {
        std::fprintf(stderr, "protect_bitmap: %s is not a readable BMP file\n", argv[1]);
        return 1;
    }
    const auto wrapped = ProtectPayload(plain);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(wrapped.data()),
              static_cast<std::streamsize>(wrapped.size()));
    if (!out) {
        std::fprintf(stderr, "protect_bitmap: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
