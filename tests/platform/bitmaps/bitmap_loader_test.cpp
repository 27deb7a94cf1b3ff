// The bitmap loader: our BMP decoder against the BMP suite, malformed input, the writer, and
// the protected form.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/bitmaps/bmp_codec.h"
#include "platform/bitmaps/file_bitmap_loader.h"
#include "platform/bitmaps/protected_bitmap.h"

namespace {

namespace fs = std::filesystem;

// Checks DecodeBmp on the files of a BMP suite, on damaged copies of them and on the output of
// EncodeBmp24, then checks FileBitmapLoader, which opens images by path and adds the protected
// form and the size limits. The suite tests take inputs from the folders g, b, q and x under this
// path and reference images from html. The loader tests make their own images, write them to a
// temporary directory and open them from there, so they run without the suite.
const fs::path SUITE = SPINDLE_BMPSUITE_DIR;

// Binary mode keeps line-ending bytes unchanged. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The stream is flushed and closed when the function returns, so the
// caller can open the path at once.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Largest difference of one colour channel between two images of the same size; -1 when the
// sizes differ.
int MaxDifference(const QImage& a, const QImage& reference) {
    if (a.size() != reference.size()) return -1;
    // The reference may be stored with a palette or another depth; converting it once gives a
    // uniform format for the pixel reads below.
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha is left out. For example, (10, 20, 30) against (10, 25, 28) gives 5, from
            // green.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

class BmpSuiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the suite reports
        // skipped tests, not failures.
        if (!fs::exists(SUITE / "g")) GTEST_SKIP() << "BMP suite not found at " << SUITE;
    }
};

