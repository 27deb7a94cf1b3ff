/*
 * Wraps Qt images as shared bitmaps and draws onto them with a painter that lives as long as its
 * DC. Null bitmaps are accepted: they have size 0, ignore pixel writes, and copying from one
 * returns false. A DC on a null target has no painter, and its drawing calls do nothing.
 */
#include "graphics.h"

#include <QImage>
#include <QPainter>

Bitmap::Bitmap(QImage image) {
    // A null image leaves the pointer empty, so the result compares equal to a default-made
    // bitmap.
    if (!image.isNull()) image_ = std::make_shared<QImage>(std::move(image));
}

Bitmap Bitmap::Create(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return Bitmap(std::move(image));
}

Bitmap Bitmap::CreateTransparent(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return Bitmap(std::move(image));
}

bool Bitmap::IsNull() const {
    return !image_ || image_->isNull();
}
int Bitmap::Width() const {
    return IsNull() ? 0 : image_->width();
}
int Bitmap::Height() const {
    return IsNull() ? 0 : image_->height();
}

void Bitmap::SetPixel(int x, int y, std::uint32_t argb) {
    if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    image_->setPixel(x, y, argb);
}

std::uint32_t Bitmap::Pixel(int x, int y) const {
    if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
    // The mask drops alpha: opaque red, 0xFFFF0000, comes back as 0xFF0000.
    return image_->pixel(x, y) & 0xFFFFFF;
}

void Bitmap::Fill(std::uint32_t rgb) {
    if (!IsNull()) image_->fill(QColor::fromRgb(rgb | 0xFF000000u));
}

const QImage& Bitmap::Image() const {
    // Static, so that the returned reference stays valid after the call.
    static const QImage empty;
    return image_ ? *image_ : empty;
}

QImage& Bitmap::MutableImage() {
    // A null bitmap gets an empty image of its own, not shared with copies made earlier. It still
    // counts as null, which is why IsNull tests the image as well as the pointer.
    if (!image_) image_ = std::make_shared<QImage>();
    return *image_;
}

DC::DC(Bitmap& target) : DC(target, Rect{0, 0, target.Width(), target.Height()}) {}

DC::DC(Bitmap& target, const Rect& clip) : target_(target), clip_(clip) {
    if (!target_.IsNull()) {
        // Qt allows one active painter per image, so a second DC on the same pixels has to wait
        // until this one is gone.
        painter_ = std::make_unique<QPainter>(&target_.MutableImage());
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Source mode overwrites instead of blending: a transparent source pixel replaces what was
        // there.
        painter_->setCompositionMode(QPainter::CompositionMode_Source);
        painter_->setClipRect(QRect(clip.left, clip.top, clip.Width(), clip.Height()));
    }
}

// Defined here because unique_ptr needs the complete QPainter to delete it, and the header only
// declares that class.
DC::~DC() = default;

void DC::SetClip(const Rect& clip) {
    clip_ = clip;
    if (painter_) painter_->setClipRect(QRect(clip.left, clip.top, clip.Width(), clip.Height()));
}

bool DC::StretchBlt(int dx, int dy, int dw, int dh, const Bitmap& src, int sx, int sy, int sw,
                    int sh) {
    if (src.IsNull()) return false;
    // An empty rectangle or a null target draws nothing yet counts as success; false is kept for a
    // missing source.
    if (!painter_ || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return true;
    painter_->drawImage(QRectF(dx, dy, dw, dh), src.Image(), QRectF(sx, sy, sw, sh));
    return true;
}

bool DC::BitBlt(int dx, int dy, int w, int h, const Bitmap& src, int sx, int sy) {
    if (src.IsNull()) return false;
    if (!painter_ || w <= 0 || h <= 0) return true;
    painter_->drawImage(QPoint(dx, dy), src.Image(), QRect(sx, sy, w, h));
    return true;
}

void DC::FillRect(const Rect& r, std::uint32_t rgb) {
    if (painter_) {
        painter_->fillRect(QRect(r.left, r.top, r.Width(), r.Height()),
                           QColor::fromRgb(rgb | 0xFF000000u));
    }
}
