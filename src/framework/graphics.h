// Bitmaps in memory and the device context that draws onto one; cursors and icons made of them.
#pragma once

#include <cstdint>
#include <memory>

#include "win_types.h"

// The toolkit's image stays behind Bitmap: the system's folders draw through Bitmap and DC only,
// and the framework's backends reach the pixels through Image().
class QImage;

// An image in memory, in device pixels. Copies share the pixels (like a GDI handle); a null
// bitmap stands for "none".
class Bitmap {
public:
    Bitmap() = default;
    explicit Bitmap(QImage image);
    // Opaque, black.
    static Bitmap Create(int width, int height);
    // With an alpha channel, every pixel transparent: for cursors and icons.
    static Bitmap CreateTransparent(int width, int height);

    bool IsNull() const;
    explicit operator bool() const { return !IsNull(); }
    int Width() const;
    int Height() const;
    Size GetSize() const { return {Width(), Height()}; }
    // 0xRRGGBB of one pixel; 0 outside the bitmap.
    std::uint32_t Pixel(int x, int y) const;
    // 0xAARRGGBB; ignored outside the bitmap.
    void SetPixel(int x, int y, std::uint32_t argb);
    void Fill(std::uint32_t rgb);
    void Reset() { image_.reset(); }

    const QImage& Image() const;
    QImage& MutableImage();

    friend bool operator==(const Bitmap& a, const Bitmap& b) { return a.image_ == b.image_; }

private:
    std::shared_ptr<QImage> image_;
};

// Draws onto a target bitmap, optionally clipped. Stretch copies are nearest-neighbour, so a
// skin stays sharp at any scale.
class DC {
public:
    explicit DC(Bitmap& target);
    DC(Bitmap& target, const Rect& clip);
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;
    ~DC();

    Bitmap& Target() { return target_; }
    Size TargetSize() const { return target_.GetSize(); }
    void SetClip(const Rect& clip);
    const Rect& Clip() const { return clip_; }

    // Copies src's rectangle (sx, sy, sw, sh) onto (dx, dy, dw, dh). Returns false without a
    // source.
    bool StretchBlt(int dx, int dy, int dw, int dh, const Bitmap& src, int sx, int sy, int sw,
                    int sh);
    bool BitBlt(int dx, int dy, int w, int h, const Bitmap& src, int sx, int sy);
    void FillRect(const Rect& r, std::uint32_t rgb);

private:
    Bitmap& target_;
    Rect clip_;
    std::unique_ptr<class QPainter> painter_;
};

// A cursor: an image whose transparent pixels show what lies under it, and its hot spot.
struct CursorImage {
    Bitmap image;
    Point hotSpot;
};
using HCURSOR = std::shared_ptr<const CursorImage>;

struct IconImage {
    Bitmap image;
};
using HICON = std::shared_ptr<const IconImage>;