TEST_F(BmpSuiteTest, GoodFilesMatchTheReferenceImages) {
    // Several files share one reference because they store the same picture differently: pal8.bmp,
    // pal8rle.bmp and pal8topdown.bmp must all decode to pal8.png.
    const std::pair<const char*, const char*> cases[] = {
        {"pal1.bmp", "pal1.png"},
        {"pal1wb.bmp", "pal1.png"},
        {"pal1bg.bmp", "pal1bg.png"},
        {"pal4.bmp", "pal4.png"},
        {"pal4gs.bmp", "pal4gs.png"},
        {"pal4rle.bmp", "pal4.png"},
        {"pal8.bmp", "pal8.png"},
        {"pal8-0.bmp", "pal8.png"},
        {"pal8gs.bmp", "pal8gs.png"},
        {"pal8rle.bmp", "pal8.png"},
        {"pal8w126.bmp", "pal8w126.png"},
        {"pal8w125.bmp", "pal8w125.png"},
        {"pal8w124.bmp", "pal8w124.png"},
        {"pal8topdown.bmp", "pal8.png"},
        {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
        {"pal8os2.bmp", "pal8.png"},
        {"pal8v4.bmp", "pal8.png"},
        {"pal8v5.bmp", "pal8.png"},
        {"rgb16.bmp", "rgb16.png"},
        {"rgb16bfdef.bmp", "rgb16.png"},
        {"rgb16-565.bmp", "rgb16-565.png"},
        {"rgb16-565pal.bmp", "rgb16-565.png"},
        {"rgb24.bmp", "rgb24.png"},
        {"rgb24pal.bmp", "rgb24.png"},
        {"rgb32.bmp", "rgb24.png"},
        {"rgb32bfdef.bmp", "rgb24.png"},
        {"rgb32bf.bmp", "rgb24.png"},
    };
    int checked = 0;
    for (const auto& [file, reference] : cases) {
        const auto decoded = DecodeBmp(ReadBytes(SUITE / "g" / file));
        ASSERT_TRUE(decoded) << file;
        QImage expected(QString::fromStdString((SUITE / "html" / reference).string()));
        ASSERT_FALSE(expected.isNull()) << reference;
        // Zero demands an exact match and also catches a wrong size, which gives -1.
        EXPECT_EQ(MaxDifference(decoded->image, expected), 0) << file << " against " << reference;
        ++checked;
    }
    // Every good file of the suite is in the table above.
    int goodFiles = 0;
    for (const auto& entry : fs::directory_iterator(SUITE / "g"))
        goodFiles += entry.path().extension() == ".bmp";
    // A file added to the g folder without a row in the table makes the two counts differ and
    // fails here.
    EXPECT_EQ(checked, goodFiles);
}

TEST_F(BmpSuiteTest, IndexedFilesReturnTheirPalette) {
    const auto pal4 = DecodeBmp(ReadBytes(SUITE / "g" / "pal4.bmp"));
    ASSERT_TRUE(pal4);
    // Four bits could address 16 entries, but the palette must keep to the 12 that the file
    // declares.
    EXPECT_EQ(pal4->palette.size(), 12u);  // biClrUsed
    const auto rgb24 = DecodeBmp(ReadBytes(SUITE / "g" / "rgb24.bmp"));
    ASSERT_TRUE(rgb24);
    EXPECT_TRUE(rgb24->palette.empty());
}

// Bad and questionable files must be refused or decoded, never crash or read out of bounds
// (run this under the sanitizer build too). Files that are plainly unusable must be refused.
TEST_F(BmpSuiteTest, BadAndQuestionableFilesNeverCrash) {
    for (const char* folder : {"b", "q", "x"}) {
        for (const auto& entry : fs::directory_iterator(SUITE / folder)) {
            const auto decoded = DecodeBmp(ReadBytes(entry.path()));
            // Either outcome is accepted here, but a decoded image has to be usable and within the
            // pixel limit.
            if (decoded) {
                EXPECT_FALSE(decoded->image.isNull()) << entry.path();
                // Widening before the multiplication keeps a large width times height from
                // overflowing int.
                EXPECT_LE(
                    static_cast<std::int64_t>(decoded->image.width()) * decoded->image.height(),
                    BMP_MAX_PIXELS);
            }
        }
    }
    for (const char* refused :
         {"badbitcount.bmp", "badheadersize.bmp", "badplanes.bmp", "badwidth.bmp", "reallybig.bmp",
          "rletopdown.bmp", "shortfile.bmp"}) {
        EXPECT_FALSE(DecodeBmp(ReadBytes(SUITE / "b" / refused))) << refused;
    }
    // These two must be refused, while the other files in the q folder may go either way.
    EXPECT_FALSE(DecodeBmp(ReadBytes(SUITE / "q" / "rgb24jpeg.bmp")));
    EXPECT_FALSE(DecodeBmp(ReadBytes(SUITE / "q" / "rgb24png.bmp")));
}

TEST_F(BmpSuiteTest, TruncatedAndCorruptedCopiesNeverCrash) {
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const char* file : {"pal4rle.bmp", "pal8rle.bmp", "rgb16-565.bmp", "pal1.bmp",
                             "rgb32bf.bmp", "pal8os2.bmp"}) {
        const auto good = ReadBytes(SUITE / "g" / file);
        // The step grows with the length: up to 16 each length is tried, then 18, 20 and so on,
        // and from 160 the next is 171. Short cuts, which end inside the headers, are covered
        // densely, and long files still finish quickly.
        for (std::size_t length = 0; length < good.size(); length += 1 + length / 16) {
            const std::vector<std::uint8_t> cut(good.begin(),
                                                good.begin() + static_cast<std::ptrdiff_t>(length));
            const auto decoded = DecodeBmp(cut);
            if (decoded) {
                EXPECT_FALSE(decoded->image.isNull());
            }
        }
        for (int round = 0; round < 200; ++round) {
            auto bad = good;
            // Damage stays within the first 200 bytes, where a BMP keeps its headers and the start
            // of its palette or pixels. The minimum keeps the index in range for a shorter file.
            for (int k = 0; k < 4; ++k)
                bad[random() % std::min<std::size_t>(bad.size(), 200)] =
                    static_cast<std::uint8_t>(random());
            DecodeBmp(bad);  // must simply return
        }
    }
}

TEST(BmpCodecTest, WriterRoundTripsAndHugeHeadersAreRefused) {
    // Seven pixels of three bytes make 21 bytes, which BMP pads to 24, so a mistake in the row
    // stride would shift the later rows.
    QImage image(7, 3, QImage::Format_RGB32);  // an odd width needs row padding
    for (int y = 0; y < 3; ++y) {
        // Red and blue change with x and green with y, so swapped channels or flipped rows cannot
        // pass the comparison. The largest value computed from x or y is 180, so nothing leaves
        // the range 0 to 255.
        for (int x = 0; x < 7; ++x) image.setPixel(x, y, qRgb(x * 30, y * 80, 255 - x * 10));
    }
    const auto decoded = DecodeBmp(EncodeBmp24(image));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image, image);

    auto huge = EncodeBmp24(image);
    const std::uint32_t side = 100000;
    // Offset 18 holds the width, lowest byte first: 100000 is 0x000186A0, stored as A0 86 01 00.
    // The pixel data stays that of a 7 by 3 image, so the header claims far more than the file
    // contains.
    for (int i = 0; i < 4; ++i) huge[18 + i] = static_cast<std::uint8_t>(side >> (8 * i));
    EXPECT_FALSE(DecodeBmp(huge));
    // A null image has nothing to encode and gives no bytes at all, not a header without pixels.
    EXPECT_TRUE(EncodeBmp24(QImage()).empty());
}

class ProtectedLoaderTest : public ::testing::Test {
protected:
    // Prepares one picture in three stages: the image, its BMP bytes and the protected form of
    // those bytes. Tests compare against logo and derive their damaged inputs from wrapped.
    void SetUp() override {
        logo = QImage(6, 4, QImage::Format_RGB32);
        logo.fill(QColor(10, 200, 30));
        // One red corner makes the picture asymmetric, so a flipped or mirrored result would not
        // equal it.
        logo.setPixel(0, 0, qRgb(255, 0, 0));
        plain = EncodeBmp24(logo);
        wrapped = ProtectPayload(plain);
    }
    // Returns the full path so that a call can be nested in Open. Reusing a name overwrites the
    // earlier file.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.path().toStdString() + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
    std::uint32_t Open(const std::string& path, Bitmap* bitmap,
                       int request = GUI_PROTECTED_REQUEST) {
        return loader.GUI_OpenProtectedBitmapFile(request, path, bitmap, nullptr);
    }

    QTemporaryDir dir;
    FileBitmapLoader loader;
    QImage logo;
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> wrapped;
};

// Besides the round trip, this looks for the first 14 bytes of the plain BMP, the length of its
// file header, anywhere in the wrapped bytes and expects not to find them.
TEST_F(ProtectedLoaderTest, AnIntactFileLoads) {
    Bitmap bitmap;
    EXPECT_EQ(Open(Write("logo.qsb", wrapped), &bitmap), GUI_PROTECTED_OK);
    EXPECT_EQ(bitmap.Image(), logo);
    // The payload is not readable as it stands.
    EXPECT_EQ(std::search(wrapped.begin(), wrapped.end(), plain.begin(), plain.begin() + 14),
              wrapped.end());
}

TEST_F(ProtectedLoaderTest, RefusesEverythingElseAndLeavesTheBitmapAlone) {
    const std::vector<std::uint8_t> truncated(wrapped.begin(), wrapped.end() - 1);
    auto extended = wrapped;
    extended.push_back(0);
    // The status tells how far a file got: without the protected form's marks it is not protected,
    // with them but with a wrong length it is damaged, and intact around something that is no
    // image it is a bad image.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t status;
    } cases[] = {
        {"plain BMP", plain, GUI_PROTECTED_NOT_PROTECTED},
        {"empty", {}, GUI_PROTECTED_NOT_PROTECTED},
        {"truncated", truncated, GUI_PROTECTED_DAMAGED},
        {"header only", std::vector<std::uint8_t>(wrapped.begin(), wrapped.begin() + 16),
         GUI_PROTECTED_DAMAGED},
        {"extended", extended, GUI_PROTECTED_DAMAGED},
        {"wrapped garbage", ProtectPayload(std::vector<std::uint8_t>(40, 7)),
         GUI_PROTECTED_BAD_IMAGE},
    };
    for (const auto& c : cases) {
        // A new bitmap for each case, so an image left by an earlier one cannot hide or cause a
        // failure.
        Bitmap bitmap;
        EXPECT_EQ(Open(Write("case.qsb", c.bytes), &bitmap), c.status) << c.name;
        EXPECT_TRUE(bitmap.IsNull()) << c.name;
    }
    // Any one changed byte, in the header or in the payload.
    for (std::size_t i = 4; i < wrapped.size(); i += 3) {
        // Starting from a fresh copy keeps the damage to a single flipped bit, the smallest change
        // possible, which must still be noticed.
        auto changed = wrapped;
        changed[i] ^= 0x01;
        Bitmap bitmap;
        EXPECT_EQ(Open(Write("changed.qsb", changed), &bitmap), GUI_PROTECTED_DAMAGED)
            << "byte " << i;
        EXPECT_TRUE(bitmap.IsNull());
    }
    Bitmap bitmap;
    // The file itself is intact here, so the request number alone causes the refusal.
    EXPECT_EQ(Open(Write("logo.qsb", wrapped), &bitmap, GUI_PROTECTED_REQUEST + 1),
              GUI_PROTECTED_BAD_REQUEST);
    EXPECT_EQ(Open(dir.path().toStdString() + "/missing.qsb", &bitmap), GUI_PROTECTED_UNREADABLE);
    EXPECT_EQ(Open(dir.path().toStdString(), &bitmap), GUI_PROTECTED_UNREADABLE);  // a folder
    // The same bitmap went through three failed calls, and none of them may have filled it.
    EXPECT_TRUE(bitmap.IsNull());
    // The plain loader does not take the protected form either.
    EXPECT_EQ(loader.GUI_OpenBitmapFile(Write("logo.qsb", wrapped), &bitmap, nullptr), 0);
}

TEST_F(ProtectedLoaderTest, PlainLoaderGivesBitmapAndPalette) {
    Bitmap bitmap;
    Palette palette;
    // Filled beforehand so that the check below shows the loader clearing an old palette, not
    // merely leaving an empty one.
    palette.colors = {1, 2, 3};
    EXPECT_EQ(loader.GUI_OpenBitmapFile(Write("plain.bmp", plain), &bitmap, &palette), 1);
    EXPECT_EQ(bitmap.Image(), logo);
    EXPECT_TRUE(palette.IsNull());  // true colour
    QImage png(3, 3, QImage::Format_RGB32);
    png.fill(QColor(1, 2, 3));
    const std::string pngPath = dir.path().toStdString() + "/small.png";
    ASSERT_TRUE(png.save(QString::fromStdString(pngPath), "PNG"));
    // The palette pointer may be null when the caller does not want one. The bitmap still holds
    // the logo, which this call has to replace.
    EXPECT_EQ(loader.GUI_OpenBitmapFile(pngPath, &bitmap, nullptr), 1);
    // Red sits in the high byte, so (1, 2, 3) reads as 0x010203.
    EXPECT_EQ(bitmap.Pixel(1, 1), 0x010203u);
}

TEST(BitmapBudget, ImagesThatDecodeTooLargeAreRefused) {
    QTemporaryDir dir;
    FileBitmapLoader loader;
    struct Case {
        const char* name;
        int width, height;
        const char* format;
        int expected;
    };
    // The first three rows test the limit of 8192 on one side. In the last, both sides are below
    // it, but 4100 x 4100 is 16,810,000 pixels, or 67,240,000 bytes at four bytes each, so the
    // limit on the whole image has to refuse it.
    const Case cases[] = {
        {"widest allowed", 8192, 2, "BMP", 1},
        {"one pixel too wide", 8193, 2, "BMP", 0},
        {"one pixel too high", 2, 8193, "PNG", 0},
        // A few kilobytes on disk, some 67 MB once decoded.
        {"too many pixels", 4100, 4100, "PNG", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(QColor(10, 20, 30));
        const std::string path = dir.path().toStdString() + "/image." + c.format;
        // BMP files go through our own writer and the others through Qt. The format name also
        // serves as the file extension.
        if (std::string(c.format) == "BMP") {
            WriteBytes(path, EncodeBmp24(image));
        } else {
            ASSERT_TRUE(image.save(QString::fromStdString(path), c.format));
        }
        Bitmap bitmap;
        EXPECT_EQ(loader.GUI_OpenBitmapFile(path, &bitmap, nullptr), c.expected);
        // A refused image must leave the bitmap null, and an accepted one must fill it.
        EXPECT_EQ(bitmap.IsNull(), c.expected == 0);
    }
}

TEST(BitmapBudget, ASkinsImagesTogetherStayWithinTheBudget) {
    QTemporaryDir dir;
    QImage image(100, 100, QImage::Format_RGB32);  // 40,000 bytes decoded
    image.fill(QColor(1, 2, 3));
    const std::string path = dir.path().toStdString() + "/tile.png";
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));

    // With 40,000 bytes per image, two fit in this budget at 80,000, and a third would need
    // 120,000.
    FileBitmapLoader loader(100000);
    std::vector<Bitmap> held(3);
    EXPECT_EQ(loader.GUI_OpenBitmapFile(path, &held[0], nullptr), 1);
    Bitmap copy = held[0];  // a copy shares the pixels and costs nothing
    EXPECT_EQ(loader.GUI_OpenBitmapFile(path, &held[1], nullptr), 1);
    EXPECT_EQ(loader.BytesInUse(), 80000);
    EXPECT_EQ(loader.GUI_OpenBitmapFile(path, &held[2], nullptr), 0) << "past the budget";
    EXPECT_TRUE(held[2].IsNull());

    // Nothing else shares these pixels, so dropping them brings the use from 80,000 down to 40,000
    // and makes room for the third image.
    held[1] = Bitmap();
    EXPECT_EQ(loader.GUI_OpenBitmapFile(path, &held[2], nullptr), 1) << "freed memory counts again";
    EXPECT_EQ(held[2].Pixel(5, 5), 0x010203u);
    // This releases the third image, but the first one's pixels live on through copy, which leaves
    // 40,000.
    held.clear();
    EXPECT_EQ(loader.BytesInUse(), 40000) << "the copy still holds its pixels";
    // The last holder is gone, so the count must return to exactly zero; a remainder would shrink
    // the budget for later images.
    copy = Bitmap();
    EXPECT_EQ(loader.BytesInUse(), 0);
}

}  // namespace
